/*
 * Tests how TProjectFile keeps fixed-size project records in a binary file, comparing raw bytes as
 * well as decoded text. Most tests build records with record(), put them on disk with writeFile()
 * or through the store, call Load and then Append, Replace or Remove, and compare fileBytes() with
 * bytesOf() of the records in memory. Before each test init() supplies a fresh temporary folder
 * and path, so no project file passes from one test to the next. Other tests force failures with a
 * file size limit, permission bits or a second store on the same path, and check what remains on
 * disk and in memory.
 */
#include "ordinaryuser.h"
#include "projects/stdtypes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <cstring>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TProject record(const QString &name, const QString &server = QString(), const QString &protocol = "Local",
                const QString &security = "/db/isc4.gdb", const QString &database = "/db/x.gdb",
                const QString &charSet = "NONE", const QString &user = "SYSDBA")
{
    TProject project;
    // Set leaves the bytes behind a shorter text as they were, so without this the tails would
    // hold stray stack bytes and two records with equal texts could differ in a byte comparison.
    std::memset(&project, 0, sizeof project);
    project.Name.Set(name);
    project.Server.Set(server);
    project.Protocol.Set(protocol);
    project.SecurityDatabase.Set(security);
    project.Database.Set(database);
    project.CharSet.Set(charSet);
    project.UserName.Set(user);
    return project;
}

QByteArray bytesOf(const TProject &project)
{
    return QByteArray(reinterpret_cast<const char *>(&project), sizeof project);
}

// Gives the image the file should have: the records lie one after another without header or
// separator, so n records make n * 624 bytes.
QByteArray bytesOf(const TProjectArr &projects)
{
    return QByteArray(reinterpret_cast<const char *>(projects.data()), qsizetype(projects.size() * sizeof(TProject)));
}

// No file of this process may grow past a size while it lives: a write beyond
// fails as on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &m_old);
        // By default the system ends the process when a write hits the limit; with the signal
        // ignored the write call fails with an error instead, which the store can turn into an
        // exception.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        // Only the soft limit is lowered. The hard limit stays as it was, so the destructor may
        // raise the soft one again without special rights.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &m_old); }

private:
    rlimit m_old{};
};

// A file that can't be opened gives the same empty array as an empty file, so tests that need to
// tell them apart check existence or size as well.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // The file is closed when this goes out of scope, so all bytes are written out before a test
    // lets a store load them.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Turns the outcome of Load into text that QCOMPARE can check: an empty string means that nothing
// was thrown. The store is the caller's, so what it holds after a failed load can still be
// examined.
QString loadError(TProjectFile &store, const QString &path)
{
    try {
        store.Load(path);
    } catch (const EInOutError &error) {
        return QString::fromUtf8(error.what());
    }
    return QString();
}

} // namespace

// Qt Test runs each private slot as a test, except init(), which it calls before every test and
// every data row, and the slots ending in _data, which supply the rows for the test of the same
// name.
class TestProjectFile : public QObject
{
    Q_OBJECT

private slots:
    void init()
    {
        // Assigning the new folder destroys the previous one, and QTemporaryDir removes its folder
        // with everything in it when destroyed.
        folder = std::make_unique<QTemporaryDir>();
        path = projectFilePath(folder->path());
    }

    void recordLayout();
    void missingFileIsCreatedEmpty();
    void loadsRecordsInOrder();
    void appendWritesZeroedRecordAtTheEnd();
    void valuesAreCutToCapacity_data();
    void valuesAreCutToCapacity();
    void rewriteKeepsOldTail();
    void removeKeepsTheOthersByteForByte_data();
    void removeKeepsTheOthersByteForByte();
    void partialRecordIsReportedAndOverwritten();
    void damagedFilesNeverReadOutsideAField();
    void failedRewriteLeavesTheFileWhole();
    void failedAppendCutsThePartialRecord();
    void twoCopiesLoseNoRecord();
    void symbolicLinkIsWrittenThrough();
    void premadeTemporaryLinkIsNotFollowed();
    void readOnlyFileLoadsAndSaysSo();
    void folderThatTakesNoNewFileRewritesInPlace();
    void tooLargeFileIsAFileError();
    void unreachableFolderIsReported();
    void whereTheFileLives();

private:
    std::unique_ptr<QTemporaryDir> folder;
    // Set by init() to a file that doesn't exist yet; a test writes it first or lets Load create
    // it.
    QString path;
};

// Pins the on-disk format. Each field is one length byte followed by its full capacity, so Name
// with 30 characters fills bytes 0 to 30 and Server starts at 31. The sizes 31 + 31 + 8 + 256 +
// 256 + 9 + 33 add up to 624. A change of field order, capacity or padding would make existing
// files unreadable and fails here.
void TestProjectFile::recordLayout()
{
    const TProject project = record("N", "S", "TCP/IP", "A", "B", "WIN1252", "U");
    const QByteArray bytes = bytesOf(project);
    QCOMPARE(bytes.size(), 624);
    const QList<QPair<int, QByteArray>> fields{{0, "N"},   {31, "S"},        {62, "TCP/IP"}, {70, "A"},
                                               {326, "B"}, {582, "WIN1252"}, {591, "U"}};
    for (const auto &field : fields) {
        QCOMPARE(int(uchar(bytes[field.first])), field.second.size());
        QCOMPARE(bytes.mid(field.first + 1, field.second.size()), field.second);
    }
}

void TestProjectFile::missingFileIsCreatedEmpty()
{
    TProjectFile store;
    QCOMPARE(loadError(store, path), QString());
    QVERIFY(QFile::exists(path));
    QCOMPARE(QFileInfo(path).size(), 0);
    // LastProject is the index of the last record, not a count: -1 for none, 2 for three records.
    // At() gives null for an index outside that range, negative ones included.
    QCOMPARE(store.LastProject, -1);
    QVERIFY(store.Projects.empty());
    QVERIFY(!store.At(0));
    QVERIFY(!store.At(-1));
}

void TestProjectFile::loadsRecordsInOrder()
{
    writeFile(path, bytesOf(record("one")) + bytesOf(record("two", "srv", "TCP/IP")) + bytesOf(record("three")));
    TProjectFile store;
    QCOMPARE(loadError(store, path), QString());
    QCOMPARE(store.LastProject, 2);
    QCOMPARE(store.Projects.size(), size_t(3));
    QCOMPARE(store.At(0)->Name.Get(), QStringLiteral("one"));
    QCOMPARE(store.At(1)->Server.Get(), QStringLiteral("srv"));
    QCOMPARE(store.At(1)->Protocol.Get(), QStringLiteral("TCP/IP"));
    QCOMPARE(store.At(2)->Name.Get(), QStringLiteral("three"));
    QVERIFY(!store.At(3));
}

void TestProjectFile::appendWritesZeroedRecordAtTheEnd()
{
    writeFile(path, bytesOf(record("one")) + bytesOf(record("two")));
    TProjectFile store;
    store.Load(path);
    store.Append(record("third", "", "Local", "/a", "/b", "", "ME"));
    QCOMPARE(store.LastProject, 2);
    const QByteArray bytes = fileBytes(path);
    QCOMPARE(bytes.size(), 1872);
    // Two records of 624 bytes lie before the new one, so it starts at 1248 and the file ends at
    // 1872.
    const QByteArray added = bytes.mid(1248, 624);
    QCOMPARE(added, bytesOf(store.Projects[2]));
    // Behind each text only zeros.
    QCOMPARE(added.mid(1 + 5, 25), QByteArray(25, '\0'));
    // SecurityDatabase has its length byte at 70 and its text from 71. "/a" takes two characters,
    // which leaves 253 of 255 up to the next field at 326. UserName, with its text from 592,
    // leaves 30 of 32 in the same way.
    QCOMPARE(added.mid(71 + 2, 253), QByteArray(253, '\0'));
    QCOMPARE(added.mid(592 + 2, 30), QByteArray(30, '\0'));
}

// Each row gives a field, a value to set and the text expected back. A value over the capacity
// loses its end without an error: "ISO8859_1" has 9 characters, CharSet holds 8, so "ISO8859_"
// remains.
void TestProjectFile::valuesAreCutToCapacity_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("stored");
    QTest::newRow("name of 40") << "Name" << QString(40, 'n') << QString(30, 'n');
    QTest::newRow("UNICODE_FSS") << "CharSet"
                                 << "UNICODE_FSS"
                                 << "UNICODE_";
    QTest::newRow("UTF8") << "CharSet"
                          << "UTF8"
                          << "UTF8";
    QTest::newRow("ISO8859_1") << "CharSet"
                               << "ISO8859_1"
                               << "ISO8859_";
    QTest::newRow("protocol") << "Protocol"
                              << "NetBEUI-long"
                              << "NetBEUI";
    QTest::newRow("path of 300") << "Database" << QString(300, 'p') << QString(255, 'p');
    QTest::newRow("blanks kept") << "UserName"
                                 << "  me  "
                                 << "  me  ";
}

void TestProjectFile::valuesAreCutToCapacity()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, stored);
    TProject project = record("x");
    QString read;
    if (field == "Name") {
        project.Name.Set(value);
        read = project.Name.Get();
    }
    if (field == "CharSet") {
        project.CharSet.Set(value);
        read = project.CharSet.Get();
    }
    if (field == "Protocol") {
        project.Protocol.Set(value);
        read = project.Protocol.Get();
    }
    if (field == "Database") {
        project.Database.Set(value);
        read = project.Database.Get();
    }
    if (field == "UserName") {
        project.UserName.Set(value);
        read = project.UserName.Get();
    }
    QCOMPARE(read, stored);

    // The cut value must also survive the way through the file, so a second store reads what the
    // first one appended and the whole record is compared, not just the field.
    TProjectFile store;
    store.Load(path);
    store.Append(project);
    TProjectFile again;
    again.Load(path);
    QCOMPARE(bytesOf(again.Projects[0]), bytesOf(project));
}

// Setting a shorter text changes only the length byte and the characters it covers. "xyz" over
// "ABCDEFGHIJ" leaves length 3 and the bytes "xyzDEFGHIJ", and Replace must write that old tail
// out unchanged.
void TestProjectFile::rewriteKeepsOldTail()
{
    TProjectFile store;
    store.Load(path);
    store.Append(record("p", "ABCDEFGHIJ", "TCP/IP"));
    TProject changed = store.Projects[0];
    changed.Server.Set("xyz");
    store.Replace(0, changed);
    const QByteArray bytes = fileBytes(path);
    QCOMPARE(bytes.size(), 624);
    // The 31 bytes of Server are 1 length byte, 10 characters and 20 zeros. The hex escape ends
    // before the x, which is no hex digit.
    QCOMPARE(bytes.mid(31, 31), QByteArray("\x03xyzDEFGHIJ") + QByteArray(20, '\0'));
    QCOMPARE(bytes, bytesOf(store.Projects[0]));
}

void TestProjectFile::removeKeepsTheOthersByteForByte_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::newRow("middle of three") << 3 << 1;
    QTest::newRow("first of three") << 3 << 0;
    QTest::newRow("last of three") << 3 << 2;
    QTest::newRow("the only one") << 1 << 0;
}

void TestProjectFile::removeKeepsTheOthersByteForByte()
{
    QFETCH(int, count);
    QFETCH(int, index);
    QByteArray expected;
    QByteArray all;
    for (int k = 0; k < count; ++k) {
        TProject project = record(QStringLiteral("p%1").arg(k));
        // Some bytes behind a text, which a remove must keep.
        project.Server.chars[20] = char('a' + k);
        all += bytesOf(project);
        if (k != index)
            expected += bytesOf(project);
    }
    writeFile(path, all);
    TProjectFile store;
    store.Load(path);
    store.Remove(index);
    // One record fewer, and an index rather than a count: three records leave 1, a single one
    // leaves -1.
    QCOMPARE(store.LastProject, count - 2);
    QCOMPARE(fileBytes(path), expected);
    QCOMPARE(int(store.Projects.size()), count - 1);
    // Still the open file: the next append lands behind the survivors.
    store.Append(record("new"));
    QCOMPARE(fileBytes(path).size(), 624 * count);
}

// The file has 1000 bytes: one whole record and 376 stray ones. Load throws but keeps the whole
// record, and the next append starts at 624, right behind it, so the stray bytes are overwritten
// and the file ends at 1248.
void TestProjectFile::partialRecordIsReportedAndOverwritten()
{
    writeFile(path, bytesOf(record("whole")) + QByteArray(1000 - 624, 'z'));
    TProjectFile store;
    QCOMPARE(loadError(store, path), QStringLiteral("Read beyond end of file"));
    QCOMPARE(store.LastProject, 0);
    QCOMPARE(store.At(0)->Name.Get(), QStringLiteral("whole"));
    store.Append(record("second"));
    const QByteArray bytes = fileBytes(path);
    QCOMPARE(bytes.size(), 1248);
    QCOMPARE(bytes.mid(624), bytesOf(store.Projects[1]));
}

void TestProjectFile::damagedFilesNeverReadOutsideAField()
{
    // The fixed seed gives the same files on every run, so a failing round can be repeated.
    QRandomGenerator random(20261218);
    for (int round = 0; round < 200; ++round) {
        // Sizes run from 0 to 1921 bytes, which gives none to three whole records, mostly with a
        // partial one behind them.
        QByteArray bytes(int(random.bounded(3 * 624 + 50)), '\0');
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        writeFile(path, bytes);
        TProjectFile store;
        // The result is dropped because most of these files end in a partial record, for which
        // Load throws. What counts is that the whole records are there: 1000 bytes give
        // LastProject 0, 500 bytes give -1.
        loadError(store, path);
        QCOMPARE(store.LastProject, bytes.size() / 624 - 1);
        for (const TProject &project : store.Projects) {
            QVERIFY(project.Name.Get().size() <= 30);
            QVERIFY(project.Server.Get().size() <= 30);
            QVERIFY(project.Protocol.Get().size() <= 7);
            QVERIFY(project.SecurityDatabase.Get().size() <= 255);
            QVERIFY(project.Database.Get().size() <= 255);
            QVERIFY(project.CharSet.Get().size() <= 8);
            QVERIFY(project.UserName.Get().size() <= 32);
        }
    }
    // A length byte of 255 in a field of 7 reads the 7 characters alone.
    TProject project = record("x", "", "TCP/IP");
    project.Protocol.length = 255;
    // "TCP/IP" fills six of the seven characters; the seventh is the zero byte behind it, read as
    // part of the text.
    QCOMPARE(project.Protocol.Get(), QStringLiteral("TCP/IP") + QChar(0));
}

// Replace and Remove must either succeed completely or change nothing, in the file and in the
// store's memory alike.
void TestProjectFile::failedRewriteLeavesTheFileWhole()
{
    TProjectFile store;
    store.Load(path);
    store.Append(record("one"));
    store.Append(record("two"));
    const QByteArray before = fileBytes(path);
    TProject changed = store.Projects[0];
    changed.Name.Set("changed");
    {
        // No file may grow past 100 bytes: the new file fails part-way.
        FileSizeLimit limit(100);
        // The file after Replace would have 1248 bytes and after Remove 624, so both run into the
        // limit of 100.
        QVERIFY_THROWS_EXCEPTION(EInOutError, store.Replace(0, changed));
        QVERIFY_THROWS_EXCEPTION(EInOutError, store.Remove(0));
    }
    QCOMPARE(fileBytes(path), before);
    QCOMPARE(bytesOf(store.Projects), before);
    // Nothing of the failed attempts is left beside the file.
    QCOMPARE(QDir(folder->path()).entryList(QDir::Files), QStringList{"permora.dat"});
}

void TestProjectFile::failedAppendCutsThePartialRecord()
{
    TProjectFile store;
    store.Load(path);
    store.Append(record("one"));
    const QByteArray before = fileBytes(path);
    {
        // The disk takes 300 more bytes, then is full.
        FileSizeLimit limit(before.size() + 300);
        QVERIFY_THROWS_EXCEPTION(EInOutError, store.Append(record("two")));
    }
    QCOMPARE(fileBytes(path), before);
    QCOMPARE(store.LastProject, 0);
    QCOMPARE(bytesOf(store.Projects), before);
    TProjectFile again;
    QCOMPARE(loadError(again, path), QString());
    QCOMPARE(again.LastProject, 0);
}

// Two stores on one path stand for two running copies of the program. An append can be joined to
// the other's changes, so it rereads and goes ahead; a replace or remove names a record by index,
// which may mean another record by now, so it is refused.
void TestProjectFile::twoCopiesLoseNoRecord()
{
    writeFile(path, bytesOf(record("first")));
    TProjectFile a, b;
    a.Load(path);
    b.Load(path);
    // B puts a new file in the old one's place; A's append still reaches the file at the path.
    TProject renamed = b.Projects[0];
    renamed.Name.Set("renamed by B");
    b.Replace(0, renamed);
    // Append returns true here and in B's append below, both cases where it first took in records
    // that the other store had changed.
    QVERIFY(a.Append(record("added by A")));
    QCOMPARE(a.LastProject, 1);
    QCOMPARE(a.Projects[0].Name.Get(), QStringLiteral("renamed by B"));
    QCOMPARE(fileBytes(path), bytesOf(a.Projects));
    // B's next append takes in A's record first.
    QVERIFY(b.Append(record("added by B")));
    QCOMPARE(fileBytes(path), bytesOf(b.Projects));
    QCOMPARE(b.LastProject, 2);
    // A's update of a file changed meanwhile is refused, and A reads the file again.
    TProject stale = a.Projects[1];
    stale.Server.Set("stale");
    try {
        a.Replace(1, stale);
        QFAIL("a change over another copy's was written");
    } catch (const EInOutError &error) {
        QVERIFY2(QString::fromUtf8(error.what()).startsWith("Another copy of Permora changed the project file."),
                 error.what());
    }
    // Although the replace was refused, A now holds all three records, the one added by B among
    // them.
    QCOMPARE(bytesOf(a.Projects), fileBytes(path));
    b.Remove(0);
    QVERIFY_THROWS_EXCEPTION(EInOutError, a.Remove(0));
    // B's remove left two records, and A has reread them after its own remove was refused, so its
    // last index is 1.
    QCOMPARE(a.LastProject, 1);
    QCOMPARE(bytesOf(a.Projects), fileBytes(path));
    QCOMPARE(bytesOf(b.Projects), fileBytes(path));
}

// The project file may be a link to a file elsewhere. Changes must reach the target and leave the
// link a link, and the target must keep its mode and owner even when its content is rewritten.
void TestProjectFile::symbolicLinkIsWrittenThrough()
{
    QVERIFY(QDir(folder->path()).mkdir("real"));
    const QString target = folder->path() + "/real/projects.dat";
    writeFile(target, bytesOf(record("one")) + bytesOf(record("two")));
    QVERIFY(QFile::link(target, path));
    QVERIFY(QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    const bool root = geteuid() == 0;
    // Only root may give a file to another owner, so the owner is changed and checked just when
    // the test runs as root.
    if (root)
        QCOMPARE(::chown(QFile::encodeName(target).constData(), 65534, 65534), 0);
    TProjectFile store;
    store.Load(path);
    TProject changed = store.Projects[0];
    changed.Name.Set("changed");
    store.Replace(0, changed);
    store.Remove(1);
    store.Append(record("three"));
    QVERIFY(QFileInfo(path).isSymLink());
    QCOMPARE(QFileInfo(path).symLinkTarget(), target);
    QCOMPARE(fileBytes(target), bytesOf(store.Projects));
    QCOMPARE(store.Projects[0].Name.Get(), QStringLiteral("changed"));
    // The word struct is needed because the function stat hides the type of the same name.
    struct stat info
    {};
    QCOMPARE(::stat(QFile::encodeName(target).constData(), &info), 0);
    QCOMPARE(int(info.st_mode & 07777), 0640);
    if (root) {
        QCOMPARE(int(info.st_uid), 65534);
        QCOMPARE(int(info.st_gid), 65534);
    }
}

// Links with likely names for a temporary file all point to one victim file. If a rewrite wrote
// through one of them, the victim's text would change, so its bytes are compared after Replace and
// Remove.
void TestProjectFile::premadeTemporaryLinkIsNotFollowed()
{
    const QString victim = folder->path() + "/victim";
    writeFile(victim, "not to be overwritten");
    for (const char *name : {"permora.dat.new", "permora.dat.tmp", "permora.dat~"})
        QVERIFY(QFile::link(victim, folder->path() + "/" + name));
    TProjectFile store;
    store.Load(path);
    store.Append(record("one"));
    store.Append(record("two"));
    store.Replace(0, record("changed"));
    store.Remove(1);
    QCOMPARE(fileBytes(victim), QByteArray("not to be overwritten"));
    QCOMPARE(fileBytes(path), bytesOf(store.Projects));
}

void TestProjectFile::readOnlyFileLoadsAndSaysSo()
{
    writeFile(path, bytesOf(record("one")));
    QVERIFY(QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    // Root may write a file whatever its permission bits say, so the read-only case needs the
    // rights of an ordinary user. They last to the end of the test.
    AsOrdinaryUser user(folder->path());
    TProjectFile store;
    QCOMPARE(loadError(store, path), QString());
    QCOMPARE(store.LastProject, 0);
    // Loading works without write permission, but each of the three changes must throw the same
    // message, naming the path, and leave records and file as they were.
    for (int operation = 0; operation < 3; ++operation) {
        try {
            if (operation == 0)
                store.Append(record("two"));
            else if (operation == 1)
                store.Replace(0, record("changed"));
            else
                store.Remove(0);
            QFAIL("a read-only file was written");
        } catch (const EInOutError &error) {
            QCOMPARE(QString::fromUtf8(error.what()), QStringLiteral("The project file %1 is read-only").arg(path));
        }
    }
    QCOMPARE(store.LastProject, 0);
    QCOMPARE(fileBytes(path), bytesOf(record("one")));
}

// The file is writable but its folder isn't, so no new file can be created beside it and renamed
// over it. Replace and Remove must then write into the existing file.
void TestProjectFile::folderThatTakesNoNewFileRewritesInPlace()
{
    writeFile(path, bytesOf(record("one")) + bytesOf(record("two")));
    QVERIFY(QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::WriteGroup | QFileDevice::WriteOther));
    QVERIFY(QFile::setPermissions(folder->path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                      | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                                      | QFileDevice::ReadOther | QFileDevice::ExeOther));
    struct stat before
    {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &before), 0);
    TProjectFile store;
    {
        AsOrdinaryUser user(QString(), false);
        store.Load(path);
        store.Replace(1, record("changed"));
        store.Remove(0);
    }
    QCOMPARE(fileBytes(path), bytesOf(record("changed")));
    QCOMPARE(bytesOf(store.Projects), fileBytes(path));
    struct stat after
    {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &after), 0);
    // The same inode number shows that the file itself was rewritten and not replaced by a new
    // one.
    QCOMPARE(after.st_ino, before.st_ino);
    // Without write permission on the folder QTemporaryDir couldn't delete the file in it when it
    // cleans up.
    QVERIFY(QFile::setPermissions(folder->path(), QFile::permissions(folder->path()) | QFileDevice::WriteOwner));
}

void TestProjectFile::tooLargeFileIsAFileError()
{
    // Sparse: more records than a 32-bit count holds, on almost no disk.
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // This makes 2^31 + 1 records, while a signed 32-bit number ends at 2^31 - 1. The product
    // needs 64-bit arithmetic, hence the casts.
    if (!file.resize(qint64(624) * (qint64(1) << 31) + 624))
        QSKIP("this file system takes no sparse file of 1.3 TB");
    file.close();
    TProjectFile store;
    QCOMPARE(loadError(store, path),
             QStringLiteral("The project file is too large: it holds more records than can be counted"));
    QCOMPARE(store.LastProject, -1);
    QVERIFY(QFile::remove(path));
}

// Load creates a missing file but not missing folders, so this path fails. The lines after it
// check how fromErrno words an error: some codes have their own text, while EIO gives a general
// one with its number, 5 on Linux.
void TestProjectFile::unreachableFolderIsReported()
{
    TProjectFile store;
    QCOMPARE(loadError(store, folder->path() + QStringLiteral("/no/such/folder/permora.dat")),
             QStringLiteral("File not found"));
    QCOMPARE(store.LastProject, -1);
    QCOMPARE(QString::fromUtf8(EInOutError::fromErrno(ENOSPC).what()), QStringLiteral("Disk full"));
    QCOMPARE(QString::fromUtf8(EInOutError::fromErrno(EACCES).what()), QStringLiteral("File access denied"));
    QCOMPARE(QString::fromUtf8(EInOutError::fromErrno(EIO).what()), QStringLiteral("I/O error 5"));
}

void TestProjectFile::whereTheFileLives()
{
    // A copy run from its own folder keeps the file there.
    QCOMPARE(projectFileLocation(folder->path(), true), path);
    // An installed program's folder is never the user's, even one root may write:
    // the user's configuration folder, made on first start.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    // The guard removes the variable however the test is left, also when a failed QCOMPARE returns
    // early, so later code doesn't look in a deleted folder.
    const auto restore = qScopeGuard([] { qunsetenv("XDG_CONFIG_HOME"); });
    const QString inConfig = config.path() + QStringLiteral("/permora/permora.dat");
    // With false as second argument the location is only worked out and nothing is created; with
    // true the folder is made as well. Both calls must give the same path.
    QCOMPARE(projectFileLocation(QStringLiteral("/usr/bin"), false), inConfig);
    QVERIFY(!QFileInfo::exists(config.path() + QStringLiteral("/permora")));
    QCOMPARE(projectFileLocation(QStringLiteral("/usr/bin"), true), inConfig);
    QVERIFY(QFileInfo(config.path() + QStringLiteral("/permora")).isDir());
    // It holds server paths and logins: the user's alone, 0700 and 0600.
    const auto mode = [](const QString &name) {
        struct stat info
        {};
        return ::stat(QFile::encodeName(name).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
    };
    QCOMPARE(mode(config.path() + QStringLiteral("/permora")), 0700);
    TProjectFile store;
    QCOMPARE(loadError(store, inConfig), QString());
    QCOMPARE(mode(inConfig), 0600);
    // A folder the user may not write (root may write them all).
    if (::geteuid() != 0) {
        QVERIFY(QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::ExeOwner));
        QCOMPARE(projectFileLocation(folder->path(), false), inConfig);
        // Write permission is given back so that the temporary folder can be removed with its
        // contents.
        QFile::setPermissions(folder->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestProjectFile)
#include "tst_projectfile.moc"

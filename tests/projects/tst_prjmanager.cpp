/*
 * Operates the project dialog through its own controls and checks the three places where a result
 * shows: the project file, the list and the recorded message boxes. The Dialog helper writes the
 * starting projects as raw records of 624 bytes, opens a TPrjmanager over that file and shows it
 * as the active window. A test then fills the boxes, moves the focus and clicks, and reads records
 * back with stored() or the whole file with file(). Focus matters because leaving a connection box
 * is what enables Update, and showing the dialog again rebuilds its list and boxes from the stored
 * records.
 */
#include "boxes.h"
#include "ordinaryuser.h"
#include "windows/prjmanager.h"
#include "ui/filenameedit.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <cstring>

namespace {

// The dialog over a project file in a temporary folder, shown and active so
// that focus changes run the exit handlers.
struct Dialog
{
    // Declared first, so the folder is there before path is computed from it and is removed after
    // the dialog is gone.
    QTemporaryDir folder;
    QString path = projectFilePath(folder.path());
    // The buttons are BitBtn1 Save new, BitBtn2 Delete, BitBtn3 Open, BitBtn4 Cancel and BitBtn5
    // Update. Edit3 holds the project name, ComboBox1 the protocol, Edit1 the server,
    // FilenameEdit1 the security database, FilenameEdit2 the database, ComboBox2 the character set
    // and Edit2 the user.
    std::unique_ptr<TPrjmanager> d;
    // Ready before the constructor body creates the dialog, so boxes raised from the first showing
    // on are recorded. It is not tied to one dialog: twoCopiesShareTheFile() finds the boxes of
    // its second dialog here too.
    BoxRecorder boxes;

    explicit Dialog(const QList<TProject> &projects = {})
    {
        // With no projects the file is not even opened, so the dialog meets a folder without a
        // project file.
        QFile file(path);
        if (!projects.isEmpty() && file.open(QIODevice::WriteOnly))
            for (const TProject &project : projects)
                file.write(reinterpret_cast<const char *>(&project), sizeof project);
        // Flushes the records to disk before the dialog reads them.
        file.close();
        d = std::make_unique<TPrjmanager>(path);
        show();
    }

    void show()
    {
        d->show();
        // The offscreen platform does not make a window active again after hiding it.
        QApplication::setActiveWindow(d.get());
        // A QVERIFY here would merely leave this helper and let the test run on without focus
        // events, so the run is stopped instead.
        if (!QTest::qWaitForWindowActive(d.get()))
            qFatal("the dialog did not become active");
    }

    // Brings the dialog back as a new showing: names and character set appear as the file holds
    // them, the first entry is selected and Update is disabled.
    void reshow()
    {
        d->hide();
        show();
    }

    // Moves the focus into a control and out again.
    void visit(QWidget *control)
    {
        // The control must be enabled to take the focus. Edit3 receives it afterwards because
        // leaving the name box does not enable Update, so the effect comes from the visited
        // control alone.
        control->setFocus();
        d->Edit3->setFocus();
    }

    // Sets the texts without moving the focus, so no exit handler runs; a test that needs Update
    // calls visit() afterwards. The security database and the character set keep what they show.
    void fill(const QString &name, const QString &server, const QString &protocol, const QString &database,
              const QString &user)
    {
        d->Edit3->setText(name);
        d->ComboBox1->setEditText(protocol);
        d->Edit1->setText(server);
        d->FilenameEdit2->SetText(database);
        d->Edit2->setText(user);
    }

    QByteArray file() const
    {
        // A missing file and an empty one both give an empty array, so a test that cares about the
        // difference checks for existence as well.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    TProject stored(int index) const
    {
        TProject project;
        // The index is not checked, so the record must be in the file; tests compare the file size
        // first where that is in question. The temporary array from file() lives until the copy is
        // done.
        std::memcpy(&project, file().constData() + 624 * index, sizeof project);
        return project;
    }

    // The list as displayed, which can differ from the stored names: a long name shows in full
    // until the next showing.
    QStringList entries() const
    {
        QStringList list;
        for (int k = 0; k < d->ListBox1->count(); ++k)
            list << d->ListBox1->item(k)->text();
        return list;
    }
};

TProject project(const QString &name, const QString &protocol = "Local", const QString &server = QString(),
                 const QString &database = "/data/x.gdb")
{
    TProject p;
    // Clears the bytes behind each text too, so records do not carry stray memory into the file,
    // where whole contents are compared.
    std::memset(&p, 0, sizeof p);
    p.Name.Set(name);
    p.Protocol.Set(protocol);
    p.Server.Set(server);
    p.SecurityDatabase.Set("/data/isc4.gdb");
    p.Database.Set(database);
    p.CharSet.Set("WIN1252");
    p.UserName.Set("admin");
    return p;
}

} // namespace

// Each test builds its own Dialog in its own temporary folder, so no project file carries over
// from one test to the next.
class TestPrjmanager : public QObject
{
    Q_OBJECT

private slots:
    void firstStartWithoutFile();
    void saveNewLocalStoresEmptyServer();
    void validationRefuses_data();
    void validationRefuses();
    void saveNewWhileAnotherIsSelected();
    void showingAProjectSetsTheBoxes();
    void updateIsEnabledOnlyByLeavingConnectionBoxes();
    void pathsAreStoredAsTyped();
    void browsedPathIsStoredWhole();
    void textOutsideLatin1IsRefused_data();
    void textOutsideLatin1IsRefused();
    void twoCopiesShareTheFile();
    void readOnlyFileSaysSo();
    void deleteClearsTheSelection();
    void deletingTheLastProject();
    void openWithUpdateEnabledSaves_data();
    void openWithUpdateEnabledSaves();
    void openClosesWithOkEvenWhenRefused();
    void cancelKeepsTheSelection();
    void namesAreShownCutAfterRebuild();
    void layoutOfTheDialog();
};

void TestPrjmanager::firstStartWithoutFile()
{
    Dialog t;
    QCOMPARE(t.file().size(), 0);
    // The dialog itself creates the file, with no records in it.
    QVERIFY(QFile::exists(t.path));
    QCOMPARE(t.d->ListBox1->count(), 0);
    QVERIFY(!t.d->BitBtn3->isEnabled());
    QVERIFY(!t.d->BitBtn5->isEnabled());
    QCOMPARE(t.d->Edit3->text(), QString());
    // Local is shown only as the default here, and with no project loaded it does not disable the
    // server box. A stored Local project does, as saveNewLocalStoresEmptyServer() shows after its
    // reshow.
    QVERIFY(t.d->Edit1->isEnabled());
    QCOMPARE(t.d->Edit1->text(), QString());
    QCOMPARE(t.d->ComboBox1->currentText(), QStringLiteral("Local"));
    QCOMPARE(t.d->FilenameEdit1->Text(), QStringLiteral("isc4.gdb"));
    QCOMPARE(t.d->FilenameEdit2->Text(), QStringLiteral("*.gdb"));
    QCOMPARE(t.d->ComboBox2->currentText(), QString());
    QCOMPARE(t.d->Edit2->text(), QString());
    // The entries at both ends of the list's last part are pinned along with the count, so an
    // insertion or a changed order is noticed.
    QCOMPARE(t.d->ComboBox2->count(), 26);
    QCOMPARE(t.d->ComboBox2->itemText(3), QStringLiteral("UNICODE_FSS"));
    QCOMPARE(t.d->ComboBox2->itemText(24), QStringLiteral("GB_2312"));
    QCOMPARE(t.d->ComboBox2->itemText(25), QStringLiteral("UTF8"));
    QVERIFY(!t.d->CurrentProject());
}

void TestPrjmanager::saveNewLocalStoresEmptyServer()
{
    Dialog t;
    t.fill("Demo", "", "Local", "/data/demo.fdb", "sysdba");
    // Eleven characters for a field that keeps eight: this text is cut to "UNICODE_" without a
    // message, whereas a user or server that is too long is refused.
    t.d->ComboBox2->setEditText("UNICODE_FSS");
    t.d->BitBtn1->click();
    QCOMPARE(t.boxes.boxes.size(), 0);
    // Exactly one record.
    QCOMPARE(t.file().size(), 624);
    const TProject stored = t.stored(0);
    QCOMPARE(stored.Name.Get(), QStringLiteral("Demo"));
    QCOMPARE(stored.Server.Get(), QString());
    QCOMPARE(stored.Protocol.Get(), QStringLiteral("Local"));
    QCOMPARE(stored.SecurityDatabase.Get(), QStringLiteral("isc4.gdb"));
    QCOMPARE(stored.Database.Get(), QStringLiteral("/data/demo.fdb"));
    QCOMPARE(stored.CharSet.Get(), QStringLiteral("UNICODE_"));
    QCOMPARE(stored.UserName.Get(), QStringLiteral("sysdba"));
    // Added with no entry selected; the boxes keep what was typed; Open enabled.
    QCOMPARE(t.entries(), QStringList{"Demo"});
    // Nothing was selected when saving, and saving does not select the new entry.
    QCOMPARE(t.d->SelectedIndex(), -1);
    QVERIFY(!t.d->CurrentProject());
    QCOMPARE(t.d->Edit3->text(), QStringLiteral("Demo"));
    QVERIFY(t.d->BitBtn3->isEnabled());

    // Shown again: the character set comes back cut.
    t.reshow();
    // The new showing selects the first entry and loads it, which also disables the server box for
    // Local.
    QCOMPARE(t.d->SelectedIndex(), 0);
    QCOMPARE(t.d->ComboBox2->currentText(), QStringLiteral("UNICODE_"));
    QVERIFY(!t.d->Edit1->isEnabled());
}

void TestPrjmanager::validationRefuses_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("protocol");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("user");
    // Blanks and tabs alone count as an empty name.
    QTest::newRow("blank name") << " \t "
                                << ""
                                << "Local"
                                << "/d.fdb"
                                << "U";
    QTest::newRow("TCP/IP without server") << "P"
                                           << "  "
                                           << "TCP/IP"
                                           << "/d.fdb"
                                           << "U";
    // The protocol is compared exactly: "local" is not "Local", so it is treated like any network
    // protocol and the empty server is refused.
    QTest::newRow("lower-case local needs a server") << "P"
                                                     << ""
                                                     << "local"
                                                     << "/d.fdb"
                                                     << "U";
    // This is the text the box shows at first. It is not empty, yet it stands for no database
    // chosen.
    QTest::newRow("database mask") << "P"
                                   << ""
                                   << "Local"
                                   << "*.gdb"
                                   << "U";
    QTest::newRow("empty user") << "P"
                                << ""
                                << "Local"
                                << "/d.fdb"
                                << "";
}

void TestPrjmanager::validationRefuses()
{
    QFETCH(QString, name);
    QFETCH(QString, server);
    QFETCH(QString, protocol);
    QFETCH(QString, database);
    QFETCH(QString, user);
    Dialog t({project("kept")});
    t.fill(name, server, protocol, database, user);
    // Leaving the user box enables Update, so that both buttons can be tried with the same input.
    t.d->Edit2->setFocus();
    t.d->Edit3->setFocus();
    QVERIFY(t.d->BitBtn5->isEnabled());
    for (QPushButton *button : {t.d->BitBtn1, t.d->BitBtn5}) {
        // Cleared in each round, so the count of one belongs to the button just clicked.
        t.boxes.clear();
        button->click();
        QCOMPARE(t.boxes.boxes.size(), 1);
        QCOMPARE(t.boxes.boxes[0].kind, ui::BoxKind::Warning);
        QCOMPARE(t.boxes.boxes[0].text, QStringLiteral("One or more parameters is empty"));
    }
    // The file still holds the one record that the dialog has in memory, so neither button wrote
    // or added anything.
    QCOMPARE(t.file(), QByteArray(reinterpret_cast<const char *>(&t.d->Store().Projects[0]), 624));
    QCOMPARE(t.entries(), QStringList{"kept"});
    // A refusal does not use up the change: the user can correct the boxes and click Update again.
    QVERIFY(t.d->BitBtn5->isEnabled());
}

void TestPrjmanager::saveNewWhileAnotherIsSelected()
{
    Dialog t({project("first"), project("second", "TCP/IP", "srv")});
    t.d->ListBox1->setCurrentRow(1);
    QCOMPARE(t.d->Edit1->text(), QStringLiteral("srv"));
    t.fill("third", "", "Local", "/data/third.fdb", "me");
    t.d->BitBtn1->click();
    QCOMPARE(t.entries(), (QStringList{"first", "second", "third"}));
    QCOMPARE(t.file().size(), 3 * 624);
    // The new project goes to the end of the file, not after the selected one.
    QCOMPARE(t.stored(2).Name.Get(), QStringLiteral("third"));
    // The boxes show the selected project again.
    QCOMPARE(t.d->SelectedIndex(), 1);
    QCOMPARE(t.d->Edit3->text(), QStringLiteral("second"));
    // This is the database of the selected project, not the path just typed. With no selection the
    // typed texts would have stayed.
    QCOMPARE(t.d->FilenameEdit2->Text(), QStringLiteral("/data/x.gdb"));
}

void TestPrjmanager::showingAProjectSetsTheBoxes()
{
    Dialog t({project("local"), project("remote", "TCP/IP", "dbhost")});
    QCOMPARE(t.d->SelectedIndex(), 0);
    // The first project is Local, so its server box is closed from the start.
    QVERIFY(!t.d->Edit1->isEnabled());
    QVERIFY(t.d->BitBtn3->isEnabled());
    t.d->ListBox1->setCurrentRow(1);
    QVERIFY(t.d->Edit1->isEnabled());
    QCOMPARE(t.d->Edit1->text(), QStringLiteral("dbhost"));
    QCOMPARE(t.d->ComboBox1->currentText(), QStringLiteral("TCP/IP"));
    QCOMPARE(t.d->FilenameEdit1->Text(), QStringLiteral("/data/isc4.gdb"));
    QCOMPARE(t.d->ComboBox2->currentText(), QStringLiteral("WIN1252"));
    QCOMPARE(t.d->Edit2->text(), QStringLiteral("admin"));
    // CurrentProject() follows the selection in the list at once, without Open.
    QCOMPARE(t.d->CurrentProject()->Name.Get(), QStringLiteral("remote"));
    // Typing "Local" disables the server box but keeps its text.
    t.d->ComboBox1->setEditText(QStringLiteral("Local"));
    QVERIFY(!t.d->Edit1->isEnabled());
    QCOMPARE(t.d->Edit1->text(), QStringLiteral("dbhost"));
    // The rule depends on the text alone; anything other than Local opens the box, even with the
    // Local entry's server text still in it.
    t.d->ComboBox1->setEditText(QStringLiteral("NetBEUI"));
    QVERIFY(t.d->Edit1->isEnabled());
}

void TestPrjmanager::updateIsEnabledOnlyByLeavingConnectionBoxes()
{
    Dialog t({project("p")});
    t.d->Edit3->setText(QStringLiteral("renamed"));
    // The focus goes through the name box and the list. Neither is a connection box, so a changed
    // name by itself does not enable Update.
    t.d->ListBox1->setFocus();
    t.d->Edit3->setFocus();
    t.d->ListBox1->setFocus();
    QVERIFY(!t.d->BitBtn5->isEnabled());
    // Open stores nothing while Update is disabled.
    t.d->BitBtn3->click();
    // The new name was only in the box, and Open closed the dialog without saving it.
    QCOMPARE(t.stored(0).Name.Get(), QStringLiteral("p"));
    QCOMPARE(t.d->result(), int(QDialog::Accepted));

    const QList<QWidget *> boxes{t.d->Edit1,         t.d->ComboBox1, t.d->FilenameEdit1,
                                 t.d->FilenameEdit2, t.d->ComboBox2, t.d->Edit2};
    // The project is Local, so its server box is disabled and could not take the focus. Each new
    // showing disables it again, which is why the loop repeats this call.
    t.d->Edit1->setEnabled(true);
    for (QWidget *box : boxes) {
        t.reshow();
        // Each round must start from a disabled Update, or the effect of the previous box would be
        // taken for this one's.
        QVERIFY(!t.d->BitBtn5->isEnabled());
        t.d->Edit1->setEnabled(true);
        t.visit(box);
        QVERIFY2(t.d->BitBtn5->isEnabled(), qPrintable(box->objectName()));
    }
    // The loop's last showing put the stored name back, so the new one is typed again before
    // Update is clicked.
    t.d->Edit3->setText(QStringLiteral("renamed"));
    t.d->BitBtn5->click();
    // A successful update switches its own button off until another connection box is left.
    QVERIFY(!t.d->BitBtn5->isEnabled());
    QCOMPARE(t.stored(0).Name.Get(), QStringLiteral("renamed"));
    QCOMPARE(t.d->SelectedIndex(), 0);
}

void TestPrjmanager::pathsAreStoredAsTyped()
{
    // Server paths that do not exist here, with blanks and quotes.
    Dialog t;
    t.fill("win", "", "Local", R"(C:\Data Files\x.gdb)", "U");
    t.d->FilenameEdit1->SetText("/srv/My Data/isc4.gdb");
    t.d->BitBtn1->click();
    QCOMPARE(t.stored(0).Database.Get(), QStringLiteral(R"(C:\Data Files\x.gdb)"));
    QCOMPARE(t.stored(0).SecurityDatabase.Get(), QStringLiteral("/srv/My Data/isc4.gdb"));
    // Selects the saved entry, which Update needs as its target; after Save new nothing was
    // selected.
    t.reshow();
    t.d->FilenameEdit2->SetText(R"("/srv/My Data/x.fdb")");
    t.visit(t.d->FilenameEdit2);
    t.d->BitBtn5->click();
    // The surrounding quotes are part of the stored text. The box neither strips nor adds them.
    QCOMPARE(t.stored(0).Database.Get(), QStringLiteral(R"("/srv/My Data/x.fdb")"));
    // Shown again as stored.
    t.reshow();
    QCOMPARE(t.d->FilenameEdit1->Text(), QStringLiteral("/srv/My Data/isc4.gdb"));
}

void TestPrjmanager::browsedPathIsStoredWhole()
{
    // Stands in for the file dialog, which would wait for a user. It is set for the whole class
    // and serves both boxes, so the filter text tells which one asks: the security database's
    // filter mentions isc4.
    TFilenameEdit::SetChooser([](QWidget *, const QString &, const QString &filter) {
        return filter.contains("isc4") ? QStringLiteral("/srv/My Data/isc4.gdb") : QStringLiteral("/srv/My Data/x.gdb");
    });
    Dialog t;
    t.fill("browsed", "", "Local", "", "U");
    t.d->FilenameEdit1->Browse();
    t.d->FilenameEdit2->Browse();
    // The chosen path arrives with its blank and without quotes around it.
    QCOMPARE(t.d->FilenameEdit2->Text(), QStringLiteral("/srv/My Data/x.gdb"));
    t.d->BitBtn1->click();
    QCOMPARE(t.stored(0).SecurityDatabase.Get(), QStringLiteral("/srv/My Data/isc4.gdb"));
    QCOMPARE(t.stored(0).Database.Get(), QStringLiteral("/srv/My Data/x.gdb"));
    t.reshow();
    t.d->FilenameEdit2->Browse();
    // Browsing is followed by a visit so that Update is enabled and can store the path.
    t.visit(t.d->FilenameEdit2);
    t.d->BitBtn5->click();
    QCOMPARE(t.stored(0).Database.Get(), QStringLiteral("/srv/My Data/x.gdb"));
    // The chooser is static, so it is taken back for the tests that follow.
    TFilenameEdit::SetChooser(nullptr);
}

void TestPrjmanager::textOutsideLatin1IsRefused_data()
{
    // The columns are the button to use, the box that gets the bad text, that text, and the
    // message expected after the box's label.
    QTest::addColumn<bool>("update");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("foreign");
    QTest::addColumn<QString>("message");
    // Cyrillic letters and a check mark, none of which exist in Latin-1.
    const QString outside = QString::fromUtf8("Сервер ✓");
    const QString latin1 = "holds characters that the project file cannot store. Use Latin-1 characters only.";
    QTest::newRow("Save new, name") << false << "Edit3" << outside << latin1;
    QTest::newRow("Save new, database") << false << "FilenameEdit2" << outside << latin1;
    QTest::newRow("Update, server") << true << "Edit1" << outside << latin1;
    QTest::newRow("Update, user") << true << "Edit2" << outside << latin1;
    // A login of Firebird 4 and later may have 63 characters; the file's field holds 32.
    QTest::newRow("Save new, long user") << false << "Edit2" << QString(63, 'U')
                                         << "has 63 characters; the project file holds at most 32 for it. Nothing "
                                            "was stored.";
    // One character above the limit of 30, so the boundary itself is tested.
    QTest::newRow("Update, long server") << true << "Edit1" << QString(31, 's')
                                         << "has 31 characters; the project file holds at most 30 for it. Nothing "
                                            "was stored.";
}

void TestPrjmanager::textOutsideLatin1IsRefused()
{
    QFETCH(bool, update);
    QFETCH(QString, box);
    QFETCH(QString, foreign);
    QFETCH(QString, message);
    Dialog t({project("p", "TCP/IP", "srv")});
    const QByteArray before = t.file();
    // The other boxes hold valid text, partly with Latin-1 letters beyond ASCII, so the message
    // can only be about the box under test.
    t.fill("Ünïcode ok", "srv", "TCP/IP", "/d/ÿ.fdb", "U");
    // Messages name the box by its label, so the object names are translated here.
    const QMap<QString, QString> labels{
        {"Edit3", "Project name"}, {"FilenameEdit2", "Database"}, {"Edit1", "Server"}, {"Edit2", "Username"}};
    if (box == "FilenameEdit2")
        t.d->FilenameEdit2->SetText(foreign);
    else
        t.d->findChild<QLineEdit *>(box)->setText(foreign);
    // Enables Update by leaving the server box. That box can take the focus because the project
    // uses TCP/IP.
    if (update)
        t.visit(t.d->Edit1);
    (update ? t.d->BitBtn5 : t.d->BitBtn1)->click();
    QCOMPARE(t.boxes.texts(), QStringList{QStringLiteral("\"%1\" %2").arg(labels[box], message)});
    // One bad box keeps the whole record from being written, not just its own field.
    QCOMPARE(t.file(), before);
    QCOMPARE(t.entries(), QStringList{"p"});
    // Latin-1 alone is stored as it is.
    t.boxes.clear();
    if (box == "FilenameEdit2")
        t.d->FilenameEdit2->SetText("/d/ÿ.fdb");
    else
        t.d->findChild<QLineEdit *>(box)->setText(box == "Edit3" ? "Ünïcode ok" : "srv");
    (update ? t.d->BitBtn5 : t.d->BitBtn1)->click();
    // The same button works right after the refusal, once the text is replaced.
    QCOMPARE(t.boxes.texts(), QStringList());
    QVERIFY(t.file() != before);
}

void TestPrjmanager::twoCopiesShareTheFile()
{
    Dialog a({project("first")});
    // The second dialog opens the same file and, like the first, begins with the single project in
    // it.
    TPrjmanager b(a.path);
    b.show();
    // B updates the project; A then saves a new one: both changes are in the file and in A's list.
    b.ListBox1->setCurrentRow(0);
    b.Edit3->setText("first, by B");
    // Switched on directly instead of by leaving a box, which would need this window to be the
    // active one.
    b.BitBtn5->setEnabled(true);
    b.BitBtn5->click();
    a.fill("second, by A", "", "Local", "/a.fdb", "U");
    a.d->BitBtn1->click();
    QCOMPARE(a.boxes.texts(), QStringList());
    // A still showed the old name when it saved. It picked up B's change from the file before
    // adding its own project, so neither is lost.
    QCOMPARE(a.entries(), (QStringList{"first, by B", "second, by A"}));
    QCOMPARE(a.stored(0).Name.Get(), QStringLiteral("first, by B"));
    QCOMPARE(a.stored(1).Name.Get(), QStringLiteral("second, by A"));
    // B's update over A's change is refused with a clear word, and B shows the file as it is.
    b.ListBox1->setCurrentRow(0);
    b.Edit3->setText("stale");
    b.BitBtn5->setEnabled(true);
    b.BitBtn5->click();
    QCOMPARE(a.boxes.boxes.size(), 1);
    QCOMPARE(a.boxes.boxes[0].kind, ui::BoxKind::ApplicationError);
    QVERIFY2(a.boxes.last().startsWith("Another copy of Permora changed the project file."),
             qPrintable(a.boxes.last()));
    QStringList bEntries;
    for (int k = 0; k < b.ListBox1->count(); ++k)
        bEntries << b.ListBox1->item(k)->text();
    // After the refusal B's list is loaded anew and includes the project that A added, so a second
    // attempt starts from the current file.
    QCOMPARE(bEntries, (QStringList{"first, by B", "second, by A"}));
    QCOMPARE(a.stored(0).Name.Get(), QStringLiteral("first, by B"));
}

void TestPrjmanager::readOnlyFileSaysSo()
{
    Dialog t({project("p")});
    QVERIFY(QFile::setPermissions(t.path, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    t.fill("new", "", "Local", "/a.fdb", "U");
    {
        // Root may write despite the permission bits, so the click runs as an ordinary user. The
        // block ends that state before the checks.
        AsOrdinaryUser user(t.folder.path());
        t.d->BitBtn1->click();
    }
    QCOMPARE(t.boxes.texts(), QStringList{QStringLiteral("The project file %1 is read-only.").arg(t.path)});
    // A project that could not be stored is not put in the list either.
    QCOMPARE(t.entries(), QStringList{"p"});
}

void TestPrjmanager::deleteClearsTheSelection()
{
    Dialog t({project("a"), project("b"), project("c")});
    t.d->ListBox1->setCurrentRow(1);
    t.d->BitBtn2->click();
    QCOMPARE(t.entries(), (QStringList{"a", "c"}));
    QCOMPARE(t.file().size(), 2 * 624);
    // The record behind the deleted one moves up, so the file has no gap.
    QCOMPARE(t.stored(1).Name.Get(), QStringLiteral("c"));
    // The selection does not pass to a neighbour, so a second click on Delete cannot remove a
    // project the user did not pick. The boxes keep the deleted project's texts.
    QCOMPARE(t.d->SelectedIndex(), -1);
    QVERIFY(!t.d->CurrentProject());
    QCOMPARE(t.d->Edit3->text(), QStringLiteral("b"));
    QVERIFY(t.d->BitBtn2->isEnabled());
    // Nothing selected: a second Delete does nothing.
    t.d->BitBtn2->click();
    QCOMPARE(t.file().size(), 2 * 624);
    // Update without a selection stores nothing.
    t.visit(t.d->Edit2);
    // Leaving the user box enabled the button, but without a selected entry there is no record to
    // replace.
    t.d->BitBtn5->click();
    QCOMPARE(t.file().size(), 2 * 624);
    QCOMPARE(t.stored(0).Name.Get(), QStringLiteral("a"));
}

void TestPrjmanager::deletingTheLastProject()
{
    Dialog t({project("only")});
    t.d->BitBtn2->click();
    QCOMPARE(t.file().size(), 0);
    // The index of the last project, so -1 stands for an empty store.
    QCOMPARE(t.d->Store().LastProject, -1);
    QVERIFY(!t.d->BitBtn2->isEnabled());
    QVERIFY(!t.d->BitBtn3->isEnabled());
    t.fill("again", "", "Local", "/d.fdb", "U");
    t.d->BitBtn1->click();
    QVERIFY(t.d->BitBtn3->isEnabled());
    // Saving makes Open available again but selects nothing, so there is still nothing to delete.
    QVERIFY(!t.d->BitBtn2->isEnabled());
}

void TestPrjmanager::openWithUpdateEnabledSaves_data()
{
    // Open behaves differently with Update enabled: on an empty list it saves the boxes as a new
    // project, otherwise it updates the selected one.
    QTest::addColumn<bool>("empty");
    QTest::newRow("empty list: Save new") << true;
    QTest::newRow("projects: Update") << false;
}

void TestPrjmanager::openWithUpdateEnabledSaves()
{
    QFETCH(bool, empty);
    Dialog t(empty ? QList<TProject>{} : QList<TProject>{project("old")});
    t.fill("typed", "", "Local", "/typed.fdb", "U");
    t.visit(t.d->Edit2);
    QVERIFY(t.d->BitBtn5->isEnabled());
    // With an empty list the showing disabled Open, so only the handler itself can run there.
    QCOMPARE(t.d->BitBtn3->isEnabled(), !empty);
    if (empty) {
        // A click on a disabled button would do nothing, so the handler is called directly.
        t.d->BitBtn3Click();
    } else {
        t.d->BitBtn3->click();
        QCOMPARE(t.d->result(), int(QDialog::Accepted));
        QVERIFY(!t.d->isVisible());
    }
    // One record in both cases: added to the empty file, or written over "old" and not appended to
    // it.
    QCOMPARE(t.file().size(), 624);
    QCOMPARE(t.stored(0).Name.Get(), QStringLiteral("typed"));
    QCOMPARE(t.stored(0).Database.Get(), QStringLiteral("/typed.fdb"));
    // Save new leaves nothing selected, while an update keeps its entry.
    QCOMPARE(t.d->SelectedIndex(), empty ? -1 : 0);
}

void TestPrjmanager::openClosesWithOkEvenWhenRefused()
{
    Dialog t({project("old")});
    // An empty user makes the record invalid, and the visit enables Update, so Open will try to
    // save and be refused.
    t.d->Edit2->clear();
    t.visit(t.d->Edit2);
    t.d->BitBtn3->click();
    QCOMPARE(t.boxes.texts(), QStringList{"One or more parameters is empty"});
    // Open does not wait for a correction: the dialog is accepted all the same, and the project
    // goes on with the values stored earlier.
    QCOMPARE(t.d->result(), int(QDialog::Accepted));
    QCOMPARE(t.stored(0).UserName.Get(), QStringLiteral("admin"));
}

void TestPrjmanager::cancelKeepsTheSelection()
{
    Dialog t({project("a"), project("b")});
    t.d->ListBox1->setCurrentRow(1);
    t.d->BitBtn4->click();
    QCOMPARE(t.d->result(), int(QDialog::Rejected));
    // Cancel discards the dialog's result but not the selection, so a caller must look at the
    // result before using CurrentProject().
    QCOMPARE(t.d->CurrentProject()->Name.Get(), QStringLiteral("b"));
    // Every showing selects the first entry again.
    t.show();
    // Escape ends the dialog in the same way as the Cancel button.
    QTest::keyClick(t.d.get(), Qt::Key_Escape);
    QCOMPARE(t.d->result(), int(QDialog::Rejected));
    QCOMPARE(t.d->CurrentProject()->Name.Get(), QStringLiteral("a"));
    // Enter in the list: Open.
    t.show();
    t.d->ListBox1->setCurrentRow(1);
    t.d->ListBox1->setFocus();
    // The key goes to the list, not to the dialog, to show that the list does not swallow it.
    QTest::keyClick(t.d->ListBox1, Qt::Key_Return);
    QCOMPARE(t.d->result(), int(QDialog::Accepted));
    QCOMPARE(t.d->CurrentProject()->Name.Get(), QStringLiteral("b"));
}

void TestPrjmanager::namesAreShownCutAfterRebuild()
{
    Dialog t;
    // Five characters more than the name field holds.
    const QString name(35, QLatin1Char('n'));
    t.fill(name, "", "Local", "/d.fdb", "U");
    t.d->BitBtn1->click();
    // Right after saving, the list shows the text as typed, in full.
    QCOMPARE(t.entries(), QStringList{name});
    t.reshow();
    // The new showing takes the name from the record, where just the first 30 characters were
    // kept. No message announces the cut.
    QCOMPARE(t.entries(), QStringList{name.left(30)});
}

void TestPrjmanager::layoutOfTheDialog()
{
    // A TCP/IP project keeps the server box enabled; with Local it would be disabled and missing
    // from the tab order checked below.
    Dialog t({project("p", "TCP/IP", "srv")});
    QCOMPARE(t.d->Client()->size(), QSize(617, 217));
    QCOMPARE(t.d->windowTitle(), QStringLiteral("Project Manager"));
    QCOMPARE(t.d->GradientCaption()->Caption(), QStringLiteral("Project Manager"));
    QCOMPARE(t.d->ListBox1->geometry(), QRect(8, 64, 185, 113));
    QCOMPARE(t.d->FilenameEdit2->geometry(), QRect(260, 112, 345, 21));
    QCOMPARE(t.d->BitBtn3->geometry(), QRect(456, 188, 75, 25));
    // As the default button, Open also answers the Enter key.
    QVERIFY(t.d->BitBtn3->isDefault());
    QCOMPARE(t.d->BitBtn1->toolTip(), QStringLiteral("Save new project"));
    QCOMPARE(t.d->BitBtn4->toolTip(), QString());
    // Tab order from the list through the boxes to Cancel.
    const QList<QWidget *> order{t.d->ListBox1,      t.d->Edit3,     t.d->Edit1,  t.d->ComboBox1, t.d->FilenameEdit1,
                                 t.d->FilenameEdit2, t.d->ComboBox2, t.d->Edit2,  t.d->BitBtn1,   t.d->BitBtn2,
                                 t.d->BitBtn5,       t.d->BitBtn3,   t.d->BitBtn4};
    t.d->ListBox1->setFocus();
    // Combo boxes and file name boxes can pass the focus to an inner line edit. This climbs to the
    // first ancestor listed in order and gives null if there is none, which then fails the
    // comparison.
    auto control = [&](QWidget *widget) {
        while (widget && !order.contains(widget))
            widget = widget->parentWidget();
        return widget;
    };
    // Starts at 1 because the list, entry 0, already has the focus. Update comes late in the order
    // and is reached only because leaving the server box has enabled it by then; a disabled button
    // would be passed over.
    for (int k = 1; k < order.size(); ++k) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(control(QApplication::focusWidget()), order[k]);
    }
    // Tabbing through the connection boxes left them: Update is enabled.
    QVERIFY(t.d->BitBtn5->isEnabled());
    // The other hints, and the frame titles on the frames' top edges.
    QCOMPARE(t.d->BitBtn2->toolTip(), QStringLiteral("Delete project"));
    QCOMPARE(t.d->BitBtn5->toolTip(), QStringLiteral("Update project"));
    QCOMPARE(t.d->BitBtn3->toolTip(), QStringLiteral("Open project"));
    QCOMPARE(t.d->RxLabel9->text(), QStringLiteral(" Project name "));
    QCOMPARE(t.d->RxLabel1->text(), QStringLiteral(" Projects "));
    QCOMPARE(t.d->RxLabel2->text(), QStringLiteral("Connect settings"));
    // The title starts 8 pixels above the frame, whose top is at 56, so the text lies across the
    // edge.
    QCOMPARE(t.d->RxLabel1->geometry().topLeft(), QPoint(20, 48));
    QCOMPARE(t.d->Bevel1->geometry(), QRect(4, 56, 193, 125));
}

// These tests need real widgets and so a QApplication, unlike the privilege tests, which run
// without a GUI.
QTEST_MAIN(TestPrjmanager)
#include "tst_prjmanager.moc"

#include "stdtypes.h"

#include <QDir>
#include <QStandardPaths>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

template <int N> void ShortString<N>::Set(const QString &text)
{
    const QByteArray bytes = text.toLatin1().left(N);
    length = uint8_t(bytes.size());
    std::memcpy(chars, bytes.constData(), size_t(bytes.size()));
}

template <int N> QString ShortString<N>::Get() const
{
    return QString::fromLatin1(chars, std::min<int>(length, N));
}

template struct ShortString<7>;
template struct ShortString<8>;
template struct ShortString<30>;
template struct ShortString<32>;
template struct ShortString<255>;

EInOutError EInOutError::fromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR: return EInOutError(QStringLiteral("File not found"));
    case ENAMETOOLONG:
    case EINVAL: return EInOutError(QStringLiteral("Invalid filename"));
    case EMFILE:
    case ENFILE: return EInOutError(QStringLiteral("Too many open files"));
    case EACCES:
    case EPERM:
    case EROFS: return EInOutError(QStringLiteral("File access denied"));
    case ENOSPC:
    case EDQUOT: return EInOutError(QStringLiteral("Disk full"));
    default: return EInOutError(QStringLiteral("I/O error %1").arg(error));
    }
}

namespace {

constexpr off_t RecordSize = off_t(sizeof(TProject));
// LastProject is a signed 32-bit count.
constexpr off_t MaxRecords = 2147483647;

void writeAll(int fd, const void *data, size_t size, off_t offset)
{
    const char *bytes = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t written = pwrite(fd, bytes, size, offset);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            throw EInOutError::fromErrno(errno);
        }
        bytes += written;
        size -= size_t(written);
        offset += written;
    }
}

void syncFile(int fd)
{
    if (fsync(fd) != 0)
        throw EInOutError::fromErrno(errno);
}

// The whole file; too large a file is refused in the program's words.
QByteArray readAll(int fd)
{
    struct stat info
    {};
    if (fstat(fd, &info) != 0)
        throw EInOutError::fromErrno(errno);
    if (info.st_size / RecordSize > MaxRecords)
        throw EInOutError(QStringLiteral("The project file is too large: it holds more records than can be counted"));
    QByteArray bytes;
    try {
        bytes.resize(qsizetype(info.st_size));
    } catch (const std::bad_alloc &) {
        throw EInOutError(QStringLiteral("The project file is too large to load"));
    }
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t got = pread(fd, bytes.data() + done, size_t(bytes.size() - done), off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw EInOutError::fromErrno(errno);
        if (got == 0)
            break;
        done += got;
    }
    bytes.truncate(done);
    return bytes;
}

void lock(int fd, int operation)
{
    while (flock(fd, operation) != 0)
        if (errno != EINTR)
            throw EInOutError::fromErrno(errno);
}

QByteArray wholeRecords(const QByteArray &bytes)
{
    return bytes.left(bytes.size() / RecordSize * RecordSize);
}

QByteArray bytesOf(const TProjectArr &projects)
{
    return QByteArray(reinterpret_cast<const char *>(projects.data()), qsizetype(projects.size() * sizeof(TProject)));
}

} // namespace

// The project file at its path as it stands now, open for writing under an
// exclusive lock, with what it holds.
class TProjectFile::Locked
{
public:
    explicit Locked(const QString &path)
    {
        const QByteArray name = QFile::encodeName(path);
        // Another copy may put a new file in the place of the one we locked: lock the one that is there.
        for (;;) {
            fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (fd < 0) {
                const int error = errno;
                struct stat there
                {};
                if ((error == EACCES || error == EPERM || error == EROFS) && ::stat(name.constData(), &there) == 0)
                    throw EInOutError(QStringLiteral("The project file %1 is read-only").arg(path));
                throw EInOutError::fromErrno(error);
            }
            lock(fd, LOCK_EX);
            struct stat now
            {};
            if (fstat(fd, &info) != 0)
                throw EInOutError::fromErrno(errno);
            if (::stat(name.constData(), &now) == 0 && now.st_dev == info.st_dev && now.st_ino == info.st_ino)
                break;
            ::close(fd);
            fd = -1;
        }
        bytes = readAll(fd);
    }
    ~Locked()
    {
        // Closing releases the lock.
        if (fd >= 0)
            ::close(fd);
    }
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;

    int fd = -1;
    struct stat info
    {};
    QByteArray bytes;
};

QString projectFilePath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("permora.dat"));
}

QString projectFileLocation(const QString &programFolder, bool create)
{
    const QString folder = QDir(programFolder).absolutePath();
    const bool installed = folder == QLatin1String("/usr") || folder.startsWith(QLatin1String("/usr/"));
    if (!installed && ::access(QFile::encodeName(folder).constData(), W_OK) == 0)
        return projectFilePath(folder);
    const QString config =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/permora");
    // It holds server paths and logins: the folder is the user's alone.
    if (create && QDir().mkpath(QFileInfo(config).path())) {
        const QByteArray name = QFile::encodeName(config);
        if (::mkdir(name.constData(), 0700) != 0 && errno == EEXIST)
            ::chmod(name.constData(), 0700);
    }
    return projectFilePath(config);
}

const TProject *TProjectFile::At(int index) const
{
    if (index < 0 || index > LastProject || index >= int(Projects.size()))
        return nullptr;
    return &Projects[size_t(index)];
}

void TProjectFile::take(const QByteArray &bytes)
{
    const qsizetype count = bytes.size() / RecordSize;
    TProjectArr projects(static_cast<size_t>(count));
    std::memcpy(projects.data(), bytes.constData(), size_t(count) * sizeof(TProject));
    Projects = std::move(projects);
    LastProject = int(count) - 1;
    m_known = wholeRecords(bytes);
}

void TProjectFile::Load(const QString &path)
{
    m_path = path;
    Projects.clear();
    LastProject = -1;
    m_known.clear();
    const QByteArray name = QFile::encodeName(path);
    // Read-only is enough to load; a write opens the file again.
    int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT)
        fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        throw EInOutError::fromErrno(errno);
    QByteArray bytes;
    try {
        // Never half of another copy's write.
        lock(fd, LOCK_SH);
        bytes = readAll(fd);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    take(bytes);
    if (bytes.size() % RecordSize != 0)
        throw EInOutError(QStringLiteral("Read beyond end of file"));
}

bool TProjectFile::Append(const TProject &record)
{
    Locked file(m_path);
    const bool tookIn = wholeRecords(file.bytes) != m_known;
    if (tookIn)
        take(file.bytes);
    // Behind the last whole record, over a partial one.
    const off_t at = off_t(m_known.size());
    try {
        writeAll(file.fd, &record, sizeof(TProject), at);
        if (ftruncate(file.fd, at + RecordSize) != 0)
            throw EInOutError::fromErrno(errno);
        syncFile(file.fd);
    } catch (...) {
        // A failed write leaves no partial record behind: the file keeps what the list holds.
        [[maybe_unused]] const int cut = ftruncate(file.fd, at);
        throw;
    }
    Projects.push_back(record);
    ++LastProject;
    m_known.append(reinterpret_cast<const char *>(&record), qsizetype(sizeof(TProject)));
    return tookIn;
}

void TProjectFile::Replace(int index, const TProject &record)
{
    rewriteWith([&](TProjectArr &projects) {
        if (index < 0 || index > LastProject)
            return false;
        projects[size_t(index)] = record;
        return true;
    });
}

void TProjectFile::Remove(int index)
{
    if (LastProject < 0 || index < 0 || index > LastProject)
        return;
    rewriteWith([&](TProjectArr &projects) {
        projects.erase(projects.begin() + index);
        return true;
    });
}

// Locks the file, refuses when another copy changed it (and reads it again),
// applies the change to a copy of the projects, writes the file anew and
// only then takes the copy: a failed write leaves the projects as the file.
void TProjectFile::rewriteWith(const std::function<bool(TProjectArr &)> &change)
{
    Locked file(m_path);
    if (wholeRecords(file.bytes) != m_known) {
        take(file.bytes);
        throw EInOutError(QStringLiteral("Another copy of Permora changed the project file. Its projects have been "
                                         "read again: please make the change once more"));
    }
    TProjectArr projects = Projects;
    if (!change(projects))
        return;
    rewrite(file, projects);
    Projects = std::move(projects);
    LastProject = int(Projects.size()) - 1;
    m_known = bytesOf(Projects);
}

// A new file in the old one's place, so a failure part-way leaves the old
// file whole; in place where that cannot be done.
void TProjectFile::rewrite(Locked &file, const TProjectArr &projects)
{
    const QByteArray content = bytesOf(projects);
    // Through a symbolic link to the file it names.
    const QString canonical = QFileInfo(m_path).canonicalFilePath();
    QSaveFile save(canonical.isEmpty() ? m_path : canonical);
    bool inPlace = !save.open(QIODevice::WriteOnly);
    if (!inPlace) {
        const int fd = save.handle();
        // The old file's owner and mode; where the owner cannot be kept, the old file is kept instead.
        if (fchown(fd, file.info.st_uid, file.info.st_gid) != 0 || fchmod(fd, file.info.st_mode & 07777) != 0) {
            save.cancelWriting();
            inPlace = true;
        }
    }
    if (inPlace) {
        writeAll(file.fd, content.constData(), size_t(content.size()), 0);
        if (ftruncate(file.fd, off_t(content.size())) != 0)
            throw EInOutError::fromErrno(errno);
        syncFile(file.fd);
        return;
    }
    // Written through the handle, which reports every failed write: a short
    // write through QSaveFile's buffer can go unnoticed by its commit.
    writeAll(save.handle(), content.constData(), size_t(content.size()), 0);
    syncFile(save.handle());
    errno = 0;
    if (!save.commit())
        throw EInOutError::fromErrno(errno ? errno : EIO);
}

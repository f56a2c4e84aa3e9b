#include "stdtypes.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

template <int N>
void ShortString<N>::Set(const QString &text)
{
    const QByteArray bytes = text.toLatin1().left(N);
    length = uint8_t(bytes.size());
    std::memcpy(chars, bytes.constData(), size_t(bytes.size()));
}

template <int N>
QString ShortString<N>::Get() const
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
    case ENOTDIR:
        return EInOutError(QStringLiteral("File not found"));
    case ENAMETOOLONG:
    case EINVAL:
        return EInOutError(QStringLiteral("Invalid filename"));
    case EMFILE:
    case ENFILE:
        return EInOutError(QStringLiteral("Too many open files"));
    case EACCES:
    case EPERM:
    case EROFS:
        return EInOutError(QStringLiteral("File access denied"));
    case ENOSPC:
    case EDQUOT:
        return EInOutError(QStringLiteral("Disk full"));
    default:
        return EInOutError(QStringLiteral("I/O error %1").arg(error));
    }
}

namespace {

constexpr off_t RecordSize = off_t(sizeof(TProject));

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

off_t fileSize(int fd)
{
    struct stat info {};
    if (fstat(fd, &info) != 0)
        throw EInOutError::fromErrno(errno);
    return info.st_size;
}

} // namespace

QString projectFilePath(const QString &programFolder)
{
    return QDir(programFolder).filePath(QStringLiteral("permora.dat"));
}

TProjectFile::~TProjectFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

const TProject *TProjectFile::At(int index) const
{
    if (index < 0 || index > LastProject || index >= int(Projects.size()))
        return nullptr;
    return &Projects[size_t(index)];
}

void TProjectFile::Load(const QString &path)
{
    m_path = path;
    Projects.clear();
    LastProject = -1;
    if (m_fd >= 0)
        ::close(m_fd);
    const QByteArray name = QFile::encodeName(path);
    m_fd = ::open(name.constData(), O_RDWR | O_CLOEXEC);
    if (m_fd < 0 && errno == ENOENT)
        m_fd = ::open(name.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (m_fd < 0)
        throw EInOutError::fromErrno(errno);

    const off_t size = fileSize(m_fd);
    const int count = int(size / RecordSize);
    Projects.resize(size_t(count));
    LastProject = count - 1;
    for (int k = 0; k < count; ++k) {
        char *target = reinterpret_cast<char *>(&Projects[size_t(k)]);
        size_t done = 0;
        while (done < size_t(RecordSize)) {
            const ssize_t got = pread(m_fd, target + done, size_t(RecordSize) - done, off_t(k) * RecordSize + off_t(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throw EInOutError::fromErrno(errno);
            if (got == 0)
                throw EInOutError(QStringLiteral("Read beyond end of file"));
            done += size_t(got);
        }
    }
    if (size % RecordSize != 0)
        throw EInOutError(QStringLiteral("Read beyond end of file"));
}

void TProjectFile::Append(const TProject &record)
{
    ++LastProject;
    Projects.resize(size_t(LastProject) + 1);
    Projects.back() = record;
    if (m_fd < 0)
        throw EInOutError(QStringLiteral("File not found"));
    const off_t records = fileSize(m_fd) / RecordSize;
    writeAll(m_fd, &Projects.back(), sizeof(TProject), records * RecordSize);
    // A partial record written over leaves nothing of it behind.
    if (ftruncate(m_fd, (records + 1) * RecordSize) != 0)
        throw EInOutError::fromErrno(errno);
}

void TProjectFile::Rewrite()
{
    replaceFile();
}

void TProjectFile::Remove(int index)
{
    if (LastProject < 0 || index < 0 || index > LastProject)
        return;
    Projects.erase(Projects.begin() + index);
    --LastProject;
    replaceFile();
}

// Writes Projects to a new file beside the old one and puts it in its place,
// so a failure part-way leaves the old file whole.
void TProjectFile::replaceFile()
{
    const QByteArray name = QFile::encodeName(m_path);
    const QByteArray temporary = name + ".new";
    const int fd = ::open(temporary.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw EInOutError::fromErrno(errno);
    struct stat old {};
    if (m_fd >= 0 && fstat(m_fd, &old) == 0)
        fchmod(fd, old.st_mode & 07777);
    try {
        if (!Projects.empty())
            writeAll(fd, Projects.data(), Projects.size() * sizeof(TProject), 0);
        if (fsync(fd) != 0)
            throw EInOutError::fromErrno(errno);
        if (::rename(temporary.constData(), name.constData()) != 0)
            throw EInOutError::fromErrno(errno);
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.constData());
        throw;
    }
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

#include "wholefile.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace files {

namespace {

// The temporary file being written, for removeUnfinished.
std::mutex unfinishedLock;
QByteArray unfinished;

void setUnfinished(const QByteArray &path)
{
    const std::lock_guard<std::mutex> hold(unfinishedLock);
    unfinished = path;
}

QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Writes all of bytes to fd, a piece at a time as the system takes them.
bool writeAll(int fd, const QByteArray &bytes, QString *error)
{
    const char *data = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        const ssize_t done = ::write(fd, data, size_t(std::min<qint64>(left, qint64(1) << 20)));
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0) {
            if (error)
                *error = systemError(done < 0 ? errno : ENOSPC);
            return false;
        }
        data += done;
        left -= done;
    }
    return true;
}

bool fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    return false;
}

// A device, FIFO or socket: written in place, as a shell's redirection writes it.
bool writeDirectly(const QByteArray &path, const QByteArray &bytes, QString *error)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(error, systemError(errno));
    const bool written = writeAll(fd, bytes, error);
    if (::close(fd) != 0 && written)
        return fail(error, systemError(errno));
    return written;
}

} // namespace

bool writeWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    if (path.isEmpty())
        return fail(error, QStringLiteral("no file is named"));
    // What the name stands for, through any symbolic link.
    QByteArray target = QFile::encodeName(path);
    struct stat node = {};
    const bool exists = ::stat(target.constData(), &node) == 0;
    if (exists && !S_ISREG(node.st_mode)) {
        if (S_ISCHR(node.st_mode) || S_ISFIFO(node.st_mode) || S_ISSOCK(node.st_mode))
            return writeDirectly(target, bytes, error);
        return fail(error, S_ISDIR(node.st_mode) ? QStringLiteral("it is a folder")
                                                 : QStringLiteral("it is neither a file, nor a device or pipe"));
    }
    // A link is followed: its file is replaced, the link stays.
    if (exists) {
        const QString canonical = QFileInfo(path).canonicalFilePath();
        if (!canonical.isEmpty())
            target = QFile::encodeName(canonical);
    }
    QByteArray temporary = target + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return fail(error, systemError(errno));
    setUnfinished(temporary);
    // The temporary file goes again on any failure; the descriptor is closed first where still open.
    bool open = true;
    auto abandon = [&](const QString &why) {
        if (open)
            ::close(fd);
        ::unlink(temporary.constData());
        setUnfinished({});
        return fail(error, why);
    };
    // The old file's permissions, or a new file's (what the umask leaves of rw-rw-rw-).
    mode_t mode = node.st_mode & 07777;
    if (!exists) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0)
        return abandon(systemError(errno));
    QString why;
    if (!writeAll(fd, bytes, &why))
        return abandon(why);
    if (::fsync(fd) != 0)
        return abandon(systemError(errno));
    open = false;
    if (::close(fd) != 0 || ::rename(temporary.constData(), target.constData()) != 0)
        return abandon(systemError(errno));
    setUnfinished({});
    return true;
}

void removeUnfinished()
{
    const std::lock_guard<std::mutex> hold(unfinishedLock);
    if (!unfinished.isEmpty())
        ::unlink(unfinished.constData());
    unfinished.clear();
}

QString safeFileName(const QString &name)
{
    QString safe;
    for (const QChar c : name.right(80))
        safe += c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.')
                    ? c
                    : QLatin1Char('_');
    if (safe.startsWith(QLatin1Char('.')))
        safe.prepend(QLatin1Char('_'));
    return safe + QLatin1Char('-')
           + QString::fromLatin1(QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
}

} // namespace files

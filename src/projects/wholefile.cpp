#include "wholefile.h"

#include <QSaveFile>

namespace files {

bool openWhole(QSaveFile &file, QString *error)
{
    // Unbuffered: a write that finds no room fails there, where it can be seen.
    // (A buffered write failing only in commit() is reported as success.)
    if (file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool commitWhole(QSaveFile &file, QString *error)
{
    if (file.error() == QFileDevice::NoError && file.commit())
        return true;
    if (error)
        *error = file.errorString();
    file.cancelWriting();
    return false;
}

bool writeWhole(const QString &path, const QByteArray &bytes, QString *error)
{
    QSaveFile file(path);
    if (!openWhole(file, error))
        return false;
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    return commitWhole(file, error);
}

} // namespace files

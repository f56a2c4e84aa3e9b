#pragma once

#include <QByteArray>
#include <QString>

class QSaveFile;

// Files the program writes whole or not at all: written under a temporary
// name, every write checked (a full disk shows at the write that fails, not
// as an empty file that looks saved), then put in place of the old one.
namespace files {

// Writes bytes as the file path; false, with the reason in *error, when any
// part of it could not be written. The old file then stays as it was.
bool writeWhole(const QString &path, const QByteArray &bytes, QString *error);

// For writers that fill the file themselves (a PDF writer): opens file for
// writing with each write reaching the disk at once, and puts it in place
// when every write succeeded. False, with the reason in *error, otherwise.
bool openWhole(QSaveFile &file, QString *error);
bool commitWhole(QSaveFile &file, QString *error);

} // namespace files

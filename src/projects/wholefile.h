#pragma once

#include <QByteArray>
#include <QString>

// Files the program writes whole or not at all. A regular file (or a new
// one) is written beside its place under a temporary name, every write
// checked (a full disk shows at the write that fails, not as an empty file
// that looks saved), then put in place of the old one, keeping its
// permissions. A character device, a FIFO or a socket is never replaced by
// a file: it is written directly, every write checked. Anything else (a
// folder, a block device) is refused.
namespace files {

// Writes bytes as the file path; false, with the reason in *error (the
// system's words, "No space left on device"), when any part of it could not
// be written. The old file then stays as it was.
bool writeWhole(const QString &path, const QByteArray &bytes, QString *error);

// A name (a fleet's target, a connection string) as a file name of its own: its last 80 characters with
// every one but letters, digits, '-', '_' and '.' made '_', no leading '.', then a hash of the whole name,
// so that two names that read alike once made safe never share a file.
QString safeFileName(const QString &name);

// Removes the temporary file of a write under way, if any: for a program
// that a signal ends, so that nothing unfinished is left beside the file.
void removeUnfinished();

} // namespace files

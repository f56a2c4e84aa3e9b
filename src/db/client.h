#pragma once

#include <QString>

// Which Firebird client library the program runs with. Debian's is
// Firebird 3; a Local database made by Firebird 4 or 5 needs that version's
// client and embedded engine. permora and permora-cli take the folder of
// another Firebird from --firebird DIR or PERMORA_FIREBIRD, and run again
// with its client library (DIR/lib or DIR itself) and DIR as its root.
namespace fib {

// Looks for --firebird DIR (or --firebird=DIR) in the arguments, taking it
// out of them, or else PERMORA_FIREBIRD. Where a folder is named and its
// client library is not the one loaded, runs the program again with it (no
// return). False, with the reason, where the folder holds no client library
// or the library still is not the one loaded; true otherwise.
bool useFirebirdFolder(int &argc, char **argv, QString *error);

// The loaded client library's version as it says it: "Firebird 3.0", "Firebird 5.0".
QString clientVersion();
// Where the loaded client library is.
QString clientLibraryPath();

// The words of the on-disk structure a release writes: 12.0 "Firebird 3", 13.0 "Firebird 4",
// 13.1 "Firebird 5"; empty for one this program does not know.
QString firebirdOfStructure(int major, int minor);

// The server's text for a database of an on-disk structure the loaded
// engine does not know ("unsupported on-disk structure for file F; found
// 13.1, support 12.2"), said for people: which Firebird made the file and
// how to start Permora with a matching client. Empty for any other text.
QString structureAdvice(const QString &serverText);

} // namespace fib

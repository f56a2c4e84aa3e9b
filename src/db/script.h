#pragma once

#include <QString>
#include <QStringList>

class TFIBDatabase;

namespace fib {
// Splits an SQL script into statements at the terminator (";" unless a
// "SET TERM" line changes it). Comment lines starting with "--" are dropped.
QStringList splitScript(const QString &script);
// Runs each statement of the script on an open connection, each in a
// transaction of its own that is committed at once.
void runScript(TFIBDatabase &database, const QString &script);
} // namespace fib

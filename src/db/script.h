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
// The same for statements given one by one, each as it stands (a name may
// hold a ";"). A statement the server refuses throws, or with skipRefused is
// rolled back and left out. How many ran.
int runStatements(TFIBDatabase &database, const QStringList &statements, bool skipRefused = false);
} // namespace fib

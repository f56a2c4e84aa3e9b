#include "sources.h"

#include "db/database.h"
#include "db/errors.h"
#include "db/transaction.h"

#include <QFile>

namespace grants {

Snapshot readDatabase(const privileges::Login &login)
{
    TFIBDatabase database;
    TFIBTransaction transaction;
    database.DefaultTransaction = &transaction;
    transaction.SetDefaultDatabase(&database);
    privileges::open(database, login);
    Snapshot snapshot = read(database, transaction);
    database.Close();
    return snapshot;
}

Snapshot snapshotOf(const Source &source)
{
    if (source.scriptFile.isEmpty())
        return readDatabase(source.login);
    QFile file(source.scriptFile);
    if (!file.open(QIODevice::ReadOnly))
        throw EDatabaseError(QStringLiteral("%1 cannot be read: %2").arg(source.scriptFile, file.errorString()));
    Snapshot snapshot;
    QString error;
    if (!parseScript(QString::fromUtf8(file.readAll()), &snapshot, &error))
        throw EDatabaseError(QStringLiteral("%1: %2").arg(source.scriptFile, error));
    return snapshot;
}

Comparison compareSources(const Source &a, const Source &b, const Steps &steps)
{
    auto step = [&](const QString &text) {
        if (steps)
            steps(text);
    };
    step(QStringLiteral("Reading the grants of %1").arg(vocabulary::escaped(a.title)));
    const Snapshot first = snapshotOf(a);
    step(QStringLiteral("Reading the grants of %1").arg(vocabulary::escaped(b.title)));
    const Snapshot second = snapshotOf(b);
    step(QStringLiteral("Comparing the grants"));
    return compare(first, second, vocabulary::loginName(b.login.user));
}

} // namespace grants

#include "sources.h"

#include "db/database.h"
#include "db/errors.h"
#include "db/transaction.h"

#include <QFile>

#include <future>

namespace grants {

Snapshot readDatabase(const privileges::Login &login)
{
    privileges::Attachment attached(login);
    return read(attached.database, attached.transaction);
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
    // Both sides are read at once, each over an attachment of its own: the comparison waits for the
    // slower side, not for both one after the other.
    step(QStringLiteral("Reading the grants of %1").arg(vocabulary::escaped(a.title)));
    std::future<Snapshot> other = std::async(std::launch::async, [&b] { return snapshotOf(b); });
    const Snapshot first = snapshotOf(a); // where this throws, the other side is waited for, then dropped
    step(QStringLiteral("Reading the grants of %1").arg(vocabulary::escaped(b.title)));
    const Snapshot second = other.get();
    step(QStringLiteral("Comparing the grants"));
    return compare(first, second, vocabulary::loginName(b.login.user));
}

} // namespace grants

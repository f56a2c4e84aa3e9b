/*
 * Cuts a script into statements and runs them one at a time. runScript feeds the list from
 * splitScript to runStatements, which gives each statement a fresh query and its own start and
 * commit on one shared transaction object. Statements committed before a failure therefore stay in
 * the database.
 */
#include "script.h"

#include "database.h"
#include "errors.h"
#include "query.h"
#include "transaction.h"

#include <QRegularExpression>

namespace fib {

QStringList splitScript(const QString &script)
{
    static const QRegularExpression setTerm(QStringLiteral("^\\s*SET\\s+TERM\\s+(\\S+)\\s*(\\S*)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList statements;
    QString terminator = QStringLiteral(";");
    QString current;
    bool inLiteral = false;
    for (const QString &line : script.split(QLatin1Char('\n'))) {
        // Only between statements are comment lines dropped and SET TERM obeyed; inside a
        // statement such lines stay part of its text.
        if (!inLiteral && current.trimmed().isEmpty()) {
            if (line.trimmed().startsWith(QLatin1String("--")))
                continue;
            QString candidate = line.trimmed();
            // Without this, "SET TERM ^;" would make "^;" the new terminator instead of "^".
            if (candidate.endsWith(terminator))
                candidate.chop(terminator.size());
            const auto match = setTerm.match(candidate);
            if (match.hasMatch()) {
                terminator = match.captured(1);
                current.clear();
                continue;
            }
        }
        current += line + QLatin1Char('\n');
        // A terminator counts only outside string literals.
        inLiteral = current.count(QLatin1Char('\'')) % 2 == 1;
        if (!inLiteral && current.trimmed().endsWith(terminator)) {
            QString statement = current.trimmed();
            statement.chop(terminator.size());
            if (!statement.trimmed().isEmpty())
                statements << statement.trimmed();
            current.clear();
        }
    }
    // The last statement needs no terminator.
    if (!current.trimmed().isEmpty())
        statements << current.trimmed();
    return statements;
}

int runStatements(TFIBDatabase &database, const QStringList &statements, bool skipRefused)
{
    int done = 0;
    TFIBTransaction transaction;
    transaction.SetDefaultDatabase(&database);
    for (const QString &statement : statements) {
        TFIBQuery query;
        query.SetDatabase(&database);
        query.SetTransaction(&transaction);
        // Taken literally: a script statement has no :name parameters.
        query.SetParamCheck(false);
        query.SetSQL({statement});
        // Outside the try, so a transaction that cannot start throws even with skipRefused.
        transaction.StartTransaction();
        try {
            query.ExecQuery();
            transaction.Commit();
            ++done;
        } catch (const EDatabaseError &) {
            // A failed Commit lands here too, not just a refused statement.
            if (transaction.Active())
                transaction.Rollback();
            if (!skipRefused)
                throw;
        }
    }
    return done;
}

void runScript(TFIBDatabase &database, const QString &script)
{
    runStatements(database, splitScript(script));
}

} // namespace fib

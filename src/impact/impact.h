#pragma once

#include "effective/access.h"
#include "vocabulary/vocabulary.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

class TFIBDatabase;
class TFIBTransaction;

// What a list of grant statements does, before anything of it is kept: the statements run on the
// database in a transaction of their own that is then rolled back, so that the rows after them are
// the rows the engine leaves (its revoke rules, its cascades to what was passed on, roles dropped,
// defaults taken), measured rather than foretold; and the access every grantee has by the rows
// before and after, as the effective-access model works it out.
namespace impact {

using vocabulary::Grant;
using vocabulary::Kind;

// One grantee's privilege on one object (or column), and the ways it held it before and after.
struct Access
{
    Kind granteeKind = Kind::User; // User (PUBLIC is a user named PUBLIC) or Role
    QString grantee;
    QChar privilege;
    effective::Target target;
    std::vector<effective::Path> before, after; // empty: none
};

struct Impact
{
    std::vector<Grant> added, removed; // rows, as the engine leaves them
    QStringList rolesMade, rolesDropped;
    std::map<QString, std::pair<QStringList, QStringList>> systemPrivileges; // role: before, after
    std::vector<Access> gained, lost; // held by no way before (after), by some after (before)
    std::vector<Access> changed; // held before and after, by other ways
    bool takesAny() const { return !lost.empty(); }
};

// The statements of a script that impact (and nothing else) may run: GRANT, REVOKE, CREATE, ALTER
// and DROP ROLE, and the export's block that makes missing roles; comments and COMMIT left out. Any
// other statement is refused (a reason with its number): impact changes nothing, and a statement
// that reaches outside the transaction (a sequence, an external table) could.
QStringList grantStatements(const QString &script, QString *refused);

// Runs statements on the attached database in a transaction that is rolled back, and tells what
// they did. Throws the server's words where it refuses one of them (nothing is changed either way).
Impact measure(TFIBDatabase &database, TFIBTransaction &transaction, const QStringList &statements);

// The impact as people read it: "Access this changes", a grantee and an object a line.
QString text(const Impact &impact, const QString &database);
QByteArray json(const Impact &impact, const QString &database);

// A loss in words: "USER ANN loses SELECT on TABLE ORDERS".
QString lossWords(const Access &access);

} // namespace impact

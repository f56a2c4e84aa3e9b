/*
 * Reads the privilege rows of a Firebird database into a Snapshot, writes them out as a script of
 * GRANT statements, reads such a script back, and compares two snapshots to get the statements
 * that turn the second into the first. read and parseScript both finish with sortSnapshot, and
 * compare depends on that order for its set operations. On the way out, rows pass through units,
 * which joins column rows, and then through grantText or revokeText; on the way in, tokenize and
 * Parser feed parseGrant, which splits column lists into rows again. The writing and reading
 * halves mirror each other, so the kind words, the default grantor and the header lines have to
 * change together. An empty text from a clause or statement helper means that SQL has no words for
 * the row.
 */
#include "grants.h"

#include "db/database.h"
#include "db/dataset.h"
#include "db/transaction.h"
#include "privileges/datam.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <map>

namespace grants {

namespace {

// The reserved words of Firebird 3 to 5 (and a few more that newer versions
// reserve): such a name is written in quotes. Quoting more than needed is
// harmless; quoting less is not.
const QSet<QString> &reservedWords()
{
    // The lambda runs once, on the first call; later calls return a reference to the same set,
    // which lives until the program ends.
    static const QSet<QString> words = [] {
        const char *const list[] = {
            "ADD", "ADMIN", "ALL", "ALTER", "AND", "ANY", "AS", "AT", "AVG", "BEGIN", "BETWEEN", "BIGINT",
            "BINARY", "BIT_LENGTH", "BLOB", "BOOLEAN", "BOTH", "BY", "CASE", "CAST", "CHAR", "CHAR_LENGTH",
            "CHARACTER", "CHARACTER_LENGTH", "CHECK", "CLOSE", "COLLATE", "COLUMN", "COMMENT", "COMMIT",
            "CONNECT", "CONSTRAINT", "CORR", "COUNT", "COVAR_POP", "COVAR_SAMP", "CREATE", "CROSS", "CURRENT",
            "CURRENT_CONNECTION", "CURRENT_DATE", "CURRENT_ROLE", "CURRENT_TIME", "CURRENT_TIMESTAMP",
            "CURRENT_TRANSACTION", "CURRENT_USER", "CURSOR", "DATE", "DAY", "DEC", "DECFLOAT", "DECIMAL",
            "DECLARE", "DEFAULT", "DELETE", "DELETING", "DETERMINISTIC", "DISCONNECT", "DISTINCT", "DOUBLE",
            "DROP", "ELSE", "END", "ESCAPE", "EXECUTE", "EXISTS", "EXTERNAL", "EXTRACT", "FALSE", "FETCH",
            "FILTER", "FLOAT", "FOR", "FOREIGN", "FROM", "FULL", "FUNCTION", "GDSCODE", "GLOBAL", "GRANT",
            "GROUP", "HAVING", "HOUR", "IN", "INDEX", "INNER", "INSENSITIVE", "INSERT", "INSERTING", "INT",
            "INT128", "INTEGER", "INTO", "IS", "JOIN", "LATERAL", "LEADING", "LEFT", "LIKE", "LOCAL",
            "LOCALTIME", "LOCALTIMESTAMP", "LONG", "LOWER", "MAX", "MERGE", "MIN", "MINUTE", "MONTH",
            "NATIONAL", "NATURAL", "NCHAR", "NO", "NOT", "NULL", "NUMERIC", "OCTET_LENGTH", "OF", "OFFSET",
            "ON", "ONLY", "OPEN", "OR", "ORDER", "OUTER", "OVER", "PARAMETER", "PLAN", "POSITION",
            "POST_EVENT", "PRECISION", "PRIMARY", "PROCEDURE", "PUBLICATION", "RDB$DB_KEY", "RDB$ERROR",
            "RDB$GET_CONTEXT", "RDB$GET_TRANSACTION_CN", "RDB$RECORD_VERSION", "RDB$ROLE_IN_USE",
            "RDB$SET_CONTEXT", "RDB$SYSTEM_PRIVILEGE", "REAL", "RECORD_VERSION", "RECREATE", "RECURSIVE",
            "REFERENCES", "REGR_AVGX", "REGR_AVGY", "REGR_COUNT", "REGR_INTERCEPT", "REGR_R2", "REGR_SLOPE",
            "REGR_SXX", "REGR_SXY", "REGR_SYY", "RELEASE", "RESETTING", "RETURN", "RETURNING_VALUES",
            "RETURNS", "REVOKE", "RIGHT", "ROLLBACK", "ROW", "ROW_COUNT", "ROWS", "SAVEPOINT", "SCROLL",
            "SECOND", "SELECT", "SENSITIVE", "SET", "SIMILAR", "SMALLINT", "SOME", "SQLCODE", "SQLSTATE",
            "START", "STDDEV_POP", "STDDEV_SAMP", "SUM", "TABLE", "THEN", "TIME", "TIMESTAMP",
            "TIMEZONE_HOUR", "TIMEZONE_MINUTE", "TO", "TRAILING", "TRIGGER", "TRIM", "TRUE", "UNBOUNDED",
            "UNION", "UNIQUE", "UNKNOWN", "UPDATE", "UPDATING", "UPPER", "USER", "USING", "VALUE", "VALUES",
            "VAR_POP", "VAR_SAMP", "VARBINARY", "VARCHAR", "VARIABLE", "VARYING", "VIEW", "WHEN", "WHERE",
            "WHILE", "WINDOW", "WITH", "WITHOUT", "YEAR"};
        QSet<QString> set;
        for (const char *word : list)
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

// Rows of DDL privileges name a kind (SQL$TABLES, ...) whose object type
// differs between server versions: they are compared by the name alone.
constexpr int DdlObjectType = -1;

// Ties the name stored in a DDL privilege row to the words SQL uses for that kind. The table is
// used in both directions: ddlWords looks up by name, parseGrant by words, so one new entry serves
// writing and reading alike.
struct DdlKind
{
    const char *name;
    const char *words;
};
const DdlKind DdlKinds[] = {{"SQL$TABLES", "TABLE"},         {"SQL$VIEWS", "VIEW"},
                            {"SQL$PROCEDURES", "PROCEDURE"}, {"SQL$FUNCTIONS", "FUNCTION"},
                            {"SQL$PACKAGES", "PACKAGE"},     {"SQL$GENERATORS", "SEQUENCE"},
                            {"SQL$DOMAINS", "DOMAIN"},       {"SQL$EXCEPTIONS", "EXCEPTION"},
                            {"SQL$ROLES", "ROLE"},           {"SQL$CHARSETS", "CHARACTER SET"},
                            {"SQL$COLLATIONS", "COLLATION"}, {"SQL$FILTERS", "FILTER"}};

// Compares the whole name with the table, so SQL$CHARSETS gives CHARACTER SET. A name that is not
// in the table gives an empty text, which grantText and revokeText pass on as "no statement".
QString ddlWords(const QString &name)
{
    for (const DdlKind &kind : DdlKinds)
        if (name == QLatin1String(kind.name))
            return QString::fromLatin1(kind.words);
    return QString();
}

// Looks at the letter alone. read also asks for the SQL$ prefix of the object name before it
// replaces the object type.
bool isDdl(const Grant &grant)
{
    return grant.privilege == QLatin1Char('C') || grant.privilege == QLatin1Char('L')
           || grant.privilege == QLatin1Char('O');
}

// For such a row the object is the role and the grantee is the member. Its field does not name a
// column but may hold the mark D for a default role, so code that handles columns has to rule
// memberships out first.
bool isMembership(const Grant &grant)
{
    return grant.objectType == 13 && grant.privilege == QLatin1Char('M');
}

// The letter M has no word here and gives an empty text like an unknown letter, so callers have to
// deal with memberships before they treat an empty word as unwritable.
QString privilegeWord(QChar letter)
{
    switch (letter.unicode()) {
    case 'S': return QStringLiteral("SELECT");
    case 'I': return QStringLiteral("INSERT");
    case 'U': return QStringLiteral("UPDATE");
    case 'D': return QStringLiteral("DELETE");
    case 'R': return QStringLiteral("REFERENCES");
    case 'X': return QStringLiteral("EXECUTE");
    case 'G': return QStringLiteral("USAGE");
    case 'C': return QStringLiteral("CREATE");
    case 'L': return QStringLiteral("ALTER ANY");
    case 'O': return QStringLiteral("DROP ANY");
    default: return QString();
    }
}

// "ON ..." of an object privilege; empty for kinds no GRANT can name.
QString objectClause(const Grant &grant)
{
    // The numbers are the values of rdb$object_type, and read uses the same ones as keys for the
    // owners. DdlObjectType (-1) and roles (13) end in the default case, because their statements
    // have no ON clause.
    switch (grant.objectType) {
    case 0: return QStringLiteral("TABLE ") + quoted(grant.object);
    case 5: return QStringLiteral("PROCEDURE ") + quoted(grant.object);
    case 7: return QStringLiteral("EXCEPTION ") + quoted(grant.object);
    case 14: return QStringLiteral("SEQUENCE ") + quoted(grant.object);
    case 15: return QStringLiteral("FUNCTION ") + quoted(grant.object);
    case 18: return QStringLiteral("PACKAGE ") + quoted(grant.object);
    default: return QString();
    }
}

// Builds what follows TO or FROM, with the kind word in front so that a user and a role of the
// same name stay apart. An unknown grantee type gives an empty text, and then no statement is
// written for the row.
QString granteeClause(const Grant &grant)
{
    switch (grant.granteeType) {
    case 8:
        // PUBLIC stands for everybody and is written without USER, since USER PUBLIC would name a
        // single login.
        return grant.grantee == QLatin1String("PUBLIC") ? QStringLiteral("PUBLIC")
                                                         : QStringLiteral("USER ") + quoted(grant.grantee);
    case 13: return QStringLiteral("ROLE ") + quoted(grant.grantee);
    case 5: return QStringLiteral("PROCEDURE ") + quoted(grant.grantee);
    case 2: return QStringLiteral("TRIGGER ") + quoted(grant.grantee);
    case 1: return QStringLiteral("VIEW ") + quoted(grant.grantee);
    case 15: return QStringLiteral("FUNCTION ") + quoted(grant.grantee);
    case 18: return QStringLiteral("PACKAGE ") + quoted(grant.grantee);
    default: return QString();
    }
}

// The test goes one way: the grantor SYSDBA matches a user given as sysdba, but a grantor stored
// as sysdba does not match the user SYSDBA.
bool sameUser(const QString &grantor, const QString &user)
{
    // A login typed in lower case is the upper-case name the server stores.
    return grantor == user || grantor == user.toUpper();
}

// The server records whoever runs a statement as its grantor, so the clause is needed just where
// the row's grantor is somebody else. Parser::tail does the reverse and fills in the owner where
// the clause is absent.
QString grantedBy(const Grant &grant, const QString &runAs)
{
    if (grant.grantor.isEmpty() || sameUser(grant.grantor, runAs))
        return QString();
    return QStringLiteral(" GRANTED BY ") + quoted(grant.grantor);
}

// The rows one statement writes: a privilege on the columns of one object.
struct Unit
{
    // Carries the values that the joined rows share. Its own field holds no more than the first
    // column, so a statement has to take its columns from fields.
    Grant first;
    QStringList fields; // the columns, or empty
};

// Rows that differ only in their column become one statement with a column list.
std::vector<Unit> units(std::vector<Grant> rows)
{
    // The tuple holds references into the row, which is enough for one comparison. The field comes
    // last in the key so that rows differing in nothing but their column end up side by side; the
    // loop below compares each row with the last unit only and would miss them otherwise.
    auto byStatement = [](const Grant &g) {
        return std::tie(g.granteeType, g.grantee, g.objectType, g.object, g.privilege, g.grantor, g.option, g.field);
    };
    std::sort(rows.begin(), rows.end(), [&](const Grant &a, const Grant &b) { return byStatement(a) < byStatement(b); });
    std::vector<Unit> list;
    for (const Grant &row : rows) {
        // A membership may carry D in its field, which must not turn into a column list.
        const bool column = !row.field.isEmpty() && !isMembership(row);
        if (column && !list.empty()) {
            Unit &last = list.back();
            const Grant &g = last.first;
            // An empty list in the last unit means a privilege on the whole object, and a column
            // must not be added to it. With UPDATE rows on T for no column, A and B, the empty
            // field sorts first and the result is two units: one for the table and one for (A, B).
            if (!last.fields.isEmpty() && g.granteeType == row.granteeType && g.grantee == row.grantee
                && g.objectType == row.objectType && g.object == row.object && g.privilege == row.privilege
                && g.grantor == row.grantor && g.option == row.option) {
                last.fields << row.field;
                continue;
            }
        }
        list.push_back({row, column ? QStringList{row.field} : QStringList()});
    }
    return list;
}

// Starts with a blank so that it can follow the privilege word directly: the fields A and b give '
// (A, "b")', and no fields give nothing.
QString columnList(const QStringList &fields)
{
    if (fields.isEmpty())
        return QString();
    QStringList names;
    for (const QString &field : fields)
        names << quoted(field);
    return QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// The statement of a unit, or an empty text where no SQL can write the row.
QString grantText(const Unit &unit, const QString &runAs)
{
    const Grant &g = unit.first;
    const QString to = granteeClause(g);
    if (to.isEmpty())
        return QString();
    // Memberships have to be handled before the general path, where privilegeWord knows no M and
    // the row would count as unwritable. A role R1 with the field D and option 2, granted to user
    // U1, becomes GRANT DEFAULT R1 TO USER U1 WITH ADMIN OPTION, plus GRANTED BY where it is
    // needed.
    if (isMembership(g))
        return QStringLiteral("GRANT ") + (g.field == QLatin1String("D") ? QStringLiteral("DEFAULT ") : QString())
               + quoted(g.object) + QStringLiteral(" TO ") + to
               + (g.option == 2 ? QStringLiteral(" WITH ADMIN OPTION") : QString()) + grantedBy(g, runAs)
               + QLatin1Char(';');
    const QString option = g.option == 1 ? QStringLiteral(" WITH GRANT OPTION") : QString();
    // The object of a DDL row is a kind and not a named thing, so there is no ON clause: the
    // letter L on SQL$TABLES becomes GRANT ALTER ANY TABLE TO and the grantee.
    if (isDdl(g)) {
        const QString kind = ddlWords(g.object);
        if (kind.isEmpty())
            return QString();
        return QStringLiteral("GRANT ") + privilegeWord(g.privilege) + QLatin1Char(' ') + kind + QStringLiteral(" TO ")
               + to + option + grantedBy(g, runAs) + QLatin1Char(';');
    }
    const QString word = privilegeWord(g.privilege);
    const QString on = objectClause(g);
    // Either part may be missing: an unknown letter has no word, and an object type outside
    // objectClause has no clause. script turns the empty result into a comment line, while compare
    // leaves the row out of its statements.
    if (word.isEmpty() || on.isEmpty())
        return QString();
    return QStringLiteral("GRANT ") + word + columnList(unit.fields) + QStringLiteral(" ON ") + on + QStringLiteral(" TO ")
           + to + option + grantedBy(g, runAs) + QLatin1Char(';');
}

// Takes the unit's rows away; with optionOnly, only their grant or admin option.
QString revokeText(const Unit &unit, const QString &runAs, bool optionOnly = false)
{
    // Follows the same three branches as grantText, and the two must accept the same rows;
    // otherwise a row could be granted but not taken back, or the reverse.
    const Grant &g = unit.first;
    const QString from = granteeClause(g);
    if (from.isEmpty())
        return QString();
    if (isMembership(g))
        return QStringLiteral("REVOKE ") + (optionOnly ? QStringLiteral("ADMIN OPTION FOR ") : QString())
               + (g.field == QLatin1String("D") && !optionOnly ? QStringLiteral("DEFAULT ") : QString())
               + quoted(g.object) + QStringLiteral(" FROM ") + from + grantedBy(g, runAs) + QLatin1Char(';');
    // The prefix leaves the privilege in place and takes the right to pass it on: REVOKE GRANT
    // OPTION FOR SELECT ON TABLE T FROM USER U1. Memberships use ADMIN OPTION FOR instead and have
    // returned by now.
    const QString option = optionOnly ? QStringLiteral("GRANT OPTION FOR ") : QString();
    if (isDdl(g)) {
        const QString kind = ddlWords(g.object);
        if (kind.isEmpty())
            return QString();
        return QStringLiteral("REVOKE ") + option + privilegeWord(g.privilege) + QLatin1Char(' ') + kind
               + QStringLiteral(" FROM ") + from + grantedBy(g, runAs) + QLatin1Char(';');
    }
    const QString word = privilegeWord(g.privilege);
    const QString on = objectClause(g);
    if (word.isEmpty() || on.isEmpty())
        return QString();
    return QStringLiteral("REVOKE ") + option + word + columnList(unit.fields) + QStringLiteral(" ON ") + on
           + QStringLiteral(" FROM ") + from + grantedBy(g, runAs) + QLatin1Char(';');
}

// A row no statement can write, for a comment: what it is.
QString rowText(const Grant &g)
{
    return QStringLiteral("%1 on %2 (object type %3)%4 to %5 (grantee type %6), granted by %7")
        .arg(g.privilege)
        .arg(quoted(g.object))
        .arg(g.objectType)
        .arg(g.field.isEmpty() ? QString() : QStringLiteral(", column ") + quoted(g.field))
        .arg(quoted(g.grantee))
        .arg(g.granteeType)
        .arg(quoted(g.grantor));
}

// compare runs set_difference and set_intersection over the grants, and these need both sides
// sorted by the same order. The sort also has to come before unique, which drops equal rows only
// where they are neighbours.
void sortSnapshot(Snapshot &snapshot)
{
    std::sort(snapshot.grants.begin(), snapshot.grants.end());
    snapshot.grants.erase(std::unique(snapshot.grants.begin(), snapshot.grants.end()), snapshot.grants.end());
    snapshot.roles.sort();
    snapshot.roles.removeDuplicates();
}

// ---- Reading a script back ------------------------------------------------------

struct Token
{
    // A word written without quotes is held in upper case; a quoted name is held as written,
    // without its outer quotes and with doubled quotes made single.
    QString text;
    // Keeps a name apart from a keyword with the same letters: a role named "TO" has the text TO,
    // but is("TO") is false for it, so it does not end the part before the grantee.
    bool quoted = false;
    bool is(const char *word) const { return !quoted && text == QLatin1String(word); }
};

// Splits one line into quoted names, the single characters ( ) , ; and words. It fails only on a
// quote that is not closed; tokens found before that stay in the vector, so the caller has to
// discard them on failure.
bool tokenize(const QString &line, std::vector<Token> &tokens, QString *error)
{
    int i = 0;
    while (i < line.size()) {
        const QChar c = line[i];
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('"')) {
            QString text;
            ++i;
            for (;;) {
                if (i >= line.size()) {
                    *error = QStringLiteral("a quoted name is not closed");
                    return false;
                }
                if (line[i] == QLatin1Char('"')) {
                    // Two quotes in a row inside a name stand for one, undoing what quoted wrote:
                    // "a""b" is read as a"b. A single quote ends the name.
                    if (i + 1 < line.size() && line[i + 1] == QLatin1Char('"')) {
                        text += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                text += line[i++];
            }
            tokens.push_back({text, true});
        } else if (c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char(',') || c == QLatin1Char(';')) {
            tokens.push_back({QString(c), false});
            ++i;
        } else {
            // A word also ends at a quote or at punctuation, not just at a blank, so UPDATE(A)
            // gives the four tokens UPDATE, (, A and ).
            int end = i;
            while (end < line.size() && !line[end].isSpace() && line[end] != QLatin1Char('"')
                   && line[end] != QLatin1Char('(') && line[end] != QLatin1Char(')') && line[end] != QLatin1Char(',')
                   && line[end] != QLatin1Char(';'))
                ++end;
            // The server folds names without quotes to upper case, and so must the reader: t and T
            // are the same table, while "t" is another one.
            tokens.push_back({line.mid(i, end - i).toUpper(), false});
            i = end;
        }
    }
    return true;
}

// A cursor over the tokens of one statement. next moves on only when the word matches, so optional
// words can simply be tried. A grantee or tail that fails may already have moved the cursor, and
// parseGrant then gives up on the statement instead of trying another reading. The tokens are held
// by reference and must outlive the parser.
class Parser
{
public:
    Parser(const std::vector<Token> &tokens) : m_tokens(tokens) {}

    bool atEnd() const { return m_at >= m_tokens.size() || m_tokens[m_at].is(";"); }
    bool next(const char *word)
    {
        if (m_at < m_tokens.size() && m_tokens[m_at].is(word)) {
            ++m_at;
            return true;
        }
        return false;
    }
    bool peek(const char *word, size_t ahead = 0) const
    {
        return m_at + ahead < m_tokens.size() && m_tokens[m_at + ahead].is(word);
    }
    // Accepts a quoted token whatever it contains, but an unquoted one only if it starts with a
    // letter, which keeps punctuation and numbers out. Keywords are not refused, so a caller that
    // can meet TO here has to test for it first. On failure the output is left alone.
    bool name(QString *out)
    {
        if (m_at >= m_tokens.size())
            return false;
        const Token &token = m_tokens[m_at];
        if (!token.quoted && (token.text.isEmpty() || !token.text[0].isLetter()))
            return false;
        *out = token.text;
        ++m_at;
        return true;
    }
    // [USER | ROLE | PROCEDURE | ...] name, or PUBLIC.
    bool grantee(Grant &grant)
    {
        static const std::pair<const char *, int> kinds[] = {{"USER", 8},  {"ROLE", 13},    {"PROCEDURE", 5},
                                                             {"TRIGGER", 2}, {"VIEW", 1}, {"FUNCTION", 15},
                                                             {"PACKAGE", 18}};
        // A name without a kind word is taken as a user, and that covers PUBLIC too, which
        // granteeClause writes bare and the database stores with type 8.
        grant.granteeType = 8;
        for (const auto &[word, type] : kinds)
            if (peek(word) && m_at + 1 < m_tokens.size() && !m_tokens[m_at + 1].is(";")) {
                // The word counts as a kind only if something other than the semicolon follows: TO
                // PACKAGE; names a grantee PACKAGE, TO PACKAGE P1; the package P1. The loop must
                // stop after a match, or a name such as PACKAGE in USER PACKAGE GRANTED BY U1;
                // would be taken for a second kind.
                ++m_at;
                grant.granteeType = type;
                break;
            }
        return name(&grant.grantee);
    }
    // [WITH GRANT OPTION | WITH ADMIN OPTION] [GRANTED BY [USER] name] ;
    bool tail(Grant &grant, const QString &owner)
    {
        if (next("WITH")) {
            if (next("GRANT"))
                grant.option = 1;
            else if (next("ADMIN"))
                grant.option = 2;
            else
                return false;
            if (!next("OPTION"))
                return false;
        }
        // script leaves GRANTED BY out where the owner is the grantor, so the owner is the value
        // to assume. It is set first and replaced if the clause is there.
        grant.grantor = owner;
        if (next("GRANTED")) {
            if (!next("BY"))
                return false;
            next("USER");
            if (!name(&grant.grantor))
                return false;
        }
        // The semicolon has to be the last token, so a second statement on the same line makes the
        // whole line fail rather than being dropped silently.
        return next(";") && m_at == m_tokens.size();
    }

private:
    const std::vector<Token> &m_tokens;
    size_t m_at = 0;
};

// One GRANT statement of an export, as its rows (one per column of a column list).
bool parseGrant(const std::vector<Token> &tokens, const QString &owner, std::vector<Grant> &rows)
{
    Parser p(tokens);
    if (!p.next("GRANT"))
        return false;
    Grant grant;
    QStringList fields;
    // A DDL privilege: CREATE kind, ALTER ANY kind, DROP ANY kind.
    const bool create = p.peek("CREATE"), alterAny = p.peek("ALTER") && p.peek("ANY", 1),
               dropAny = p.peek("DROP") && p.peek("ANY", 1);
    if (create || alterAny || dropAny) {
        p.next(create ? "CREATE" : alterAny ? "ALTER" : "DROP");
        if (!create)
            p.next("ANY");
        grant.privilege = QLatin1Char(create ? 'C' : alterAny ? 'L' : 'O');
        QStringList words;
        QString word;
        // A kind can have two words, as CHARACTER SET does, so names are collected up to TO and
        // joined with one blank before the lookup. An unknown kind leaves the object empty, which
        // the check below refuses.
        while (!p.peek("TO") && p.name(&word))
            words << word;
        const QString kind = words.join(QLatin1Char(' '));
        for (const DdlKind &each : DdlKinds)
            if (kind == QLatin1String(each.words) || (kind == QLatin1String("GENERATOR") && each.words == QLatin1String("SEQUENCE")))
                grant.object = QString::fromLatin1(each.name);
        if (grant.object.isEmpty() || !p.next("TO") || !p.grantee(grant) || !p.tail(grant, owner))
            return false;
        // The same constant that read puts into DDL rows; with any other value, rows from a script
        // would differ from equal rows of a database.
        grant.objectType = DdlObjectType;
        rows.push_back(grant);
        return true;
    }
    static const std::pair<const char *, char> words[] = {{"SELECT", 'S'}, {"INSERT", 'I'}, {"UPDATE", 'U'},
                                                          {"DELETE", 'D'}, {"REFERENCES", 'R'}, {"EXECUTE", 'X'},
                                                          {"USAGE", 'G'}};
    bool privilege = false;
    // The word counts as a privilege only before ON or an opening bracket. USAGE, for one, is not
    // among the reserved words, so GRANT USAGE TO USER U1; is the membership in a role of that
    // name and falls through to the end.
    for (const auto &[word, letter] : words)
        if (p.peek(word) && (p.peek("ON", 1) || p.peek("(", 1))) {
            p.next(word);
            grant.privilege = QLatin1Char(letter);
            privilege = true;
        }
    if (privilege) {
        if (p.next("(")) {
            QString field;
            // At least one name has to follow the bracket, so an empty list fails, as does a comma
            // with nothing after it.
            do {
                if (!p.name(&field))
                    return false;
                fields << field;
            } while (p.next(","));
            if (!p.next(")"))
                return false;
        }
        if (!p.next("ON"))
            return false;
        static const std::pair<const char *, int> kinds[] = {{"TABLE", 0},     {"PROCEDURE", 5}, {"FUNCTION", 15},
                                                             {"PACKAGE", 18},  {"SEQUENCE", 14}, {"GENERATOR", 14},
                                                             {"EXCEPTION", 7}};
        // Without a kind word the object is a table, type 0. The lookahead for TO below settles
        // the unclear case: ON PACKAGE TO USER U1 means a table named PACKAGE, ON PACKAGE P1 TO
        // USER U1 the package P1.
        grant.objectType = 0;
        for (const auto &[word, type] : kinds)
            if (p.peek(word) && !p.peek("TO", 1)) {
                p.next(word);
                grant.objectType = type;
                break;
            }
        if (!p.name(&grant.object) || !p.next("TO") || !p.grantee(grant) || !p.tail(grant, owner))
            return false;
        if (fields.isEmpty())
            rows.push_back(grant);
        // The reverse of units: UPDATE (A, B) gives two rows that share everything but the field,
        // the way the database stores them.
        for (const QString &field : fields) {
            grant.field = field;
            rows.push_back(grant);
        }
        return true;
    }
    // A membership: [DEFAULT] role TO grantee.
    grant.objectType = 13;
    grant.privilege = QLatin1Char('M');
    // DEFAULT directly before TO is left to be read as the role's own name.
    if (p.peek("DEFAULT") && !p.peek("TO", 1)) {
        p.next("DEFAULT");
        // The same mark that the database rows of default roles carry in their field and that
        // grantText looks for.
        grant.field = QStringLiteral("D");
    }
    if (!p.name(&grant.object) || !p.next("TO") || !p.grantee(grant) || !p.tail(grant, owner))
        return false;
    rows.push_back(grant);
    return true;
}

} // namespace

// Leaves a name bare only if it starts with A to Z, goes on with A to Z, digits, _ or $, and is
// not reserved. EMPLOYEE stays as it is, Emp and ORDER get quotes, and a"b becomes "a""b".
// tokenize undoes this, so a name survives the way through a script.
QString quoted(const QString &name)
{
    static const QRegularExpression regular(QStringLiteral("^[A-Z][A-Z0-9_$]*$"));
    if (regular.match(name).hasMatch() && !reservedWords().contains(name))
        return name;
    QString text = name;
    text.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

Snapshot read(TFIBDatabase &database, TFIBTransaction &transaction)
{
    // A transaction that the caller has already started is used as it is and left open; one
    // started here is also ended here, on success and on failure.
    const bool started = !transaction.Active();
    if (started)
        transaction.StartTransaction();
    // Runs one select in the shared transaction with a data set of its own and hands over each row
    // as it is fetched. Being unidirectional, the data set cannot go back, so a callback has to
    // copy what it wants to keep.
    auto query = [&](const QString &sql, const std::function<void(TFIBDataSet &)> &row) {
        TFIBDataSet data;
        data.SetDatabase(&database);
        data.SetTransaction(&transaction);
        data.SetUniDirectional(true);
        data.SetSQL({sql});
        data.Open();
        for (; !data.Eof(); data.Next())
            row(data);
        data.Close();
    };
    using privileges::unpadded;
    Snapshot snapshot;
    try {
        // The owner of the system table RDB$DATABASE is the owner of the database. This has to run
        // before the privileges are read, because their callback uses the owner.
        query(QStringLiteral("select rdb$owner_name from rdb$relations where rdb$relation_name = 'RDB$DATABASE'"),
              [&](TFIBDataSet &data) { snapshot.owner = unpadded(data.Fields(0).AsString()); });
        // The flag may be null or 0 for roles made by users; system roles are left out, since a
        // script could not create them.
        query(QStringLiteral("select rdb$role_name from rdb$roles where coalesce(rdb$system_flag, 0) = 0"),
              [&](TFIBDataSet &data) { snapshot.roles << unpadded(data.Fields(0).AsString()); });
        // Who owns what: an owner's own rights on what they created are implicit.
        QHash<QPair<int, QString>, QString> owners;
        // The leading numbers are object types, and together with the name they form the key,
        // since a table and a procedure may share a name. Members of packages are left out: a
        // packaged procedure with the name of a standalone one would replace its owner under the
        // key (5, name).
        query(QStringLiteral(
                  "select 0, rdb$relation_name, rdb$owner_name from rdb$relations\n"
                  "union all select 5, rdb$procedure_name, rdb$owner_name from rdb$procedures where rdb$package_name is null\n"
                  "union all select 15, rdb$function_name, rdb$owner_name from rdb$functions where rdb$package_name is null\n"
                  "union all select 18, rdb$package_name, rdb$owner_name from rdb$packages\n"
                  "union all select 14, rdb$generator_name, rdb$owner_name from rdb$generators\n"
                  "union all select 7, rdb$exception_name, rdb$owner_name from rdb$exceptions\n"
                  "union all select 9, rdb$field_name, rdb$owner_name from rdb$fields\n"
                  "union all select 11, rdb$character_set_name, rdb$owner_name from rdb$character_sets\n"
                  "union all select 17, rdb$collation_name, rdb$owner_name from rdb$collations\n"
                  "union all select 13, rdb$role_name, rdb$owner_name from rdb$roles"),
              [&](TFIBDataSet &data) {
                  owners.insert({int(data.Fields(0).AsInteger()), unpadded(data.Fields(1).AsString())},
                                unpadded(data.Fields(2).AsString()));
              });
        query(QStringLiteral("select rdb$user, rdb$user_type, rdb$relation_name, rdb$object_type, rdb$privilege,\n"
                             "  rdb$field_name, rdb$grantor, rdb$grant_option\n"
                             "from rdb$user_privileges where rdb$grantor is not null"),
              [&](TFIBDataSet &data) {
                  Grant grant;
                  grant.grantee = unpadded(data.Fields(0).AsString());
                  grant.granteeType = int(data.Fields(1).AsInteger());
                  grant.object = unpadded(data.Fields(2).AsString());
                  grant.objectType = int(data.Fields(3).AsInteger());
                  const QString letter = privileges::trimmed(data.Fields(4).AsString());
                  // A missing letter becomes a null character, for which privilegeWord has no
                  // word, so the row is kept and reported instead of being lost.
                  grant.privilege = letter.isEmpty() ? QChar() : letter[0];
                  grant.field = data.Fields(5).IsNull() ? QString() : unpadded(data.Fields(5).AsString());
                  grant.grantor = unpadded(data.Fields(6).AsString());
                  grant.option = data.Fields(7).IsNull() ? 0 : int(data.Fields(7).AsInteger());
                  // Both the letter and the prefix are needed. From here on the row has the type
                  // -1, finds no entry among the owners and is therefore never dropped as
                  // implicit.
                  if (isDdl(grant) && grant.object.startsWith(QLatin1String("SQL$")))
                      grant.objectType = DdlObjectType;
                  const QString owner = grant.objectType == 20 ? snapshot.owner
                                                               : owners.value({grant.objectType, grant.object});
                  // A row is left out only if a user holds a right on an object they own and
                  // granted it to themselves. A right the owner got from somebody else, or gave to
                  // somebody else, stays in. With an unknown owner the row stays in too.
                  const bool implicit = grant.granteeType == 8 && !owner.isEmpty() && grant.grantee == owner
                                        && grant.grantor == owner;
                  if (!implicit)
                      snapshot.grants.push_back(grant);
              });
    } catch (...) {
        // Ends only a transaction that was started here, then passes the error on to the caller.
        if (started)
            transaction.Rollback();
        throw;
    }
    // There were only selects, so there is nothing to commit.
    if (started)
        transaction.Rollback();
    sortSnapshot(snapshot);
    return snapshot;
}

// Opens a connection of its own for a single snapshot. The transaction is not active when read
// gets it, so read starts and ends it. The character set is fixed to UTF8, the same one the header
// of a script tells isql to use.
Snapshot readDatabase(const QString &connectionString, const QString &user, const QString &password)
{
    TFIBDatabase database;
    TFIBTransaction transaction;
    // Database and transaction have to know each other before Open.
    database.DefaultTransaction = &transaction;
    transaction.SetDefaultDatabase(&database);
    database.DBName = connectionString;
    database.DBParams << QStringLiteral("user_name=") + user << QStringLiteral("password=") + password
                      << QStringLiteral("lc_ctype=UTF8");
    database.Open();
    Snapshot snapshot = read(database, transaction);
    database.Close();
    return snapshot;
}

// Matches the name alone, so a user and a role of the same name both stay in. The rows keep their
// sorted order, so the result can go straight into compare. The roles are not copied: a script of
// it creates none, and comparing two such snapshots finds no roles to create or drop.
Snapshot onlyGrantee(const Snapshot &snapshot, const QString &grantee)
{
    Snapshot only;
    only.owner = snapshot.owner;
    for (const Grant &grant : snapshot.grants)
        if (grant.grantee == grantee)
            only.grants.push_back(grant);
    return only;
}

QString script(const Snapshot &snapshot, const QString &source, bool createRoles)
{
    QString text;
    // parseScript accepts a file only if its first line starts with these words, and takes the
    // default grantor from the owner line, which therefore has to come before the first grant.
    text += QStringLiteral("-- Grants of %1, written by Permora\n").arg(source);
    text += QStringLiteral("-- Database owner: %1\n").arg(quoted(snapshot.owner));
    text += QStringLiteral("-- Run on a database with the same objects: isql-fb -ch UTF8 DATABASE -i FILE\n");
    text += QStringLiteral("-- Grants without GRANTED BY are the owner's: run it as the owner, or as SYSDBA where SYSDBA owns it.\n");
    if (createRoles && !snapshot.roles.isEmpty()) {
        text += QStringLiteral("\n-- Roles\n");
        for (const QString &role : snapshot.roles)
            text += QStringLiteral("CREATE ROLE ") + quoted(role) + QStringLiteral(";\n");
    }
    QString current;
    // units sorts by grantee type and name first, so the statements of one grantee come together
    // and a new heading is due just when the text changes.
    for (const Unit &unit : units(snapshot.grants)) {
        const Grant &g = unit.first;
        const QString heading = granteeClause(g).isEmpty() ? QStringLiteral("grantee type %1 %2").arg(g.granteeType).arg(quoted(g.grantee))
                                                           : granteeClause(g);
        if (heading != current) {
            text += QStringLiteral("\n-- ") + heading + QLatin1Char('\n');
            current = heading;
        }
        const QString statement = grantText(unit, snapshot.owner);
        // The row stays visible to a reader of the script, but parseScript skips comments, so it
        // does not come back when the script is read.
        if (statement.isEmpty())
            text += QStringLiteral("-- no statement can write: ") + rowText(g) + QLatin1Char('\n');
        else
            text += statement + QLatin1Char('\n');
    }
    text += QStringLiteral("\nCOMMIT;\n");
    return text;
}

// Works line by line, so a statement has to fit on one line. The result is built aside and copied
// to the caller only at the end; on failure the snapshot is untouched and error holds the line
// number, the reason and up to 120 characters of the line.
bool parseScript(const QString &text, Snapshot *snapshot, QString *error)
{
    Snapshot result;
    // Stands in until an owner line is read; a script without one has its grants counted as given
    // by SYSDBA.
    result.owner = QStringLiteral("SYSDBA");
    const QStringList lines = text.split(QLatin1Char('\n'));
    bool header = false;
    for (int k = 0; k < lines.size(); ++k) {
        const QString line = lines[k].trimmed();
        // Returns false so that a caller can report and leave in one step. Lines are counted from
        // 1 in the message.
        auto fail = [&](const QString &why) {
            *error = QStringLiteral("line %1: %2: %3").arg(k + 1).arg(why, line.left(120));
            return false;
        };
        if (line.isEmpty())
            continue;
        if (line.startsWith(QLatin1String("--"))) {
            static const QString ownerLine = QStringLiteral("-- Database owner: ");
            if (k == 0 && line.startsWith(QLatin1String("-- Grants of ")))
                header = true;
            // The owner goes through tokenize because script wrote it with quoted. It holds for
            // the statements after this line, as parseGrant gets the current value with each call.
            if (line.startsWith(ownerLine)) {
                std::vector<Token> tokens;
                QString why;
                if (!tokenize(line.mid(ownerLine.size()), tokens, &why) || tokens.size() != 1)
                    return fail(QStringLiteral("the owner is not one name"));
                result.owner = tokens[0].text;
            }
            continue;
        }
        if (!header)
            return fail(QStringLiteral("not an export of Permora (its first line is missing)"));
        std::vector<Token> tokens;
        QString why;
        if (!tokenize(line, tokens, &why))
            return fail(why);
        if (tokens.size() == 2 && tokens[0].is("COMMIT") && tokens[1].is(";"))
            continue;
        // Four tokens exactly: a name in quotes is one token even with blanks in it, so "my role"
        // fits as well.
        if (tokens.size() == 4 && tokens[0].is("CREATE") && tokens[1].is("ROLE") && tokens[3].is(";")) {
            result.roles << tokens[2].text;
            continue;
        }
        if (!parseGrant(tokens, result.owner, result.grants))
            return fail(QStringLiteral("not a statement of a Permora export"));
    }
    // A file with nothing but comments and blank lines never reaches the check inside the loop and
    // is refused here.
    if (!header) {
        *error = QStringLiteral("not an export of Permora (its first line is missing)");
        return false;
    }
    // The lines may stand in a different order than the one compare needs, and may repeat a row,
    // so the order is made here and not assumed.
    sortSnapshot(result);
    *snapshot = result;
    return true;
}

// a is the goal and b the database to be changed: the statements run on b. runAs is the user who
// will run them, which decides where GRANTED BY has to be written.
Comparison compare(const Snapshot &a, const Snapshot &b, const QString &runAs)
{
    Comparison result;
    std::set_difference(a.grants.begin(), a.grants.end(), b.grants.begin(), b.grants.end(),
                        std::back_inserter(result.onlyInA));
    std::set_difference(b.grants.begin(), b.grants.end(), a.grants.begin(), a.grants.end(),
                        std::back_inserter(result.onlyInB));
    for (const QString &role : a.roles)
        if (!b.roles.contains(role))
            result.rolesOnlyInA << role;
    for (const QString &role : b.roles)
        if (!a.roles.contains(role))
            result.rolesOnlyInB << role;

    // A row that differs only in its option changes the option, not the row.
    auto sameButOption = [](const Grant &x, const Grant &y) {
        return x.granteeType == y.granteeType && x.grantee == y.grantee && x.objectType == y.objectType
               && x.object == y.object && x.privilege == y.privilege && x.field == y.field && x.grantor == y.grantor;
    };
    // Three lists for three kinds of change to b: rows to take away, rows that lose only their
    // option, and rows to grant.
    std::vector<Grant> revokes, optionRevokes, grants;
    // One flag for each row of onlyInA; a row paired with its counterpart in b must not be granted
    // again by the loop further down.
    std::vector<bool> handled(result.onlyInA.size(), false);
    for (const Grant &old : result.onlyInB) {
        bool option = false;
        for (size_t k = 0; k < result.onlyInA.size(); ++k) {
            const Grant &wanted = result.onlyInA[k];
            if (handled[k] || !sameButOption(old, wanted))
                continue;
            option = true;
            // Suppose a holds SELECT on T for U1 with option 0 and b holds it with option 1: the
            // pair gives one revoke of the option, and the privilege itself is never gone. With
            // the options the other way round, it gives a single GRANT with the option.
            handled[k] = true;
            // Less option: take it; more: granting again adds it to the row.
            if (wanted.option < old.option)
                optionRevokes.push_back(old);
            else
                grants.push_back(wanted);
        }
        if (!option)
            revokes.push_back(old);
    }
    for (size_t k = 0; k < result.onlyInA.size(); ++k)
        if (!handled[k])
            grants.push_back(result.onlyInA[k]);

    // A revoke takes more than its row: a table-level UPDATE or REFERENCES
    // takes the grantee's column rows of that letter, and a privilege or its
    // option taken from a grantee takes what they passed on. Rows that both
    // databases hold and that such a revoke takes are granted again.
    auto takenBy = [](const Grant &revoke, const Grant &row, bool optionOnly) {
        // Memberships and DDL privileges are not followed here. A row equal to the revoke is ruled
        // out as well, or each revoke would count as taken by itself and none would be written.
        if (isMembership(revoke) || isDdl(revoke) || row.objectType != revoke.objectType || row.object != revoke.object
            || row.privilege != revoke.privilege || row == revoke)
            return false;
        // Taking UPDATE on T from U1 also takes U1's UPDATE (A) on T. Taking only the option
        // leaves the column rows alone.
        const bool columns = !optionOnly && revoke.field.isEmpty() && !row.field.isEmpty()
                             && row.granteeType == revoke.granteeType && row.grantee == revoke.grantee;
        // Suppose U1 passed SELECT on T to U2: the row of U2 has U1 as its grantor, so taking the
        // privilege or its option from U1 takes that row too. The grantor is a user name, so only
        // a revoke from a user can match.
        const bool passedOn = row.grantor == revoke.grantee && revoke.granteeType == 8;
        return columns || passedOn;
    };
    // Looks at revokes by reference at the time of the call, so that list has to stay complete
    // until the last use of this lambda.
    auto taken = [&](const Grant &row) {
        for (const Grant &revoke : revokes)
            if (takenBy(revoke, row, false))
                return true;
        for (const Grant &revoke : optionRevokes)
            if (takenBy(revoke, row, true))
                return true;
        return false;
    };
    // A row another revoke takes with it needs no revoke of its own (the
    // server would say it is not granted).
    std::vector<Grant> ownRevokes;
    for (const Grant &row : revokes)
        if (!taken(row))
            ownRevokes.push_back(row);
    // Rows that only a holds are in the list of grants already. Just the rows found on both sides
    // could get lost through a revoke without anything to bring them back.
    std::vector<Grant> common;
    std::set_intersection(a.grants.begin(), a.grants.end(), b.grants.begin(), b.grants.end(),
                          std::back_inserter(common));
    for (const Grant &row : common)
        if (taken(row))
            grants.push_back(row);
    // Only now may the shorter list take over. Done earlier, taken would no longer see the dropped
    // revokes and could miss common rows that have to be granted again.
    revokes = ownRevokes;

    // The order of the statements matters. Roles are created first so that grants can name them,
    // revokes come before grants because they may take rows that are then granted again, and roles
    // are dropped last so that the revokes before can still name them.
    for (const QString &role : result.rolesOnlyInA)
        result.statements << QStringLiteral("CREATE ROLE ") + quoted(role) + QLatin1Char(';');
    // Leaves out rows that SQL cannot write. They remain in onlyInA and onlyInB, where describe
    // still shows them.
    auto add = [&](const QString &statement) {
        if (!statement.isEmpty())
            result.statements << statement;
    };
    for (const Unit &unit : units(optionRevokes))
        add(revokeText(unit, runAs, true));
    for (const Unit &unit : units(revokes))
        add(revokeText(unit, runAs));
    for (const Unit &unit : units(grants))
        add(grantText(unit, runAs));
    for (const QString &role : result.rolesOnlyInB)
        result.statements << QStringLiteral("DROP ROLE ") + quoted(role) + QLatin1Char(';');
    return result;
}

QString describe(const Comparison &comparison, const QString &nameA, const QString &nameB)
{
    if (comparison.equal())
        return QStringLiteral("The grants of %1 and %2 are the same.\n").arg(nameA, nameB);
    // Grantee by grantee, object by object.
    std::map<std::tuple<int, QString>, std::map<std::tuple<int, QString>, QStringList>> byGrantee;
    // Files one line under its grantee and object. The maps sort by type number and then by name,
    // and rows of A are noted before rows of B, so an option that differs shows up as two lines
    // below each other, one for each side.
    auto note = [&](const Grant &g, const QString &where) {
        QString what = privilegeWord(g.privilege);
        if (isMembership(g))
            what = QStringLiteral("member");
        // A letter without a word is shown as the bare letter, so the line still says which
        // privilege is meant.
        if (what.isEmpty())
            what = g.privilege;
        if (!g.field.isEmpty() && !isMembership(g))
            what += QStringLiteral(" (") + quoted(g.field) + QLatin1Char(')');
        if (g.option == 1)
            what += QStringLiteral(" with grant option");
        if (g.option == 2)
            what += QStringLiteral(" with admin option");
        what += QStringLiteral(", granted by ") + quoted(g.grantor) + QStringLiteral(": only in ") + where;
        byGrantee[{g.granteeType, g.grantee}][{g.objectType, g.object}] << what;
    };
    for (const Grant &g : comparison.onlyInA)
        note(g, nameA);
    for (const Grant &g : comparison.onlyInB)
        note(g, nameB);
    QString text;
    for (const QString &role : comparison.rolesOnlyInA)
        text += QStringLiteral("Role %1: only in %2\n").arg(quoted(role), nameA);
    for (const QString &role : comparison.rolesOnlyInB)
        text += QStringLiteral("Role %1: only in %2\n").arg(quoted(role), nameB);
    for (const auto &[grantee, objects] : byGrantee) {
        // Filled only with what granteeClause reads, to get the same wording as in the statements.
        Grant g;
        g.granteeType = std::get<0>(grantee);
        g.grantee = std::get<1>(grantee);
        const QString clause = granteeClause(g);
        text += (clause.isEmpty() ? quoted(g.grantee) : clause) + QLatin1Char('\n');
        for (const auto &[object, lines] : objects) {
            Grant o;
            o.objectType = std::get<0>(object);
            o.object = std::get<1>(object);
            // objectClause knows neither roles nor DDL kinds, since no ON clause can name them, so
            // both get their heading here. Other unknown types fall back to the name and the
            // number.
            QString on = std::get<0>(object) == 13 ? QStringLiteral("ROLE ") + quoted(o.object) : objectClause(o);
            if (o.objectType == DdlObjectType)
                on = QStringLiteral("DDL ") + ddlWords(o.object);
            if (on.isEmpty())
                on = QStringLiteral("%1 (object type %2)").arg(quoted(o.object)).arg(o.objectType);
            text += QStringLiteral("  ") + on + QLatin1Char('\n');
            for (const QString &line : lines)
                text += QStringLiteral("    ") + line + QLatin1Char('\n');
        }
    }
    return text;
}

// The names have to be given in the order that compare had for a and b: the script runs on nameB
// and brings it to the state of nameA. Its first line is not that of an export, so parseScript
// refuses it.
QString alignScript(const Comparison &comparison, const QString &nameA, const QString &nameB)
{
    QString text = QStringLiteral("-- Turns the grants of %1 into those of %2, written by Permora\n").arg(nameB, nameA);
    text += QStringLiteral("-- Run on %1: isql-fb -ch UTF8 DATABASE -i FILE\n").arg(nameB);
    if (comparison.statements.isEmpty())
        text += QStringLiteral("-- Nothing differs.\n");
    for (const QString &statement : comparison.statements)
        text += statement + QLatin1Char('\n');
    text += QStringLiteral("COMMIT;\n");
    return text;
}

} // namespace grants

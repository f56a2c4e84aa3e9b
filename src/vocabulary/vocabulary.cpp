/*
 * Turns stored privilege rows into SQL statements and readable text, and maps SQL words back to
 * letters, kinds and relation names. Small constant tables pair each code with its word and are
 * scanned in both directions, so one entry serves both readings. A statement is put together from
 * clauses: the grantee, what is granted, the option and the grantor, with names passing through
 * quoted(). An empty string from a clause builder means that no SQL exists for that part, and
 * grantText() and revokeText() then return an empty string instead of a broken statement. Apart
 * from constant tables and a word set filled on first use, the functions share no state and need
 * no order of calls.
 */
#include "vocabulary.h"

#include <algorithm>
#include <QSet>

namespace vocabulary {

namespace {

// The reserved words of Firebird 3 to 5 (and a few more that newer versions
// reserve): such a name is written in quotes. Quoting more than needed is
// harmless; quoting less is not.
const QSet<QString> &reservedWords()
{
    // Filled once, by the first call, and then shared; C++ makes the initialisation of a local
    // static safe when several threads arrive together.
    static const QSet<QString> words = [] {
        // The lookup is case-sensitive and quoted() asks only about names made of capitals,
        // digits, _ and $, so a word added here must be in upper case or it would never match.
        const char *const list[] = {"ADD",
                                    "ADMIN",
                                    "ALL",
                                    "ALTER",
                                    "AND",
                                    "ANY",
                                    "AS",
                                    "AT",
                                    "AVG",
                                    "BEGIN",
                                    "BETWEEN",
                                    "BIGINT",
                                    "BINARY",
                                    "BIT_LENGTH",
                                    "BLOB",
                                    "BOOLEAN",
                                    "BOTH",
                                    "BY",
                                    "CASE",
                                    "CAST",
                                    "CHAR",
                                    "CHAR_LENGTH",
                                    "CHARACTER",
                                    "CHARACTER_LENGTH",
                                    "CHECK",
                                    "CLOSE",
                                    "COLLATE",
                                    "COLUMN",
                                    "COMMENT",
                                    "COMMIT",
                                    "CONNECT",
                                    "CONSTRAINT",
                                    "CORR",
                                    "COUNT",
                                    "COVAR_POP",
                                    "COVAR_SAMP",
                                    "CREATE",
                                    "CROSS",
                                    "CURRENT",
                                    "CURRENT_CONNECTION",
                                    "CURRENT_DATE",
                                    "CURRENT_ROLE",
                                    "CURRENT_TIME",
                                    "CURRENT_TIMESTAMP",
                                    "CURRENT_TRANSACTION",
                                    "CURRENT_USER",
                                    "CURSOR",
                                    "DATE",
                                    "DAY",
                                    "DEC",
                                    "DECFLOAT",
                                    "DECIMAL",
                                    "DECLARE",
                                    "DEFAULT",
                                    "DELETE",
                                    "DELETING",
                                    "DETERMINISTIC",
                                    "DISCONNECT",
                                    "DISTINCT",
                                    "DOUBLE",
                                    "DROP",
                                    "ELSE",
                                    "END",
                                    "ESCAPE",
                                    "EXECUTE",
                                    "EXISTS",
                                    "EXTERNAL",
                                    "EXTRACT",
                                    "FALSE",
                                    "FETCH",
                                    "FILTER",
                                    "FLOAT",
                                    "FOR",
                                    "FOREIGN",
                                    "FROM",
                                    "FULL",
                                    "FUNCTION",
                                    "GDSCODE",
                                    "GLOBAL",
                                    "GRANT",
                                    "GROUP",
                                    "HAVING",
                                    "HOUR",
                                    "IN",
                                    "INDEX",
                                    "INNER",
                                    "INSENSITIVE",
                                    "INSERT",
                                    "INSERTING",
                                    "INT",
                                    "INT128",
                                    "INTEGER",
                                    "INTO",
                                    "IS",
                                    "JOIN",
                                    "LATERAL",
                                    "LEADING",
                                    "LEFT",
                                    "LIKE",
                                    "LOCAL",
                                    "LOCALTIME",
                                    "LOCALTIMESTAMP",
                                    "LONG",
                                    "LOWER",
                                    "MAX",
                                    "MERGE",
                                    "MIN",
                                    "MINUTE",
                                    "MONTH",
                                    "NATIONAL",
                                    "NATURAL",
                                    "NCHAR",
                                    "NO",
                                    "NOT",
                                    "NULL",
                                    "NUMERIC",
                                    "OCTET_LENGTH",
                                    "OF",
                                    "OFFSET",
                                    "ON",
                                    "ONLY",
                                    "OPEN",
                                    "OR",
                                    "ORDER",
                                    "OUTER",
                                    "OVER",
                                    "PARAMETER",
                                    "PLAN",
                                    "POSITION",
                                    "POST_EVENT",
                                    "PRECISION",
                                    "PRIMARY",
                                    "PROCEDURE",
                                    "PUBLICATION",
                                    "RDB$DB_KEY",
                                    "RDB$ERROR",
                                    "RDB$GET_CONTEXT",
                                    "RDB$GET_TRANSACTION_CN",
                                    "RDB$RECORD_VERSION",
                                    "RDB$ROLE_IN_USE",
                                    "RDB$SET_CONTEXT",
                                    "RDB$SYSTEM_PRIVILEGE",
                                    "REAL",
                                    "RECORD_VERSION",
                                    "RECREATE",
                                    "RECURSIVE",
                                    "REFERENCES",
                                    "REGR_AVGX",
                                    "REGR_AVGY",
                                    "REGR_COUNT",
                                    "REGR_INTERCEPT",
                                    "REGR_R2",
                                    "REGR_SLOPE",
                                    "REGR_SXX",
                                    "REGR_SXY",
                                    "REGR_SYY",
                                    "RELEASE",
                                    "RESETTING",
                                    "RETURN",
                                    "RETURNING_VALUES",
                                    "RETURNS",
                                    "REVOKE",
                                    "RIGHT",
                                    "ROLLBACK",
                                    "ROW",
                                    "ROW_COUNT",
                                    "ROWS",
                                    "SAVEPOINT",
                                    "SCROLL",
                                    "SECOND",
                                    "SELECT",
                                    "SENSITIVE",
                                    "SET",
                                    "SIMILAR",
                                    "SMALLINT",
                                    "SOME",
                                    "SQLCODE",
                                    "SQLSTATE",
                                    "START",
                                    "STDDEV_POP",
                                    "STDDEV_SAMP",
                                    "SUM",
                                    "TABLE",
                                    "THEN",
                                    "TIME",
                                    "TIMESTAMP",
                                    "TIMEZONE_HOUR",
                                    "TIMEZONE_MINUTE",
                                    "TO",
                                    "TRAILING",
                                    "TRIGGER",
                                    "TRIM",
                                    "TRUE",
                                    "UNBOUNDED",
                                    "UNION",
                                    "UNIQUE",
                                    "UNKNOWN",
                                    "UPDATE",
                                    "UPDATING",
                                    "UPPER",
                                    "USER",
                                    "USING",
                                    "VALUE",
                                    "VALUES",
                                    "VAR_POP",
                                    "VAR_SAMP",
                                    "VARBINARY",
                                    "VARCHAR",
                                    "VARIABLE",
                                    "VARYING",
                                    "VIEW",
                                    "WHEN",
                                    "WHERE",
                                    "WHILE",
                                    "WINDOW",
                                    "WITH",
                                    "WITHOUT",
                                    "YEAR"};
        QSet<QString> set;
        for (const char *word : list)
            set.insert(QString::fromLatin1(word));
        return set;
    }();
    return words;
}

// Pairs the relation name under which a DDL privilege is stored with the words a statement uses
// for it.
struct DdlKind
{
    const char *name;
    const char *words;
};
// Searched by name in ddlWords() and by words in ddlRelationOfWords(), so both columns must stay
// free of duplicates: the first match wins. An entry added here also makes isDdlRelation() accept
// its name. The database entry must spell its name as databaseRelation() does.
const DdlKind DdlKinds[] = {
    {"SQL$TABLES", "TABLE"},           {"SQL$VIEWS", "VIEW"},           {"SQL$PROCEDURES", "PROCEDURE"},
    {"SQL$FUNCTIONS", "FUNCTION"},     {"SQL$PACKAGES", "PACKAGE"},     {"SQL$GENERATORS", "SEQUENCE"},
    {"SQL$DOMAINS", "DOMAIN"},         {"SQL$EXCEPTIONS", "EXCEPTION"}, {"SQL$ROLES", "ROLE"},
    {"SQL$CHARSETS", "CHARACTER SET"}, {"SQL$COLLATIONS", "COLLATION"}, {"SQL$FILTERS", "FILTER"},
    {"SQL$DATABASE", "DATABASE"}};

// Letter::Member has no entry, because a membership is written as the bare role name. For the
// letter M privilegeWord() therefore returns an empty string, and what() has to deal with
// memberships before it asks for a word.
const struct
{
    char16_t letter;
    const char *word;
} Words[] = {{Letter::Select, "SELECT"},   {Letter::Insert, "INSERT"},         {Letter::Update, "UPDATE"},
             {Letter::Delete, "DELETE"},   {Letter::References, "REFERENCES"}, {Letter::Execute, "EXECUTE"},
             {Letter::Usage, "USAGE"},     {Letter::Create, "CREATE"},         {Letter::AlterAny, "ALTER ANY"},
             {Letter::DropAny, "DROP ANY"}};

// The kind is tested as well as the name, so an ordinary table that a user named SQL$DATABASE is
// not taken for the database.
bool isDatabaseRow(const Grant &grant)
{
    return grant.objectType == Kind::Ddl && grant.object == databaseRelation();
}

// The privilege as the statement writes it: DDL on the database itself is
// ALTER DATABASE, DROP DATABASE (no ANY).
QString statementWord(const Grant &grant)
{
    if (isDatabaseRow(grant)) {
        // The letters are the same as for other DDL rows, but L gives ALTER here and not ALTER
        // ANY. A letter outside these three gives an empty word, which makes what() and ddlText()
        // return nothing.
        switch (grant.privilege.unicode()) {
        case Letter::Create: return QStringLiteral("CREATE");
        case Letter::AlterAny: return QStringLiteral("ALTER");
        case Letter::DropAny: return QStringLiteral("DROP");
        default: return QString();
        }
    }
    return privilegeWord(grant.privilege);
}

// The list "(A, B)" of a column statement.
QString columnList(const Grant &grant, const QStringList &columns)
{
    QStringList names;
    // Columns passed by the caller replace the row's own field; the field is used only when the
    // list is empty and the row is a column row. With no columns and field A the result is " (A)";
    // with columns A and b it is " (A, "b")", whatever the field holds. The "D" of a default role
    // never gets here as a column, since isColumnRow() excludes memberships.
    for (const QString &column : columns.isEmpty() && isColumnRow(grant) ? QStringList{grant.field} : columns)
        names << quoted(column);
    // The leading space belongs to the list, so that what() can append it straight to the word,
    // and a row on the whole object gets no stray space or empty brackets.
    return names.isEmpty() ? QString() : QStringLiteral(" (") + names.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// "SELECT (A) ON TABLE T", "CREATE TABLE", "ALTER DATABASE", "DEFAULT R" or "R": what a statement grants.
// What a statement grants or takes; DEFAULT only where a default role is granted.
QString what(const Grant &grant, const QStringList &columns, bool grantsDefault)
{
    // Must come before the word lookup: a membership's letter has no SQL word, so the check for an
    // empty word below would drop the row.
    if (isMembership(grant))
        return (isDefaultRole(grant) && grantsDefault ? QStringLiteral("DEFAULT ") : QString()) + quoted(grant.object);
    const QString word = statementWord(grant);
    if (word.isEmpty())
        return QString();
    // A DDL privilege names a class of objects, so it has neither an ON clause nor columns; a list
    // passed by the caller is ignored. Letter C on SQL$TABLES gives "CREATE TABLE". The letter is
    // checked too, because S on the same relation would otherwise read "SELECT TABLE".
    if (grant.objectType == Kind::Ddl) {
        const QString kind = ddlWords(grant.object);
        return kind.isEmpty() || !isDdlPrivilege(grant.privilege) ? QString() : word + QLatin1Char(' ') + kind;
    }
    // Empty for object kinds that have no entry in ObjectWords, such as Domain or CharacterSet;
    // the rows an engine makes for the owners of those thus yield no statement.
    const QString on = objectClause(grant.objectType, grant.object);
    return on.isEmpty() ? QString() : word + columnList(grant, columns) + QStringLiteral(" ON ") + on;
}

} // namespace

Kind kindOfRow(int objectType, const QString &relationName)
{
    // DDL privileges are stored from 20 (Firebird 3: 20 to 32, later 21 to 33).
    constexpr int firstDdlCode = 20;
    // Both tests are needed. The number 0 with SQL$TABLES stays a Relation, as it is a user's
    // table of that name, while 21 with SQL$TABLES is Ddl. A number from 20 up with any other
    // relation name keeps its value through kindOf().
    return objectType >= firstDdlCode && isDdlRelation(relationName) ? Kind::Ddl : kindOf(objectType);
}

Kind kindOfRow(int objectType, const QString &relationName, QChar privilege)
{
    // Decides by letter and prefix and leaves the number out. C on SQL$TABLES is Ddl, while S on
    // SQL$TABLES keeps the stored kind. The prefix alone is enough here, so a SQL$ name missing
    // from DdlKinds also becomes Ddl; ddlWords() then finds no words for it and no statement is
    // built.
    if (isDdlPrivilege(privilege) && relationName.startsWith(QLatin1String("SQL$")))
        return Kind::Ddl;
    return kindOf(objectType);
}

QString objectKindName(Kind kind, bool view)
{
    switch (kind) {
    // The view flag matters only here, because a view that is the object of a privilege is stored
    // with the same number as a table and the kind alone cannot tell them apart.
    case Kind::Relation: return view ? QStringLiteral("view") : QStringLiteral("table");
    case Kind::View: return QStringLiteral("view");
    case Kind::Procedure: return QStringLiteral("procedure");
    case Kind::Function: return QStringLiteral("function");
    case Kind::Package: return QStringLiteral("package");
    case Kind::Sequence: return QStringLiteral("sequence");
    case Kind::Exception: return QStringLiteral("exception");
    default: return QString();
    }
}

QString granteeKindName(Kind kind)
{
    switch (kind) {
    case Kind::User: return QStringLiteral("User");
    case Kind::Role: return QStringLiteral("Role");
    case Kind::Procedure: return QStringLiteral("Procedure");
    case Kind::Trigger: return QStringLiteral("Trigger");
    case Kind::View: return QStringLiteral("View");
    case Kind::Function: return QStringLiteral("Function");
    case Kind::Package: return QStringLiteral("Package");
    case Kind::SystemPrivilege: return QStringLiteral("System privilege");
    // An unknown number is shown and not hidden: a stored 99 reads "Grantee type 99". This works
    // because kindOf() keeps values that have no enumerator.
    default: return QStringLiteral("Grantee type %1").arg(code(kind));
    }
}

// Covers object and DDL privileges alike, in the general form with ANY. Text about a DDL row
// should come from statementWord() or ddlText(), which know the shorter words for the database.
QString privilegeWord(QChar letter)
{
    for (const auto &each : Words)
        if (letter == QChar(each.letter))
            return QString::fromLatin1(each.word);
    return QString();
}

QChar letterOfWord(const QString &word)
{
    // DDL letters are skipped, so "CREATE" gives a null character although it stands in the table.
    // The comparison is exact: "select" in lower case finds nothing.
    for (const auto &each : Words)
        if (!isDdlPrivilege(QChar(each.letter)) && word == QLatin1String(each.word))
            return QChar(each.letter);
    return QChar();
}

// The letter alone says nothing about the object, so callers pair this test with a check of the
// relation name or the kind.
bool isDdlPrivilege(QChar letter)
{
    return letter == QChar(Letter::Create) || letter == QChar(Letter::AlterAny) || letter == QChar(Letter::DropAny);
}

QString grantableLetters(Kind objectType, bool column)
{
    switch (objectType) {
    case Kind::Relation:
    // The column form keeps only the two letters that can carry a column list. A statement on
    // columns for any other letter of a table has no counterpart here.
    case Kind::View: return column ? QStringLiteral("UR") : QStringLiteral("SIUDR");
    case Kind::Procedure:
    case Kind::Function:
    case Kind::Package: return column ? QString() : QStringLiteral("X");
    // A sequence or exception has no columns, so asking for its column letters gives an empty
    // string, as it does for routines.
    case Kind::Sequence:
    case Kind::Exception: return column ? QString() : QStringLiteral("G");
    default: return QString();
    }
}

QString implicitLetters(Kind objectType)
{
    switch (objectType) {
    // No statement grants on these; the engine still gives their owners the usage.
    case Kind::Domain:
    case Kind::CharacterSet:
    case Kind::Collation: return QStringLiteral("G");
    // For the remaining kinds the owner's letters are those a statement may grant on the whole
    // object. A change in grantableLetters() therefore changes this result as well, and a Role
    // gets none.
    default: return grantableLetters(objectType);
    }
}

QString ddlWords(const QString &relationName)
{
    // Every DDL relation's name starts so; most names asked about are no such name.
    if (!relationName.startsWith(QLatin1String("SQL$")))
        return QString();
    // The match is on the full name, so the prefix test above is only a shortcut: SQL$OTHER passes
    // it and still ends with an empty string.
    for (const DdlKind &kind : DdlKinds)
        if (relationName == QLatin1String(kind.name))
            return QString::fromLatin1(kind.words);
    return QString();
}

// The reverse of ddlWords(), except that the older word does not come back: "GENERATOR" gives
// SQL$GENERATORS, and ddlWords() turns that into "SEQUENCE".
QString ddlRelationOfWords(const QString &words)
{
    // GENERATOR is the older word for SEQUENCE.
    const QString word = words == QLatin1String("GENERATOR") ? QStringLiteral("SEQUENCE") : words;
    for (const DdlKind &kind : DdlKinds)
        if (word == QLatin1String(kind.words))
            return QString::fromLatin1(kind.name);
    return QString();
}

QString databaseRelation()
{
    return QStringLiteral("SQL$DATABASE");
}

bool isDdlRelation(const QString &relationName)
{
    // Relies on each entry of DdlKinds having non-empty words; the table is thereby the single
    // list of known names.
    return !ddlWords(relationName).isEmpty();
}

QString ddlText(QChar letter, const QString &relationName)
{
    // A row is made up just to reuse statementWord(), which needs kind, object and letter to
    // recognise the database. L on SQL$DATABASE gives "ALTER DATABASE", and L on SQL$PROCEDURES
    // gives "ALTER ANY PROCEDURE".
    Grant row;
    row.objectType = Kind::Ddl;
    row.object = relationName;
    row.privilege = letter;
    const QString word = statementWord(row);
    const QString kind = ddlWords(relationName);
    // The letter test is not covered by the other two: for S on SQL$TABLES both word and kind are
    // filled, and only this test prevents "SELECT TABLE".
    return word.isEmpty() || kind.isEmpty() || !isDdlPrivilege(letter) ? QString() : word + QLatin1Char(' ') + kind;
}

QString quoted(const QString &name)
{
    // A regular identifier: an ASCII capital, then capitals, digits, _ and $ ("ANN\n" is none).
    auto regular = [](const QString &text) {
        // Plain code ranges are used and not QChar::isUpper() or isLetter(), which also accept
        // letters outside ASCII that need quotes in SQL. An empty text must be refused first,
        // since text[0] would have nothing to read.
        if (text.isEmpty() || text[0] < QLatin1Char('A') || text[0] > QLatin1Char('Z'))
            return false;
        return std::all_of(text.begin(), text.end(), [](QChar c) {
            return (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
                   || c == QLatin1Char('_') || c == QLatin1Char('$');
        });
    };
    // Lower case also leads to quotes, because the server folds an unquoted name to upper case:
    // ann without quotes would mean ANN. So ANN stays ANN, ann becomes "ann", and DATE becomes
    // "DATE" as it is reserved.
    if (regular(name) && !reservedWords().contains(name))
        return name;
    return delimited(name);
}

QString delimited(const QString &name)
{
    QString inner = name;
    // Doubling is how SQL writes a quote inside a delimited identifier; left single, it would end
    // the name early. The name A"B becomes "A""B".
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

QString escaped(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        // The backslash itself has to be escaped, or a name holding a backslash and the letter n
        // would look the same as one holding a line break, and unescaped() could not tell them
        // apart.
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else if (c == QLatin1Char('\t'))
            out += QStringLiteral("\\t");
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line
                 || c.category() == QChar::Separator_Paragraph || c.category() == QChar::Other_Format)
            out += (c.unicode() > 0xff ? QStringLiteral("\\u%1") : QStringLiteral("\\x%1"))
                       .arg(c.unicode(), c.unicode() > 0xff ? 4 : 2, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString unescaped(const QString &text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        // A backslash at the very end has nothing after it to interpret and is copied as it is,
        // which also keeps the read of the next character within the text.
        if (text[i] != QLatin1Char('\\') || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        const QChar c = text[++i];
        if (c == QLatin1Char('n'))
            out += QLatin1Char('\n');
        else if (c == QLatin1Char('r'))
            out += QLatin1Char('\r');
        else if (c == QLatin1Char('t'))
            out += QLatin1Char('\t');
        else if (c == QLatin1Char('x') || c == QLatin1Char('u')) {
            // The widths must match those written by escaped(). For \x01 at index 0, c is read at
            // index 1, the digits at 2 and 3, and i is moved to 3, so that the loop goes on at 4.
            const int digits = c == QLatin1Char('x') ? 2 : 4;
            out += QChar(char16_t(text.mid(i + 1, digits).toUInt(nullptr, 16)));
            i += digits;
        } else
            out += c;
    }
    return out;
}

QString loginName(const QString &login)
{
    const QString name = login.trimmed();
    // The length test is there for a lone quote character, which both starts and ends with a quote
    // but encloses nothing. Inside the quotes doubled ones become single, undoing delimited():
    // "Ann" gives Ann, while Ann without quotes gives ANN.
    if (name.size() >= 2 && name.startsWith(QLatin1Char('"')) && name.endsWith(QLatin1Char('"')))
        return name.mid(1, name.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""));
    return name.toUpper();
}

QString publicName()
{
    return QStringLiteral("PUBLIC");
}

bool isPublic(Kind granteeType, const QString &grantee)
{
    // The kind must be User too, so that another kind of grantee with the same name is not written
    // as PUBLIC.
    return granteeType == Kind::User && grantee == publicName();
}

bool isMembership(const Grant &grant)
{
    // Both halves count: the letter on another kind of object is no membership, and neither is
    // another letter on a role.
    return grant.objectType == Kind::Role && grant.privilege == QChar(Letter::Member);
}

bool isDefaultRole(const Grant &grant)
{
    // The membership test keeps out a privilege on a table column that happens to be named D.
    return isMembership(grant) && grant.field == QLatin1String("D");
}

bool isColumnRow(const Grant &grant)
{
    // The field has two uses, a column name or the mark of a default role, and this test separates
    // them; code that writes the field as a column should ask here first.
    return !grant.field.isEmpty() && !isMembership(grant);
}

namespace {

struct Keyword
{
    Kind kind;
    const char *word;
};
// SystemPrivilege is absent, so granteeWord() is empty for it and the statement builders that
// start from granteeClause() return nothing for such rows.
const Keyword GranteeWords[] = {{Kind::User, "USER"},       {Kind::Role, "ROLE"}, {Kind::Procedure, "PROCEDURE"},
                                {Kind::Trigger, "TRIGGER"}, {Kind::View, "VIEW"}, {Kind::Function, "FUNCTION"},
                                {Kind::Package, "PACKAGE"}};
// View is absent because GRANT and REVOKE name a view with TABLE or no keyword at all; a row with
// objectType View therefore gives no object clause. Role and Ddl are absent too, as what() handles
// both before it needs this table.
const Keyword ObjectWords[] = {{Kind::Relation, "TABLE"},      {Kind::Procedure, "PROCEDURE"},
                               {Kind::Exception, "EXCEPTION"}, {Kind::Sequence, "SEQUENCE"},
                               {Kind::Function, "FUNCTION"},   {Kind::Package, "PACKAGE"}};

// Takes the array by reference so that its length is deduced; the same search then serves both
// keyword tables, whatever their sizes.
template <size_t N> QString wordOf(const Keyword (&words)[N], Kind kind)
{
    for (const Keyword &each : words)
        if (each.kind == kind)
            return QString::fromLatin1(each.word);
    return QString();
}

// Returns an optional because Kind has no value for "none": a zero would already mean Relation.
template <size_t N> std::optional<Kind> kindOfWord(const Keyword (&words)[N], const QString &word)
{
    for (const Keyword &each : words)
        if (word == QLatin1String(each.word))
            return each.kind;
    return std::nullopt;
}

} // namespace

QString granteeWord(Kind granteeType)
{
    return wordOf(GranteeWords, granteeType);
}

QString objectWord(Kind objectType)
{
    return wordOf(ObjectWords, objectType);
}

std::optional<Kind> granteeKindOfWord(const QString &word)
{
    return kindOfWord(GranteeWords, word);
}

std::optional<Kind> objectKindOfWord(const QString &word)
{
    // The older word is translated before the search and has no entry of its own, so objectWord()
    // can only answer SEQUENCE for that kind.
    return kindOfWord(ObjectWords, word == QLatin1String("GENERATOR") ? QStringLiteral("SEQUENCE") : word);
}

QString granteeClause(Kind granteeType, const QString &grantee)
{
    // Has to precede the keyword lookup: PUBLIC is stored as a user and would otherwise come out
    // as "USER PUBLIC", with a kind word in front.
    if (isPublic(granteeType, grantee))
        return publicName();
    const QString word = granteeWord(granteeType);
    return word.isEmpty() ? QString() : word + QLatin1Char(' ') + quoted(grantee);
}

QString objectClause(Kind objectType, const QString &object)
{
    const QString word = objectWord(objectType);
    return word.isEmpty() ? QString() : word + QLatin1Char(' ') + quoted(object);
}

QString grantedBy(const QString &grantor, const QString &runAs)
{
    // Only the owner and administrators may use GRANTED BY, and a grantor may always revoke their own.
    if (grantor.isEmpty() || grantor == runAs)
        return QString();
    return QStringLiteral(" GRANTED BY ") + quoted(grantor);
}

QString grantText(const Grant &grant, const QStringList &columns, const QString &runAs)
{
    const QString to = granteeClause(grant.granteeType, grant.grantee);
    const QString granted = what(grant, columns, true);
    // Checked before anything is joined, so that a caller sees either a whole statement or an
    // empty string, which it has to expect.
    if (to.isEmpty() || granted.isEmpty())
        return QString();
    // A membership's option is the admin option, whatever number the server stored for it.
    const QString option = grant.option == 0     ? QString()
                           : isMembership(grant) ? QStringLiteral(" WITH ADMIN OPTION")
                                                 : QStringLiteral(" WITH GRANT OPTION");
    // The option comes before GRANTED BY, as the SQL grammar wants it. A row for S on table T,
    // field A, grantee user ANN, option 1 and grantor SYSDBA, run by SYSDBA with no columns
    // passed, gives "GRANT SELECT (A) ON TABLE T TO USER ANN WITH GRANT OPTION;". Run by BOB it
    // ends in " GRANTED BY SYSDBA;".
    return QStringLiteral("GRANT ") + granted + QStringLiteral(" TO ") + to + option + grantedBy(grant.grantor, runAs)
           + QLatin1Char(';');
}

QString revokeText(const Grant &grant, const QStringList &columns, const QString &runAs, bool optionOnly)
{
    const QString from = granteeClause(grant.granteeType, grant.grantee);
    // REVOKE DEFAULT would take only the default, not the membership.
    const QString taken = what(grant, columns, false);
    if (from.isEmpty() || taken.isEmpty())
        return QString();
    // The option to take follows from optionOnly and the kind of row; grant.option is not
    // consulted. For a membership in R held by user ANN the result is "REVOKE ADMIN OPTION FOR R
    // FROM USER ANN;", and without optionOnly "REVOKE R FROM USER ANN;".
    const QString option = !optionOnly           ? QString()
                           : isMembership(grant) ? QStringLiteral("ADMIN OPTION FOR ")
                                                 : QStringLiteral("GRANT OPTION FOR ");
    return QStringLiteral("REVOKE ") + option + taken + QStringLiteral(" FROM ") + from
           + grantedBy(grant.grantor, runAs) + QLatin1Char(';');
}

QString revokeDefaultText(const Grant &grant, const QString &runAs)
{
    const QString from = granteeClause(grant.granteeType, grant.grantee);
    // Only a membership can have a default to take away. The field is not tested for "D", so the
    // text is also built for a membership that is not a default one.
    if (from.isEmpty() || !isMembership(grant))
        return QString();
    return QStringLiteral("REVOKE DEFAULT ") + quoted(grant.object) + QStringLiteral(" FROM ") + from
           + grantedBy(grant.grantor, runAs) + QLatin1Char(';');
}

QString systemPrivilegesText(const QString &role, const QStringList &names)
{
    const QString alter = QStringLiteral("ALTER ROLE ") + quoted(role);
    if (names.isEmpty())
        return alter + QStringLiteral(" DROP SYSTEM PRIVILEGES;");
    // The names are joined as they come, unlike the role, which is quoted: they are keywords to
    // the engine, so the caller must pass them in exactly that form. SET replaces the role's whole
    // set, so the list has to include the privileges that should stay.
    return alter + QStringLiteral(" SET SYSTEM PRIVILEGES TO ") + names.join(QStringLiteral(", ")) + QLatin1Char(';');
}

QString rowText(const Grant &grant)
{
    return QStringLiteral("%1 on %2 (object type %3)%4 to %5 (grantee type %6), granted by %7")
        .arg(escaped(grant.privilege))
        .arg(escaped(quoted(grant.object)))
        .arg(code(grant.objectType))
        .arg(grant.field.isEmpty() ? QString() : QStringLiteral(", column ") + escaped(quoted(grant.field)))
        .arg(escaped(quoted(grant.grantee)))
        .arg(code(grant.granteeType))
        .arg(escaped(quoted(grant.grantor)));
}

} // namespace vocabulary

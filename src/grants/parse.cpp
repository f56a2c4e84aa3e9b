// Reading a script written by script() back into a snapshot.
#include "units.h"

#include <QRegularExpression>

namespace grants {

using namespace vocabulary;

namespace {

// Lexing and parsing share this unit. Unquoted words are stored in upper case, while quoted names
// and strings keep their text with the quotes removed, so the two flags are all that tells the
// name "TO" from the keyword TO.
struct Token
{
    QString text;
    bool quoted = false;
    int line = 0; // where the token starts, from 1
    bool literal = false; // a string in single quotes
    // Keywords match bare words only. Pass the word in upper case, because lex() has already
    // folded the token.
    bool is(const char *word) const { return !quoted && !literal && text == QLatin1String(word); }
};

// A comment line of the script, its text from "--" on.
struct Comment
{
    QString text;
    int line;
};

// These characters end a bare word without a space and become tokens of their own: (A,B) gives
// five tokens.
bool isPunctuation(QChar c)
{
    return c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char(',') || c == QLatin1Char(';');
}

// Splits the whole text into statements (their tokens up to ";") and the
// comments between them. A quoted name may hold anything, a line break too.
struct Lexed
{
    // Each statement keeps its terminator as a final ";" token, so none of these vectors is empty
    // and front() can be used on them.
    std::vector<std::vector<Token>> statements;
    std::vector<Comment> comments;
    std::vector<Token> unfinished; // tokens after the last ";"
    // The last line of the text once lex() succeeds, used to say where a script was cut short.
    int lines = 1;
};

// The text between the quote at text[i] and the one that closes it (a quote
// doubled inside stands for one); i then stands after it, line counts the
// line breaks inside. False when no quote closes it.
bool quotedText(const QString &text, int &i, int &line, QString &out)
{
    // The caller must have i on the opening quote, whichever kind it is; that same character is
    // then looked for as the closing one.
    const QChar quote = text[i++];
    for (;;) {
        if (i >= text.size())
            return false;
        if (text[i] == quote) {
            // A doubled quote has to be tested before a closing one. In 'it''s' the second and
            // third quotes add a single ' to out and the scan goes on, giving it's.
            if (i + 1 < text.size() && text[i + 1] == quote) {
                out += quote;
                i += 2;
                continue;
            }
            ++i;
            return true;
        }
        if (text[i] == QLatin1Char('\n'))
            ++line;
        out += text[i++];
    }
}

// Returns false so that lex() can return the call directly. The line passed in is where the quote
// opened, since the scan has run to the end of the text by then.
bool notClosed(const QString &what, int line, QString *error)
{
    *error = QStringLiteral("line %1: %2 is not closed").arg(line).arg(what);
    return false;
}

// One pass over the text, in which the order of the branches matters: SET TERM's operands first,
// then a changed terminator, then strings, spaces, comments, names, punctuation and words. On
// failure out may be partly filled and is not to be used.
bool lex(const QString &text, Lexed &out, QString *error)
{
    int line = 1;
    int i = 0;
    std::vector<Token> current;
    // What ends a statement: ";", or what SET TERM made it (a block holds statements of its own).
    QChar terminator = QLatin1Char(';');
    // Stops at a line break, so that no line goes by uncounted.
    auto skipSpaces = [&] {
        while (i < text.size() && text[i].isSpace() && text[i] != QLatin1Char('\n'))
            ++i;
    };
    while (i < text.size()) {
        const QChar c = text[i];
        // This comes before the other branches because the new terminator may be ";" itself, which
        // would otherwise end the statement. With "SET TERM ^ ;" next is ^ and the old ";" must
        // follow; "SET TERM ; ^" switches back. Neither yields a statement, as current is simply
        // cleared.
        if (current.size() == 2 && current[0].is("SET") && current[1].is("TERM") && !c.isSpace()) {
            // SET TERM new old: the new terminator is one character, the statement ends with the old one.
            skipSpaces();
            const QChar next = text[i];
            ++i;
            skipSpaces();
            if (next.isLetterOrNumber() || next == QLatin1Char('"') || next == QLatin1Char('\'') || i >= text.size()
                || text[i] != terminator) {
                *error = QStringLiteral("line %1: not a SET TERM of a Permora export").arg(line);
                return false;
            }
            ++i;
            terminator = next;
            current.clear();
        } else if (c == terminator && terminator != QLatin1Char(';')) {
            // The token is stored as ";" whatever the terminator is, so the parser tests one
            // ending for every statement. Inside a block ended by ^, the inner ";" are ordinary
            // punctuation tokens and do not split it.
            current.push_back({QStringLiteral(";"), false, line});
            ++i;
            out.statements.push_back(std::move(current));
            current.clear();
        } else if (c == QLatin1Char('\'')) {
            // The starting line is stored before quotedText() moves line past any breaks inside
            // the string.
            Token token{QString(), false, line, true};
            if (!quotedText(text, i, line, token.text))
                return notClosed(QStringLiteral("a string"), token.line, error);
            current.push_back(token);
        } else if (c == QLatin1Char('\n')) {
            ++line;
            ++i;
        } else if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < text.size() && text[i + 1] == QLatin1Char('-')) {
            int end = text.indexOf(QLatin1Char('\n'), i);
            if (end < 0)
                end = int(text.size());
            // Trimming also drops the carriage return of a CRLF file, which would otherwise defeat
            // the exact comparison with EndMarker.
            out.comments.push_back({text.mid(i, end - i).trimmed(), line});
            // i is left on the line break, so the branch for it counts the line.
            i = end;
        } else if (c == QLatin1Char('"')) {
            Token token{QString(), true, line};
            if (!quotedText(text, i, line, token.text))
                return notClosed(QStringLiteral("a quoted name"), token.line, error);
            current.push_back(token);
        } else if (isPunctuation(c)) {
            current.push_back({QString(c), false, line});
            ++i;
            if (c == terminator) {
                out.statements.push_back(std::move(current));
                current.clear();
            }
        } else {
            // A bare word runs up to a space, a quote, punctuation or the current terminator, so
            // "END^" gives END and then the terminator.
            int end = i;
            while (end < text.size() && !text[end].isSpace() && text[end] != QLatin1Char('"')
                   && text[end] != QLatin1Char('\'') && text[end] != terminator && !isPunctuation(text[end]))
                ++end;
            // Folding to upper case makes keywords case-insensitive and gives unquoted names the
            // form SQL stores: alice becomes ALICE, while "alice" keeps its case in the branch
            // above.
            current.push_back({text.mid(i, end - i).toUpper(), false, line});
            i = end;
        }
    }
    // Not an error at this level: the owner comments are lexed with this function too and carry no
    // ";", so their tokens are read from here.
    out.unfinished = std::move(current);
    out.lines = line;
    return true;
}

// A cursor over the tokens of one statement. Its methods return false on a mismatch and do not go
// back over what they already took, so a caller either peeks before choosing a form or gives up
// the statement.
class Parser
{
public:
    // Only a reference is kept, so the token vector must outlive the parser and stay unchanged
    // while it is used.
    Parser(const std::vector<Token> &tokens) : m_tokens(tokens) {}

    // Moves on only when the word matches, which lets callers try optional words one after
    // another.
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
    // The word at hand (empty for a quoted name or at the end), and stepping past it.
    QString word() const { return m_at < m_tokens.size() && !m_tokens[m_at].quoted ? m_tokens[m_at].text : QString(); }
    // There is no bounds check here. Reads past the end yield no token, and atEnd() tests for
    // equality, so stepping too far makes it false.
    void skip() { ++m_at; }
    // A string in single quotes, and stepping past it.
    bool literal(QString *out)
    {
        if (m_at >= m_tokens.size() || !m_tokens[m_at].literal)
            return false;
        *out = m_tokens[m_at++].text;
        return true;
    }
    // The words given, one token each, in order.
    bool words(std::initializer_list<const char *> list)
    {
        for (const char *word : list)
            if (!next(word))
                return false;
        return true;
    }
    bool atEnd() const { return m_at == m_tokens.size(); }
    bool name(QString *out)
    {
        if (m_at >= m_tokens.size())
            return false;
        const Token &token = m_tokens[m_at];
        // An unquoted name must begin with a letter, which refuses punctuation such as ";" or "(".
        // Keywords do pass, so callers settle the ambiguous cases by looking ahead.
        if (!token.quoted && (token.text.isEmpty() || !token.text[0].isLetter()))
            return false;
        *out = token.text;
        ++m_at;
        return true;
    }
    // [USER | ROLE | PROCEDURE | ...] name, or PUBLIC.
    bool grantee(Grant &grant)
    {
        // Without a kind word the grantee counts as a user, PUBLIC included. "TO ROLE R;" gives
        // the role R, whereas "TO ROLE;" gives a user named ROLE.
        grant.granteeType = Kind::User;
        // A kind's word, unless it is the name itself (a user named ROLE: "TO ROLE;").
        if (m_at + 1 < m_tokens.size() && !m_tokens[m_at + 1].is(";") && !m_tokens[m_at].quoted)
            if (const std::optional<Kind> kind = granteeKindOfWord(m_tokens[m_at].text)) {
                grant.granteeType = *kind;
                ++m_at;
            }
        return name(&grant.grantee);
    }
    // [WITH GRANT OPTION | WITH ADMIN OPTION] [GRANTED BY [USER] name] ;
    bool tail(Grant &grant, const QString &owner)
    {
        if (next("WITH")) {
            if (next("GRANT"))
                grant.option = GrantOption;
            else if (next("ADMIN"))
                grant.option = AdminOption;
            else
                return false;
            if (!next("OPTION"))
                return false;
        }
        // An export leaves out GRANTED BY for the database owner's grants, so the owner is the
        // default and an explicit name replaces it.
        grant.grantor = owner;
        if (next("GRANTED")) {
            if (!next("BY"))
                return false;
            next("USER");
            if (!name(&grant.grantor))
                return false;
        }
        // The ";" must also be the last token, so nothing can trail a clause that was understood.
        return next(";") && m_at == m_tokens.size();
    }

private:
    const std::vector<Token> &m_tokens;
    size_t m_at = 0;
};

// One GRANT statement of an export, as its rows (one per column of a column list).
bool parseGrant(const std::vector<Token> &tokens, const QString &owner, std::vector<Grant> &rows)
{
    // Three forms are tried: a DDL privilege, a privilege on an object, and a role membership.
    // Rows are appended only after the whole statement has matched, so a refused one adds nothing
    // to rows.
    Parser p(tokens);
    if (!p.next("GRANT"))
        return false;
    Grant grant;
    QStringList fields;
    // A DDL privilege: CREATE kind, ALTER ANY kind, DROP ANY kind; ALTER DATABASE, DROP DATABASE.
    const bool create = p.peek("CREATE"), alter = p.peek("ALTER"), drop = p.peek("DROP");
    if (create || alter || drop) {
        p.next(create ? "CREATE" : alter ? "ALTER" : "DROP");
        const bool any = p.next("ANY");
        grant.privilege = QChar(create ? Letter::Create : alter ? Letter::AlterAny : Letter::DropAny);
        QStringList words;
        QString word;
        // The kind may take several words, so they are gathered up to TO and looked up as one
        // phrase.
        while (!p.peek("TO") && p.name(&word))
            words << word;
        grant.object = ddlRelationOfWords(words.join(QLatin1Char(' ')));
        const bool database = grant.object == databaseRelation();
        // ANY has to fit the object: ALTER DATABASE is accepted but ALTER ANY DATABASE is not, and
        // ALTER or DROP of another kind is refused without ANY.
        if (grant.object.isEmpty() || (database ? any : !any && !create) || !p.next("TO") || !p.grantee(grant)
            || !p.tail(grant, owner))
            return false;
        grant.objectType = Kind::Ddl;
        rows.push_back(grant);
        return true;
    }
    // A privilege word counts as one only when ON or "(" follows. In "GRANT SELECT TO BOB" it is
    // followed by TO, so SELECT is read as a role's name in the membership form below.
    if (p.peek("ON", 1) || p.peek("(", 1))
        if (const QChar letter = letterOfWord(p.word()); !letter.isNull()) {
            p.skip();
            grant.privilege = letter;
        }
    if (!grant.privilege.isNull()) {
        if (p.next("(")) {
            QString field;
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
        // No kind word means a relation. When TO comes right after the next word, that word is the
        // object's own name, even if it could also name a kind: "ON PROCEDURE TO BOB" is a
        // relation named PROCEDURE.
        grant.objectType = Kind::Relation;
        if (!p.peek("TO", 1))
            if (const std::optional<Kind> kind = objectKindOfWord(p.word())) {
                p.skip();
                grant.objectType = *kind;
            }
        if (!p.name(&grant.object) || !p.next("TO") || !p.grantee(grant) || !p.tail(grant, owner))
            return false;
        // Without a column list there is one row with an empty field. With one, "UPDATE (A, B)"
        // gives two rows that differ only in field and share grantee, option and grantor.
        if (fields.isEmpty())
            rows.push_back(grant);
        for (const QString &field : fields) {
            grant.field = field;
            rows.push_back(grant);
        }
        return true;
    }
    // A membership: [DEFAULT] role TO grantee.
    grant.objectType = Kind::Role;
    grant.privilege = QChar(Letter::Member);
    // DEFAULT directly before TO is itself the role's name; "DEFAULT R TO BOB" is the role R with
    // field D.
    if (p.peek("DEFAULT") && !p.peek("TO", 1)) {
        p.next("DEFAULT");
        grant.field = QStringLiteral("D");
    }
    if (!p.name(&grant.object) || !p.next("TO") || !p.grantee(grant) || !p.tail(grant, owner))
        return false;
    // A membership has one kind of option, so either wording is stored as AdminOption and equal
    // memberships compare equal.
    if (grant.option != 0)
        grant.option = AdminOption;
    rows.push_back(grant);
    return true;
}

// The block that makes the roles a database lacks:
//   EXECUTE BLOCK AS BEGIN
//     IF (NOT EXISTS (SELECT * FROM RDB$ROLES WHERE RDB$ROLE_NAME = 'name')) THEN
//       EXECUTE STATEMENT 'CREATE ROLE name'; ...
//   END
// Nothing else is read in it: the statement it runs must be that CREATE ROLE.
bool parseRoleBlock(const std::vector<Token> &tokens, QStringList &roles)
{
    Parser p(tokens);
    if (!p.words({"EXECUTE", "BLOCK", "AS", "BEGIN"}))
        return false;
    // A block without END still stops the loop: the words below fail to match once the tokens run
    // out.
    while (!p.peek("END")) {
        QString role, statement;
        // The name stands twice, in the lookup and in the statement to run, and both must agree.
        // The lexer has already undoubled single quotes in the strings, so plain comparison works.
        if (!p.words(
                {"IF", "(", "NOT", "EXISTS", "(", "SELECT", "*", "FROM", "RDB$ROLES", "WHERE", "RDB$ROLE_NAME", "="})
            || !p.literal(&role) || !p.words({")", ")", "THEN", "EXECUTE", "STATEMENT"}) || !p.literal(&statement)
            || !p.next(";") || role.isEmpty() || statement != QStringLiteral("CREATE ROLE ") + quoted(role))
            return false;
        roles << role;
    }
    return p.next("END") && p.next(";") && p.atEnd();
}

// A row written as a comment because no statement writes it: vocabulary::rowText, then ", option N".
bool parseRowComment(const QString &text, Grant &row)
{
    // Holds exactly one capturing group and is inserted four times below. Another group here would
    // shift the capture numbers used further down.
    static const QString name = QStringLiteral("(\"(?:[^\"]|\"\")*\"|[A-Z0-9_$]+)");
    static const QRegularExpression pattern(
        QStringLiteral("^(.) on %1 \\(object type (\\d+)\\)(?:, column %1)? to %1 \\(grantee type (\\d+)\\), "
                       "granted by %1(?:, option ([12]))?$")
            .arg(name));
    const QRegularExpressionMatch match = pattern.match(unescaped(text));
    if (!match.hasMatch())
        return false;
    // Undoes SQL quoting: "a""b" becomes a"b, and a bare word or an absent column, which is empty,
    // comes back as it is.
    auto unquoted = [](const QString &word) {
        return word.startsWith(QLatin1Char('"'))
                   ? word.mid(1, word.size() - 2).replace(QStringLiteral("\"\""), QStringLiteral("\""))
                   : word;
    };
    row.privilege = match.captured(1).at(0);
    row.object = unquoted(match.captured(2));
    row.objectType = kindOf(match.captured(3).toInt());
    row.field = unquoted(match.captured(4));
    row.grantee = unquoted(match.captured(5));
    row.granteeType = kindOf(match.captured(6).toInt());
    row.grantor = unquoted(match.captured(7));
    // With no option part the capture is empty and toInt() gives 0, meaning no option.
    row.option = match.captured(8).toInt();
    return true;
}

// A statement as it stood, for a message: its first 120 characters, control characters escaped.
QString shown(const std::vector<Token> &tokens)
{
    QStringList words;
    for (const Token &token : tokens)
        words << (token.quoted ? delimited(token.text) : token.literal ? literal(token.text) : token.text);
    // The text is rebuilt from tokens, so spacing is normalised and bare words are in upper case.
    // It is cut before escaping, so the cut can't split an escape sequence.
    return escaped(words.join(QLatin1Char(' ')).left(120));
}

} // namespace

// Lexes the text once, then goes through the comments before the statements, because the database
// owner named in a comment is the default grantor of every statement. Everything gathers in a
// local result, so on failure *snapshot is untouched and error holds the reason.
bool parseScript(const QString &text, Snapshot *snapshot, QString *error)
{
    const QString notOurs = QStringLiteral("not an export of Permora (its first line is missing)");
    Lexed lexed;
    if (!lex(text, lexed, error))
        return false;
    if (lexed.comments.empty() || lexed.comments.front().line != 1
        || !lexed.comments.front().text.startsWith(QLatin1String("-- Grants of "))) {
        *error = text.trimmed().isEmpty() ? notOurs : QStringLiteral("line 1: ") + notOurs;
        return false;
    }
    Snapshot result;
    // The fallback when no owner line is found.
    result.owner = QStringLiteral("SYSDBA");
    static const QString ownerLine = QStringLiteral("-- Database owner: ");
    int endLine = 0;
    const QString odsLine = QStringLiteral("-- ") + OdsLine + QLatin1Char(' ');
    std::vector<std::pair<QString, int>> objectOwners; // the owner lines, read once the database owner is known
    for (const Comment &comment : lexed.comments) {
        // The first marker counts, so any statement after it is refused even if the marker is
        // repeated later.
        if (comment.text == EndMarker && !endLine)
            endLine = comment.line;
        if (comment.text.startsWith(odsLine)) {
            bool ok = false;
            // Takes the first word after the prefix and ignores the rest of the line. It must be a
            // whole number, so 13 is read and 13.1 is refused.
            result.ods = comment.text.mid(odsLine.size()).section(QLatin1Char(' '), 0, 0).toInt(&ok);
            if (!ok || result.ods < 10) {
                *error = QStringLiteral("line %1: the on-disk structure is not a number").arg(comment.line);
                return false;
            }
        }
        if (comment.text.startsWith(OwnerLine))
            objectOwners.push_back({unescaped(comment.text.mid(OwnerLine.size())), comment.line});
        if (comment.text.startsWith(NoStatementLine)) {
            Grant row;
            if (!parseRowComment(comment.text.mid(NoStatementLine.size()), row)) {
                *error = QStringLiteral("line %1: not a row of a Permora export").arg(comment.line);
                return false;
            }
            // These rows join the ones read from statements, and a comparison treats them alike.
            result.grants.push_back(row);
        }
        if (!comment.text.startsWith(ownerLine))
            continue;
        // The owner goes through the lexer to follow the same naming rule as the statements:
        // folded if bare, exact if quoted. It must come to a single token with no ";".
        Lexed owner;
        QString why;
        if (!lex(unescaped(comment.text.mid(ownerLine.size())), owner, &why) || !owner.statements.empty()
            || owner.unfinished.size() != 1) {
            *error = QStringLiteral("line %1: the owner is not one name").arg(comment.line);
            return false;
        }
        result.owner = owner.unfinished.front().text;
    }
    // "-- Owner: name of KIND object"
    for (const auto &[text, line] : objectOwners) {
        Lexed owned;
        QString why, owner, object;
        // The text was unescaped before this, so a quoted name may contain line breaks here; the
        // error therefore uses the line stored with the comment, not the lexer's own count.
        bool ok = lex(text, owned, &why) && owned.statements.empty();
        if (ok) {
            Parser p(owned.unfinished);
            std::optional<Kind> kind;
            ok = p.name(&owner) && p.next("OF") && (kind = objectKindOfWord(p.word())).has_value();
            if (ok) {
                p.skip();
                // A second owner for the same kind and name is an error rather than an overwrite.
                // "ALICE of PROCEDURE P" stores ALICE under the pair of that kind and P.
                ok = p.name(&object) && p.atEnd() && !result.owners.count({*kind, object});
            }
            if (ok)
                result.owners.insert({{*kind, object}, owner});
        }
        if (!ok) {
            *error = QStringLiteral("line %1: not an owner's line of a Permora export").arg(line);
            return false;
        }
    }
    for (const std::vector<Token> &tokens : lexed.statements) {
        const int line = tokens.front().line;
        // Passing why and the statement in one arg() call fills both places at once, so a % sign
        // in a name is not taken for a placeholder.
        auto fail = [&](const QString &why) {
            *error = QStringLiteral("line %1: %2: %3").arg(line).arg(why, shown(tokens));
            return false;
        };
        if (endLine && line > endLine)
            return fail(QStringLiteral("a statement after the export's last line"));
        if (tokens.size() == 2 && tokens[0].is("COMMIT"))
            continue;
        // Four tokens are CREATE, ROLE, the name and the closing ";".
        if (tokens.size() == 4 && tokens[0].is("CREATE") && tokens[1].is("ROLE")) {
            result.roles << tokens[2].text;
            continue;
        }
        if (tokens.size() > 2 && tokens[0].is("EXECUTE") && tokens[1].is("BLOCK")) {
            if (!parseRoleBlock(tokens, result.roles))
                return fail(QStringLiteral("not the block of a Permora export that makes its roles"));
            continue;
        }
        // ALTER ROLE role SET SYSTEM PRIVILEGES TO name, ...; or DROP SYSTEM PRIVILEGES.
        if (tokens.size() >= 7 && tokens[0].is("ALTER") && tokens[1].is("ROLE")) {
            Parser p(tokens);
            p.skip();
            p.skip();
            QString role;
            QStringList names;
            bool ok = p.name(&role);
            if (ok && p.next("DROP"))
                ok = p.next("SYSTEM") && p.next("PRIVILEGES") && p.next(";") && p.atEnd();
            else if (ok && p.next("SET") && p.next("SYSTEM") && p.next("PRIVILEGES") && p.next("TO")) {
                // Each entry must look like an engine word, so a trailing comma fails: the next
                // token is then ";", which the pattern rejects.
                do {
                    const QString name = p.word();
                    static const QRegularExpression engineWord(QStringLiteral("^[A-Z][A-Z0-9_]*$"));
                    ok = engineWord.match(name).hasMatch();
                    names << name;
                    p.skip();
                } while (ok && p.next(","));
                ok = ok && p.next(";") && p.atEnd();
            } else {
                ok = false;
            }
            // Once a role has an entry, another statement for it is refused. DROP leaves names
            // empty and adds no entry, since the map holds only roles with privileges.
            if (!ok || result.systemPrivileges.count(role))
                return fail(QStringLiteral("not a statement of a Permora export"));
            if (!names.isEmpty())
                result.systemPrivileges[role] = names;
            continue;
        }
        if (tokens.front().is("REVOKE")) {
            // A right an owner gave up: REVOKE [GRANT OPTION FOR] privilege ON object FROM owner.
            std::vector<Grant> rows;
            // The statement is rewritten so that parseGrant() can read it: REVOKE GRANT OPTION FOR
            // SELECT ON T FROM BOB becomes GRANT SELECT ON T TO BOB. The original tokens stay as
            // they were for the error message.
            std::vector<Token> asGrant(tokens);
            asGrant.front().text = QStringLiteral("GRANT");
            bool optionOnly = false;
            if (asGrant.size() > 4 && asGrant[1].is("GRANT") && asGrant[2].is("OPTION") && asGrant[3].is("FOR")) {
                optionOnly = true;
                // Removes the three tokens GRANT OPTION FOR; the end of the range is exclusive.
                asGrant.erase(asGrant.begin() + 1, asGrant.begin() + 4);
            }
            // is() skips quoted names, so a column or object called "FROM" keeps its name.
            for (Token &token : asGrant)
                if (token.is("FROM"))
                    token.text = QStringLiteral("TO");
            // One REVOKE stands for one withdrawn row, so a list of several columns is refused, as
            // is a WITH ... OPTION clause.
            if (!parseGrant(asGrant, result.owner, rows) || rows.size() != 1 || rows.front().option != 0)
                return fail(QStringLiteral("not a statement of a Permora export"));
            // In a withdrawn row the option says what is gone: GrantOption for the grant option
            // alone, 0 for the whole privilege.
            rows.front().option = optionOnly ? GrantOption : 0;
            result.withdrawn.push_back(rows.front());
            continue;
        }
        if (!parseGrant(tokens, result.owner, result.grants))
            return fail(QStringLiteral("not a statement of a Permora export"));
    }
    // Tested before the end marker, so a script cut in the middle of a statement reports that
    // statement.
    if (!lexed.unfinished.empty()) {
        *error = QStringLiteral("line %1: not a statement of a Permora export (it has no \";\"): %2")
                     .arg(lexed.unfinished.front().line)
                     .arg(shown(lexed.unfinished));
        return false;
    }
    if (!endLine) {
        *error = QStringLiteral("line %1: the export stops here without its last line (\"%2\"): it was cut short")
                     .arg(lexed.lines)
                     .arg(EndMarker);
        return false;
    }
    // Rows from comments were added ahead of those from statements, so the order the snapshot
    // promises has to be restored before it is handed out.
    sortSnapshot(result);
    *snapshot = result;
    return true;
}

} // namespace grants

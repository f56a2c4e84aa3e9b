// Reading a grants file: YAML through yaml-cpp, every key and type checked.
#include "file.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <set>

namespace plan {

// Gives the same words that the mode key of a grants file accepts, so the result can be written
// back into one. The empty string after the switch is for a value outside the enum.
QString modeWord(Mode mode)
{
    switch (mode) {
    case Mode::Additive: return QStringLiteral("additive");
    case Mode::Scoped: return QStringLiteral("scoped");
    case Mode::Authoritative: return QStringLiteral("authoritative");
    }
    return {};
}

// Looks for a star or question mark that no backslash escapes. A*B is a glob; A\*B is not, because
// the backslash makes the loop step over the star. A backslash at the very end just ends the loop.
bool Pattern::isGlob() const
{
    for (int k = 0; k < text.size(); ++k) {
        if (text[k] == QLatin1Char('\\')) {
            ++k;
            continue;
        }
        if (text[k] == QLatin1Char('*') || text[k] == QLatin1Char('?'))
            return true;
    }
    return false;
}

// The name with its escapes taken off: A\*B gives A*B, and A\\B gives A\B. A lone backslash at the
// end has nothing to escape and stays in the name.
QString Pattern::plain() const
{
    QString name;
    for (int k = 0; k < text.size(); ++k) {
        if (text[k] == QLatin1Char('\\') && k + 1 < text.size())
            ++k;
        name += text[k];
    }
    return name;
}

// Without a wildcard this is an exact, case-sensitive comparison with the unescaped text. With
// one, the text is turned into a regular expression.
bool Pattern::matches(const QString &name) const
{
    if (!isGlob())
        return plain() == name;
    // Built on the first call and kept. It is not rebuilt when text changes, so text must stay as
    // it is once a name has been matched.
    if (!compiled) {
        QString expression;
        // Everything but the two wildcards is escaped, so a character such as $ stands for itself:
        // RDB$*_? becomes RDB\$.*_. as an expression. An escaped character is taken literally
        // together with the step past its backslash, and a trailing backslash falls to the last
        // branch and matches itself, in line with plain().
        for (int k = 0; k < text.size(); ++k) {
            const QChar c = text[k];
            if (c == QLatin1Char('\\') && k + 1 < text.size())
                expression += QRegularExpression::escape(QString(text[++k]));
            else if (c == QLatin1Char('*'))
                expression += QStringLiteral(".*");
            else if (c == QLatin1Char('?'))
                expression += QLatin1Char('.');
            else
                expression += QRegularExpression::escape(QString(c));
        }
        // Anchored, so the whole name has to match: EMP* takes EMPLOYEE but not TEMP. The dot
        // option lets the wildcards cross a line break, which a quoted name may contain.
        compiled = std::make_shared<QRegularExpression>(QRegularExpression::anchoredPattern(expression),
                                                        QRegularExpression::DotMatchesEverythingOption);
    }
    return compiled->match(name).hasMatch();
}

// The reverse of plain(): a name taken from the database becomes a pattern that matches just that
// name. A*B becomes A\*B, and the backslash itself is doubled so that it does not escape what
// follows.
QString escapedForPattern(const QString &name)
{
    QString escaped;
    for (const QChar c : name) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('*') || c == QLatin1Char('?'))
            escaped += QLatin1Char('\\');
        escaped += c;
    }
    return escaped;
}

// Gives a line such as "grants.yaml:3:5: error: ... [SHAPE]". A problem with no position, such as
// a file that cannot be opened, has no line above 0 and shows the path alone. The four values go
// into one arg() call, so a percent sign with a digit in the path or message is not taken for a
// placeholder.
QString problemText(const QString &path, const Problem &problem)
{
    QString where = path;
    if (problem.at.line > 0)
        where += QStringLiteral(":%1:%2").arg(problem.at.line).arg(problem.at.column);
    return QStringLiteral("%1: %2: %3 [%4]")
        .arg(vocabulary::escaped(where), problem.warning ? QStringLiteral("warning") : QStringLiteral("error"),
             problem.message, problem.code);
}

// Warnings do not count, and an empty list gives false. Callers need this test because parseFile
// can return a File and still have added errors.
bool anyError(const std::vector<Problem> &problems)
{
    return std::any_of(problems.begin(), problems.end(), [](const Problem &p) { return !p.warning; });
}

namespace {

// The kinds of object a grant may be on, by the key that names one, and by the key that names a pattern.
struct KindKey
{
    // The singular key takes one name, the plural one or more patterns. Tables and views share
    // Kind::Relation, so view is what keeps them apart.
    const char *one, *many;
    Kind kind;
    bool view;
};
const KindKey KindKeys[] = {
    {"table", "tables", Kind::Relation, false},          {"view", "views", Kind::Relation, true},
    {"procedure", "procedures", Kind::Procedure, false}, {"function", "functions", Kind::Function, false},
    {"package", "packages", Kind::Package, false},       {"sequence", "sequences", Kind::Sequence, false},
    {"exception", "exceptions", Kind::Exception, false},
};

// Grantee kinds a "to:" names by their first word.
std::optional<Kind> granteeKindOf(const QString &word)
{
    // Compared without regard to case. An unknown word gives no value and is left to the caller to
    // report, since the caller knows its place in the file.
    static const std::pair<const char *, Kind> words[] = {
        {"user", Kind::User},         {"role", Kind::Role},       {"procedure", Kind::Procedure},
        {"function", Kind::Function}, {"package", Kind::Package}, {"trigger", Kind::Trigger},
        {"view", Kind::View}};
    for (const auto &[name, kind] : words)
        if (word.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return kind;
    return std::nullopt;
}

// The scalar as written, read as UTF-8 and before any typing, so a name such as 123 or true stays
// text.
QString text(const YAML::Node &node)
{
    return QString::fromStdString(node.Scalar());
}

// Walks the YAML tree and turns it into a File. A method that meets a bad value records the
// problem and returns an empty or partial result instead of throwing, so that one pass can report
// several mistakes. Problems go into the caller's vector, held by reference, which must outlive
// the Reader.
class Reader
{
public:
    explicit Reader(std::vector<Problem> &problems) : m_problems(problems) {}

    static Place at(const YAML::Node &node)
    {
        // yaml-cpp counts lines and columns from 0, editors from 1: a mark of 2 and 4 becomes 3
        // and 5. A node without a mark gives an empty Place, which problemText shows as the path
        // alone.
        const YAML::Mark mark = node.Mark();
        if (mark.is_null())
            return {};
        return {mark.line + 1, mark.column + 1};
    }
    // Whatever the Reader reports is an error and not a warning, so a single call makes anyError
    // true, whether or not a File comes back.
    void error(const Place &where, const QString &message, const QString &code = QStringLiteral("SHAPE"))
    {
        m_problems.push_back({where, message, false, code});
    }
    void error(const YAML::Node &node, const QString &message, const QString &code = QStringLiteral("SHAPE"))
    {
        error(at(node), message, code);
    }

    // A map whose keys are among allowed, each once; false (with the errors) otherwise.
    bool map(const YAML::Node &node, const QString &what, std::initializer_list<const char *> allowed)
    {
        // An empty list of allowed keys accepts any scalar key, which roles and owners use because
        // their keys are names. Callers also rely on a true result when they call Scalar() on the
        // keys.
        if (!node.IsMap()) {
            error(node, QStringLiteral("%1 must be a map").arg(what), QStringLiteral("TYPE"));
            return false;
        }
        // Repeated keys are caught here because a lookup by key would return one of them and hide
        // the other. The loop goes on after a bad key, so several can be reported together.
        std::set<std::string> seen;
        bool good = true;
        for (auto it = node.begin(); it != node.end(); ++it) {
            if (!it->first.IsScalar()) {
                error(it->first, QStringLiteral("a key of %1 must be a word").arg(what), QStringLiteral("TYPE"));
                good = false;
                continue;
            }
            const std::string key = it->first.Scalar();
            if (allowed.size()
                && std::none_of(allowed.begin(), allowed.end(), [&](const char *k) { return key == k; })) {
                QStringList known;
                for (const char *k : allowed)
                    known << QString::fromLatin1(k);
                error(it->first,
                      QStringLiteral("unknown key \"%1\" in %2 (known: %3)")
                          .arg(vocabulary::escaped(text(it->first)), what, known.join(QStringLiteral(", "))),
                      QStringLiteral("UNKNOWN_KEY"));
                good = false;
            }
            if (!seen.insert(key).second) {
                error(it->first,
                      QStringLiteral("\"%1\" is given twice in %2").arg(vocabulary::escaped(text(it->first)), what),
                      QStringLiteral("DUPLICATE_KEY"));
                good = false;
            }
        }
        return good;
    }

    std::optional<QString> scalar(const YAML::Node &node, const QString &what)
    {
        // Empty text and a key with nothing after it are both refused: YAML reads the latter as
        // null, which is no scalar.
        if (!node.IsScalar() || node.Scalar().empty()) {
            error(node, QStringLiteral("%1 must be a name or a word").arg(what), QStringLiteral("TYPE"));
            return std::nullopt;
        }
        return text(node);
    }

    // No value means that an error has been recorded. Callers fall back to false, which lets the
    // reading go on; the error still marks the file as bad.
    std::optional<bool> boolean(const YAML::Node &node, const QString &what)
    {
        bool value = false;
        if (node.IsScalar() && YAML::convert<bool>::decode(node, value))
            return value;
        error(node, QStringLiteral("%1 must be true or false").arg(what), QStringLiteral("TYPE"));
        return std::nullopt;
    }

    // One scalar or a list of them.
    std::vector<std::pair<QString, Place>> scalars(const YAML::Node &node, const QString &what)
    {
        // Items that are not names are reported and left out, while the good ones are kept, so the
        // result can be shorter than the list in the file or empty. A list inside the list is such
        // a bad item.
        std::vector<std::pair<QString, Place>> list;
        if (node.IsScalar()) {
            if (auto value = scalar(node, what))
                list.push_back({*value, at(node)});
            return list;
        }
        if (!node.IsSequence()) {
            error(node, QStringLiteral("%1 must be a name or a list of names").arg(what), QStringLiteral("TYPE"));
            return list;
        }
        for (const YAML::Node &item : node)
            if (auto value = scalar(item, what))
                list.push_back({*value, at(item)});
        return list;
    }

    std::vector<Pattern> patterns(const YAML::Node &node, const QString &what)
    {
        std::vector<Pattern> list;
        for (const auto &[value, where] : scalars(node, what))
            list.push_back({value, where});
        return list;
    }

    // Takes a bare name or a map. For a bare name the kind, options and grantor keep the defaults
    // of Member; the map sets the kind from the key it uses.
    std::optional<Member> member(const YAML::Node &node)
    {
        Member member;
        member.at = at(node);
        if (node.IsScalar()) {
            if (auto name = scalar(node, QStringLiteral("a member")))
                member.name = *name;
            else
                return std::nullopt;
            return member;
        }
        if (!map(node, QStringLiteral("a member"), {"user", "role", "admin", "default", "granted_by"}))
            return std::nullopt;
        const YAML::Node user = node["user"], role = node["role"];
        // Equal means both keys are there or neither is, and in both cases it is unclear who the
        // member is.
        if (user.IsDefined() == role.IsDefined()) {
            error(node, QStringLiteral("a member names either a user or a role"), QStringLiteral("SHAPE"));
            return std::nullopt;
        }
        member.kind = role.IsDefined() ? Kind::Role : Kind::User;
        const auto name = scalar(role.IsDefined() ? role : user, QStringLiteral("a member's name"));
        if (!name)
            return std::nullopt;
        member.name = *name;
        if (const YAML::Node admin = node["admin"]; admin.IsDefined())
            member.admin = boolean(admin, QStringLiteral("admin")).value_or(false);
        if (const YAML::Node isDefault = node["default"]; isDefault.IsDefined())
            member.isDefault = boolean(isDefault, QStringLiteral("default")).value_or(false);
        if (const YAML::Node by = node["granted_by"]; by.IsDefined())
            member.grantedBy = scalar(by, QStringLiteral("granted_by"));
        return member;
    }

    // Role names are the keys of this map. A name given twice makes map() fail and the whole
    // section is skipped, whereas a mistake within the body of one role skips that role and leaves
    // the others to be read.
    void roles(const YAML::Node &node, File &file)
    {
        if (!map(node, QStringLiteral("roles"), {}))
            return;
        for (auto it = node.begin(); it != node.end(); ++it) {
            Role role;
            role.name = text(it->first);
            role.at = at(it->first);
            const YAML::Node body = it->second;
            // A name with nothing after it is a role of its own right: it is added with members
            // and system privileges left unset.
            if (!body.IsNull()) {
                if (!map(body, QStringLiteral("role %1").arg(vocabulary::escaped(role.name)),
                         {"members", "system_privileges"}))
                    continue;
                if (const YAML::Node members = body["members"]; members.IsDefined()) {
                    // Set as soon as the key is there, so an empty members: gives an empty list,
                    // which differs from no list when the key is absent. system_privileges below
                    // is treated in the same way.
                    role.members.emplace();
                    if (members.IsSequence()) {
                        for (const YAML::Node &item : members)
                            if (auto m = member(item))
                                role.members->push_back(*m);
                    } else if (!members.IsNull()) {
                        error(members, QStringLiteral("members must be a list"), QStringLiteral("TYPE"));
                    }
                }
                if (const YAML::Node system = body["system_privileges"]; system.IsDefined()) {
                    role.systemPrivileges.emplace();
                    role.systemPrivilegesAt = at(system);
                    if (!system.IsNull())
                        for (const auto &[word, where] : scalars(system, QStringLiteral("system_privileges")))
                            *role.systemPrivileges << word.toUpper();
                }
            }
            file.roles.push_back(role);
        }
    }

    // Collects the objects of an on: value, calling itself for the items of a list. Column names
    // are a side result: they go into the grant and not into a target, which is why the grant is
    // passed in.
    std::vector<Target> targets(const YAML::Node &node, GrantEntry &grant)
    {
        std::vector<Target> list;
        if (node.IsSequence()) {
            for (const YAML::Node &item : node) {
                const std::vector<Target> more = targets(item, grant);
                list.insert(list.end(), more.begin(), more.end());
            }
            return list;
        }
        if (!map(node, QStringLiteral("on"),
                 {"table", "tables", "view", "views", "procedure", "procedures", "function", "functions", "package",
                  "packages", "sequence", "sequences", "exception", "exceptions", "ddl", "columns"}))
            return list;
        // Counts the keys that name objects; columns is not one. {table: T, columns: [A, B]} gives
        // one target and two columns, while {columns: [A]} leaves the count at 0 and is an error.
        int kinds = 0;
        for (auto it = node.begin(); it != node.end(); ++it) {
            const std::string key = it->first.Scalar();
            if (key == "columns") {
                grant.columnsAt = at(it->first);
                for (const auto &[column, where] : scalars(it->second, QStringLiteral("columns")))
                    grant.columns << column;
                continue;
            }
            ++kinds;
            Target target;
            target.at = at(it->first);
            if (key == "ddl") {
                target.kind = Kind::Ddl;
                if (auto words = scalar(it->second, QStringLiteral("ddl"))) {
                    // Upper case with single blanks, so that "character  set" is looked up as
                    // CHARACTER SET. The same form is what letterOn later compares with DATABASE.
                    target.name = {words->toUpper().simplified(), at(it->second)};
                    if (vocabulary::ddlRelationOfWords(target.name.text).isEmpty())
                        error(it->second,
                              QStringLiteral("\"%1\" is no kind of DDL (TABLE, VIEW, PROCEDURE, FUNCTION, PACKAGE, "
                                             "SEQUENCE, DOMAIN, EXCEPTION, ROLE, CHARACTER SET, COLLATION, FILTER, "
                                             "DATABASE)")
                                  .arg(vocabulary::escaped(*words)),
                              QStringLiteral("UNKNOWN_KIND"));
                    else
                        list.push_back(target);
                }
                continue;
            }
            // map() has let through known keys alone, so one row of the table fits. tables: [A*,
            // B] gives two targets that share kind and key position, each with its own name and
            // its place; table: A gives one with many unset.
            for (const KindKey &kindKey : KindKeys) {
                const bool many = key == kindKey.many;
                if (key != kindKey.one && !many)
                    continue;
                target.kind = kindKey.kind;
                target.view = kindKey.view;
                target.many = many;
                if (many) {
                    for (const Pattern &pattern : patterns(it->second, QString::fromLatin1(kindKey.many))) {
                        target.name = pattern;
                        list.push_back(target);
                    }
                } else if (auto name = scalar(it->second, QString::fromLatin1(kindKey.one))) {
                    target.name = {*name, at(it->second)};
                    list.push_back(target);
                }
            }
        }
        // Tests the keys and not the targets found: a table: with a bad value has had its own
        // error already and gets no second one here.
        if (kinds == 0)
            error(node, QStringLiteral("on names no object: table:, tables:, view:, procedure:, ... or ddl:"),
                  QStringLiteral("SHAPE"));
        return list;
    }

    // The grantees of a to: "user NAME", "PUBLIC", {user: NAME} (the name as it stands, for one with
    // blanks at its ends), or a list of them; each as "KIND NAME", and whether it came from a map.
    struct To
    {
        QString text;
        Place at;
        bool exact;
    };
    std::vector<To> grantees(const YAML::Node &node)
    {
        std::vector<To> list;
        // Anything but a map goes through scalars and is marked as not exact. A map holds one kind
        // and one name.
        auto one = [&](const YAML::Node &item) {
            if (!item.IsMap()) {
                for (const auto &[text, at] : scalars(item, QStringLiteral("to")))
                    list.push_back({text, at, false});
                return;
            }
            if (!map(item, QStringLiteral("to"),
                     {"user", "role", "procedure", "function", "package", "trigger", "view"})
                || item.size() != 1) {
                // When map() has failed on a single key it has reported the reason itself, so this
                // message is kept for the wrong number of keys.
                if (item.size() != 1)
                    error(item, QStringLiteral("to: names one grantee a map"), QStringLiteral("SHAPE"));
                return;
            }
            const auto it = item.begin();
            // Joined with one blank, and grant() splits at the first blank. The allowed kind words
            // contain none, so the name comes back unchanged, with any blanks at its start or end.
            if (auto name = scalar(it->second, QStringLiteral("a grantee's name")))
                list.push_back(
                    {QString::fromStdString(it->first.Scalar()) + QLatin1Char(' ') + *name, at(it->second), true});
        };
        if (node.IsSequence())
            for (const YAML::Node &item : node)
                one(item);
        else
            one(node);
        return list;
    }

    // Turns one entry of the list into a GrantEntry for each grantee. Missing keys or no usable
    // privilege drop the entry; later mistakes are recorded while the entry is still added.
    void grant(const YAML::Node &node, File &file)
    {
        if (!map(node, QStringLiteral("a grant"),
                 {"to", "privileges", "on", "grant_option", "granted_by", "allow_empty"}))
            return;
        GrantEntry entry;
        entry.at = at(node);
        // Stops at the first key that is missing, so an entry lacking two of them reports one.
        for (const char *needed : {"to", "privileges", "on"})
            if (!node[needed].IsDefined()) {
                error(node, QStringLiteral("a grant needs %1:").arg(QLatin1String(needed)),
                      QStringLiteral("MISSING_KEY"));
                return;
            }
        if (const YAML::Node option = node["grant_option"]; option.IsDefined())
            entry.grantOption = boolean(option, QStringLiteral("grant_option")).value_or(false);
        if (const YAML::Node by = node["granted_by"]; by.IsDefined())
            entry.grantedBy = scalar(by, QStringLiteral("granted_by"));
        if (const YAML::Node empty = node["allow_empty"]; empty.IsDefined())
            entry.allowEmpty = boolean(empty, QStringLiteral("allow_empty")).value_or(false);
        // Upper case with single blanks, because letterOn compares whole words: "alter  any" has
        // to become ALTER ANY to be found.
        for (const auto &[word, where] : scalars(node["privileges"], QStringLiteral("privileges")))
            entry.privileges.push_back({word.toUpper().simplified(), where});
        // Also reached when the list had items but none was a name; scalars has then reported
        // those as well.
        if (entry.privileges.empty()) {
            error(node["privileges"], QStringLiteral("privileges names none"), QStringLiteral("SHAPE"));
            return;
        }
        // Must come before the loop: targets also fills entry.columns, and each grantee below
        // starts from a copy of entry.
        entry.on = targets(node["on"], entry);
        // Each grantee a grant of its own, as written.
        for (const auto &[to, where, exact] : grantees(node["to"])) {
            GrantEntry one = entry;
            one.toAt = where;
            const QString trimmed = to.trimmed();
            if (exact) {
                // {user: NAME}: the name exactly as it stands, blanks and all.
                one.granteeKind = *granteeKindOf(trimmed.section(QLatin1Char(' '), 0, 0));
                // Cut from the untrimmed text, so {user: " BOB "} keeps its blanks. The kind above
                // can be read without a check because map() let through just the words
                // granteeKindOf knows.
                one.grantee = to.mid(to.indexOf(QLatin1Char(' ')) + 1);
            } else if (trimmed.compare(vocabulary::publicName(), Qt::CaseInsensitive) == 0) {
                // PUBLIC has no kind word before it, so it is handled before the split. It is
                // stored as a user with the one spelling publicName() gives, however the file
                // wrote it.
                one.granteeKind = Kind::User;
                one.grantee = vocabulary::publicName();
            } else {
                // "role SALES" has its first blank at 4, giving role and SALES. A lone "role" has
                // none and is refused although the word is a known kind, because the name is
                // missing.
                const int space = trimmed.indexOf(QLatin1Char(' '));
                const auto kind = granteeKindOf(space < 0 ? trimmed : trimmed.left(space));
                if (!kind || space < 0) {
                    error(where,
                          QStringLiteral("to: \"%1\" must be PUBLIC or a kind and a name (user NAME, role NAME, "
                                         "procedure NAME, function NAME, package NAME, trigger NAME, view NAME)")
                              .arg(vocabulary::escaped(to)),
                          QStringLiteral("UNKNOWN_KIND"));
                    // Skips this grantee; the others of the same entry are still read.
                    continue;
                }
                one.granteeKind = *kind;
                one.grantee = trimmed.mid(space + 1).trimmed();
            }
            // Every privilege must be one each object takes.
            for (const auto &[word, at] : one.privileges)
                for (const Target &target : one.on)
                    if (word != QLatin1String("ALL") || target.kind == Kind::Ddl)
                        if (letterOn(word, target).isNull()) {
                            // ALL gets here for DDL alone: on other kinds it is accepted without
                            // asking for a letter, while letterOn knows no ALL for DDL and gives a
                            // null letter.
                            error(at,
                                  QStringLiteral("%1 is no privilege on %2")
                                      .arg(vocabulary::escaped(word), target.kind == Kind::Ddl ? QStringLiteral("DDL")
                                                                      : target.view
                                                                          ? QStringLiteral("a view")
                                                                          : vocabulary::objectKindName(target.kind)),
                                  QStringLiteral("UNKNOWN_PRIVILEGE"));
                            // Leaves the loop over the targets, so a word is reported for the
                            // first object that does not take it and not again for the next.
                            break;
                        }
            if (!one.columns.isEmpty()) {
                // True for an empty list, so when targets has found nothing and reported that, no
                // further error about columns is added.
                const bool relations = std::all_of(one.on.begin(), one.on.end(),
                                                   [](const Target &target) { return target.kind == Kind::Relation; });
                if (!relations)
                    error(one.columnsAt, QStringLiteral("columns go with tables and views"), QStringLiteral("SHAPE"));
                for (const auto &[word, at] : one.privileges)
                    if (word != QLatin1String("UPDATE") && word != QLatin1String("REFERENCES")
                        && word != QLatin1String("ALL"))
                        error(at, QStringLiteral("%1 is not granted on columns (only UPDATE and REFERENCES)").arg(word),
                              QStringLiteral("UNKNOWN_PRIVILEGE"));
            }
            // Added even if the checks above found errors, so the entries are to be used just
            // after anyError has said no.
            file.grants.push_back(one);
        }
    }

    // Returns no value when the root is empty or no map. Otherwise a File comes back even with
    // errors recorded, and the caller has to look at the problems as well.
    std::optional<File> file(const YAML::Node &root, const QString &path)
    {
        File file;
        file.path = path;
        if (root.IsNull() || !root.IsDefined()) {
            error(Place{1, 1}, QStringLiteral("the file is empty: a grants file starts with \"permora: 1\""),
                  QStringLiteral("VERSION"));
            return std::nullopt;
        }
        // An unknown or repeated key at the top ends the reading here. For a map the File then
        // holds its path and nothing from the sections.
        if (!map(root, QStringLiteral("the file"), {"permora", "manage", "mode", "roles", "grants", "owners"}))
            return root.IsMap() ? std::optional<File>(file) : std::nullopt;
        // A missing or wrong version is recorded and the reading goes on, so other mistakes show
        // up in the same run. The text itself is compared, so 1.0 is refused.
        const YAML::Node version = root["permora"];
        if (!version.IsDefined()) {
            error(root, QStringLiteral("\"permora: 1\" is missing: the format's version"), QStringLiteral("VERSION"));
        } else if (!version.IsScalar() || version.Scalar() != "1") {
            error(version, QStringLiteral("this Permora reads version 1 of the format"), QStringLiteral("VERSION"));
        }
        if (const YAML::Node manage = root["manage"]; manage.IsDefined()) {
            if (map(manage, QStringLiteral("manage"), {"grantees", "objects"})) {
                if (manage["grantees"].IsDefined())
                    file.grantees = patterns(manage["grantees"], QStringLiteral("grantees"));
                if (manage["objects"].IsDefined())
                    file.objects = patterns(manage["objects"], QStringLiteral("objects"));
            }
        }
        if (const YAML::Node mode = root["mode"]; mode.IsDefined()) {
            // An unreadable value becomes an empty word and has been reported by scalar, hence the
            // isEmpty test before the last error. The words are case-sensitive: Scoped is an
            // unknown mode. In both cases file.mode keeps its default.
            const QString word = scalar(mode, QStringLiteral("mode")).value_or(QString());
            if (word == QLatin1String("additive"))
                file.mode = Mode::Additive;
            else if (word == QLatin1String("scoped"))
                file.mode = Mode::Scoped;
            else if (word == QLatin1String("authoritative"))
                file.mode = Mode::Authoritative;
            else if (!word.isEmpty())
                error(mode,
                      QStringLiteral("mode is additive, scoped or authoritative, not \"%1\"")
                          .arg(vocabulary::escaped(word)),
                      QStringLiteral("UNKNOWN_MODE"));
        }
        // A section with nothing after its key counts as left out, and so it is for grants and
        // owners below.
        if (const YAML::Node roles = root["roles"]; roles.IsDefined() && !roles.IsNull())
            this->roles(roles, file);
        if (const YAML::Node grants = root["grants"]; grants.IsDefined() && !grants.IsNull()) {
            if (!grants.IsSequence())
                error(grants, QStringLiteral("grants must be a list"), QStringLiteral("TYPE"));
            else
                for (const YAML::Node &item : grants)
                    grant(item, file);
        }
        // Maps a name to its owner, with any key allowed. An owner that is no name is reported and
        // that pair is left out.
        if (const YAML::Node owners = root["owners"]; owners.IsDefined() && !owners.IsNull()) {
            if (map(owners, QStringLiteral("owners"), {}))
                for (auto it = owners.begin(); it != owners.end(); ++it)
                    if (auto owner = scalar(it->second, QStringLiteral("an owner")))
                        file.owners.push_back({{text(it->first), at(it->first)}, *owner});
        }
        return file;
    }

private:
    std::vector<Problem> &m_problems;
};

} // namespace

// The privilege letter for a word on this kind of object, or a null QChar if the object does not
// take it. The word must already be in upper case with single blanks, as grant() prepares it.
QChar letterOn(const QString &word, const Target &target)
{
    if (target.kind == Kind::Ddl) {
        // DATABASE is the one DDL kind that takes ALTER and DROP without ANY, and it takes no
        // CREATE. So ALTER ANY fits TABLE and is null for DATABASE, while ALTER is the other way
        // round; both forms give the same letter.
        const bool database = target.name.text == QLatin1String("DATABASE");
        if (word == QLatin1String("CREATE") && !database)
            return QChar(vocabulary::Letter::Create);
        if (word == (database ? QLatin1String("ALTER") : QLatin1String("ALTER ANY")))
            return QChar(vocabulary::Letter::AlterAny);
        if (word == (database ? QLatin1String("DROP") : QLatin1String("DROP ANY")))
            return QChar(vocabulary::Letter::DropAny);
        return {};
    }
    // Two conditions: the word has to be known at all, and its letter has to be among those this
    // kind of object can be granted.
    const QChar letter = vocabulary::letterOfWord(word);
    if (letter.isNull() || !vocabulary::grantableLetters(target.kind).contains(letter))
        return {};
    return letter;
}

// Adds to problems without clearing it. A syntax error gives one problem and no File; mistakes of
// shape can leave both a File and errors.
std::optional<File> parseFile(const QByteArray &text, const QString &path, std::vector<Problem> &problems)
{
    Reader reader(problems);
    YAML::Node root;
    // yaml-cpp reports bad syntax by throwing. It is turned into a problem here, with the 0-based
    // mark moved to lines and columns from 1.
    try {
        root = YAML::Load(text.toStdString());
    } catch (const YAML::Exception &error) {
        Place where;
        if (!error.mark.is_null())
            where = {error.mark.line + 1, error.mark.column + 1};
        reader.error(where, QStringLiteral("not YAML: %1").arg(QString::fromStdString(error.msg)),
                     QStringLiteral("SYNTAX"));
        return std::nullopt;
    }
    std::optional<File> file = reader.file(root, path);
    // Taken over the raw bytes and not over what was parsed, so even a changed YAML comment gives
    // another hash.
    if (file)
        file->sha256 = QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
    return file;
}

std::optional<File> readFile(const QString &path, std::vector<Problem> &problems)
{
    QFile file(path);
    // A folder or a device is no grants file: refused before anything reads from it.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        // The file system is asked again to pick the message, in this order: nothing there, not a
        // regular file, then the error from open. The last comes last because open was not tried
        // in the second case and errorString would have nothing to say. The empty Place leaves
        // line and column out of the text.
        problems.push_back({{},
                            QStringLiteral("cannot be read: %1")
                                .arg(!QFileInfo::exists(path)    ? QStringLiteral("there is no such file")
                                     : !QFileInfo(path).isFile() ? QStringLiteral("not a regular file")
                                                                 : file.errorString()),
                            false,
                            QStringLiteral("FILE")});
        return std::nullopt;
    }
    return parseFile(file.readAll(), path, problems);
}

} // namespace plan

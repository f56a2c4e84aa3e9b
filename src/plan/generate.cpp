// The grants file that reproduces a database: its roles with their members and
// system privileges, and its grants grouped by grantee, object, grantor and option.
#include "plan.h"

#include <QDateTime>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace plan {

using vocabulary::isMembership;

namespace {

// A name or word as a YAML scalar, in a flow collection or as a value: as it stands where that reads
// back as the same text (letters, digits, _, $ and inner spaces, and no word YAML reads as true, false
// or nothing), otherwise in double quotes with \ and " escaped and control characters as \x or \u.
QString scalar(const QString &text)
{
    static const QStringList special{"true", "false", "yes", "no", "on", "off", "y", "n", "null", "~"};
    bool plain = !text.isEmpty() && !text.front().isSpace() && !text.back().isSpace() && !text.front().isDigit()
                 && !special.contains(text, Qt::CaseInsensitive);
    for (const QChar c : text)
        plain = plain
                && ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
                    || (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_')
                    || c == QLatin1Char('$') || c == QLatin1Char(' '));
    if (plain)
        return text;
    QString quoted = QStringLiteral("\"");
    for (const QChar c : text) {
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            quoted += QLatin1Char('\\') + QString(c);
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            quoted += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
        else if (c.category() == QChar::Other_Format || c.category() == QChar::Separator_Line
                 || c.category() == QChar::Separator_Paragraph || c.unicode() == 0x85 || c.unicode() == 0xfeff)
            quoted += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            quoted += c;
    }
    return quoted + QLatin1Char('"');
}

// "user ANN", "role CLERK", "PUBLIC", ...; empty for a kind the file has no word for.
QString toText(Kind kind, const QString &name)
{
    if (vocabulary::isPublic(kind, name))
        return vocabulary::publicName();
    static const std::map<Kind, const char *> words = {{Kind::User, "user"},           {Kind::Role, "role"},
                                                       {Kind::View, "view"},           {Kind::Trigger, "trigger"},
                                                       {Kind::Procedure, "procedure"}, {Kind::Function, "function"},
                                                       {Kind::Package, "package"}};
    const auto word = words.find(kind);
    return word == words.end() ? QString() : QString::fromLatin1(word->second) + QLatin1Char(' ') + name;
}

// The key a grant's on: names the object by ("table", "view", "ddl", ...); empty where there is none.
QString objectKey(const Catalog &catalog, Kind kind, const QString &name)
{
    if (kind == Kind::Ddl)
        return vocabulary::isDdlRelation(name) ? QStringLiteral("ddl") : QString();
    if (kind == Kind::Relation)
        return catalog.views.count(name) ? QStringLiteral("view") : QStringLiteral("table");
    return vocabulary::objectKindName(kind);
}

QString privilegeText(const Grant &row)
{
    if (row.objectType != Kind::Ddl)
        return vocabulary::privilegeWord(row.privilege);
    const bool database = row.object == vocabulary::databaseRelation();
    switch (row.privilege.unicode()) {
    case vocabulary::Letter::Create: return QStringLiteral("CREATE");
    case vocabulary::Letter::AlterAny: return database ? QStringLiteral("ALTER") : QStringLiteral("ALTER ANY");
    case vocabulary::Letter::DropAny: return database ? QStringLiteral("DROP") : QStringLiteral("DROP ANY");
    }
    return {};
}

} // namespace

QString generate(const Catalog &catalog, const QString &databaseTitle)
{
    const grants::Snapshot &s = catalog.snapshot;
    QString out = QStringLiteral("# The grants of %1 as a grants file, written by Permora on %2.\n")
                      .arg(vocabulary::escaped(databaseTitle), QDateTime::currentDateTime().toString(Qt::ISODate));
    out += QStringLiteral("# permora-cli plan finds nothing to do against that database now. A grant without\n"
                          "# granted_by is held from anyone; one without grant_option is held without it.\n"
                          "# Owners' own rights on what they own are not listed: they come with the object.\n"
                          "permora: 1\nmode: scoped\n");
    auto list = [](const QStringList &items) {
        QStringList written;
        for (const QString &item : items)
            written << scalar(item);
        return QLatin1Char('[') + written.join(QStringLiteral(", ")) + QLatin1Char(']');
    };

    // Every role, with its members; an engine's role (RDB$ADMIN) where users hold it.
    std::map<QString, std::vector<const Grant *>> members;
    for (const QString &role : s.roles)
        members[role];
    for (const Grant &row : s.grants)
        if (isMembership(row))
            members[row.object].push_back(&row);
    if (!members.empty())
        out += QStringLiteral("roles:\n");
    for (const auto &[role, rows] : members) {
        out += QStringLiteral("  ") + scalar(role) + QStringLiteral(":\n");
        QStringList items;
        std::set<Grant> done;
        for (const Grant *row : rows) {
            if (!done.insert(*row).second)
                continue;
            const bool plain = row->granteeType == Kind::User && row->option == 0 && !vocabulary::isDefaultRole(*row)
                               && row->grantor == s.owner;
            if (plain) {
                items << scalar(row->grantee);
                continue;
            }
            QString item = (row->granteeType == Kind::Role ? QStringLiteral("{role: ") : QStringLiteral("{user: "))
                           + scalar(row->grantee);
            if (row->option != 0)
                item += QStringLiteral(", admin: true");
            if (vocabulary::isDefaultRole(*row))
                item += QStringLiteral(", default: true");
            if (row->grantor != s.owner)
                item += QStringLiteral(", granted_by: ") + scalar(row->grantor);
            items << item + QLatin1Char('}');
        }
        out += QStringLiteral("    members: [") + items.join(QStringLiteral(", ")) + QStringLiteral("]\n");
        if (const auto held = s.systemPrivileges.find(role); held != s.systemPrivileges.end())
            out += QStringLiteral("    system_privileges: ") + list(held->second) + QLatin1Char('\n');
    }

    // Grants: the privileges of a grantee on an object from one grantor with one option together;
    // the columns of one privilege together.
    using Key = std::tuple<Kind, QString, Kind, QString, QString, int, QChar>;
    std::map<Key, QStringList> grouped; // privileges, or columns
    for (const Grant &row : s.grants) {
        if (isMembership(row) || toText(row.granteeType, row.grantee).isEmpty()
            || objectKey(catalog, row.objectType, row.object).isEmpty())
            continue;
        const bool column = vocabulary::isColumnRow(row);
        const Key key{row.granteeType,
                      row.grantee,
                      row.objectType,
                      row.object,
                      row.grantor,
                      row.option,
                      column ? row.privilege : QChar()};
        QStringList &items = grouped[key];
        const QString item = column ? row.field : privilegeText(row);
        if (!items.contains(item))
            items << item;
    }
    // The privileges in the order people list them: SELECT, INSERT, UPDATE, DELETE, REFERENCES; CREATE, ALTER, DROP.
    static const QStringList order{QStringLiteral("SELECT"), QStringLiteral("INSERT"),     QStringLiteral("UPDATE"),
                                   QStringLiteral("DELETE"), QStringLiteral("REFERENCES"), QStringLiteral("EXECUTE"),
                                   QStringLiteral("USAGE"),  QStringLiteral("CREATE"),     QStringLiteral("ALTER ANY"),
                                   QStringLiteral("ALTER"),  QStringLiteral("DROP ANY"),   QStringLiteral("DROP")};
    // Then the objects that a grantee holds the same privileges on, from one grantor with one option, in
    // one list (names as patterns that match only them); a column's privilege stays an entry of its own.
    using Entry = std::tuple<Kind, QString, QString, QString, int, QString, QChar, QString>;
    std::map<Entry, QStringList>
        entries; // grantee kind, grantee, key, grantor, option, privileges, column's -> objects
    for (auto &[key, items] : grouped) {
        const auto &[granteeType, grantee, objectType, object, grantor, option, columnPrivilege] = key;
        const QString onKey = objectKey(catalog, objectType, object);
        if (columnPrivilege.isNull())
            std::sort(items.begin(), items.end(),
                      [](const QString &x, const QString &y) { return order.indexOf(x) < order.indexOf(y); });
        // DDL names one object an entry.
        const bool single = objectType == Kind::Ddl;
        entries[{granteeType, grantee, onKey, grantor, option, list(items), columnPrivilege,
                 single ? object : QString()}]
            << object;
    }
    if (!entries.empty())
        out += QStringLiteral("grants:\n");
    for (const auto &[entry, objects] : entries) {
        const auto &[granteeType, grantee, onKey, grantor, option, items, columnPrivilege, single] = entry;
        // A name with blanks at its ends as a map, which keeps them.
        const QString to = toText(granteeType, grantee);
        out += QStringLiteral("  - to: ")
               + (grantee != grantee.trimmed() ? QStringLiteral("{") + to.section(QLatin1Char(' '), 0, 0)
                                                     + QStringLiteral(": ") + scalar(grantee) + QLatin1Char('}')
                                               : scalar(to))
               + QLatin1Char('\n');
        if (columnPrivilege.isNull())
            out += QStringLiteral("    privileges: ") + items + QLatin1Char('\n');
        else
            out += QStringLiteral("    privileges: [") + vocabulary::privilegeWord(columnPrivilege)
                   + QStringLiteral("]\n");
        if (onKey == QLatin1String("ddl")) {
            out += QStringLiteral("    on: {ddl: ") + scalar(vocabulary::ddlWords(objects.front()))
                   + QStringLiteral("}\n");
        } else {
            if (objects.size() == 1) {
                out += QStringLiteral("    on: {") + onKey + QStringLiteral(": ") + scalar(objects.front());
            } else {
                QStringList patterns;
                for (const QString &object : objects)
                    patterns << escapedForPattern(object);
                out += QStringLiteral("    on: {") + onKey + QStringLiteral("s: ") + list(patterns);
            }
            if (!columnPrivilege.isNull())
                out += QStringLiteral(", columns: ") + items;
            out += QStringLiteral("}\n");
        }
        if (option != 0)
            out += QStringLiteral("    grant_option: true\n");
        if (grantor != s.owner)
            out += QStringLiteral("    granted_by: ") + scalar(grantor) + QLatin1Char('\n');
    }
    return out;
}

QString generate(const Source &source)
{
    privileges::Attachment attached(source.login);
    return generate(readCatalog(attached.database, attached.transaction, source, false), source.title);
}

} // namespace plan

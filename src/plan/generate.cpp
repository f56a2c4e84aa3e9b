// The grants file that reproduces a database: its roles with their members and
// system privileges, and its grants grouped by grantee, object, grantor and option.
#include "plan.h"

#include <QDateTime>

#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

namespace plan {

using vocabulary::isMembership;

namespace {

std::string utf8(const QString &text)
{
    return text.toStdString();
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
    YAML::Emitter out;
    out.SetIndent(2);
    out << YAML::BeginMap;
    out << YAML::Key << "permora" << YAML::Value << 1;
    out << YAML::Key << "mode" << YAML::Value << "scoped";

    // Every role, with its members; an engine's role (RDB$ADMIN) where users hold it.
    std::map<QString, std::vector<const Grant *>> members;
    for (const QString &role : s.roles)
        members[role];
    for (const Grant &row : s.grants)
        if (isMembership(row))
            members[row.object].push_back(&row);
    if (!members.empty()) {
        out << YAML::Key << "roles" << YAML::Value << YAML::BeginMap;
        for (const auto &[role, rows] : members) {
            out << YAML::Key << utf8(role) << YAML::Value << YAML::BeginMap;
            out << YAML::Key << "members" << YAML::Value << YAML::Flow << YAML::BeginSeq;
            std::set<Grant> done;
            for (const Grant *row : rows) {
                if (!done.insert(*row).second)
                    continue;
                const bool plain = row->granteeType == Kind::User && row->option == 0
                                   && !vocabulary::isDefaultRole(*row) && row->grantor == s.owner;
                if (plain) {
                    out << utf8(row->grantee);
                    continue;
                }
                out << YAML::BeginMap;
                out << YAML::Key << (row->granteeType == Kind::Role ? "role" : "user") << YAML::Value
                    << utf8(row->grantee);
                if (row->option != 0)
                    out << YAML::Key << "admin" << YAML::Value << true;
                if (vocabulary::isDefaultRole(*row))
                    out << YAML::Key << "default" << YAML::Value << true;
                if (row->grantor != s.owner)
                    out << YAML::Key << "granted_by" << YAML::Value << utf8(row->grantor);
                out << YAML::EndMap;
            }
            out << YAML::EndSeq;
            if (const auto held = s.systemPrivileges.find(role); held != s.systemPrivileges.end()) {
                out << YAML::Key << "system_privileges" << YAML::Value << YAML::Flow << YAML::BeginSeq;
                for (const QString &name : held->second)
                    out << utf8(name);
                out << YAML::EndSeq;
            }
            out << YAML::EndMap;
        }
        out << YAML::EndMap;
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
        QStringList &list = grouped[key];
        const QString item = column ? row.field : privilegeText(row);
        if (!list.contains(item))
            list << item;
    }
    // The privileges in the order people list them: SELECT, INSERT, UPDATE, DELETE, REFERENCES; CREATE, ALTER, DROP.
    static const QStringList order{QStringLiteral("SELECT"), QStringLiteral("INSERT"),     QStringLiteral("UPDATE"),
                                   QStringLiteral("DELETE"), QStringLiteral("REFERENCES"), QStringLiteral("EXECUTE"),
                                   QStringLiteral("USAGE"),  QStringLiteral("CREATE"),     QStringLiteral("ALTER ANY"),
                                   QStringLiteral("ALTER"),  QStringLiteral("DROP ANY"),   QStringLiteral("DROP")};
    for (auto &[key, list] : grouped)
        if (std::get<6>(key).isNull())
            std::sort(list.begin(), list.end(),
                      [](const QString &x, const QString &y) { return order.indexOf(x) < order.indexOf(y); });
    if (!grouped.empty()) {
        out << YAML::Key << "grants" << YAML::Value << YAML::BeginSeq;
        for (const auto &[key, list] : grouped) {
            const auto &[granteeType, grantee, objectType, object, grantor, option, columnPrivilege] = key;
            out << YAML::BeginMap;
            out << YAML::Key << "to" << YAML::Value << utf8(toText(granteeType, grantee));
            out << YAML::Key << "privileges" << YAML::Value << YAML::Flow << YAML::BeginSeq;
            if (columnPrivilege.isNull())
                for (const QString &word : list)
                    out << utf8(word);
            else
                out << utf8(vocabulary::privilegeWord(columnPrivilege));
            out << YAML::EndSeq;
            out << YAML::Key << "on" << YAML::Value << YAML::Flow << YAML::BeginMap;
            out << YAML::Key << utf8(objectKey(catalog, objectType, object)) << YAML::Value
                << utf8(objectType == Kind::Ddl ? vocabulary::ddlWords(object) : object);
            if (!columnPrivilege.isNull()) {
                out << YAML::Key << "columns" << YAML::Value << YAML::BeginSeq;
                for (const QString &column : list)
                    out << utf8(column);
                out << YAML::EndSeq;
            }
            out << YAML::EndMap;
            if (option != 0)
                out << YAML::Key << "grant_option" << YAML::Value << true;
            if (grantor != s.owner)
                out << YAML::Key << "granted_by" << YAML::Value << utf8(grantor);
            out << YAML::EndMap;
        }
        out << YAML::EndSeq;
    }
    out << YAML::EndMap;

    QString text = QStringLiteral("# The grants of %1 as a grants file, written by Permora on %2.\n")
                       .arg(vocabulary::escaped(databaseTitle), QDateTime::currentDateTime().toString(Qt::ISODate));
    text += QStringLiteral("# permora-cli plan finds nothing to do against that database now. A grant without\n"
                           "# granted_by is held from anyone; one without grant_option is held without it.\n"
                           "# Owners' own rights on what they own are not listed: they come with the object.\n");
    return text + QString::fromStdString(out.c_str()) + QLatin1Char('\n');
}

QString generate(const Source &source)
{
    privileges::Attachment attached(source.login);
    return generate(readCatalog(attached.database, attached.transaction, source), source.title);
}

} // namespace plan

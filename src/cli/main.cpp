// permora-cli: the grants of a database as SQL, a comparison of two
// databases, and the grants report as a PDF, for scripts and scheduled
// checks. It needs no display.
#include "db/errors.h"
#include "db/client.h"
#include "db/fib.h"
#include "checks/checks.h"
#include "effective/access.h"
#include "grants/grants.h"
#include "grants/sources.h"
#include "privileges/catalog.h"
#include "privileges/connection.h"
#include "privileges/datam.h"
#include "privileges/engine.h"
#include "projects/stdtypes.h"
#include "projects/wholefile.h"
#include "report/layout.h"
#include "report/painter.h"
#include "report/reportrows.h"
#include "version.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <algorithm>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <csignal>
#include <thread>

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char *const Usage =
    "Usage:\n"
    "  permora-cli export  [--grantee NAME] DATABASE       the grants as SQL, on standard output\n"
    "  permora-cli compare DATABASE_A DATABASE_B           the SQL that turns B into A; exit status 1\n"
    "                                                      when they differ, 0 (and no output) when\n"
    "                                                      they are equal\n"
    "  permora-cli report  --pdf FILE DATABASE             the grants report as an A4 PDF\n"
    "  permora-cli who     DATABASE OBJECT[.COLUMN]        every path to every privilege on it, a line\n"
    "                                                      each: privilege, grantee kind, grantee, how,\n"
    "                                                      via, grant option (tab-separated)\n"
    "  permora-cli can     [--as-role ROLE] DATABASE USER PRIVILEGE OBJECT[.COLUMN]\n"
    "                                                      exit status 0 when USER, logging in with ROLE\n"
    "                                                      (or none), may; 1 when not; why, in words\n"
    "  permora-cli check   [--baseline FILE] [--write-baseline FILE] [--format text|json] DATABASE\n"
    "                                                      risky and stale grants with the SQL that mends\n"
    "                                                      them; exit status 1 when any are found (beyond\n"
    "                                                      the baseline), 0 when none\n"
    "  permora-cli --help | --version\n"
    "\n"
    "DATABASE is written as the client library takes it: a path, host:path or\n"
    "host/port:path. For compare, DATABASE_B may also be an export taken\n"
    "earlier (a file ending in .sql).\n"
    "\n"
    "Options:\n"
    "  --user NAME      the login; otherwise ISC_USER, otherwise SYSDBA\n"
    "  --role ROLE      connect with this role; otherwise ISC_ROLE, otherwise none\n"
    "  --project NAME   take the database, protocol, server and user of a project\n"
    "                   of Permora's project file instead of DATABASE (given twice\n"
    "                   for compare, the second stands for DATABASE_B)\n"
    "  --grantee NAME   export only that grantee's grants, the name as stored\n"
    "  --pdf FILE       where report writes the PDF\n"
    "  --kind KIND      for who and can, where names of several kinds are equal:\n"
    "                   table, view, procedure, function, package, sequence or\n"
    "                   exception\n"
    "  --as-role ROLE   for can: the role USER logs in with\n"
    "  --firebird DIR   run with the client library and embedded engine of the\n"
    "                   Firebird in DIR (its lib/libfbclient.so.2, or\n"
    "                   libfbclient.so.2 of an embedded runtime); otherwise\n"
    "                   PERMORA_FIREBIRD, otherwise the system's. A Local database\n"
    "                   made by Firebird 4 or 5 needs that version's engine.\n"
    "\n"
    "The password comes from ISC_PASSWORD, or is asked for on a terminal; never\n"
    "from the command line. Errors go to standard error, with exit status 2.\n";

// A failure to report in the program's words, with exit status 2.
struct Failure : std::runtime_error
{
    explicit Failure(const QString &message) : std::runtime_error(message.toStdString()) {}
};

void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Standard output, checked to its end: a full disk or a closed pipe is a
// failure, never a cut script that looks whole.
void output(const QByteArray &bytes)
{
    errno = 0;
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    if (written != size_t(bytes.size()) || std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure(QStringLiteral("Standard output could not be written: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno ? errno : EIO))));
}

void output(const QString &text)
{
    output(text.toUtf8());
}

// A database as the command line names it.
struct Target
{
    QString connection; // what the client library attaches
    QString title; // the report's database line
    QString user;
    QString security; // a project's security database, as the client library attaches it
};

QString password()
{
    if (qEnvironmentVariableIsSet("ISC_PASSWORD"))
        return qEnvironmentVariable("ISC_PASSWORD");
    FILE *terminal = std::fopen("/dev/tty", "r+");
    if (!terminal || !isatty(fileno(terminal))) {
        if (terminal)
            std::fclose(terminal);
        throw Failure(QStringLiteral("No password: set ISC_PASSWORD, or run on a terminal to be asked for it."));
    }
    std::fputs("Password: ", terminal);
    std::fflush(terminal);
    termios saved{};
    tcgetattr(fileno(terminal), &saved);
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(fileno(terminal), TCSAFLUSH, &quiet);
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, terminal) != nullptr;
    tcsetattr(fileno(terminal), TCSAFLUSH, &saved);
    std::fputs("\n", terminal);
    std::fclose(terminal);
    if (!read)
        throw Failure(QStringLiteral("No password was typed."));
    QString text = QString::fromLocal8Bit(line);
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

Target projectTarget(const QString &name)
{
    const QString path = projectFileLocation(QCoreApplication::applicationDirPath(), false);
    if (!QFileInfo::exists(path))
        throw Failure(QStringLiteral("There is no project file at %1.").arg(path));
    TProjectFile file;
    try {
        file.Load(path);
    } catch (const std::exception &error) {
        throw Failure(
            QStringLiteral("The project file %1 cannot be read: %2").arg(path, QString::fromUtf8(error.what())));
    }
    for (const TProject &project : file.Projects)
        if (project.Name.Get() == name) {
            Target target;
            target.connection =
                privileges::connectionString(project.Protocol.Get(), project.Server.Get(), project.Database.Get());
            target.title = report::databaseLine(project.Protocol.Get(), project.Server.Get(), project.Database.Get());
            target.user = project.UserName.Get().trimmed();
            if (!project.SecurityDatabase.Get().trimmed().isEmpty())
                target.security = privileges::connectionString(project.Protocol.Get(), project.Server.Get(),
                                                               project.SecurityDatabase.Get());
            return target;
        }
    throw Failure(QStringLiteral("There is no project named \"%1\" in %2.").arg(name, path));
}

struct Arguments
{
    QString command;
    QStringList databases;
    QStringList projects;
    std::optional<QString> user, role, grantee, pdf, asRole, kind, baseline, writeBaseline, format;
    QStringList options; // the options given, as written
};

// The options each command takes besides --user, --role and --project; its line of the usage.
struct CommandOptions
{
    const char *command;
    QStringList options;
};
const CommandOptions Commands[] = {
    {"export", {"--grantee"}},
    {"compare", {}},
    {"report", {"--pdf"}},
    {"who", {"--kind"}},
    {"can", {"--kind", "--as-role"}},
    {"check", {"--baseline", "--write-baseline", "--format"}},
};

// The usage's lines of a command.
QString usageOf(const QString &command)
{
    QStringList lines;
    bool in = false;
    for (const QString &line : QString::fromLatin1(Usage).split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("  permora-cli ")))
            in = line.mid(14).startsWith(command + QLatin1Char(' '));
        else if (!line.startsWith(QLatin1String("      ")))
            in = false;
        if (in)
            lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// An option another command takes is refused, with this command's usage.
void onlyItsOwnOptions(const Arguments &parsed)
{
    for (const CommandOptions &each : Commands) {
        if (parsed.command != QLatin1String(each.command))
            continue;
        for (const QString &option : parsed.options)
            if (!each.options.contains(option) && option != QLatin1String("--user") && option != QLatin1String("--role")
                && option != QLatin1String("--project"))
                throw Failure(
                    QStringLiteral("%1 does not take %2:\n%3").arg(parsed.command, option, usageOf(parsed.command)));
    }
}

Arguments parse(const QStringList &args)
{
    Arguments parsed;
    for (int k = 1; k < args.size(); ++k) {
        const QString &arg = args[k];
        auto value = [&]() {
            if (k + 1 >= args.size())
                throw Failure(QStringLiteral("%1 needs a value.").arg(arg));
            return args[++k];
        };
        // The options that take a value, and where it goes.
        static const std::pair<const char *, std::optional<QString> Arguments::*> valued[] = {
            {"--user", &Arguments::user},         {"--role", &Arguments::role},
            {"--grantee", &Arguments::grantee},   {"--pdf", &Arguments::pdf},
            {"--as-role", &Arguments::asRole},    {"--kind", &Arguments::kind},
            {"--baseline", &Arguments::baseline}, {"--write-baseline", &Arguments::writeBaseline},
            {"--format", &Arguments::format}};
        const auto option = std::find_if(std::begin(valued), std::end(valued),
                                         [&](const auto &each) { return arg == QLatin1String(each.first); });
        if (option != std::end(valued) || arg == QLatin1String("--project"))
            parsed.options << arg;
        if (option != std::end(valued))
            parsed.*(option->second) = value();
        else if (arg == QLatin1String("--project"))
            parsed.projects << value();
        else if (arg == QLatin1String("--password") || arg.startsWith(QLatin1String("--password=")))
            throw Failure(QStringLiteral("A password is never taken from the command line: set ISC_PASSWORD."));
        else if (arg.startsWith(QLatin1String("-")) && arg != QLatin1String("-"))
            throw Failure(QStringLiteral("Unknown option %1.").arg(arg));
        else if (parsed.command.isEmpty())
            parsed.command = arg;
        else
            parsed.databases << arg;
    }
    onlyItsOwnOptions(parsed);
    return parsed;
}

bool isScript(const QString &name)
{
    return name.endsWith(QLatin1String(".sql"), Qt::CaseInsensitive);
}

// The databases the command works on, the projects first, then the paths
// given; each with its login (the password asked for once, when a database
// needs it).
std::vector<grants::Source> sources(const Arguments &args, int count)
{
    std::vector<Target> list;
    for (const QString &project : args.projects)
        list.push_back(projectTarget(project));
    for (const QString &database : args.databases)
        list.push_back({database, database, QString(), QString()});
    if (int(list.size()) != count)
        throw Failure(
            QStringLiteral("%1 takes %2, not %3. See permora-cli --help.")
                .arg(args.command, count == 1 ? QStringLiteral("one database") : QStringLiteral("two databases"))
                .arg(list.size()));
    const QString user = args.user.value_or(qEnvironmentVariableIsSet("ISC_USER") ? qEnvironmentVariable("ISC_USER")
                                                                                  : QStringLiteral("SYSDBA"));
    const QString role = args.role.value_or(qEnvironmentVariable("ISC_ROLE"));
    const bool needed = std::any_of(list.begin(), list.end(), [](const Target &t) { return !isScript(t.connection); });
    const QString secret = needed ? password() : QString();
    std::vector<grants::Source> result;
    for (const Target &target : list) {
        grants::Source source;
        source.title = target.title;
        source.login = {target.connection, args.user || target.user.isEmpty() ? user : target.user, secret, role};
        if (isScript(target.connection))
            source.scriptFile = target.connection;
        source.securityDatabase = target.security;
        result.push_back(source);
    }
    return result;
}

// How many characters must change to turn one text into the other.
int distance(const QString &a, const QString &b)
{
    std::vector<int> row(size_t(b.size()) + 1);
    for (size_t j = 0; j < row.size(); ++j)
        row[j] = int(j);
    for (int i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min({above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// The grantee whose name is nearest to name: the same but for case first, then the fewest changes
// (no more than half the name); empty where none is near.
QString nearestGrantee(const grants::Snapshot &snapshot, const QString &name)
{
    QStringList names;
    for (const grants::Grant &row : snapshot.grants)
        names << row.grantee;
    names.removeDuplicates();
    QString best;
    int bestDistance = int(name.size()) / 2 + 1;
    for (const QString &each : names) {
        const int d = each.compare(name, Qt::CaseInsensitive) == 0 ? 0 : distance(each.toUpper(), name.toUpper()) + 1;
        if (d < bestDistance) {
            best = each;
            bestDistance = d;
        }
    }
    return best;
}

int exportCommand(const Arguments &args)
{
    const grants::Source source = sources(args, 1).front();
    grants::Snapshot snapshot = grants::readDatabase(source.login);
    if (args.grantee) {
        const grants::Snapshot only = grants::onlyGrantee(snapshot, *args.grantee);
        // A name nobody holds anything under is a mistake to say, not an empty script.
        if (only.grants.empty() && only.withdrawn.empty() && only.systemPrivileges.empty()) {
            const QString nearest = nearestGrantee(snapshot, *args.grantee);
            throw Failure(QStringLiteral("No grantee named %1 holds anything in the database (names are as "
                                         "stored, in their case)%2.")
                              .arg(vocabulary::escaped(*args.grantee),
                                   nearest.isEmpty()
                                       ? QString()
                                       : QStringLiteral("; the nearest is ") + vocabulary::escaped(nearest)));
        }
        snapshot = only;
    }
    output(grants::script(snapshot, source.title, !args.grantee));
    return 0;
}

int compareCommand(const Arguments &args)
{
    const std::vector<grants::Source> both = sources(args, 2);
    const grants::Comparison comparison = grants::compareSources(both[0], both[1]);
    // Equal: nothing on standard output, as diff and cmp do.
    if (comparison.equal())
        return 0;
    // The differences as comments, then the SQL: the output runs as it is.
    output(grants::comparisonScript(comparison, both[0].title, both[1].title));
    return 1;
}

int reportCommand(const Arguments &args)
{
    if (!args.pdf)
        throw Failure(QStringLiteral("report needs --pdf FILE."));
    const grants::Source source = sources(args, 1).front();
    Tdm dm;
    privileges::open(dm.FIBDatabase2, source.login);
    const std::vector<ReportRow> rows = report::readRows(dm);
    privileges::disconnect(dm);
    const report::Document document(source.title, QDateTime::currentDateTime(), rows);
    QString why;
    // "-": the PDF on standard output.
    if (*args.pdf == QLatin1String("-")) {
        QByteArray bytes;
        if (!report::pdf(document, &bytes, &why))
            throw Failure(QStringLiteral("The PDF cannot be made: %1").arg(why));
        output(bytes);
        return 0;
    }
    if (!report::writePdf(*args.pdf, document, &why))
        throw Failure(QStringLiteral("The PDF file %1 cannot be written: %2").arg(*args.pdf, why));
    return 0;
}

// who and can: the database is the first operand (unless --project names it), the rest follow.
Arguments databaseFirst(const Arguments &args, QStringList *rest)
{
    Arguments one = args;
    one.databases.clear();
    *rest = args.databases;
    if (args.projects.isEmpty() && !rest->isEmpty())
        one.databases << rest->takeFirst();
    return one;
}

// OBJECT[.COLUMN] with the object's name in double quotes ("VICTIM.ID", "VICTIM".ID): the name
// and the column, quotes taken off; false where the text does not start with a quoted name.
bool quotedTarget(const QString &text, QString *name, QString *column)
{
    if (!text.startsWith(QLatin1Char('"')))
        return false;
    auto unquote = [](const QString &part, int *end) {
        QString value;
        int k = 1;
        for (; k < part.size(); ++k) {
            if (part[k] == QLatin1Char('"')) {
                if (k + 1 < part.size() && part[k + 1] == QLatin1Char('"')) {
                    value += QLatin1Char('"');
                    ++k;
                    continue;
                }
                break;
            }
            value += part[k];
        }
        if (k >= part.size())
            throw Failure(QStringLiteral("%1: a quote is not closed.").arg(vocabulary::escaped(part)));
        *end = k + 1;
        return value;
    };
    int end = 0;
    *name = unquote(text, &end);
    const QString rest = text.mid(end);
    column->clear();
    if (rest.isEmpty())
        return true;
    if (!rest.startsWith(QLatin1Char('.')) || rest.size() == 1)
        throw Failure(QStringLiteral("%1 is not OBJECT or OBJECT.COLUMN.").arg(vocabulary::escaped(text)));
    *column = rest.mid(1);
    if (column->startsWith(QLatin1Char('"'))) {
        const QString quotedColumn = *column;
        *column = unquote(quotedColumn, &end);
        if (end != quotedColumn.size())
            throw Failure(QStringLiteral("%1 is not OBJECT or OBJECT.COLUMN.").arg(vocabulary::escaped(text)));
    }
    return true;
}

// The model for a question about OBJECT[.COLUMN]: with the columns of each relation the text may name.
effective::Model readAccess(privileges::Attachment &attached, const QString &object)
{
    QStringList relations;
    QString name, column;
    if (quotedTarget(object, &name, &column)) {
        relations << name;
    } else {
        relations << object;
        for (int dot = int(object.indexOf(QLatin1Char('.'))); dot > 0;
             dot = int(object.indexOf(QLatin1Char('.'), dot + 1)))
            relations << object.left(dot);
    }
    return effective::Model::read(attached.database, attached.transaction, relations);
}

// OBJECT[.COLUMN], the names as stored; --kind picks one of several kinds of that name.
effective::Target resolveTarget(const effective::Model &model, const QString &text,
                                const std::optional<QString> &kindWord)
{
    effective::Target target;
    if (!quotedTarget(text, &target.name, &target.column)) {
        // A name may hold dots itself: the whole text as an object, or a split that names a column of a relation.
        std::vector<effective::Target> readings;
        if (!model.kindsNamed(text).empty())
            readings.push_back({effective::Kind::Relation, text, QString()});
        for (int dot = int(text.indexOf(QLatin1Char('.'))); dot > 0; dot = int(text.indexOf(QLatin1Char('.'), dot + 1)))
            if (model.hasColumn(text.left(dot), text.mid(dot + 1)))
                readings.push_back({effective::Kind::Relation, text.left(dot), text.mid(dot + 1)});
        if (readings.size() > 1) {
            const effective::Target &column = readings[1];
            throw Failure(QStringLiteral("%1 names the object %2 and the column %3 of %4: say which, as '%2' or "
                                         "'%5.%3'.")
                              .arg(vocabulary::escaped(text), vocabulary::escaped(vocabulary::quoted(text)),
                                   vocabulary::escaped(column.column), vocabulary::escaped(column.name),
                                   vocabulary::escaped(vocabulary::quoted(column.name))));
        }
        target = readings.empty() ? effective::Target{effective::Kind::Relation, text, QString()} : readings.front();
    } else if (!target.column.isEmpty() && !model.hasColumn(target.name, target.column)) {
        throw Failure(QStringLiteral("%1 has no column %2.")
                          .arg(vocabulary::escaped(target.name), vocabulary::escaped(target.column)));
    }
    // Each kind a name may be of, by the word --kind takes.
    std::vector<std::pair<QString, effective::Kind>> kinds;
    for (const effective::Kind kind : model.kindsNamed(target.name)) {
        QString word =
            QString::fromLatin1(kind == effective::Kind::Relation    ? (model.isView(target.name) ? "view" : "table")
                                : kind == effective::Kind::Procedure ? "procedure"
                                : kind == effective::Kind::Function  ? "function"
                                : kind == effective::Kind::Package   ? "package"
                                : kind == effective::Kind::Sequence  ? "sequence"
                                                                     : "exception");
        kinds.push_back({word, kind});
    }
    if (kinds.empty())
        throw Failure(QStringLiteral("There is no object %1 in the database.").arg(vocabulary::escaped(target.name)));
    if (kindWord) {
        for (const auto &[word, kind] : kinds)
            if (word == *kindWord) {
                target.kind = kind;
                return target;
            }
        throw Failure(QStringLiteral("There is no %1 named %2.").arg(*kindWord, vocabulary::escaped(target.name)));
    }
    if (kinds.size() > 1) {
        QStringList words;
        for (const auto &each : kinds)
            words << each.first;
        throw Failure(QStringLiteral("%1 names a %2: say which with --kind.")
                          .arg(vocabulary::escaped(target.name), words.join(QStringLiteral(" and a "))));
    }
    target.kind = kinds.front().second;
    return target;
}

int whoCommand(const Arguments &args)
{
    QStringList rest;
    const Arguments one = databaseFirst(args, &rest);
    if (rest.size() != 1)
        throw Failure(QStringLiteral("who takes a database and an object. See permora-cli --help."));
    const grants::Source source = sources(one, 1).front();
    privileges::Attachment attached(source.login);
    const effective::Model model = readAccess(attached, rest.front());
    const effective::Target target = resolveTarget(model, rest.front(), args.kind);
    QStringList lines;
    for (const effective::Path &path : model.who(target))
        lines << effective::whoLine(path);
    lines.sort();
    lines.removeDuplicates();
    output(lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return 0;
}

int canCommand(const Arguments &args)
{
    QStringList rest;
    const Arguments one = databaseFirst(args, &rest);
    if (rest.size() != 3)
        throw Failure(
            QStringLiteral("can takes a database, a user, a privilege and an object. See permora-cli --help."));
    // The user and role as a login names them: upper case unless in double quotes.
    const QString user = vocabulary::loginName(rest[0]);
    const QString asRole = args.asRole ? vocabulary::loginName(*args.asRole) : QString();
    const QChar letter = vocabulary::letterOfWord(rest[1].toUpper());
    if (letter.isNull() || vocabulary::isDdlPrivilege(letter))
        throw Failure(
            QStringLiteral("%1 is no privilege: SELECT, INSERT, UPDATE, DELETE, REFERENCES, EXECUTE or USAGE.")
                .arg(vocabulary::escaped(rest[1])));
    const grants::Source source = sources(one, 1).front();
    privileges::Attachment attached(source.login);
    const effective::Model model = readAccess(attached, rest[2]);
    if (args.asRole && !model.hasRole(asRole))
        throw Failure(QStringLiteral("There is no role %1 in the database.").arg(vocabulary::escaped(asRole)));
    // Through a server, a user it does not list cannot log in: no answer is true of them.
    if (source.login.connection.contains(QLatin1Char(':')) && user != vocabulary::publicName()) {
        const std::optional<QStringList> users =
            privileges::serverUserNames(attached.database, attached.transaction, privileges::UsersFrom::Target);
        if (users && !users->contains(user))
            throw Failure(QStringLiteral("There is no user %1 on the server.").arg(vocabulary::escaped(user)));
    }
    const effective::Target target = resolveTarget(model, rest[2], args.kind);
    if (!effective::Model::privilegesOf(target).contains(letter))
        throw Failure(
            QStringLiteral("%1 is not a privilege on %2.").arg(rest[1].toUpper(), vocabulary::escaped(rest[2])));
    const effective::Answer answer = model.can(user, asRole, letter, target);
    QString text;
    const QString who = vocabulary::escaped(user)
                        + (args.asRole ? QStringLiteral(" with role ") + vocabulary::escaped(asRole) : QString());
    text += QStringLiteral("%1 %2 %3 %4.\n")
                .arg(who, answer.allowed ? QStringLiteral("may") : QStringLiteral("may not"), rest[1].toUpper(),
                     vocabulary::escaped(rest[2]));
    for (const effective::Path &path : answer.paths)
        text += path.words + QLatin1Char('\n');
    for (const QString &would : answer.wouldGive)
        text += QStringLiteral("What would give it: ") + would + QLatin1Char('\n');
    output(text);
    return answer.allowed ? 0 : 1;
}

int checkCommand(const Arguments &args)
{
    const QString format = args.format.value_or(QStringLiteral("text"));
    if (format != QLatin1String("text") && format != QLatin1String("json"))
        throw Failure(QStringLiteral("--format is text or json, not %1.").arg(format));
    QStringList accepted;
    if (args.baseline) {
        QFile file(*args.baseline);
        if (!file.open(QIODevice::ReadOnly))
            throw Failure(QStringLiteral("The baseline %1 cannot be read: %2").arg(*args.baseline, file.errorString()));
        QString why;
        if (!checks::readBaseline(QString::fromUtf8(file.readAll()), &accepted, &why))
            throw Failure(QStringLiteral("%1: %2").arg(*args.baseline, why));
    }
    const grants::Source source = sources(args, 1).front();
    checks::Result result;
    {
        // The server's users as the window reads them: from the project's security database, or
        // those the target's server knows (a Local database's: its engine's security database).
        std::optional<QStringList> users;
        if (!source.securityDatabase.isEmpty()) {
            privileges::Login login = source.login;
            login.connection = source.securityDatabase;
            privileges::Attachment security(login);
            users = privileges::serverUserNames(security.database, security.transaction,
                                                privileges::UsersFrom::SecurityDatabase);
        }
        privileges::Attachment attached(source.login);
        if (source.securityDatabase.isEmpty())
            users = privileges::serverUserNames(attached.database, attached.transaction, privileges::UsersFrom::Target);
        result =
            checks::check(attached.database, attached.transaction, users, vocabulary::loginName(source.login.user));
    }
    if (args.writeBaseline) {
        QString why;
        if (!files::writeWhole(*args.writeBaseline, checks::baselineText(result.findings).toUtf8(), &why))
            throw Failure(QStringLiteral("The baseline %1 cannot be written: %2").arg(*args.writeBaseline, why));
    }
    int leftOut = 0;
    const std::vector<checks::Finding> shown = checks::beyondBaseline(result.findings, accepted, &leftOut);
    QStringList notes = result.notes;
    if (args.baseline)
        notes << QStringLiteral("%1 findings of the baseline were left out.").arg(leftOut);
    if (format == QLatin1String("json")) {
        output(checks::json(shown));
        for (const QString &note : notes)
            print(stderr, QStringLiteral("permora-cli: ") + note + QLatin1Char('\n'));
    } else {
        QString text = checks::text(shown);
        for (const QString &note : notes)
            text += QStringLiteral("-- ") + note + QLatin1Char('\n');
        output(text);
    }
    // Writing a baseline accepts what it found: a success.
    return shown.empty() || args.writeBaseline ? 0 : 1;
}

} // namespace

// The toolkit's own notes (a missing runtime folder, ...) are not the program's words.
void quietToolkit(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtCriticalMsg || type == QtFatalMsg)
        print(stderr, message + QLatin1Char('\n'));
}

// SIGINT and SIGTERM end a command at once, whatever it is doing: blocked in
// every thread (before the toolkit or the client library start any, whose
// own handlers would only shut the client down and let the work run on), one
// thread waits for them, removes a file under way, and ends the program with
// the status shells expect (128 + the signal's number).
void stopOnSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int signal = 0;
        while (sigwait(&set, &signal) != 0) {}
        files::removeUnfinished();
        std::_Exit(128 + signal);
    }).detach();
}

int main(int argc, char *argv[])
{
    stopOnSignals();
    QString error;
    if (!fib::useFirebirdFolder(argc, argv, &error)) {
        print(stderr, QStringLiteral("permora-cli: ") + error + QLatin1Char('\n'));
        return 2;
    }
    qInstallMessageHandler(quietToolkit);
    // Fonts and the PDF writer need the toolkit's drawing, never a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("permora-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PERMORA_VERSION));
    const QStringList args = QCoreApplication::arguments();
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        print(stdout, QString::fromLatin1(Usage));
        return 0;
    }
    if (args.contains(QLatin1String("--version"))) {
        print(stdout, QStringLiteral("permora-cli %1\n").arg(QStringLiteral(PERMORA_VERSION)));
        return 0;
    }
    int status = 2;
    try {
        const Arguments parsed = parse(args);
        fib::ensureLockFolder();
        if (parsed.command == QLatin1String("export"))
            status = exportCommand(parsed);
        else if (parsed.command == QLatin1String("compare"))
            status = compareCommand(parsed);
        else if (parsed.command == QLatin1String("report"))
            status = reportCommand(parsed);
        else if (parsed.command == QLatin1String("who"))
            status = whoCommand(parsed);
        else if (parsed.command == QLatin1String("can"))
            status = canCommand(parsed);
        else if (parsed.command == QLatin1String("check"))
            status = checkCommand(parsed);
        else if (parsed.command.isEmpty())
            throw Failure(QStringLiteral("No command. See permora-cli --help."));
        else
            throw Failure(QStringLiteral("Unknown command %1. See permora-cli --help.").arg(parsed.command));
    } catch (const Failure &failure) {
        print(stderr, QStringLiteral("permora-cli: %1\n").arg(QString::fromUtf8(failure.what())));
        status = 2;
    } catch (const EDatabaseError &error) {
        print(stderr, QStringLiteral("permora-cli: %1\n").arg(error.message().trimmed()));
        status = 2;
    } catch (const std::exception &error) {
        print(stderr, QStringLiteral("permora-cli: %1\n").arg(QString::fromUtf8(error.what())));
        status = 2;
    }
    fib::shutdown();
    return status;
}

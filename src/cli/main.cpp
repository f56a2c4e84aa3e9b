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
#include "usecases/usecases.h"
#include "plan/plan.h"
#include "fleet/fleet.h"
#include "journal/journal.h"
#include "commands.h"
#include "version.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QGuiApplication>

#include <algorithm>
#include <map>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <stdexcept>

#include <atomic>
#include <csignal>
#include <thread>

#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The first line begins with "  permora-cli " as the commands' own lines do, so in usageOf it ends
// the lines of the last command. The option lines start with two spaces and not six, and are
// therefore never taken for the continuation of a command.
const char *const UsageRest = "  permora-cli --help | --version\n"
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
                              "  --no-owner-rights   report: leave out the rights the engine gives owners\n"
                              "                   on what they create (said on every page)\n"
                              "  --no-system-objects report: leave out the engine's own objects\n"
                              "  --kind KIND      for who and can, where names of several kinds are equal:\n"
                              "                   table, view, procedure, function, package, sequence or\n"
                              "                   exception\n"
                              "  --as-role ROLE   for can: the role USER logs in with\n"
                              "  --format text|json  for who, can and check: lines of text, or JSON;\n"
                              "                   for plan also sql\n"
                              "  --out PLAN       plan: also save the plan (JSON) for apply --plan\n"
                              "  --security-database FILE  check, plan: where the server's users are read\n"
                              "                   (a project's otherwise); a Local database's users are\n"
                              "                   only read from one named\n"
                              "  --plan PLAN      apply: run that saved plan, refused if the database or\n"
                              "                   the grants file changed since\n"
                              "  --yes            apply: run without asking\n"
                              "  --firebird DIR   run with the client library and embedded engine of the\n"
                              "                   Firebird in DIR (its lib/libfbclient.so.2, or\n"
                              "                   libfbclient.so.2 of an embedded runtime); otherwise\n"
                              "                   PERMORA_FIREBIRD, otherwise the system's. A Local database\n"
                              "                   made by Firebird 4 or 5 needs that version's engine.\n"
                              "Every option that takes a value may also be written --option=VALUE.\n"
                              "\n"
                              "The password comes from ISC_PASSWORD, or is asked for on a terminal; never\n"
                              "from the command line. Errors go to standard error, with exit status 2.\n";

// The usage: each command's line from the words the manual page is made of
// (src/cli/commands.txt), what it does beside it, wrapped; then the rest.
QString usage()
{
    // What a command does starts at column 54, and lines wrap at 100. A word too long for the
    // space between still goes out whole on a line of its own, since a break is only made where
    // the line already holds something.
    constexpr int column = 54, width = 100;
    QString text = QStringLiteral("Usage:\n");
    for (const CommandWords &command : CommandSynopses) {
        // The name is padded to seven characters so the arguments line up; a longer one, such as
        // generate, is not cut but pushes its arguments one column to the right. The space after
        // it is what usageOf looks for.
        QString line = QStringLiteral("  permora-cli %1 %2")
                           .arg(QString::fromLatin1(command.name), -7)
                           .arg(QString::fromLatin1(command.arguments));
        // A synopsis that reaches the description's column stands on a line by itself, and the
        // description starts beneath it. After this, a line of 54 characters or more already holds
        // a word of the description, which the padding below relies on.
        if (line.size() >= column) {
            text += line + QLatin1Char('\n');
            line.clear();
        }
        for (const QString &word : QString::fromLatin1(command.what).split(QLatin1Char(' '))) {
            // The 1 is the space before the word: a line of 95 characters takes a word of 4
            // (exactly 100) and breaks before a word of 5.
            if (!line.isEmpty() && line.size() + 1 + word.size() > width) {
                text += line + QLatin1Char('\n');
                line.clear();
            }
            // The first word of a line is brought to the column by padding, whether the line holds
            // a short synopsis or is empty after a break; later words follow after one space.
            if (line.size() < column)
                line = line.leftJustified(column);
            else
                line += QLatin1Char(' ');
            line += word;
        }
        text += line + QLatin1Char('\n');
    }
    return text + QString::fromLatin1(UsageRest);
}

// A failure to report in the program's words, with exit status 2.
struct Failure : std::runtime_error
{
    // The message is kept as UTF-8, and main reads what() back as UTF-8, so names outside ASCII
    // come through whatever the locale is.
    explicit Failure(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// For messages, the help and the version: the result of the write is not looked at. What a script
// depends on goes through output() instead, which fails when it cannot write.
void print(FILE *stream, const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stream);
}

// Standard output, checked to its end: a full disk or a closed pipe is a
// failure, never a cut script that looks whole.
void output(const QByteArray &bytes)
{
    // Cleared first, so that a value found after a failure comes from this write and not from some
    // earlier call. Where the failure leaves it at 0, the message falls back on EIO.
    errno = 0;
    // fwrite may only fill the stream's buffer and report success; a full disk then shows at the
    // flush. That is why the count, the flush and the stream's error mark are all looked at before
    // the command may count as done.
    const size_t written = std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    if (written != size_t(bytes.size()) || std::fflush(stdout) != 0 || std::ferror(stdout))
        throw Failure(QStringLiteral("Standard output could not be written: %1")
                          .arg(QString::fromLocal8Bit(std::strerror(errno ? errno : EIO))));
}

// Text leaves as UTF-8 whatever the locale; bytes that are already made, such as a PDF or a plan
// as JSON, go to the other overload unchanged.
void output(const QString &text)
{
    output(text.toUtf8());
}

// A line typed on the terminal after prompt, not echoed; nothing where there is no terminal or
// nothing was typed.
std::optional<QString> typedOnTerminal(const QString &prompt)
{
    // The terminal is opened by name and not through standard input or output, so the question can
    // be asked while either of them is redirected, as in an export written to a file or a script
    // piped into impact.
    FILE *terminal = std::fopen("/dev/tty", "r+");
    if (!terminal || !isatty(fileno(terminal))) {
        if (terminal)
            std::fclose(terminal);
        return std::nullopt;
    }
    std::fputs(prompt.toLocal8Bit().constData(), terminal);
    // The prompt must leave the buffer before the wait for input begins, and C asks for a flush
    // between writing and reading on a stream opened for both.
    std::fflush(terminal);
    termios saved{};
    tcgetattr(fileno(terminal), &saved);
    // Only the echo is switched off in the copy; the other settings stay, so the line can still be
    // edited while it is typed. The saved settings are put back right after the read, whether or
    // not it gave a line.
    termios quiet = saved;
    quiet.c_lflag &= ~tcflag_t(ECHO);
    tcsetattr(fileno(terminal), TCSAFLUSH, &quiet);
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, terminal) != nullptr;
    tcsetattr(fileno(terminal), TCSAFLUSH, &saved);
    // The Enter that ended the input was not echoed, so the cursor is moved to the next line here.
    std::fputs("\n", terminal);
    std::fclose(terminal);
    // End of input without a line gives nothing. Enter alone is a line: it gives an empty string,
    // which password() accepts as the password.
    if (!read)
        return std::nullopt;
    QString text = QString::fromLocal8Bit(line);
    // Only the line end is removed. Spaces stay, since they may belong to a password.
    while (text.endsWith(QLatin1Char('\n')) || text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text;
}

// The password for the commands that go through sources(). The environment comes before the
// terminal, and a variable that is set but empty counts as an answer, so scheduled runs are never
// asked.
QString password()
{
    if (qEnvironmentVariableIsSet("ISC_PASSWORD"))
        return qEnvironmentVariable("ISC_PASSWORD");
    // The terminal is tried here before it is asked on, to tell two failures apart: no terminal at
    // all, where the message names ISC_PASSWORD, and a terminal on which the input ended without a
    // line.
    FILE *terminal = std::fopen("/dev/tty", "r+");
    const bool onTerminal = terminal && isatty(fileno(terminal));
    if (terminal)
        std::fclose(terminal);
    if (!onTerminal)
        throw Failure(QStringLiteral("No password: set ISC_PASSWORD, or run on a terminal to be asked for it."));
    const std::optional<QString> typed = typedOnTerminal(QStringLiteral("Password: "));
    if (!typed)
        throw Failure(QStringLiteral("No password was typed."));
    return *typed;
}

// The projects of the project file this copy keeps; its path in *path.
TProjectArr projectsOfFile(QString *path)
{
    *path = projectFileLocation(QCoreApplication::applicationDirPath(), false);
    // The path is already in *path at this point, so callers can name the file in their own
    // messages. A missing file is told apart from one that exists and cannot be read.
    if (!QFileInfo::exists(*path))
        throw Failure(QStringLiteral("There is no project file at %1.").arg(*path));
    TProjectFile file;
    try {
        file.Load(*path);
    } catch (const std::exception &error) {
        // Whatever the loading throws as a std::exception becomes a Failure that also names the
        // file; the reason alone would not say which file was meant.
        throw Failure(
            QStringLiteral("The project file %1 cannot be read: %2").arg(*path, QString::fromUtf8(error.what())));
    }
    return file.Projects;
}

// Names are compared exactly, upper and lower case included, and the first project of an equal
// name wins. The path is filled in when the loop fetches the projects, so the failure after the
// loop can name the file.
TProject projectNamed(const QString &name)
{
    QString path;
    for (const TProject &project : projectsOfFile(&path))
        if (project.Name.Get() == name)
            return project;
    throw Failure(QStringLiteral("There is no project named \"%1\" in %2.").arg(name, path));
}

// The command line sorted by parse(), before any command gives it a meaning. An empty optional
// means the option was not given, so each command chooses its own default or refuses to go on.
struct Arguments
{
    QString command;
    // All operands after the command, in order, not only databases: also the grants file, the
    // script, the journal's subcommand, or the user, privilege and object of can. databaseFirst,
    // fileFirst and journalCommand take the others off, so that sources() counts databases alone.
    QStringList databases;
    QStringList projects;
    std::optional<QString> user, role, grantee, pdf, asRole, kind, baseline, writeBaseline, format, out, plan;
    std::optional<QString> dir, since, object, at, to; // the journal's
    std::optional<QString> securityDatabase; // check and plan: where a Local database's server keeps its users
    QStringList flags; // the options without a value that were given
    // run() and journalCommand compare this list with what a command takes. An option left out of
    // it would be accepted everywhere and silently do nothing where it has no meaning.
    QStringList options; // the options given, without their values
};

// The options that take no value.
const QString Flags[] = {QStringLiteral("--no-owner-rights"), QStringLiteral("--no-system-objects"),
                         QStringLiteral("--yes"), QStringLiteral("--print-config"), QStringLiteral("--allow-loss")};

// The usage's lines of a command.
QString usageOf(const QString &command)
{
    QStringList lines;
    bool in = false;
    // Works on the finished text: a line that names a command switches the copying on or off,
    // deeper indented lines keep the state, and any other line, such as an empty one or a heading,
    // ends it. A command with several synopses therefore gets all of them.
    for (const QString &line : usage().split(QLatin1Char('\n'))) {
        // 14 is the length of "  permora-cli ". The space after the command keeps a name from
        // matching a longer one that begins with it.
        if (line.startsWith(QLatin1String("  permora-cli ")))
            in = line.mid(14).startsWith(command + QLatin1Char(' '));
        else if (!line.startsWith(QLatin1String("      ")))
            in = false;
        if (in)
            lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

// Sorts the words in one pass and throws at the first it cannot place. Whether an option suits the
// command is left to run(), because options may stand before the command and it may not be known
// yet. A lone "-" is an operand, which impact reads as standard input.
Arguments parse(const QStringList &args)
{
    Arguments parsed;
    // Word 0 is the program's own name. value() moves k on when it takes the following word, so
    // that word is not looked at again as an operand.
    for (int k = 1; k < args.size(); ++k) {
        // --option VALUE, or --option=VALUE.
        QString arg = args[k];
        std::optional<QString> given;
        // Split at the first equals sign only: "--role=READER" gives --role and READER, and
        // "--pdf=a=b.pdf" keeps "a=b.pdf" as the value. The sign has to stand after at least one
        // character of a name, so "--=x" stays whole and is refused as unknown.
        if (const int equals = int(arg.indexOf(QLatin1Char('=')));
            arg.startsWith(QLatin1String("--")) && equals > 2 && !arg.startsWith(QLatin1String("--password"))) {
            given = arg.mid(equals + 1);
            arg = arg.left(equals);
        }
        // Called only for options that take a value, as the call may use up the next word. That
        // word is taken whatever it begins with, which is what lets "--pdf -" name standard
        // output.
        auto value = [&]() {
            if (given) {
                if (given->isEmpty())
                    throw Failure(QStringLiteral("%1 needs a value.").arg(arg));
                return *given;
            }
            if (k + 1 >= args.size())
                throw Failure(QStringLiteral("%1 needs a value.").arg(arg));
            return args[++k];
        };
        // The options that take a value, and where it goes.
        static const std::pair<const char *, std::optional<QString> Arguments::*> valued[] = {
            {"--user", &Arguments::user},
            {"--role", &Arguments::role},
            {"--grantee", &Arguments::grantee},
            {"--pdf", &Arguments::pdf},
            {"--as-role", &Arguments::asRole},
            {"--kind", &Arguments::kind},
            {"--baseline", &Arguments::baseline},
            {"--write-baseline", &Arguments::writeBaseline},
            {"--format", &Arguments::format},
            {"--out", &Arguments::out},
            {"--plan", &Arguments::plan},
            {"--dir", &Arguments::dir},
            {"--since", &Arguments::since},
            {"--object", &Arguments::object},
            {"--at", &Arguments::at},
            {"--to", &Arguments::to},
            {"--security-database", &Arguments::securityDatabase}};
        // The table pairs a name with the field it fills. A new option with a value needs a row
        // there, a field in Arguments and a mention in the Commands table; without the last, run()
        // refuses it for every command.
        const auto option = std::find_if(std::begin(valued), std::end(valued),
                                         [&](const auto &each) { return arg == QLatin1String(each.first); });
        // Noted before the value is read. The flags note themselves in their own branch, so every
        // option that is accepted ends up in the list once for each time it was given.
        if (option != std::end(valued) || arg == QLatin1String("--project"))
            parsed.options << arg;
        // Given twice, the later value replaces the earlier one. --project is different: its
        // values are gathered, because compare may name two.
        if (option != std::end(valued))
            parsed.*(option->second) = value();
        else if (arg == QLatin1String("--project"))
            parsed.projects << value();
        else if (std::find(std::begin(Flags), std::end(Flags), arg) != std::end(Flags)) {
            // "--yes=no" is refused and not read as --yes, which would do the opposite of what was
            // written.
            if (given)
                throw Failure(QStringLiteral("%1 takes no value.").arg(arg));
            parsed.options << arg;
            parsed.flags << arg;
        } else if (arg == QLatin1String("--password") || arg.startsWith(QLatin1String("--password=")))
            throw Failure(QStringLiteral("A password is never taken from the command line: set ISC_PASSWORD."));
        else if (arg.startsWith(QLatin1String("-")) && arg != QLatin1String("-"))
            throw Failure(QStringLiteral("Unknown option %1.").arg(arg));
        else if (parsed.command.isEmpty())
            parsed.command = arg;
        else
            parsed.databases << arg;
    }
    return parsed;
}

// Goes by the name alone, in upper or lower case, without looking at the file. The answer decides
// in sources() both whether a password is needed and whether the name is read as a script.
bool isScript(const QString &name)
{
    return name.endsWith(QLatin1String(".sql"), Qt::CaseInsensitive);
}

// The databases the command works on, the projects first, then the paths
// given; each with its login (the password asked for once, when a database
// needs it).
std::vector<grants::Source> sources(const Arguments &args, int count)
{
    // Projects are looked up before anything is asked, so a wrong name fails without a password
    // prompt.
    std::vector<TProject> projects;
    for (const QString &project : args.projects)
        projects.push_back(projectNamed(project));
    // Projects and paths count together: compare with one --project and one path makes two. The
    // check stands before the password too, and callers rely on it when they take front() or
    // both[1].
    const int given = int(projects.size() + size_t(args.databases.size()));
    if (given != count)
        throw Failure(
            QStringLiteral("%1 takes %2, not %3. See permora-cli --help.")
                .arg(args.command, count == 1 ? QStringLiteral("one database") : QStringLiteral("two databases"))
                .arg(given));
    // --user, then the default of privileges::defaultUser(). The role comes from --role, otherwise
    // from ISC_ROLE, which gives an empty string where it is not set.
    const QString user = args.user.value_or(privileges::defaultUser());
    const QString role = args.role.value_or(qEnvironmentVariable("ISC_ROLE"));
    // Only scripts can do without a login: a comparison of two .sql files asks for nothing, while
    // one project or one path that is no script is enough to need the password.
    const bool needed = !projects.empty()
                        || std::any_of(args.databases.begin(), args.databases.end(),
                                       [](const QString &name) { return !isScript(name); });
    // One password serves all the databases of the command. Comparing two that need different
    // passwords does not work through this function.
    const QString secret = needed ? password() : QString();
    std::vector<grants::Source> result;
    // A project's user unless --user names one.
    for (const TProject &project : projects) {
        // The order for a project is --user, then its own user without surrounding spaces, then
        // the default; a name of spaces only counts as none.
        const QString projectUser = project.UserName.Get().trimmed();
        grants::Source source =
            usecases::sourceOf(project, args.user || projectUser.isEmpty() ? user : projectUser, secret);
        // The role is set after sourceOf has built the source, so it holds for projects as for
        // paths. The security database is replaced only when the option was given, and otherwise
        // stays as sourceOf left it.
        source.login.role = role;
        if (args.securityDatabase)
            source.securityDatabase = *args.securityDatabase;
        result.push_back(source);
    }
    // Paths follow the projects whatever their order on the command line: "compare old.sql
    // --project A" has A as its first side and old.sql as its second.
    for (const QString &database : args.databases) {
        grants::Source source;
        source.title = database;
        source.login = {database, user, secret, role};
        if (args.securityDatabase)
            source.securityDatabase = *args.securityDatabase;
        if (isScript(database))
            source.scriptFile = database;
        result.push_back(source);
    }
    return result;
}

// The pattern of the commands that work on a database: get the sources, let another module do the
// work, write through output() and return the exit status. Failures are thrown, and main turns
// them into status 2.
int exportCommand(const Arguments &args)
{
    output(usecases::exportScript(sources(args, 1).front(), args.grantee));
    return 0;
}

// Status 0 means equal and 1 different, as with diff; 2 is left to failures, so a script can tell
// a difference from a comparison that did not take place.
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
    // Checked before sources(), so the missing option is reported without a password being asked
    // for.
    if (!args.pdf)
        throw Failure(QStringLiteral("report needs --pdf FILE."));
    const grants::Source source = sources(args, 1).front();
    report::LeaveOut leaveOut;
    leaveOut.ownerRights = args.flags.contains(QLatin1String("--no-owner-rights"));
    leaveOut.systemObjects = args.flags.contains(QLatin1String("--no-system-objects"));
    report::Document document(source.title, QDateTime::currentDateTime(), usecases::reportRows(source, {}, leaveOut));
    // Set before either way of making the PDF below, since the document has to know what was left
    // out by the time its pages are drawn.
    document.setLeftOut(leaveOut.notes());
    QString why;
    // "-": the PDF on standard output.
    if (*args.pdf == QLatin1String("-")) {
        // The PDF is made in memory first, so one that cannot be made puts nothing on standard
        // output.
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
    // Gives a copy whose operands are at most the one database, ready for sources(), and the
    // others in *rest. "can emp.fdb ANN SELECT T" leaves ANN, SELECT and T; with --project nothing
    // is taken off and all operands are the rest.
    Arguments one = args;
    one.databases.clear();
    *rest = args.databases;
    // takeFirst needs a list that is not empty. Without any operand both results stay empty, and
    // the caller's own count of the rest gives the message.
    if (args.projects.isEmpty() && !rest->isEmpty())
        one.databases << rest->takeFirst();
    return one;
}

// --format: text (the default) or json; anything else is refused.
bool jsonFormat(const Arguments &args)
{
    // who, can, check and journal log call this before they touch a source, so a mistyped format
    // costs no login.
    const QString format = args.format.value_or(QStringLiteral("text"));
    if (format != QLatin1String("text") && format != QLatin1String("json"))
        throw Failure(QStringLiteral("--format is text or json, not %1.").arg(format));
    return format == QLatin1String("json");
}

// A path as JSON: the fields of its line, by name, the names as stored.
QJsonObject pathJson(const effective::Path &path)
{
    // The keys are what scripts read, so they keep their names even where the fields are called
    // otherwise: grantOption holds passOn, and role holds loginRole. can adds the key "words" to
    // the same object; who does not.
    return QJsonObject{{QStringLiteral("privilege"), vocabulary::privilegeWord(path.privilege)},
                       {QStringLiteral("granteeKind"), effective::granteeKindWord(path)},
                       {QStringLiteral("grantee"), path.grantee},
                       {QStringLiteral("how"), effective::howWord(path.how)},
                       {QStringLiteral("via"), path.via},
                       {QStringLiteral("grantOption"), path.passOn},
                       {QStringLiteral("role"), path.loginRole}};
}

// A document holds an array or an object. Any other value would come out as an empty object, so
// callers pass one of those two.
QString jsonText(const QJsonValue &value)
{
    const QJsonDocument document = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(document.toJson(QJsonDocument::Indented));
}

int whoCommand(const Arguments &args)
{
    const bool json = jsonFormat(args);
    QStringList rest;
    const Arguments one = databaseFirst(args, &rest);
    if (rest.size() != 1)
        throw Failure(QStringLiteral("who takes a database and an object. See permora-cli --help."));
    const grants::Source source = sources(one, 1).front();
    QStringList lines;
    const std::vector<effective::Path> paths = usecases::who(usecases::access(source, rest.front(), args.kind));
    if (json) {
        // In the order of the lines, each path once.
        std::map<QString, QJsonObject> sorted;
        // The map is keyed by the text line, and emplace leaves an existing key alone. Both
        // formats thus show the same paths in the same order, equal lines merged into one.
        for (const effective::Path &path : paths)
            sorted.emplace(effective::whoLine(path), pathJson(path));
        QJsonArray list;
        for (const auto &[line, object] : sorted)
            list.append(object);
        output(jsonText(list));
        return 0;
    }
    // Different paths may give the same line, so the lines are sorted and then made unique, which
    // matches what the map does for JSON.
    for (const effective::Path &path : paths)
        lines << effective::whoLine(path);
    lines.sort();
    lines.removeDuplicates();
    // Where nobody has access nothing is written, not even an empty line, and the status is still
    // 0: who lists, it does not judge.
    output(lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    return 0;
}

// The answer is also the exit status: 0 for may, 1 for may not, so a script need not read the
// text. Operands, privilege and format are checked before the source is opened.
int canCommand(const Arguments &args)
{
    const bool json = jsonFormat(args);
    QStringList rest;
    const Arguments one = databaseFirst(args, &rest);
    if (rest.size() != 3)
        throw Failure(
            QStringLiteral("can takes a database, a user, a privilege and an object. See permora-cli --help."));
    // The user and role as a login names them: upper case unless in double quotes.
    const QString user = vocabulary::loginName(rest[0]);
    const QString asRole = args.asRole ? vocabulary::loginName(*args.asRole) : QString();
    // The privilege may be typed in either case. A word that is unknown gives a null letter; one
    // for a DDL privilege is known but refused all the same, as the question here is about access
    // to an object.
    const QChar letter = vocabulary::letterOfWord(rest[1].toUpper());
    if (letter.isNull() || vocabulary::isDdlPrivilege(letter))
        throw Failure(
            QStringLiteral("%1 is no privilege: SELECT, INSERT, UPDATE, DELETE, REFERENCES, EXECUTE or USAGE.")
                .arg(vocabulary::escaped(rest[1])));
    const grants::Source source = sources(one, 1).front();
    const effective::Answer answer =
        usecases::can(source, usecases::access(source, rest[2], args.kind), user, asRole, letter);
    if (json) {
        QJsonArray paths, would;
        for (const effective::Path &path : answer.paths) {
            QJsonObject object = pathJson(path);
            object.insert(QStringLiteral("words"), path.words);
            paths.append(object);
        }
        for (const QString &each : answer.wouldGive)
            would.append(each);
        // Names stand here without vocabulary::escaped, since JSON does its own quoting; the text
        // below escapes them. The object is the operand as it was typed, and the role is empty
        // where --as-role was not given.
        output(jsonText(QJsonObject{{QStringLiteral("user"), user},
                                    {QStringLiteral("role"), asRole},
                                    {QStringLiteral("privilege"), rest[1].toUpper()},
                                    {QStringLiteral("object"), rest[2]},
                                    {QStringLiteral("allowed"), answer.allowed},
                                    {QStringLiteral("paths"), paths},
                                    {QStringLiteral("wouldGive"), would}}));
        return answer.allowed ? 0 : 1;
    }
    QString text;
    const QString who = vocabulary::escaped(user)
                        + (args.asRole ? QStringLiteral(" with role ") + vocabulary::escaped(asRole) : QString());
    // All four values go in with one call of arg, which does not look for place markers in what it
    // has just put in. With chained calls a name containing "%2" would be changed.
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
    const QString format = jsonFormat(args) ? QStringLiteral("json") : QStringLiteral("text");
    QStringList accepted;
    // The baseline is read before the database is attached, so a bad file fails early. It is also
    // read before one is written, which lets --baseline and --write-baseline name the same file.
    if (args.baseline) {
        QFile file(*args.baseline);
        if (!file.open(QIODevice::ReadOnly))
            throw Failure(QStringLiteral("The baseline %1 cannot be read: %2").arg(*args.baseline, file.errorString()));
        QString why;
        if (!checks::readBaseline(QString::fromUtf8(file.readAll()), &accepted, &why))
            throw Failure(QStringLiteral("%1: %2").arg(*args.baseline, why));
    }
    const checks::Result result = usecases::check(sources(args, 1).front());
    // Written from all findings, before the accepted ones are taken out. A baseline renewed while
    // an old one is in use therefore still holds what the old one accepted and the check still
    // finds.
    if (args.writeBaseline) {
        QString why;
        if (!files::writeWhole(*args.writeBaseline, checks::baselineText(result.findings).toUtf8(), &why))
            throw Failure(QStringLiteral("The baseline %1 cannot be written: %2").arg(*args.writeBaseline, why));
    }
    int leftOut = 0;
    // Without --baseline the list of accepted keys is empty, so nothing is left out and every
    // finding is shown.
    const std::vector<checks::Finding> shown = checks::beyondBaseline(result.findings, accepted, &leftOut);
    QStringList notes = result.notes;
    if (args.baseline)
        notes << QStringLiteral("%1 findings of the baseline were left out.").arg(leftOut);
    if (format == QLatin1String("json")) {
        // JSON stands alone on standard output so that it can be parsed, and the notes go to
        // standard error. In the text format they follow as SQL comments, because that output
        // carries the mending SQL.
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

int generateCommand(const Arguments &args)
{
    output(plan::generate(sources(args, 1).front()));
    return 0;
}

// plan and apply: the grants file first, then the database (unless --project names it).
QString fileFirst(const Arguments &args, Arguments *rest)
{
    *rest = args;
    // The file is taken off the copy, so what remains is the database alone: "plan grants.txt
    // emp.fdb" leaves one operand for sources() to count. With --project only the file is
    // expected, and nothing remains.
    if (rest->databases.isEmpty())
        throw Failure(
            QStringLiteral("%1 takes a grants file and a database. See permora-cli --help.").arg(args.command));
    return rest->databases.takeFirst();
}

// The file's errors on standard error, as a compiler writes them.
void printProblems(const plan::Plan &plan, bool warnings)
{
    for (const plan::Problem &problem : plan.problems)
        if (warnings || !problem.warning)
            print(stderr, plan::problemText(plan.file, problem) + QLatin1Char('\n'));
}

// Status 0 means the database is in step with the file, 1 that it is not, and 2 that the file has
// errors or something failed. The format is checked here and not by jsonFormat, because plan also
// takes sql.
int planCommand(const Arguments &args)
{
    const QString format = args.format.value_or(QStringLiteral("text"));
    if (format != QLatin1String("text") && format != QLatin1String("sql") && format != QLatin1String("json"))
        throw Failure(QStringLiteral("--format is text, sql or json, not %1.").arg(format));
    Arguments rest;
    const QString file = fileFirst(args, &rest);
    const grants::Source source = sources(rest, 1).front();
    plan::Plan made = plan::plan(file, source);
    // Errors end the command before a plan is saved or printed, so neither --out nor standard
    // output can hold a plan made from a file with errors. Warnings alone do not stop it.
    if (plan::anyError(made.problems)) {
        printProblems(made, true);
        return 2;
    }
    // People read what it does to access too: measured, nothing kept.
    if (format == QLatin1String("text"))
        plan::measureAccess(made, source);
    // Saved before anything is printed: if the file cannot be written, the command fails with
    // standard output still empty.
    if (args.out) {
        QString why;
        if (!files::writeWhole(*args.out, plan::planJson(made), &why))
            throw Failure(QStringLiteral("The plan %1 cannot be written: %2").arg(*args.out, why));
    }
    if (format == QLatin1String("json"))
        output(plan::planJson(made));
    else if (format == QLatin1String("sql"))
        output(plan::planSql(made));
    else
        output(plan::planText(made));
    // For sql and json the warnings go to standard error, to keep them out of what another program
    // reads.
    if (format != QLatin1String("text"))
        printProblems(made, true);
    return made.inStep() ? 0 : 1;
}

// Asks on the terminal whether to run the plan; no terminal, no question: --yes is needed.
bool agreed(const plan::Plan &plan)
{
    // apply() gets this function as its confirm option when --yes is not given. The answer is read
    // from standard input, so that has to be a terminal, and a run from a scheduler is refused
    // instead of waiting.
    if (!isatty(fileno(stdin)))
        throw Failure(QStringLiteral("apply asks before it runs, and there is no terminal to ask on: give --yes."));
    // The plan and the question go to standard error; standard output is kept for the report of
    // what was run, even when it is redirected.
    print(stderr, plan::planText(plan));
    print(stderr, QStringLiteral("Run these %1 statements on %2? Type yes: ")
                      .arg(plan.statements.size())
                      .arg(vocabulary::escaped(plan.database)));
    char line[64] = {};
    // End of input counts as no. So does anything but the word yes in lower case, spaces around it
    // aside: "y" and "YES" run nothing.
    if (!std::fgets(line, sizeof line, stdin))
        return false;
    return QString::fromLocal8Bit(line).trimmed() == QLatin1String("yes");
}

// impact: the script first, then the database; it runs and is rolled back, nothing kept.
int impactCommand(const Arguments &args)
{
    Arguments rest;
    // Asked here as well as in fileFirst, whose message speaks of a grants file and would mislead
    // for a script.
    if (args.databases.isEmpty())
        throw Failure(QStringLiteral("impact takes a script and a database. See permora-cli --help."));
    const QString script = fileFirst(args, &rest);
    const grants::Source source = sources(rest, 1).front();
    // "-": the script on standard input (plan --format sql | permora-cli impact - DATABASE).
    QFile file;
    // sources() has already run by now and takes the password from the environment or from the
    // terminal itself, never from standard input, so the piped script arrives whole.
    const bool input = script == QLatin1String("-");
    if (input)
        file.open(stdin, QIODevice::ReadOnly);
    else
        file.setFileName(script);
    if (!input && !QFileInfo(script).isFile())
        throw Failure(QStringLiteral("The script %1 is not a file that can be read.").arg(vocabulary::escaped(script)));
    if (!input && !file.open(QIODevice::ReadOnly))
        throw Failure(
            QStringLiteral("The script %1 cannot be read: %2.").arg(vocabulary::escaped(script), file.errorString()));
    const QByteArray bytes = file.readAll();
    // A script is text and holds no zero byte. The check stops a binary file, such as a database
    // named in the script's place, before any of it is run as statements.
    if (bytes.contains('\0'))
        throw Failure(QStringLiteral("The script %1 is no text.").arg(vocabulary::escaped(script)));
    const impact::Impact measured = usecases::impact(source, QString::fromUtf8(bytes));
    if (jsonFormat(args))
        output(QString::fromUtf8(impact::json(measured, source.title)));
    else
        output(impact::text(measured, source.title));
    // 1 when the script takes something away, otherwise 0, so a pipeline can stop on a loss. A
    // failure ends in 2.
    return measured.takesAny() ? 1 : 0;
}

int applyCommand(const Arguments &args)
{
    Arguments rest;
    const QString file = fileFirst(args, &rest);
    plan::ApplyOptions options;
    // The saved plan is read before the login, so an unreadable one fails without a password
    // prompt.
    if (args.plan) {
        plan::SavedPlan saved;
        QString why;
        if (!plan::readSavedPlan(*args.plan, &saved, &why))
            throw Failure(why);
        options.saved = saved;
    }
    // Without --yes the plan has to pass agreed(), which needs a terminal; with it, no question is
    // handed over.
    if (!args.flags.contains(QLatin1String("--yes")))
        options.confirm = agreed;
    options.allowLoss = args.flags.contains(QLatin1String("--allow-loss"));
    const plan::Applied applied = plan::apply(file, sources(rest, 1).front(), options);
    // Printed whatever the outcome, and before the switch, because three of its cases throw and
    // would skip it.
    printProblems(applied.plan, true);
    for (const plan::Owner &owner : applied.plan.owners)
        print(stderr, QStringLiteral("permora-cli: owner differs (no statement changes it): ") + plan::ownerWords(owner)
                          + QLatin1Char('\n'));
    // A journal that could not be written does not change the status. The grants are in the
    // database by then, and a status of 2 would tell a script that they are not.
    if (applied.journalError)
        print(stderr, QStringLiteral("permora-cli: the grants were written; the journal could not be: ")
                          + *applied.journalError + QLatin1Char('\n'));
    // Nothing to do and in step both give 0, everything else 2: either returned here or through a
    // Failure that main reports. There is no status 1, as apply leaves no difference it would
    // count as a success.
    switch (applied.status) {
    case plan::Applied::NothingToDo:
        output(QStringLiteral("Nothing to do: %1 is in step with %2.\n")
                   .arg(vocabulary::escaped(applied.plan.database), vocabulary::escaped(file)));
        return 0;
    case plan::Applied::InStep: {
        QString text = QStringLiteral("Ran on %1:\n").arg(vocabulary::escaped(applied.plan.database));
        for (const QString &statement : applied.plan.statements)
            text += QStringLiteral("  ") + vocabulary::escaped(statement) + QLatin1Char('\n');
        // The count is put into its own sentence before that is joined to the text. Applied to the
        // whole, arg would also fill a "%1" that stands in a statement's names.
        output(text
               + QStringLiteral("Applied %1 statements in one transaction; planned again, nothing remains.\n")
                     .arg(applied.plan.statements.size()));
    }
        return 0;
    case plan::Applied::Cancelled: print(stderr, QStringLiteral("permora-cli: nothing was run.\n")); return 2;
    case plan::Applied::Refused:
        for (const QString &statement : applied.notAllowed)
            print(stderr, QStringLiteral("permora-cli: may not run: ") + statement + QLatin1Char('\n'));
        throw Failure(applied.message);
    case plan::Applied::Failed: throw Failure(QStringLiteral("Nothing was changed. ") + applied.message);
    case plan::Applied::Remains: throw Failure(applied.message);
    }
    // Reached only by a status that none of the cases names; it counts as a failure and not as a
    // success.
    return 2;
}

// The two flags join the thread of stopOnSignals with the one that runs the command, hence atomic:
// the command sets stopGently, the signal thread reads it and sets stopRequested, and the command
// reads that.
std::atomic<bool> stopRequested{false}; // a signal came while stopGently
std::atomic<bool> stopGently{false}; // the command ends itself cleanly once asked (journal watch)

// journal SUB ...: the first operand names what of the journal, the rest are the command's own.
int journalCommand(const Arguments &args)
{
    // Each name here needs a row in takes below, which is read with at(): a subcommand without one
    // would end in an exception instead of running.
    static const QStringList Subcommands{"snapshot", "log", "show", "revert", "watch", "import"};
    if (args.databases.isEmpty() || !Subcommands.contains(args.databases.front()))
        throw Failure(QStringLiteral("journal takes snapshot, log, show, revert, watch or import:\n%1")
                          .arg(usageOf(QStringLiteral("journal"))));
    const QString sub = args.databases.front();
    Arguments rest = args;
    rest.databases.removeFirst();
    // Each option belongs to some of them.
    const std::map<QString, QStringList> takes{{"snapshot", {"--dir"}},
                                               {"log", {"--dir", "--since", "--grantee", "--object", "--format"}},
                                               {"show", {"--dir", "--at"}},
                                               {"revert", {"--dir", "--to"}},
                                               {"watch", {"--dir", "--print-config"}},
                                               {"import", {"--dir"}}};
    // run() has already refused what no journal command takes, as its row lists the options of all
    // of them together. This narrows that to the one at hand: "journal show --since" passes there
    // and stops here.
    for (const QString &option : args.options)
        if (!takes.at(sub).contains(option) && option != QLatin1String("--user") && option != QLatin1String("--role")
            && option != QLatin1String("--project"))
            throw Failure(QStringLiteral("journal %1 does not take %2.").arg(sub, option));
    const QString folder = rest.dir.value_or(journal::defaultFolder());
    // For a time the subcommand cannot do without. show and revert call it before sources(), so a
    // missing --at or --to is reported before a password is asked for.
    auto needed = [&](const std::optional<QString> &value, const char *option) {
        if (!value)
            throw Failure(QStringLiteral("journal %1 needs %2 TIME.").arg(sub, QLatin1String(option)));
        return journal::parseTime(*value);
    };
    if (sub == QLatin1String("snapshot")) {
        const journal::Taken taken = journal::snapshot(sources(rest, 1).front(), folder);
        // What happened goes to standard error and the status is 0 in all three cases: a scheduled
        // snapshot that finds no change is no failure.
        if (!taken.stored)
            print(stderr, QStringLiteral("permora-cli: nothing changed since the last snapshot; nothing stored.\n"));
        else if (taken.first)
            print(stderr, QStringLiteral("permora-cli: the first snapshot, %1\n").arg(taken.file));
        else
            print(stderr,
                  QStringLiteral("permora-cli: %1 rows changed; stored %2\n").arg(taken.changes).arg(taken.file));
        return 0;
    }
    if (sub == QLatin1String("log")) {
        const bool json = jsonFormat(rest);
        // Counted here because sources() is not called: it would ask for a password, and reading
        // the log needs none.
        if (rest.databases.size() + rest.projects.size() != 1)
            throw Failure(QStringLiteral("journal log takes one database."));
        // The log is read from the journal alone: the database is not attached.
        const QString connection =
            rest.projects.isEmpty()
                ? rest.databases.front()
                : usecases::sourceOf(projectNamed(rest.projects.front()), QString(), QString()).login.connection;
        // A filter field left empty stands for an option that was not given. The connection found
        // above, together with the folder, says which journal is read, so a project is resolved
        // only for its connection and with no user or password.
        journal::Filter filter;
        if (rest.since)
            filter.since = journal::parseTime(*rest.since);
        filter.grantee = rest.grantee.value_or(QString());
        filter.object = rest.object.value_or(QString());
        const journal::Journal kept(folder, connection);
        // No journal yet is a note and not a failure: the command goes on, and the note on
        // standard error keeps an empty log from looking like a quiet database.
        if (!QFileInfo::exists(kept.logPath()))
            print(stderr, QStringLiteral("permora-cli: there is no journal of %1 in %2 yet.\n")
                              .arg(vocabulary::escaped(connection), folder));
        const std::vector<journal::Entry> entries = journal::filtered(kept.read(), filter);
        output(json ? QString::fromUtf8(journal::logJson(entries)) : journal::logText(entries));
        return 0;
    }
    if (sub == QLatin1String("show")) {
        const QDateTime at = needed(rest.at, "--at");
        output(journal::showAt(sources(rest, 1).front(), folder, at));
        return 0;
    }
    if (sub == QLatin1String("revert")) {
        const QDateTime to = needed(rest.to, "--to");
        output(journal::revertTo(sources(rest, 1).front(), folder, to));
        return 0;
    }
    if (sub == QLatin1String("watch")) {
        // Answers without attaching anything, so it needs neither a password nor, in fact, a
        // database: with none given the configuration is made for an empty name.
        if (args.flags.contains(QLatin1String("--print-config"))) {
            // The file name pattern is the server administrator's to fill in.
            output(
                QStringLiteral("# The server's audit session for Permora's journal: put this in the file that\n"
                               "# AuditTraceConfigFile in firebird.conf names, add log_filename inside the block, and\n"
                               "# read that log with: permora-cli journal import LOG DATABASE\n")
                + journal::traceConfiguration(rest.databases.isEmpty() ? QString()
                                                                       : rest.databases.front().section(':', 1)));
            return 0;
        }
        journal::WatchOptions options;
        options.stopped = [] { return stopRequested.load(); };
        options.said = [](const QString &text) { print(stderr, QStringLiteral("permora-cli: ") + text + '\n'); };
        // From here the first SIGINT or SIGTERM only raises stopRequested, which watch learns of
        // through options.stopped, so it can finish in order. Without this the signal thread would
        // end the process in the middle of its work.
        stopGently = true;
        journal::watch(sources(rest, 1).front(), folder, options);
        return 0;
    }
    // import FILE DATABASE
    if (rest.databases.isEmpty())
        throw Failure(QStringLiteral("journal import takes the audit log and a database."));
    // The log is taken off first, so the operands left are the database for sources(), or none
    // with --project.
    const QString log = rest.databases.takeFirst();
    const grants::Source source = sources(rest, 1).front();
    const int taken = journal::importAudit(log, source, folder);
    print(stderr, QStringLiteral("permora-cli: %1 statements taken into the journal\n").arg(taken));
    return 0;
}

// The projects of the project file (those named, or all) as targets, each run through --project.
std::vector<fleet::Target> projectTargets(const QStringList &names)
{
    QString path;
    // The targets keep the order of the project file, not that of the names. One call also fills
    // the path for the message below.
    const TProjectArr projects = projectsOfFile(&path);
    std::vector<fleet::Target> targets;
    for (const TProject &project : projects)
        if (names.isEmpty() || names.contains(project.Name.Get())) {
            fleet::Target target;
            target.name = project.Name.Get();
            target.project = target.name;
            target.user = project.UserName.Get().trimmed();
            // Built without a password, as only the connection is wanted: fleetCommand derives the
            // server from it to decide which password to ask for.
            target.database = usecases::sourceOf(project, target.user, QString()).login.connection;
            targets.push_back(target);
        }
    // Every name has to be found. A mistyped one refuses the whole run, where leaving it out would
    // give a result that looks complete.
    for (const QString &name : names)
        if (std::none_of(targets.begin(), targets.end(), [&](const fleet::Target &t) { return t.name == name; }))
            throw Failure(QStringLiteral("There is no project named \"%1\" in %2.").arg(name, path));
    return targets;
}

int fleetCommand(const QStringList &args)
{
    // The commands a fleet may run. They also mark where the names after --projects end, so a
    // command added here can no longer be given there as a project's name.
    static const QStringList Commands{"check", "export", "compare", "plan", "who", "can", "journal"};
    // hardware_concurrency may answer 0 where the number is not known, hence at least one job. The
    // zeros mean not given: number() refuses anything below 1, so an option can never set them.
    int jobs = std::max(1, int(std::thread::hardware_concurrency())), timeout = 0, shardK = 0, shardN = 0;
    QString format = QStringLiteral("text"), directory, passwordFile;
    QStringList labels, operands;
    std::optional<QStringList> projects; // --projects [NAME...]: the project file's instead of a fleet file
    int k = 0;
    // Stops right after the command, which is the second operand with a fleet file and the first
    // with --projects. In "fleet --jobs 4 shops.txt check --format json" k ends at 4, so "--format
    // json" goes to each check; a format for the summary has to stand before the command.
    for (; k < args.size() && operands.size() < (projects ? 1 : 2); ++k) {
        QString arg = args[k];
        std::optional<QString> given;
        // Unlike parse(), this also splits words that begin with --password, as
        // --password-file=FILE is an option here. --password itself is refused further down, split
        // or not.
        if (const int equals = int(arg.indexOf(QLatin1Char('='))); arg.startsWith(QLatin1String("--")) && equals > 2) {
            given = arg.mid(equals + 1);
            arg = arg.left(equals);
        }
        auto value = [&] {
            if (given)
                return *given;
            if (k + 1 >= args.size())
                throw Failure(QStringLiteral("%1 needs a value.").arg(arg));
            return args[++k];
        };
        auto number = [&](const QString &text) {
            bool ok = false;
            const int n = text.toInt(&ok);
            // "0", "-3" and "2x" are all refused. The message names the option without its value,
            // since arg was cut at the equals sign above.
            if (!ok || n < 1)
                throw Failure(QStringLiteral("%1 takes a whole number above 0, not %2.").arg(arg, text));
            return n;
        };
        if (arg == QLatin1String("--jobs"))
            jobs = number(value());
        else if (arg == QLatin1String("--timeout"))
            timeout = number(value());
        else if (arg == QLatin1String("--format"))
            format = value();
        else if (arg == QLatin1String("--dir"))
            directory = value();
        else if (arg == QLatin1String("--label"))
            labels << value();
        else if (arg == QLatin1String("--password-file"))
            passwordFile = value();
        else if (arg == QLatin1String("--projects")) {
            // An empty list, as opposed to none, means all projects. The words that follow are
            // names until an option or a command: "--projects Shop Store check" takes Shop and
            // Store and leaves check as the operand.
            projects.emplace();
            while (k + 1 < args.size() && !args[k + 1].startsWith(QLatin1String("-"))
                   && !Commands.contains(args[k + 1]))
                *projects << args[++k];
        } else if (arg == QLatin1String("--shard")) {
            const QString text = value();
            const QStringList parts = text.split(QLatin1Char('/'));
            if (parts.size() != 2)
                throw Failure(QStringLiteral("--shard is K/N, not %1.").arg(text));
            // Parts are counted from 1, so 1/4 to 4/4 are the four parts; 0/4 is stopped by
            // number() and 5/4 by the comparison below.
            shardK = number(parts[0]);
            shardN = number(parts[1]);
            if (shardK > shardN)
                throw Failure(QStringLiteral("--shard %1: K is at most N.").arg(text));
        } else if (arg.startsWith(QLatin1String("--password")))
            throw Failure(QStringLiteral(
                "A password is never taken from the command line: set ISC_PASSWORD or give --password-file."));
        else if (arg.startsWith(QLatin1String("-")))
            throw Failure(QStringLiteral("Unknown option %1 of fleet.").arg(arg));
        else
            operands << arg;
    }
    if (projects)
        operands.prepend(QString());
    if (operands.size() < 2)
        throw Failure(
            QStringLiteral("fleet takes a fleet file (or --projects) and a command. See permora-cli --help."));
    if (format != QLatin1String("text") && format != QLatin1String("json") && format != QLatin1String("junit"))
        throw Failure(QStringLiteral("--format is text, json or junit, not %1.").arg(format));
    const QString command = operands[1];
    if (!Commands.contains(command))
        throw Failure(
            QStringLiteral("fleet runs check, export, compare, plan, who, can or journal, not %1.").arg(command));
    std::optional<std::vector<fleet::Target>> read;
    if (projects) {
        read = projectTargets(*projects);
    } else {
        std::vector<plan::Problem> problems;
        // Errors and warnings of the fleet file are both printed; only a file that gives no
        // targets at all ends the command, with status 2.
        read = fleet::readFleet(operands[0], problems);
        for (const plan::Problem &problem : problems)
            print(stderr, plan::problemText(operands[0], problem) + QLatin1Char('\n'));
        if (!read)
            return 2;
    }
    std::vector<fleet::Target> targets;
    // A target with any one of the given labels is taken, and without labels all are. This comes
    // before the shard, so the parts divide what the labels chose; runs that are to cover
    // everything together need the same labels.
    for (const fleet::Target &target : *read)
        if (labels.isEmpty()
            || std::any_of(labels.begin(), labels.end(), [&](const QString &l) { return target.labels.contains(l); }))
            targets.push_back(target);
    if (shardN > 0)
        targets = fleet::shard(targets, shardK, shardN);

    // Passwords: the file's, ISC_PASSWORD, or asked once a server on a terminal.
    fleet::Passwords passwords;
    if (!passwordFile.isEmpty()) {
        QString why;
        if (!passwords.read(passwordFile, &why))
            throw Failure(why);
    }
    const QString defaultUser = privileges::defaultUser();
    // Typed passwords by server, shared by all targets on it: five targets on two servers ask
    // twice. Databases without a server share the empty key.
    std::map<QString, QString> asked;
    const bool terminal = isatty(fileno(stdin));
    for (const fleet::Target &target : targets) {
        const QString user = target.user.isEmpty() ? defaultUser : target.user;
        // All questions are asked here, before the first target starts, because the targets run
        // side by side and could not share a terminal. The order of file, environment and typed
        // has to match run.password below, or a password would be asked for and not used.
        if (passwords.find(target.name, user) || qEnvironmentVariableIsSet("ISC_PASSWORD") || !terminal)
            continue;
        const QString server = privileges::serverOf(target.database);
        // Only an answer is stored. Where the input ended without a line, the next target of the
        // same server asks again, and a target left without one gets no password from
        // run.password.
        if (!asked.count(server))
            if (const std::optional<QString> typed = typedOnTerminal(
                    QStringLiteral("Password for %1: ")
                        .arg(vocabulary::escaped(server.isEmpty() ? QStringLiteral("Local databases") : server))))
                asked[server] = *typed;
    }
    // Each target's output goes into DIR: a folder, made where it is not there yet.
    if (!directory.isEmpty()
        && (QFileInfo::exists(directory) ? !QFileInfo(directory).isDir() : !QDir().mkpath(directory)))
        throw Failure(QStringLiteral("--dir %1 is no folder that can be made or written in.").arg(directory));
    fleet::Run run;
    // The targets are handled by this same executable, so a fleet's results are those of the
    // commands run one by one.
    run.program = QCoreApplication::applicationFilePath();
    run.command = command;
    // Everything after the command, untouched. These words are not checked here; an option the
    // command does not take shows in the targets' results.
    run.arguments = args.mid(k);
    run.jobs = jobs;
    run.timeoutSeconds = timeout;
    run.directory = directory;
    // Holds references to passwords, asked and defaultUser, which live in this function and so
    // outlast runFleet. Nothing is returned where no password is known, which is different from an
    // empty one.
    run.password = [&](const fleet::Target &target) -> std::optional<QString> {
        const QString user = target.user.isEmpty() ? defaultUser : target.user;
        if (const std::optional<QString> found = passwords.find(target.name, user))
            return found;
        if (qEnvironmentVariableIsSet("ISC_PASSWORD"))
            return qEnvironmentVariable("ISC_PASSWORD");
        if (const auto typed = asked.find(privileges::serverOf(target.database)); typed != asked.end())
            return typed->second;
        return std::nullopt;
    };
    // main calls this only on the way to the other commands, so the fleet has to do it itself
    // before the first target runs.
    fib::ensureLockFolder();
    // Progress is for someone watching: without a terminal on standard error it is left out, and
    // logs hold only the summary and the failures.
    if (isatty(fileno(stderr)))
        run.finished = [](const fleet::Outcome &outcome, int done, int total) {
            print(stderr, QStringLiteral("[%1/%2] %3 %4\n")
                              .arg(done)
                              .arg(total)
                              .arg(vocabulary::escaped(outcome.name), fleet::statusWord(outcome.status)));
        };
    const std::vector<fleet::Outcome> outcomes = fleet::runFleet(targets, run);
    if (format == QLatin1String("json"))
        output(fleet::summaryJson(outcomes));
    else if (format == QLatin1String("junit"))
        output(fleet::summaryJunit(outcomes, command));
    else
        output(fleet::summaryText(outcomes));
    return fleet::exitStatus(outcomes);
}

// The commands: a name, the options it takes besides --user, --role and --project, and what runs it.
// A new command is a row here, a function above and its lines in the usage.
struct Command
{
    const char *name;
    // Every option the command accepts has to be here, flags included, spelled as parse() notes
    // them; one that is missing is refused before the command runs.
    QStringList options;
    // Gives the exit status: 0, or 1 where the command answers a question with no or finds
    // something, or 2. Failures may also be thrown.
    int (*run)(const Arguments &);
};
// fleet has no row: its arguments are not read by parse(), as they contain another command's, and
// main sends it to fleetCommand directly.
const Command Commands[] = {
    {"export", {"--grantee"}, exportCommand},
    {"compare", {}, compareCommand},
    {"report", {"--pdf", "--no-owner-rights", "--no-system-objects"}, reportCommand},
    {"who", {"--kind", "--format"}, whoCommand},
    {"can", {"--kind", "--as-role", "--format"}, canCommand},
    {"check", {"--baseline", "--write-baseline", "--format", "--security-database"}, checkCommand},
    {"impact", {"--format"}, impactCommand},
    {"generate", {}, generateCommand},
    {"plan", {"--format", "--out", "--security-database"}, planCommand},
    {"apply", {"--yes", "--plan", "--allow-loss"}, applyCommand},
    {"journal",
     {"--dir", "--since", "--grantee", "--object", "--format", "--at", "--to", "--print-config"},
     journalCommand},
};

// Runs the command the arguments name; an option another command takes is refused, with this one's usage.
int run(const Arguments &parsed)
{
    if (parsed.command.isEmpty())
        throw Failure(QStringLiteral("No command. See permora-cli --help."));
    for (const Command &command : Commands) {
        if (parsed.command != QLatin1String(command.name))
            continue;
        // The three options let through for all commands are the ones sources() reads. The message
        // carries the command's own usage, so the right options are at hand.
        for (const QString &option : parsed.options)
            if (!command.options.contains(option) && option != QLatin1String("--user")
                && option != QLatin1String("--role") && option != QLatin1String("--project"))
                throw Failure(
                    QStringLiteral("%1 does not take %2:\n%3").arg(parsed.command, option, usageOf(parsed.command)));
        return command.run(parsed);
    }
    throw Failure(QStringLiteral("Unknown command %1. See permora-cli --help.").arg(parsed.command));
}

} // namespace

// The toolkit's own notes (a missing runtime folder, ...) are not the program's words.
void quietToolkit(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    // Debug, info and warning messages are dropped; critical and fatal ones still reach standard
    // error.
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
    // A new thread inherits the mask of the one that starts it. Blocking here, before any other
    // exists, therefore covers them all; a thread started earlier could still receive the signal
    // and be ended by it in the default way.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // The set is copied into the thread, since this function returns while the thread goes on. It
    // is detached because it may wait until the process ends, and nobody could join it.
    std::thread([set] {
        int signal = 0;
        while (sigwait(&set, &signal) != 0) {}
        // Read when the signal arrives, not when the thread starts, so a command can ask for a
        // gentle end at any time before that. If a second signal comes, the exit status is made
        // from that one.
        if (stopGently) {
            // The command ends itself; a second signal ends it at once.
            stopRequested = true;
            while (sigwait(&set, &signal) != 0) {}
        }
        files::removeUnfinished();
        // Leaves without destructors or exit handlers, which could wait for or pull data from
        // under the threads still at work; so what must be tidied is done just above. SIGINT (2)
        // gives 130 and SIGTERM (15) gives 143.
        std::_Exit(128 + signal);
    }).detach();
}

int main(int argc, char *argv[])
{
    // First of all, for the mask to reach the threads that the client library and the toolkit
    // start later.
    stopOnSignals();
    QString error;
    // parse() knows no --firebird and would refuse it, so the option has to be dealt with here,
    // ahead of the reading of the arguments and of any use of the client library.
    if (!fib::useFirebirdFolder(argc, argv, &error)) {
        print(stderr, QStringLiteral("permora-cli: ") + error + QLatin1Char('\n'));
        return 2;
    }
    // Set before the application object, whose construction is where notes about the environment
    // may already come.
    qInstallMessageHandler(quietToolkit);
    // Fonts and the PDF writer need the toolkit's drawing, never a display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Reads QT_QPA_PLATFORM while it is built, so the variable has to be in place by now. A
    // platform the user has set is kept.
    QGuiApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("permora-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(PERMORA_VERSION));
    const QStringList args = QCoreApplication::arguments();
    // Wins wherever it stands, also after a command or inside a fleet's arguments, and before
    // anything is parsed, so help is there even for a line that would be refused.
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        print(stdout, usage());
        return 0;
    }
    if (args.contains(QLatin1String("--version"))) {
        print(stdout, QStringLiteral("permora-cli %1\n").arg(QStringLiteral(PERMORA_VERSION)));
        return 0;
    }
    int status = 2;
    // Everything thrown by a command ends here as one message on standard error and status 2. That
    // keeps 1 free for results such as a difference, a finding or a refused access.
    try {
        // Only as the very first word. After an option it would reach parse() as the command and
        // be refused by run() as unknown.
        if (args.size() > 1 && args[1] == QLatin1String("fleet")) {
            // The fleet's own options, then a command whose arguments go to every target as given.
            status = fleetCommand(args.mid(2));
        } else {
            // Parsed before the lock folder is seen to, so a mistyped line has no effect on the
            // file system.
            const Arguments parsed = parse(args);
            fib::ensureLockFolder();
            status = run(parsed);
        }
    } catch (const Failure &failure) {
        // Failure is a std::runtime_error, so its handler has to stand before the one for
        // std::exception. Its text is already a full sentence and is printed as it is.
        print(stderr, QStringLiteral("permora-cli: %1\n").arg(QString::fromUtf8(failure.what())));
        status = 2;
    } catch (const EDatabaseError &error) {
        print(stderr, QStringLiteral("permora-cli: %1\n").arg(error.message().trimmed()));
        status = 2;
    } catch (const std::exception &error) {
        print(stderr, QStringLiteral("permora-cli: %1\n").arg(QString::fromUtf8(error.what())));
        status = 2;
    }
    // Reached after success and after a handled failure alike. By then the command has returned or
    // been unwound, so its sources and results are gone before the client library is shut down.
    fib::shutdown();
    return status;
}

// Reading a fleet, running a command on each target in a child process, and the summary.
#include "fleet.h"

#include "projects/wholefile.h"

#include "privileges/catalog.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QXmlStreamWriter>

#include <yaml-cpp/yaml.h>

#include <memory>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace fleet {

namespace {

Place placeOf(const YAML::Node &node)
{
    const YAML::Mark mark = node.Mark();
    return mark.is_null() ? Place{} : Place{mark.line + 1, mark.column + 1};
}

} // namespace

// Faults that leave nothing to go on with (unreadable file, bad YAML, wrong version, no list)
// return at once. Faults inside targets are collected, so one run can report several of them, and
// the list is withheld at the end.
std::optional<std::vector<Target>> readFleet(const QString &path, std::vector<Problem> &problems)
{
    auto error = [&](const Place &at, const QString &message, const QString &code) {
        problems.push_back({at, message, false, code});
    };
    QFile file(path);
    // The file type is tested before open(), so a directory or a device is not opened. The message
    // repeats the tests in the same order, and errorString() is used only when open() itself
    // failed.
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) {
        error({},
              QStringLiteral("cannot be read: %1")
                  .arg(!QFileInfo::exists(path)    ? QStringLiteral("there is no such file")
                       : !QFileInfo(path).isFile() ? QStringLiteral("not a regular file")
                                                   : file.errorString()),
              QStringLiteral("FILE"));
        return std::nullopt;
    }
    YAML::Node root;
    try {
        root = YAML::Load(file.readAll().toStdString());
    } catch (const YAML::Exception &e) {
        error(e.mark.is_null() ? Place{} : Place{e.mark.line + 1, e.mark.column + 1},
              QStringLiteral("not YAML: %1").arg(QString::fromStdString(e.msg)), QStringLiteral("SYNTAX"));
        return std::nullopt;
    }
    // IsMap() has to come first, because indexing a scalar by key throws in yaml-cpp. The version
    // is compared as text, so 1.0 is refused.
    if (!root.IsMap() || !root["permora"].IsDefined() || !root["permora"].IsScalar()
        || root["permora"].Scalar() != "1") {
        error(placeOf(root), QStringLiteral("a fleet file starts with \"permora: 1\""), QStringLiteral("VERSION"));
        return std::nullopt;
    }
    // Iterating yields both pairs when a key is repeated, whereas a lookup by key yields one, so
    // repeats have to be caught here. A key that is not a scalar becomes an empty string and is
    // reported as unknown.
    auto keysOf = [&](const YAML::Node &map, std::initializer_list<const char *> allowed, const QString &what) {
        std::set<std::string> seen;
        for (auto it = map.begin(); it != map.end(); ++it) {
            const std::string key = it->first.IsScalar() ? it->first.Scalar() : std::string();
            if (std::none_of(allowed.begin(), allowed.end(), [&](const char *k) { return key == k; }))
                error(placeOf(it->first),
                      QStringLiteral("unknown key \"%1\" in %2")
                          .arg(vocabulary::escaped(QString::fromStdString(key)), what),
                      QStringLiteral("UNKNOWN_KEY"));
            else if (!seen.insert(key).second)
                error(placeOf(it->first),
                      QStringLiteral("\"%1\" is given twice in %2").arg(QString::fromStdString(key), what),
                      QStringLiteral("DUPLICATE_KEY"));
        }
    };
    keysOf(root, {"permora", "targets"}, QStringLiteral("the file"));
    const YAML::Node targets = root["targets"];
    if (!targets.IsSequence()) {
        // A missing key has no place of its own, so the error then points at the whole file's map.
        error(placeOf(targets.IsDefined() ? targets : root), QStringLiteral("targets must be a list"),
              QStringLiteral("TYPE"));
        return std::nullopt;
    }
    std::vector<Target> list;
    std::set<QString> names;
    for (const YAML::Node &item : targets) {
        if (!item.IsMap()) {
            error(placeOf(item), QStringLiteral("a target must be a map"), QStringLiteral("TYPE"));
            continue;
        }
        keysOf(item, {"name", "database", "user", "role", "firebird", "security_database", "labels"},
               QStringLiteral("a target"));
        Target target;
        target.at = placeOf(item);
        // Leaves the field as it was when the key is absent or its value is refused. The
        // IsDefined() test must stay first: the node for a missing key is invalid, and asking it
        // for its type or mark throws. A key with nothing after it is defined but null, so it is
        // reported as not being a text, even where the key is optional.
        auto text = [&](const char *key, QString &into, bool needed) {
            const YAML::Node value = item[key];
            if (!value.IsDefined()) {
                if (needed)
                    error(target.at, QStringLiteral("a target needs %1:").arg(QLatin1String(key)),
                          QStringLiteral("MISSING_KEY"));
                return;
            }
            if (!value.IsScalar() || value.Scalar().empty()) {
                error(placeOf(value), QStringLiteral("%1 must be a text").arg(QLatin1String(key)),
                      QStringLiteral("TYPE"));
                return;
            }
            into = QString::fromStdString(value.Scalar());
        };
        text("name", target.name, true);
        text("database", target.database, true);
        text("user", target.user, false);
        text("role", target.role, false);
        text("firebird", target.firebird, false);
        text("security_database", target.securityDatabase, false);
        if (const YAML::Node labels = item["labels"]; labels.IsDefined()) {
            // A single word is accepted as a list of one: "labels: prod" equals "labels: [prod]".
            if (labels.IsScalar())
                target.labels << QString::fromStdString(labels.Scalar());
            else if (labels.IsSequence())
                for (const YAML::Node &label : labels)
                    target.labels << QString::fromStdString(label.IsScalar() ? label.Scalar() : std::string());
            else
                error(placeOf(labels), QStringLiteral("labels must be a list"), QStringLiteral("TYPE"));
        }
        // A missing name was already reported by text(), so empty names are not compared. The
        // comparison is case-sensitive.
        if (!target.name.isEmpty() && !names.insert(target.name).second)
            error(placeOf(item["name"]),
                  QStringLiteral("the name %1 is given to two targets").arg(vocabulary::escaped(target.name)),
                  QStringLiteral("DUPLICATE_NAME"));
        list.push_back(target);
    }
    // Targets with faults are in the list by now, so it may be handed out only if no error was
    // recorded. The check gets the whole vector, including entries the caller had put there
    // before.
    if (plan::anyError(problems))
        return std::nullopt;
    return list;
}

// FNV-1a over the UTF-8 bytes of the name, with the multiplication wrapping at 32 bits. The result
// depends on the name alone, so separate processes and machines agree on it; a change here would
// move targets between shards.
quint32 stableHash(const QString &name)
{
    quint32 hash = 2166136261u;
    for (const char c : name.toUtf8()) {
        // Where char is signed, a byte such as 0xC3 would widen to 0xFFFFFFC3 and disturb the
        // upper bits; the cast prevents that.
        hash ^= quint8(c);
        hash *= 16777619u;
    }
    return hash;
}

// Gives part k of n, with k counted from 1; n must be at least 1, as it is a divisor. With n = 4,
// a hash of 10 leaves 2, so the target belongs to part 3. Each target falls into exactly one of
// the parts 1 to n, and adding a target does not move the others. Parts may differ in size or be
// empty.
std::vector<Target> shard(const std::vector<Target> &targets, int k, int n)
{
    std::vector<Target> part;
    for (const Target &target : targets)
        if (int(stableHash(target.name) % quint32(n)) == k - 1)
            part.push_back(target);
    return part;
}

// Loads lines of the form target:user:password. error is written on every failure, so it must not
// be null. The entries are to be used only after true: a malformed line stops the reading with the
// earlier lines already stored, while a failure before the clear() leaves the entries of a
// previous read.
bool Passwords::read(const QString &path, QString *error)
{
    struct stat info
    {};
    const QByteArray local = QFile::encodeName(path);
    // stat() follows symbolic links, so the type, mode and owner tested are those of the file a
    // link leads to.
    if (::stat(local.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *error = QStringLiteral("The password file %1 cannot be read: not a regular file.").arg(path);
        return false;
    }
    // Any permission bit for group or others is enough to refuse, and the owner must be the
    // effective user. Mode 0640 leaves 040 under the mask and is refused; 0600 and 0400 leave 0.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0 || info.st_uid != ::geteuid()) {
        *error = QStringLiteral("The password file %1 is refused: others may read it (chmod 600 it).").arg(path);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("The password file %1 cannot be read: %2").arg(path, file.errorString());
        return false;
    }
    m_lines.clear();
    int number = 0;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        // Blank and comment lines are counted too, so the number in a message matches what an
        // editor shows.
        ++number;
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const int first = int(line.indexOf(QLatin1Char(':')));
        // Only the first two colons separate fields, so a password may contain more of them. For
        // main:APP:a:b they are at 4 and 8, which gives main, APP and a:b.
        const int second = first < 0 ? -1 : int(line.indexOf(QLatin1Char(':'), first + 1));
        if (second < 0) {
            // The line itself is never shown: it holds a password.
            *error = QStringLiteral("The password file %1: line %2 is not target:user:password.").arg(path).arg(number);
            return false;
        }
        Line entry;
        entry.target.text = line.left(first);
        entry.target.at = {number, 1};
        entry.user = line.mid(first + 1, second - first - 1);
        entry.password = line.mid(second + 1);
        m_lines.push_back(std::move(entry));
    }
    return true;
}

// The first matching line wins, so a line for one target has to stand above a general one. User
// names are compared without regard to case, and "*" fits any user. An entry with nothing after
// its second colon yields an empty password, which is not the same as nullopt, where no line
// matched.
std::optional<QString> Passwords::find(const QString &target, const QString &user) const
{
    for (const Line &line : m_lines)
        if (line.target.matches(target)
            && (line.user == QLatin1String("*") || line.user.compare(user, Qt::CaseInsensitive) == 0))
            return line.password;
    return std::nullopt;
}

// These words appear in all three summaries, so changing one changes what readers of those formats
// see.
QString statusWord(Outcome::Status status)
{
    switch (status) {
    case Outcome::Clean: return QStringLiteral("clean");
    case Outcome::Findings: return QStringLiteral("findings");
    case Outcome::Drift: return QStringLiteral("drift");
    case Outcome::Failed: return QStringLiteral("failed");
    }
    return {};
}

namespace {

// The command line of a target's child: the command, the target's login and client, its arguments,
// the database where the command takes it (who and can: first; the others: last).
QStringList childArguments(const Run &run, const Target &target)
{
    // The password is left out on purpose of this list: command lines can be seen in process
    // listings. runFleet() passes it in the environment.
    QStringList arguments{run.command};
    if (!target.firebird.isEmpty())
        arguments << QStringLiteral("--firebird") << target.firebird;
    if (!target.user.isEmpty())
        arguments << QStringLiteral("--user") << target.user;
    if (!target.role.isEmpty())
        arguments << QStringLiteral("--role") << target.role;
    if (!target.securityDatabase.isEmpty()
        && (run.command == QLatin1String("check") || run.command == QLatin1String("plan")))
        arguments << QStringLiteral("--security-database") << target.securityDatabase;
    // A project is named, and the child takes its database, login and security database from it.
    if (!target.project.isEmpty())
        return arguments << QStringLiteral("--project") << target.project << run.arguments;
    // With database D and argument X, "who" becomes: who, the login options, D, X. "check"
    // becomes: check, the login options, X, D.
    const bool first = run.command == QLatin1String("who") || run.command == QLatin1String("can");
    if (first)
        arguments << target.database;
    arguments << run.arguments;
    if (!first)
        arguments << target.database;
    return arguments;
}

// How much a command's output holds: findings (check's tab-separated lines), statements (compare,
// plan), paths (who), grants (export).
int countOf(const QString &command, const QString &outputPath)
{
    // Output that cannot be opened counts as 0 and does not turn the outcome into a failure.
    QFile file(outputPath);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression statement(QStringLiteral("^\\s*(GRANT|REVOKE|CREATE ROLE|DROP ROLE|ALTER ROLE) "));
    int count = 0;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine());
        // A finding has at least four fields, hence three tabs; lines starting with "--" are
        // remarks. Each comparison adds 0 or 1.
        if (command == QLatin1String("check"))
            count += !line.startsWith(QLatin1String("--")) && line.count(QLatin1Char('\t')) >= 3;
        else if (command == QLatin1String("who"))
            count += !line.trimmed().isEmpty();
        else
            count += statement.match(line).hasMatch();
    }
    return count;
}

} // namespace

// Runs the children side by side from one thread. startMore() fills the free slots, and the end of
// each child, delivered by the event loop, records its outcome and calls startMore() again. The
// call blocks until the loop quits and needs a Qt application object for its events. The results
// stand in the order of the targets, whatever order the children end in.
std::vector<Outcome> runFleet(const std::vector<Target> &targets, const Run &run)
{
    // Sized once and not resized afterwards: each child writes to its own index.
    std::vector<Outcome> outcomes(targets.size());
    // Holds the outputs when no directory was asked for, and is removed with them on return. It
    // must therefore outlive the loop, since countOf() reads those files.
    QTemporaryDir scratch;
    const QString folder = run.directory.isEmpty() ? scratch.path() : run.directory;
    QDir().mkpath(folder);
    const QString suffix = run.command == QLatin1String("export") || run.command == QLatin1String("compare")
                               ? QStringLiteral(".sql")
                               : QStringLiteral(".txt");
    QEventLoop loop;
    // The lambdas below share these counters by reference. That works because the callbacks run
    // inside loop.exec(), while this function's locals still exist.
    size_t next = 0;
    int running = 0, done = 0;
    // A std::function and not auto, because the body refers to startMore itself through end().
    std::function<void()> startMore = [&] {
        // A jobs value of 0 or less is taken as 1; otherwise no child would start and nothing
        // would end the loop.
        while (running < std::max(1, run.jobs) && next < targets.size()) {
            const size_t k = next++;
            const Target &target = targets[k];
            Outcome &outcome = outcomes[k];
            outcome.name = target.name;
            const QString output = QDir(folder).filePath(files::safeFileName(target.name) + suffix);
            auto *process = new QProcess;
            process->setProgram(run.program);
            process->setArguments(childArguments(run, target));
            // A child that tries to read its input gets the end of file at once instead of
            // waiting.
            process->setStandardInputFile(QProcess::nullDevice());
            process->setStandardOutputFile(output);
            // No terminal to ask a password on: the parent asks, once.
            process->setChildProcessModifier([] { ::setsid(); });
            // Starts from the parent's own environment, so an ISC_PASSWORD already set there
            // reaches the child unless one found for the target replaces it.
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            if (const std::optional<QString> password = run.password ? run.password(target) : std::nullopt)
                environment.insert(QStringLiteral("ISC_PASSWORD"), *password);
            process->setProcessEnvironment(environment);
            // What one child's end needs; it ends once, however it ends (finished, or never started).
            struct Child
            {
                QElapsedTimer clock;
                // A killed child looks like one ended by any other signal; this flag keeps the two
                // apart.
                bool timedOut = false;
                bool ended = false;
            };
            // Shared, because end() is copied into two connections and the timer has its own copy:
            // all of them must see the same flags.
            auto child = std::make_shared<Child>();
            child->clock.start();
            // Zero or less means no time limit. The timer belongs to the process object and goes
            // away with it.
            if (run.timeoutSeconds > 0) {
                auto *timer = new QTimer(process);
                timer->setSingleShot(true);
                QObject::connect(timer, &QTimer::timeout, process, [process, child] {
                    child->timedOut = true;
                    process->kill();
                });
                timer->start(run.timeoutSeconds * 1000);
            }
            // Everything local to this turn of the while loop is captured by value, since end()
            // runs after the turn is over. The function's own locals are taken by reference.
            auto end = [&, process, child, output, k](int code, QProcess::ExitStatus exit, const QString &notStarted) {
                if (child->ended)
                    return;
                child->ended = true;
                Outcome &ended = outcomes[k];
                ended.seconds = double(child->clock.elapsed()) / 1000.0;
                const QString err = QString::fromUtf8(process->readAllStandardError()).trimmed();
                const bool findings = code == 1 && exit == QProcess::NormalExit;
                // The order of the cases matters. A child that never started comes with a made-up
                // code and CrashExit, and a timeout also arrives as CrashExit, so both must be
                // told apart before the test for a signal.
                if (!notStarted.isEmpty()) {
                    ended.status = Outcome::Failed;
                    ended.message = QStringLiteral("cannot be run: ") + notStarted;
                } else if (child->timedOut) {
                    ended.status = Outcome::Failed;
                    ended.message = QStringLiteral("no answer within %1 s: ended").arg(run.timeoutSeconds);
                } else if (exit != QProcess::NormalExit) {
                    ended.status = Outcome::Failed;
                    ended.message = QStringLiteral("ended by a signal");
                } else if (code == 0 || findings) {
                    // Exit code 1 means differences for compare and plan, and findings for the
                    // other commands. Any code other than 0 and 1 is a failure.
                    const bool drifts = run.command == QLatin1String("compare") || run.command == QLatin1String("plan");
                    ended.status = code == 0 ? Outcome::Clean : drifts ? Outcome::Drift : Outcome::Findings;
                    ended.count = countOf(run.command, output);
                } else {
                    ended.status = Outcome::Failed;
                    // The child's own words, without its name before them.
                    QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                    // The prefix is 13 characters long, its trailing space included. The lines are
                    // then joined by spaces into one message.
                    for (QString &line : lines)
                        if (line.startsWith(QLatin1String("permora-cli: ")))
                            line = line.mid(13);
                    ended.message = lines.join(QLatin1Char(' '));
                }
                if (!run.directory.isEmpty()) {
                    // detail is set only for a directory that stays; a path into the scratch
                    // folder would be dead after the return.
                    ended.detail = output;
                    // A failure's words beside the output.
                    if (ended.status == Outcome::Failed) {
                        QFile why(output + QStringLiteral(".error"));
                        if (why.open(QIODevice::WriteOnly))
                            why.write(ended.message.toUtf8() + '\n');
                    }
                }
                // This runs inside a signal of the process object, which must not be destroyed
                // until that signal has returned.
                process->deleteLater();
                // The slot has to be free before startMore() is called, or with one job no further
                // child would start. done is raised before the callback, so the last call reports
                // done equal to the total.
                --running;
                ++done;
                if (run.finished)
                    run.finished(ended, done, int(targets.size()));
                startMore();
                // Tested after startMore(), which may have filled the slot again: the loop ends
                // only with no child running and no target left.
                if (running == 0 && next >= targets.size())
                    loop.quit();
            };
            QObject::connect(process, &QProcess::finished, &loop,
                             [end](int code, QProcess::ExitStatus exit) { end(code, exit, QString()); });
            // A process that fails to start emits no finished(), so its end is reported from here.
            // Other errors, such as a crash, are followed by finished() and must not be handled
            // twice.
            QObject::connect(process, &QProcess::errorOccurred, &loop, [end, process](QProcess::ProcessError error) {
                if (error == QProcess::FailedToStart)
                    end(-1, QProcess::CrashExit, process->errorString());
            });
            // Counted before start(), because a failure may be signalled from within that call and
            // end() lowers the count.
            ++running;
            process->start();
        }
    };
    // With no child there would be no end() to quit the loop, and exec() would not return.
    if (targets.empty())
        return outcomes;
    startMore();
    loop.exec();
    return outcomes;
}

// One line per target with five tab-separated fields: name, status, count, seconds with two
// decimals, message. A drift of 3 statements after 1.5 s reads: main, drift, 3, 1.50 and an empty
// message.
QString summaryText(const std::vector<Outcome> &outcomes)
{
    QString text;
    for (const Outcome &outcome : outcomes)
        text += QStringLiteral("%1\t%2\t%3\t%4\t%5\n")
                    .arg(vocabulary::escaped(outcome.name), statusWord(outcome.status))
                    .arg(outcome.count)
                    .arg(outcome.seconds, 0, 'f', 2)
                    .arg(vocabulary::escaped(outcome.message));
    return text;
}

// Names and messages go in as they are, since the JSON writer does its own escaping. QJsonObject
// sorts its keys, so they come out alphabetically and not in the order given here.
QByteArray summaryJson(const std::vector<Outcome> &outcomes)
{
    QJsonArray list;
    for (const Outcome &outcome : outcomes)
        list.append(QJsonObject{{"name", outcome.name},
                                {"status", statusWord(outcome.status)},
                                {"count", outcome.count},
                                {"seconds", outcome.seconds},
                                {"message", outcome.message},
                                {"detail", outcome.detail}});
    return QJsonDocument(list).toJson(QJsonDocument::Indented);
}

QByteArray summaryJunit(const std::vector<Outcome> &outcomes, const QString &command)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    // The totals are attributes of the opening element, so they must be known before the first
    // test case is written; hence two passes. Clean, drift and failed together give 3 tests, 1
    // failure and 1 error.
    int failures = 0, errors = 0;
    double seconds = 0;
    for (const Outcome &outcome : outcomes) {
        failures += outcome.status == Outcome::Findings || outcome.status == Outcome::Drift;
        errors += outcome.status == Outcome::Failed;
        seconds += outcome.seconds;
    }
    xml.writeStartElement(QStringLiteral("testsuites"));
    xml.writeStartElement(QStringLiteral("testsuite"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("permora ") + command);
    xml.writeAttribute(QStringLiteral("tests"), QString::number(outcomes.size()));
    xml.writeAttribute(QStringLiteral("failures"), QString::number(failures));
    xml.writeAttribute(QStringLiteral("errors"), QString::number(errors));
    xml.writeAttribute(QStringLiteral("time"), QString::number(seconds, 'f', 3));
    for (const Outcome &outcome : outcomes) {
        xml.writeStartElement(QStringLiteral("testcase"));
        xml.writeAttribute(QStringLiteral("classname"), QStringLiteral("permora.") + command);
        xml.writeAttribute(QStringLiteral("name"), outcome.name);
        xml.writeAttribute(QStringLiteral("time"), QString::number(outcome.seconds, 'f', 3));
        // A clean target is a testcase without a child element. Findings and drift become a
        // failure with a message such as "drift: 3", and a failed run becomes an error with its
        // own words.
        if (outcome.status != Outcome::Clean) {
            const bool failed = outcome.status == Outcome::Failed;
            xml.writeStartElement(failed ? QStringLiteral("error") : QStringLiteral("failure"));
            xml.writeAttribute(QStringLiteral("type"), statusWord(outcome.status));
            xml.writeAttribute(QStringLiteral("message"),
                               failed ? outcome.message
                                      : QStringLiteral("%1: %2").arg(statusWord(outcome.status)).arg(outcome.count));
            if (!outcome.detail.isEmpty())
                xml.writeCharacters(QStringLiteral("See ") + outcome.detail);
            xml.writeEndElement();
        }
        xml.writeEndElement();
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}

// The worst outcome decides: clean is 0, findings or drift 1, failed 2, so clean, drift and failed
// together give 2. No outcomes at all give 0. The scale agrees with how runFleet() reads its
// children, where 0 is clean and 1 is findings or drift.
int exitStatus(const std::vector<Outcome> &outcomes)
{
    int status = 0;
    for (const Outcome &outcome : outcomes)
        status = std::max(status, outcome.status == Outcome::Failed ? 2 : outcome.status == Outcome::Clean ? 0 : 1);
    return status;
}

} // namespace fleet

// Who changed grants, and when, from the server itself: a user trace session through the services
// manager that sees every GRANT, REVOKE and role statement on one database, read into the journal as
// it comes, its gaps recorded; the same reading for the log of the server's audit session.
#include "journal.h"

#include "db/errors.h"
#include "db/fib.h"
#include "db/service.h"
#include "privileges/catalog.h"
#include "vocabulary/vocabulary.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <map>

namespace journal {

namespace {

// What the statement does, by its first words: only grant and role statements are kept.
bool isGrantStatement(const QString &statement)
{
    static const QRegularExpression kept(
        QStringLiteral("^\\s*(GRANT|REVOKE|CREATE\\s+ROLE|ALTER\\s+ROLE|DROP\\s+ROLE|CREATE\\s+OR\\s+ALTER\\s+ROLE|"
                       "RECREATE\\s+ROLE)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    return kept.match(statement).hasMatch();
}

// A password never reaches the journal, whatever statement would carry one.
QString masked(const QString &statement)
{
    static const QRegularExpression password(QStringLiteral("(PASSWORD\\s*)'(?:[^']|'')*'"),
                                             QRegularExpression::CaseInsensitiveOption);
    QString text = statement;
    return text.replace(password, QStringLiteral("\\1'***'"));
}

} // namespace

QString traceConfiguration(const QString &databaseFile)
{
    // A SIMILAR TO pattern of the database's file, its special characters escaped.
    QString pattern;
    for (const QChar c : databaseFile) {
        if (QStringLiteral("\\%_[]()|^+*?{}").contains(c))
            pattern += QLatin1Char('\\');
        pattern += c;
    }
    auto word = [](const QString &text) {
        QString any;
        for (const QChar c : text)
            any += c.isLetter() ? QStringLiteral("[%1%2]").arg(c.toUpper(), c.toLower()) : QString(c);
        return any;
    };
    return QStringLiteral("database = %1\n"
                          "{\n"
                          "\tenabled = true\n"
                          "\tlog_statement_finish = true\n"
                          "\tlog_errors = true\n"
                          "\t# the defaults drop statements faster than 100 ms and cut them at 300 bytes\n"
                          "\ttime_threshold = 0\n"
                          "\tmax_sql_length = 65535\n"
                          "\tinclude_filter = %%(%2|%3|%4)%%\n"
                          "\tprint_plan = false\n"
                          "\tprint_perf = false\n"
                          "}\n")
        .arg(pattern.isEmpty() ? QStringLiteral("%") : QStringLiteral("%[\\\\/]") + pattern.section('/', -1),
             word(QStringLiteral("GRANT")), word(QStringLiteral("REVOKE")), word(QStringLiteral("ROLE")));
}

// ---- Reading trace output ----

TraceReader::TraceReader(const QString &databaseFile) : m_databaseFile(databaseFile) {}

std::vector<Entry> TraceReader::line(const QString &given)
{
    // The services manager ends its lines with a blank, a log file with a line break: neither counts.
    QString text = given;
    while (!text.isEmpty() && text.back().isSpace() && text.back() != QLatin1Char('\t'))
        text.chop(1);
    static const QRegularExpression header(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d+) \\(\\d+:[0-9a-fA-Fx]+\\) (.+)$"));
    std::vector<Entry> ready;
    if (text.startsWith(QLatin1String("--- Session ")) && text.contains(QLatin1String("is suspended"))) {
        ready = flush();
        Entry gap;
        gap.kind = Entry::Gap;
        gap.time = QDateTime::currentDateTimeUtc();
        gap.note = QStringLiteral("the server suspended the trace: its output was not read in time");
        ready.push_back(gap);
        return ready;
    }
    const QRegularExpressionMatch match = header.match(text);
    if (match.hasMatch()) {
        ready = endEvent();
        m_event = Event{};
        m_event.time = QDateTime::fromString(match.captured(1).left(23), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        m_event.name = match.captured(2).trimmed();
        m_in = true;
        return ready;
    }
    if (!m_in)
        return ready;
    m_event.lines << text;
    return ready;
}

std::vector<Entry> TraceReader::endEvent()
{
    std::vector<Entry> ready;
    if (!m_in)
        return ready;
    m_in = false;
    const Event event = m_event;
    // The attachment: "\t/path/db.fdb (ATT_8, USER:ROLE, CHARSET, TCPv4:127.0.0.1/55124)", then the process.
    static const QRegularExpression attachment(QStringLiteral("^\\t(.+) \\((ATT_\\d+), ([^,]*), ([^,]*), ([^)]*)\\)$"));
    QString database, att, who, address, process;
    int at = 0;
    for (; at < event.lines.size(); ++at)
        if (const QRegularExpressionMatch m = attachment.match(event.lines[at]); m.hasMatch()) {
            database = m.captured(1);
            att = m.captured(2);
            who = m.captured(3);
            address = m.captured(5);
            if (at + 1 < event.lines.size() && event.lines[at + 1].startsWith(QLatin1Char('\t'))
                && !event.lines[at + 1].startsWith(QLatin1String("\t\t")))
                process = event.lines[at + 1].trimmed();
            break;
        }
    if (att.isEmpty() || (!m_databaseFile.isEmpty() && database != m_databaseFile))
        return ready;
    if (event.name.startsWith(QLatin1String("ERROR AT"))) {
        // The server's words for a statement it just refused on that attachment.
        QStringList words;
        static const QRegularExpression code(QStringLiteral("^\\d+ : (.*)$"));
        for (const QString &l : event.lines)
            if (const QRegularExpressionMatch m = code.match(l); m.hasMatch())
                words << m.captured(1);
        const auto pending = m_refused.find(att);
        if (pending != m_refused.end()) {
            pending->second.note = words.join(QStringLiteral("; "));
            ready.push_back(pending->second);
            m_refused.erase(pending);
        }
        return ready;
    }
    if (!event.name.endsWith(QLatin1String("EXECUTE_STATEMENT_FINISH")))
        return ready;
    // The statement: between the line of dashes and "N records fetched".
    QStringList statement;
    bool inText = false;
    static const QRegularExpression fetched(QStringLiteral("^\\d+ records fetched$"));
    for (const QString &l : event.lines) {
        if (!inText) {
            inText = l.startsWith(QLatin1String("-----"));
            continue;
        }
        if (fetched.match(l).hasMatch())
            break;
        statement << l;
    }
    const QString sql = statement.join(QLatin1Char('\n')).trimmed();
    if (!isGrantStatement(sql))
        return ready;
    Entry entry;
    entry.kind = Entry::Statement;
    entry.time = event.time.toUTC();
    const int colon = int(who.indexOf(QLatin1Char(':')));
    entry.login = colon < 0 ? who : who.left(colon);
    const QString role = colon < 0 ? QString() : who.mid(colon + 1);
    entry.role = role == QLatin1String("NONE") ? QString() : role;
    entry.address = address;
    entry.process = process;
    entry.statements = QStringList{masked(sql)};
    const bool refused =
        event.name.startsWith(QLatin1String("FAILED")) || event.name.startsWith(QLatin1String("UNAUTHORIZED"));
    entry.result = refused ? QStringLiteral("refused") : QStringLiteral("ok");
    if (refused) {
        // Its reason comes in the next event of the attachment.
        if (const auto earlier = m_refused.find(att); earlier != m_refused.end())
            ready.push_back(earlier->second);
        m_refused[att] = entry;
    } else {
        ready.push_back(entry);
    }
    return ready;
}

std::vector<Entry> TraceReader::flush()
{
    std::vector<Entry> ready = endEvent();
    for (const auto &[att, entry] : m_refused)
        ready.push_back(entry);
    m_refused.clear();
    std::sort(ready.begin(), ready.end(), [](const Entry &a, const Entry &b) { return a.time < b.time; });
    return ready;
}

// ---- The trace session ----

namespace {

// The file the server has the database as, and whether the login may trace the attachments of others.
struct Watched
{
    QString file;
    bool mayTraceOthers = false;
    QString user, role;
};

Watched watched(const Source &source)
{
    privileges::Attachment attached(source.login);
    Watched result;
    fib::readingIn(attached.transaction, [&] {
        fib::eachRow(attached.database, attached.transaction,
                     QStringLiteral("select mon$database_name, current_user, current_role from mon$database"),
                     [&](TFIBDataSet &row) {
                         result.file = row.Fields(0).AsString().trimmed();
                         result.user = row.Fields(1).AsString().trimmed();
                         result.role = row.Fields(2).AsString().trimmed();
                     });
        if (attached.database.OdsMajor() >= 13)
            fib::eachRow(attached.database, attached.transaction,
                         QStringLiteral("select rdb$system_privilege(TRACE_ANY_ATTACHMENT) from rdb$database"),
                         [&](TFIBDataSet &row) { result.mayTraceOthers = row.Fields(0).AsInteger() != 0; });
    });
    result.mayTraceOthers =
        result.mayTraceOthers || result.user == QLatin1String("SYSDBA") || result.role == QLatin1String("RDB$ADMIN");
    return result;
}

} // namespace

void watch(const Source &source, const QString &folder, const WatchOptions &options)
{
    const QString server = privileges::serverOf(source.login.connection);
    if (server.isEmpty())
        throw Refused(QStringLiteral("journal watch needs a server: %1 names no host (host:path).")
                          .arg(vocabulary::escaped(source.login.connection)));
    const Journal journal(folder, source.login.connection);
    journal.ensureFolder();
    const std::vector<Entry> known = journal.read(); // a damaged log stops here, untouched
    // Two watches of one database would journal each statement twice.
    const Journal::Lock held(journal, QStringLiteral("watch.lock"), 0,
                             QStringLiteral("Another watch of this database runs."));
    const Watched target = watched(source);
    if (!target.mayTraceOthers)
        throw Refused(QStringLiteral("%1 may not trace the attachments of others: watch needs SYSDBA, the role "
                                     "RDB$ADMIN, or on Firebird 4 and later the system privilege "
                                     "TRACE_ANY_ATTACHMENT.")
                          .arg(vocabulary::escaped(target.user)));
    TFIBService service(server, source.login.user, source.login.password, source.login.role);
    service.StartTrace(QStringLiteral("permora journal watch"), traceConfiguration(target.file));

    // Where the last watch of this database stopped, nothing is known until now.
    {
        Entry gap;
        gap.kind = Entry::Gap;
        gap.time = QDateTime::currentDateTimeUtc();
        for (const Entry &entry : known)
            if (entry.kind == Entry::Gap && entry.note.startsWith(QLatin1String("watch stopped")))
                gap.since = entry.time;
        gap.note = gap.since.isValid() ? QStringLiteral("watch was not running")
                                       : QStringLiteral("watch started: nothing before it is known");
        journal.append({gap});
    }
    if (options.said)
        options.said(
            QStringLiteral("watching %1 (%2); stop with Ctrl+C").arg(vocabulary::escaped(source.title), target.file));
    TraceReader reader(target.file);
    QString why = QStringLiteral("watch stopped");
    bool lost = false; // the server went, or ended the session
    while (!(options.stopped && options.stopped())) {
        TFIBService::Output output;
        try {
            output = service.ReadLine(1);
        } catch (const EDatabaseError &error) {
            // The server went away (or restarted): the session is gone with it.
            why = QStringLiteral("watch stopped: ") + error.message().simplified();
            lost = true;
            break;
        }
        if (output.kind == TFIBService::Output::Ended) {
            why = QStringLiteral("watch stopped: the server ended the trace session");
            lost = true;
            break;
        }
        // Quiet: what waited for its reason goes as it is.
        const std::vector<Entry> ready =
            output.kind == TFIBService::Output::Line ? reader.line(QString::fromUtf8(output.line)) : reader.flush();
        if (!ready.empty())
            journal.append(ready);
    }
    std::vector<Entry> last = reader.flush();
    Entry stopped;
    stopped.kind = Entry::Gap;
    stopped.time = QDateTime::currentDateTimeUtc();
    stopped.note = why;
    last.push_back(stopped);
    journal.append(last);
    if (lost)
        throw Refused(QStringLiteral("watch stopped, the gap marked in the journal: ") + why.mid(15));
}

int importAudit(const QString &path, const Source &source, const QString &folder)
{
    QFile file(path);
    if (!QFileInfo(file).isFile() || !file.open(QIODevice::ReadOnly))
        throw Refused(QStringLiteral("The audit log %1 cannot be read: %2").arg(path, file.errorString()));
    const Journal journal(folder, source.login.connection);
    journal.ensureFolder();
    const std::vector<Entry> known = journal.read();
    // The database's file as the server names it: the part after the host.
    const QString connection = source.login.connection;
    const QString databaseFile =
        privileges::isLocal(connection) ? connection : connection.mid(connection.indexOf(':') + 1);
    TraceReader reader(databaseFile);
    std::vector<Entry> read;
    while (!file.atEnd()) {
        QByteArray line = file.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        if (line.endsWith('\r'))
            line.chop(1);
        for (const Entry &entry : reader.line(QString::fromUtf8(line)))
            read.push_back(entry);
    }
    for (const Entry &entry : reader.flush())
        read.push_back(entry);
    // What an earlier import (or watch) took already is not taken twice.
    std::vector<Entry> fresh;
    for (const Entry &entry : read)
        if (std::none_of(known.begin(), known.end(), [&](const Entry &k) {
                return k.kind == Entry::Statement && k.time == entry.time && k.statements == entry.statements
                       && k.login == entry.login;
            }))
            fresh.push_back(entry);
    journal.append(fresh);
    return int(fresh.size());
}

} // namespace journal

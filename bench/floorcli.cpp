// The floors of permora-cli's commands: the least a program over the raw
// client library does to get the same rows, run as a process of its own the
// way permora-cli runs.
//   permora_floor read DATABASE              the rows the program reads (export, compare, check), printed a line each
//   permora_floor scan DATABASE              those rows, fetched and dropped
//   permora_floor bytes DATABASE             as read, with names as bytes (NONE) instead of text
//   permora_floor sorted DATABASE_A DATABASE_B  both read so (at once), sorted and set side by side
//   permora_floor object DATABASE NAME       what who and can need of one object, printed a line each: its
//                                            rows and those of what reaches it, every membership; its owner
//   permora_floor report DATABASE            the rows the report prints, in its order, printed
//   permora_floor pdf FILE DATABASE          those rows as a PDF: a line of plain text an object of a grantee, 38 to an A4 page
// The login is ISC_USER (or SYSDBA) with ISC_PASSWORD.
#include <QFile>
#include "raw.h"

#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <vector>

namespace {

using raw::ProgramRowsSql;
using raw::ReportRowsSql;

std::string env(const char *name, const char *otherwise)
{
    const char *value = std::getenv(name);
    return value && *value ? value : otherwise;
}

struct Login
{
    std::string user = env("ISC_USER", "SYSDBA");
    std::string password = env("ISC_PASSWORD", "");
};

// Prints each row of a statement, its columns tab-separated.
long printedRows(raw::Statement &statement)
{
    std::string line;
    return statement.each([&](const std::vector<std::string> &columns) {
        line.clear();
        for (const std::string &column : columns) {
            line += column;
            line += '\t';
        }
        line.back() = '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    });
}

long printed(raw::Attachment &a, const char *sql)
{
    raw::Statement statement(a, sql, 0);
    return printedRows(statement);
}

// What who and can need of one object, its rows printed a line each: the rows on
// it and on every view and routine that reaches it (and reaches those), every
// membership, and the object's owner.
void objectRows(raw::Attachment &a, const std::string &object)
{
    std::vector<std::string> objects{object};
    auto add = [&](const std::vector<std::string> &columns) {
        if (std::find(objects.begin(), objects.end(), columns[0]) == objects.end())
            objects.push_back(columns[0]);
    };
    raw::Statement dependents(a, raw::DependentsSql, 2), package(a, raw::PackageSql, 1),
        packaged(a, raw::PackagedDependentsSql, 1);
    for (size_t k = 0; k < objects.size(); ++k) {
        const std::string name = objects[k];
        dependents.params = {name, name};
        dependents.each(add);
        package.params = {name};
        if (package.run() > 0) {
            packaged.params = {name};
            packaged.each(add);
        }
    }
    raw::Statement on(a, raw::ObjectRowsSql, 1);
    for (const std::string &name : objects) {
        on.params = {name};
        printedRows(on);
    }
    raw::Statement memberships(a, raw::MembershipsSql, 0);
    printedRows(memberships);
    raw::Statement owner(a, raw::OwnerSql, 1);
    owner.params = {object};
    owner.run();
}

// Each row as one text, its columns tab-separated.
std::vector<std::string> sortedRows(const std::string &database, const Login &login)
{
    raw::Attachment a(database, login.user, login.password);
    a.start();
    std::vector<std::string> rows;
    {
        raw::Statement statement(a, ProgramRowsSql, 0);
        statement.each([&](const std::vector<std::string> &columns) {
            std::string row;
            for (const std::string &column : columns) {
                row += column;
                row += '\t';
            }
            rows.push_back(std::move(row));
        });
    }
    a.rollback();
    std::sort(rows.begin(), rows.end());
    return rows;
}

// The report's rows drawn as plain lines of text, at the report's resolution.
int pdf(const char *file, raw::Attachment &a)
{
    QPdfWriter writer(QString::fromLocal8Bit(file));
    writer.setResolution(1200);
    writer.setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("Liberation Sans"), 8));
    const double mm = writer.logicalDpiX() / 25.4;
    const int linesPerPage = 38;
    int line = 0;
    // A line an object of a grantee, as the report's lines are: the grantee,
    // the object and what its rows give, letter by letter.
    auto print = [&](const std::vector<QString> &texts) {
        if (line == linesPerPage) {
            writer.newPage();
            line = 0;
        }
        const double y = (20 + 6 * line) * mm;
        double x = 10 * mm;
        for (const QString &text : texts) {
            painter.drawText(QPointF(x, y), text);
            x += 50 * mm;
        }
        painter.drawLine(QPointF(10 * mm, y + 1.5 * mm), QPointF(200 * mm, y + 1.5 * mm));
        ++line;
    };
    std::vector<std::string> key;
    QString letters;
    raw::Statement statement(a, ReportRowsSql, 0);
    statement.each([&](const std::vector<std::string> &columns) {
        const std::vector<std::string> rowKey(columns.begin(), columns.begin() + 4);
        if (rowKey != key && !key.empty())
            print({QString::fromStdString(key[0]), QString::fromStdString(key[2]), letters});
        if (rowKey != key)
            letters.clear();
        key = rowKey;
        letters += QString::fromStdString(columns[4]) + (columns[5] == "0" ? " " : "+ ");
    });
    if (!key.empty())
        print({QString::fromStdString(key[0]), QString::fromStdString(key[2]), letters});
    return painter.end() ? 0 : 2;
}

int usage()
{
    std::fprintf(
        stderr,
        "usage: permora_floor read|bytes|scan|report DATABASE, sorted DATABASE_A DATABASE_B, object DATABASE NAME, "
        "pdf FILE DATABASE, or script FILE DATABASE\n");
    return 2;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 3)
        return usage();
    const std::string command = argv[1];
    const Login login;
    try {
        if (command == "pdf") {
            if (argc != 4)
                return usage();
            // As permora-cli draws its PDF: with no display.
            qputenv("QT_QPA_PLATFORM", "offscreen");
            QGuiApplication application(argc, argv);
            raw::Attachment a(argv[3], login.user, login.password);
            a.start();
            const int status = pdf(argv[2], a);
            a.rollback();
            return status;
        }
        if (command == "sorted") {
            if (argc != 4)
                return usage();
            // Both sides at once, as permora-cli reads them.
            std::future<std::vector<std::string>> other =
                std::async(std::launch::async, [&] { return sortedRows(argv[3], login); });
            const auto a = sortedRows(argv[2], login);
            const auto b = other.get();
            std::vector<std::string> onlyA, onlyB;
            std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(onlyA));
            std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(onlyB));
            std::printf("%zu rows only in A, %zu only in B\n", onlyA.size(), onlyB.size());
            return onlyA.empty() && onlyB.empty() ? 0 : 1;
        }
        if (command == "script") {
            // The statements of an SQL script, one a line, sent as they stand in one transaction.
            if (argc != 4)
                return usage();
            QFile file(QString::fromLocal8Bit(argv[2]));
            if (!file.open(QIODevice::ReadOnly))
                return usage();
            raw::Attachment a(argv[3], login.user, login.password);
            a.start();
            for (QByteArray line : file.readAll().split('\n')) {
                line = line.trimmed();
                if (line.isEmpty() || line.startsWith("--") || line == "COMMIT;")
                    continue;
                if (line.endsWith(';'))
                    line.chop(1);
                a.execute(line.toStdString());
            }
            a.commit();
            return 0;
        }
        if (command == "object") {
            if (argc != 4)
                return usage();
            raw::Attachment a(argv[2], login.user, login.password);
            a.start();
            objectRows(a, argv[3]);
            a.rollback();
            return std::fflush(stdout) == 0 ? 0 : 2;
        }
        if (argc != 3)
            return usage();
        raw::Attachment a(argv[2], login.user, login.password, command == "bytes" ? "NONE" : "UTF8");
        a.start();
        if (command == "read" || command == "bytes")
            printed(a, ProgramRowsSql);
        else if (command == "report")
            printed(a, ReportRowsSql);
        else if (command == "scan")
            raw::Statement(a, ProgramRowsSql, 0).run();
        else
            return usage();
        a.rollback();
        if (std::fflush(stdout) != 0)
            return 2;
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 2;
    }
    return 0;
}

/*
 * Runs fixed sequences of database statements against a security database and a target database,
 * tallying the rows and statements each sequence costs. connectAndLoad opens its own two
 * attachments, while a Session keeps one attachment to the target and reuses it across calls. Each
 * operation starts a transaction first and prepares or runs its statements inside it. Reading
 * operations end in a rollback, and the two writing ones end in a commit.
 */
#include "floor.h"

#include "raw.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <algorithm>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace floorpath {

using raw::Attachment;
using raw::Statement;

Counts connectAndLoad(const Texts &texts, const std::string &security, const std::string &target,
                      const std::string &user, const std::string &password)
{
    Counts counts;
    Attachment users(security, user, password);
    Attachment a(target, user, password);
    a.start();
    {
        Statement roles(a, texts.roles, 0);
        counts.rows += roles.run();
    }
    users.start();
    {
        Statement list(users, texts.users, 0);
        counts.rows += list.run();
    }
    {
        Statement holders(a, texts.grantees, 0);
        counts.rows += holders.run();
    }
    // Covers the three single runs above; later statements are counted where they run. With 5
    // groups and 10 relations that pass the filter, the total is 3 + 1 + 5 + 10 = 19.
    counts.statements += 3;
    std::vector<std::string> systemTables;
    {
        Statement names(a, texts.systemTables, 0);
        counts.rows += names.each([&](const std::vector<std::string> &row) { systemTables.push_back(row[0]); });
        ++counts.statements;
    }
    // Prepared once outside the loop, then run again for each relation with a new parameter while
    // the objects cursor is still being read.
    Statement fields(a, texts.fields, 1);
    for (const std::string &sql : texts.groups) {
        Statement objects(a, sql, 0);
        ++counts.statements;
        // System tables are skipped in the first group only. The test compares addresses, so it
        // depends on iterating by reference over texts.groups itself; a copied string would never
        // match.
        counts.rows += objects.each([&](const std::vector<std::string> &row) {
            // Tables and views (object type 0) bring their columns.
            if (row[1] != "0"
                || (&sql == &texts.groups.front()
                    && std::find(systemTables.begin(), systemTables.end(), row[0]) != systemTables.end()))
                return;
            fields.params[0] = row[0];
            counts.rows += fields.run();
            ++counts.statements;
        });
    }
    a.rollback();
    users.rollback();
    return counts;
}

struct Session::Impl
{
    // Held by reference, so the caller's Texts must outlive the Session.
    const Texts &texts;
    Attachment a;
    Statement *rowsOn = nullptr; // prepared at its first use, as the program keeps its own
    Impl(const Texts &t, const std::string &target, const std::string &user, const std::string &password)
        : texts(t), a(target, user, password)
    {
    }
    // The destructor body runs before members are destroyed, so the statement goes while its
    // attachment still exists.
    ~Impl() { delete rowsOn; }
};

Session::Session(const Texts &texts, const std::string &target, const std::string &user, const std::string &password)
    : m(new Impl(texts, target, user, password))
{
}

Session::~Session()
{
    delete m;
}

Counts Session::displays(const std::vector<Display> &items)
{
    Counts counts;
    Attachment &a = m->a;
    a.start();
    Statement grants(a, m->texts.grants, 3);
    Statement objects(a, m->texts.objects, 1);
    Statement grantField(a, m->texts.grantField, 4);
    // Ends the transaction used for preparing; the three statements are then run in a fresh
    // transaction for each item.
    a.rollback();
    for (const Display &item : items) {
        a.start();
        const std::string type = std::to_string(item.userType);
        if (item.level == 1) {
            grants.params = {item.user, type, item.relation};
            counts.rows += grants.run();
            ++counts.statements;
            // A level 1 item costs one statement, or two with askKind; any other level costs one.
            if (item.askKind) {
                objects.params[0] = item.relation;
                counts.rows += objects.run();
                ++counts.statements;
            }
        } else {
            grantField.params = {item.relation, item.column, item.user, type};
            counts.rows += grantField.run();
            ++counts.statements;
        }
        a.rollback();
    }
    return counts;
}

Counts Session::reportOnePass()
{
    Counts counts;
    Attachment &a = m->a;
    a.start();
    Statement rows(a, raw::ReportRowsSql, 0);
    counts.rows += rows.run();
    ++counts.statements;
    a.rollback();
    return counts;
}

long Session::allRows()
{
    Attachment &a = m->a;
    a.start();
    // The temporary Statement is destroyed at the end of this line, before the rollback.
    long rows = Statement(a, raw::AllRowsSql, 0).run();
    a.rollback();
    return rows;
}

Counts Session::write(const std::vector<std::string> &statements)
{
    Counts counts;
    Attachment &a = m->a;
    a.start();
    for (const std::string &sql : statements) {
        a.execute(sql);
        ++counts.statements;
    }
    a.commit();
    return counts;
}

Counts Session::writeJournaled(const std::vector<std::string> &statements, const std::string &relation,
                               const std::string &journal)
{
    Counts counts;
    Attachment &a = m->a;
    a.start();
    if (!m->rowsOn)
        m->rowsOn = new Statement(a, m->texts.rowsOn, 1);
    std::string line;
    // Called before and after the changes in the same transaction, so the second call sees them
    // uncommitted. Both results go into one line: a tab after each cell, a semicolon after each
    // row, and nothing extra between the two reads. One row A, S before and after gives
    // "A\tS\t;A\tS\t;".
    auto read = [&] {
        m->rowsOn->params[0] = relation;
        counts.rows += m->rowsOn->each([&](const std::vector<std::string> &row) {
            for (const std::string &cell : row)
                line += cell + '\t';
            line += ';';
        });
        ++counts.statements;
    };
    read();
    for (const std::string &sql : statements) {
        a.execute(sql);
        ++counts.statements;
    }
    read();
    a.commit();
    line += '\n';
    // The journal is written after the commit, so an exception here leaves the database change in
    // place. A short write counts as failure, and fsync makes the call wait for the disk.
    const int fd = ::open(journal.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != ssize_t(line.size()) || ::fsync(fd) != 0)
        throw std::runtime_error("the floor's journal cannot be written: " + journal);
    ::close(fd);
    return counts;
}

Counts Session::reportRowByRow()
{
    Counts counts;
    Attachment &a = m->a;
    a.start();
    Statement lines(a, m->texts.reportLines, 0);
    Statement grants(a, m->texts.grants, 3);
    ++counts.statements;
    counts.rows += lines.each([&](const std::vector<std::string> &row) {
        // Same parameter order as in displays: user, user type, relation. Ten report lines cost 1
        // + 10 = 11 statements, against one in reportOnePass.
        grants.params = {row[2], row[3], row[0]};
        counts.rows += grants.run();
        ++counts.statements;
    });
    a.rollback();
    return counts;
}

} // namespace floorpath

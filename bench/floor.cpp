#include "floor.h"

#include <ibase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace floorpath {

namespace {

void check(const ISC_STATUS *status)
{
    if (status[0] == 1 && status[1]) {
        char text[512];
        const ISC_STATUS *p = status;
        fb_interpret(text, sizeof text, &p);
        throw std::runtime_error(text);
    }
}

struct Attachment
{
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;

    Attachment(const std::string &name, const std::string &user, const std::string &password)
    {
        std::string dpb(1, char(isc_dpb_version1));
        dpb += char(isc_dpb_user_name);
        dpb += char(user.size());
        dpb += user;
        dpb += char(isc_dpb_password);
        dpb += char(password.size());
        dpb += password;
        ISC_STATUS_ARRAY status;
        isc_attach_database(status, short(name.size()), name.c_str(), &db, short(dpb.size()), dpb.data());
        check(status);
    }
    ~Attachment()
    {
        ISC_STATUS_ARRAY status;
        if (tr)
            isc_rollback_transaction(status, &tr);
        isc_detach_database(status, &db);
    }
    void start()
    {
        ISC_STATUS_ARRAY status;
        isc_start_transaction(status, &tr, 1, &db, 0, nullptr);
        check(status);
    }
    void rollback()
    {
        ISC_STATUS_ARRAY status;
        isc_rollback_transaction(status, &tr);
        check(status);
        tr = 0;
    }
};

// A prepared statement with text parameters and output buffers.
struct Statement
{
    Attachment &a;
    isc_stmt_handle st = 0;
    XSQLDA *out = nullptr;
    XSQLDA *in = nullptr;
    std::vector<char> buffer;
    std::vector<short> nulls;
    std::vector<std::string> params;
    std::vector<short> paramNulls;

    Statement(Attachment &attachment, const char *sql, int paramCount) : a(attachment)
    {
        ISC_STATUS_ARRAY status;
        isc_dsql_allocate_statement(status, &a.db, &st);
        check(status);
        out = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(20)));
        out->version = SQLDA_VERSION1;
        out->sqln = 20;
        isc_dsql_prepare(status, &a.tr, &st, 0, sql, SQL_DIALECT_V6, out);
        check(status);
        size_t size = 0;
        for (int k = 0; k < out->sqld; ++k)
            size += size_t(out->sqlvar[k].sqllen) + 18;
        buffer.resize(size);
        nulls.resize(size_t(out->sqld) + 1);
        size_t offset = 0;
        for (int k = 0; k < out->sqld; ++k) {
            out->sqlvar[k].sqldata = buffer.data() + offset;
            out->sqlvar[k].sqlind = &nulls[size_t(k)];
            out->sqlvar[k].sqltype |= 1;
            offset += size_t(out->sqlvar[k].sqllen) + 10;
            offset = (offset + 7) / 8 * 8;
        }
        params.resize(size_t(paramCount));
        paramNulls.assign(size_t(paramCount), 0);
        if (paramCount) {
            in = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(paramCount)));
            in->version = SQLDA_VERSION1;
            in->sqln = short(paramCount);
            isc_dsql_describe_bind(status, &st, SQL_DIALECT_V6, in);
            check(status);
        }
    }
    ~Statement()
    {
        ISC_STATUS_ARRAY status;
        isc_dsql_free_statement(status, &st, DSQL_drop);
        std::free(out);
        std::free(in);
    }
    // Executes with the parameters and fetches every row; returns the row count.
    long run()
    {
        for (size_t k = 0; k < params.size(); ++k) {
            XSQLVAR &var = in->sqlvar[k];
            var.sqltype = SQL_TEXT + 1;
            var.sqllen = short(params[k].size());
            var.sqldata = params[k].data();
            var.sqlind = &paramNulls[k];
        }
        ISC_STATUS_ARRAY status;
        isc_dsql_execute(status, &a.tr, &st, SQL_DIALECT_V6, in);
        check(status);
        long rows = 0;
        while (isc_dsql_fetch(status, &st, SQL_DIALECT_V6, out) == 0)
            ++rows;
        isc_dsql_free_statement(status, &st, DSQL_close);
        return rows;
    }
    // Fetches the rows and hands the first column's text to each.
    template <class F>
    long each(F &&f)
    {
        ISC_STATUS_ARRAY status;
        isc_dsql_execute(status, &a.tr, &st, SQL_DIALECT_V6, nullptr);
        check(status);
        long rows = 0;
        while (isc_dsql_fetch(status, &st, SQL_DIALECT_V6, out) == 0) {
            ++rows;
            const XSQLVAR &var = out->sqlvar[0];
            std::string text;
            if ((var.sqltype & ~1) == SQL_VARYING)
                text.assign(var.sqldata + 2, size_t(*reinterpret_cast<short *>(var.sqldata)));
            else
                text.assign(var.sqldata, size_t(var.sqllen));
            while (!text.empty() && text.back() == ' ')
                text.pop_back();
            std::string second;
            if (out->sqld > 2) {
                const XSQLVAR &user = out->sqlvar[2];
                second.assign(user.sqldata, size_t(user.sqllen));
            }
            f(text, second);
        }
        isc_dsql_free_statement(status, &st, DSQL_close);
        return rows;
    }
};

const char *Tables = "select distinct rdb$user_privileges.rdb$relation_name, rdb$user_privileges.rdb$object_type\n"
                     "from rdb$user_privileges\nwhere (rdb$user_privileges.rdb$object_type=0) and \n"
                     "          not exists(select * from rdb$view_relations where "
                     "rdb$view_relations.rdb$view_name=rdb$user_privileges.rdb$relation_name)\n";
const char *Views = "select distinct rdb$user_privileges.rdb$relation_name, rdb$user_privileges.rdb$object_type\n"
                    "from rdb$user_privileges\nwhere (rdb$user_privileges.rdb$object_type=0) and \n"
                    "           exists(select * from rdb$view_relations where "
                    "rdb$view_relations.rdb$view_name=rdb$user_privileges.rdb$relation_name)";
const char *Sprocs = "select distinct rdb$user_privileges.rdb$relation_name, rdb$user_privileges.rdb$object_type\n"
                     "from rdb$user_privileges\nwhere (rdb$user_privileges.rdb$object_type=5)";
const char *Fields = "select rdb$field_name\nfrom rdb$relation_fields\nwhere rdb$relation_name=?";
const char *Objects = "select distinct rdb$relation_name, rdb$object_type\nfrom rdb$user_privileges\n"
                      "where rdb$relation_name=?";
const char *Grants = "select distinct rdb$object_type,rdb$privilege\nfrom rdb$user_privileges\n"
                     "where  (rdb$user=?) and\n            (rdb$relation_name=?) and\n"
                     "            (rdb$field_name is null)";
const char *RepGrants = "select distinct rdb$user_privileges.rdb$relation_name, rdb$user_privileges.rdb$object_type, "
                        "rdb$user_privileges.rdb$user\nfrom rdb$user_privileges\norder by rdb$user, rdb$relation_name";

const char *AllRows = "select rdb$relation_name, rdb$object_type, rdb$user, rdb$user_type, rdb$privilege,\n"
                      "  rdb$grant_option, rdb$field_name\nfrom rdb$user_privileges\n"
                      "order by rdb$user, rdb$user_type, rdb$relation_name, rdb$object_type";

} // namespace

Counts connectAndLoad(const std::string &security, const std::string &target, const std::string &user,
                      const std::string &password)
{
    Counts counts;
    Attachment users(security, user, password);
    Attachment a(target, user, password);
    users.start();
    {
        Statement list(users, "SELECT USER_NAME, SYS_USER_NAME, GROUP_NAME, FIRST_NAME, MIDDLE_NAME, LAST_NAME\n"
                              "FROM USERS Users", 0);
        counts.rows += list.run();
    }
    a.start();
    Statement fields(a, Fields, 1);
    for (const char *sql : {Tables, Sprocs, Views}) {
        Statement relations(a, sql, 0);
        ++counts.statements;
        counts.rows += relations.each([&](const std::string &name, const std::string &) {
            if (sql == Sprocs)
                return;
            fields.params[0] = name;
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
    Attachment a;
    Impl(const std::string &target, const std::string &user, const std::string &password)
        : a(target, user, password)
    {
    }
};

Session::Session(const std::string &target, const std::string &user, const std::string &password)
    : m(new Impl(target, user, password))
{
}

Session::~Session()
{
    delete m;
}

Counts Session::displays(const std::vector<std::pair<std::string, std::string>> &pairs)
{
    Counts counts;
    Attachment &a = m->a;
    a.start();
    Statement grants(a, Grants, 2);
    Statement objects(a, Objects, 1);
    a.rollback();
    for (const auto &pair : pairs) {
        a.start();
        grants.params[0] = pair.first;
        grants.params[1] = pair.second;
        counts.rows += grants.run();
        objects.params[0] = pair.second;
        counts.rows += objects.run();
        counts.statements += 2;
        a.rollback();
    }
    return counts;
}

Counts Session::report()
{
    Counts counts;
    Attachment &a = m->a;
    a.start();
    Statement rows(a, RepGrants, 0);
    Statement grants(a, Grants, 2);
    counts.rows += rows.each([&](const std::string &relation, const std::string &grantee) {
        grants.params[0] = grantee;
        grants.params[1] = relation;
        counts.rows += grants.run();
        ++counts.statements;
    });
    a.rollback();
    return counts;
}

Counts Session::reportOnePass()
{
    Counts counts;
    Attachment &a = m->a;
    a.start();
    Statement rows(a, AllRows, 0);
    counts.rows += rows.run();
    ++counts.statements;
    a.rollback();
    return counts;
}

} // namespace floorpath

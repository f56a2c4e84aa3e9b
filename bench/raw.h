#pragma once

// Attachments and statements straight over the client library, for the floors.
#include <ibase.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace raw {

// The floors' own statements, written apart from the program's.
// Every privilege row, with what an export prints of it.
inline const char *AllRowsSql = "select rdb$user, rdb$grantor, rdb$privilege, rdb$grant_option, rdb$relation_name, "
                                "rdb$field_name, rdb$user_type, rdb$object_type from rdb$user_privileges";
// The rows permora-cli's export, compare and check read: those a grantor made,
// but none on a domain, a character set or a collation that exists (the
// engine makes those with the object, and no statement names them).
inline const char *ProgramRowsSql =
    "select rdb$user, rdb$grantor, rdb$privilege, rdb$grant_option, rdb$relation_name, "
    "rdb$field_name, rdb$user_type, rdb$object_type from rdb$user_privileges p "
    "where (rdb$object_type not in (9, 11, 17) or rdb$relation_name starting with 'SQL$' "
    "or (rdb$object_type = 9 and not exists (select * from rdb$fields f where f.rdb$field_name = p.rdb$relation_name)) "
    "or (rdb$object_type = 17 and not exists (select * from rdb$collations c "
    "where c.rdb$collation_name = p.rdb$relation_name))) and rdb$grantor is not null";
// What who and can need of one object, each read by the index on a name: its
// rows, the views and routines that depend on it (and on those), and the rows
// on each of those; the memberships are read once, apart.
inline const char *ObjectRowsSql =
    "select rdb$user, rdb$grantor, rdb$privilege, rdb$grant_option, rdb$relation_name, rdb$field_name, "
    "rdb$user_type, rdb$object_type from rdb$user_privileges where rdb$relation_name = ? and rdb$privilege <> 'M'";
inline const char *DependentsSql = "select rdb$dependent_name from rdb$dependencies where rdb$depended_on_name = ? "
                                   "union select rdb$view_name from rdb$view_relations where rdb$relation_name = ?";
// A routine that calls a packaged one depends on it under its package's name (no index: asked of packages only).
inline const char *PackageSql = "select rdb$package_name from rdb$packages where rdb$package_name = ?";
inline const char *PackagedDependentsSql = "select rdb$dependent_name from rdb$dependencies where rdb$package_name = ?";
// Every membership of a role, and who owns the object.
inline const char *MembershipsSql =
    "select rdb$user, rdb$grantor, rdb$privilege, rdb$grant_option, rdb$relation_name, rdb$field_name, "
    "rdb$user_type, rdb$object_type from rdb$user_privileges where rdb$privilege = 'M' and rdb$object_type = 13";
inline const char *OwnerSql = "select rdb$owner_name from rdb$relations where rdb$relation_name = ?";
// What the report prints: rows on tables, views, procedures, exceptions,
// sequences, functions, packages, roles and the DDL rows, by grantee.
inline const char *ReportRowsSql =
    "select rdb$user, rdb$user_type, rdb$relation_name, rdb$object_type, rdb$privilege, rdb$grant_option, "
    "rdb$field_name from rdb$user_privileges "
    "where rdb$object_type in (0, 5, 7, 13, 14, 15, 18) or rdb$relation_name starting with 'SQL$' "
    "order by rdb$user, rdb$user_type, rdb$relation_name, rdb$object_type";

inline void check(const ISC_STATUS *status)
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

    Attachment(const std::string &name, const std::string &user, const std::string &password,
               const std::string &charset = "UTF8")
    {
        std::string dpb(1, char(isc_dpb_version1));
        dpb += char(isc_dpb_user_name);
        dpb += char(user.size());
        dpb += user;
        dpb += char(isc_dpb_password);
        dpb += char(password.size());
        dpb += password;
        // Names read as text, as the program reads them; NONE gives their bytes.
        if (!charset.empty()) {
            dpb += char(isc_dpb_lc_ctype);
            dpb += char(charset.size());
            dpb += charset;
        }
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
    void commit()
    {
        ISC_STATUS_ARRAY status;
        isc_commit_transaction(status, &tr);
        check(status);
        tr = 0;
    }
    // Runs one statement without parameters or rows.
    void execute(const std::string &sql)
    {
        ISC_STATUS_ARRAY status;
        isc_dsql_execute_immediate(status, &db, &tr, 0, sql.c_str(), SQL_DIALECT_V6, nullptr);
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

    Statement(Attachment &attachment, const std::string &sql, int paramCount) : a(attachment)
    {
        ISC_STATUS_ARRAY status;
        isc_dsql_allocate_statement(status, &a.db, &st);
        check(status);
        out = static_cast<XSQLDA *>(std::calloc(1, XSQLDA_LENGTH(20)));
        out->version = SQLDA_VERSION1;
        out->sqln = 20;
        isc_dsql_prepare(status, &a.tr, &st, 0, sql.c_str(), SQL_DIALECT_V6, out);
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
    void bind()
    {
        for (size_t k = 0; k < params.size(); ++k) {
            XSQLVAR &var = in->sqlvar[k];
            var.sqltype = SQL_TEXT + 1;
            var.sqllen = short(params[k].size());
            var.sqldata = params[k].data();
            var.sqlind = &paramNulls[k];
        }
    }
    // Executes with the parameters and fetches every row; returns the row count.
    long run()
    {
        bind();
        ISC_STATUS_ARRAY status;
        isc_dsql_execute(status, &a.tr, &st, SQL_DIALECT_V6, in);
        check(status);
        long rows = 0;
        while (isc_dsql_fetch(status, &st, SQL_DIALECT_V6, out) == 0)
            ++rows;
        isc_dsql_free_statement(status, &st, DSQL_close);
        return rows;
    }
    // Fetches the rows and hands each row's columns, as text, to f.
    template <class F> long each(F &&f)
    {
        bind();
        ISC_STATUS_ARRAY status;
        isc_dsql_execute(status, &a.tr, &st, SQL_DIALECT_V6, in);
        check(status);
        long rows = 0;
        std::vector<std::string> columns(size_t(out->sqld));
        while (isc_dsql_fetch(status, &st, SQL_DIALECT_V6, out) == 0) {
            ++rows;
            for (int k = 0; k < out->sqld; ++k)
                columns[size_t(k)] = textOf(out->sqlvar[k]);
            f(columns);
        }
        isc_dsql_free_statement(status, &st, DSQL_close);
        return rows;
    }

    static std::string textOf(const XSQLVAR &var)
    {
        if (*var.sqlind < 0)
            return std::string();
        const char *data = var.sqldata;
        size_t length = 0;
        switch (var.sqltype & ~1) {
        case SQL_VARYING:
            length = size_t(*reinterpret_cast<short *>(var.sqldata));
            data += 2;
            break;
        case SQL_TEXT: length = size_t(var.sqllen); break;
        case SQL_SHORT: return std::to_string(*reinterpret_cast<short *>(var.sqldata));
        case SQL_LONG: return std::to_string(*reinterpret_cast<int *>(var.sqldata));
        case SQL_INT64: return std::to_string(*reinterpret_cast<long long *>(var.sqldata));
        default: return std::string();
        }
        // A name without its padding, as the program reads it: copied once, up to its last character.
        while (length && data[length - 1] == ' ')
            --length;
        return std::string(data, length);
    }
};

} // namespace raw

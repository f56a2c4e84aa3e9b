// Opens a database with the embedded engine and reads from it; run by the
// tests as an ordinary user.
#include "db/fib.h"

#include <cstdio>

// The exit status carries the outcome: 0 after a successful read, 1 for a database error with its
// text on stderr, 2 when no path is given.
int main(int argc, char **argv)
{
    if (argc < 2)
        return 2;
    try {
        TFIBDatabase database;
        TFIBTransaction transaction;
        transaction.SetDefaultDatabase(&database);
        database.DBName = QString::fromLocal8Bit(argv[1]);
        database.DBParams = QStringList{QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=x")};
        database.Open();
        transaction.StartTransaction();
        TFIBDataSet dataSet;
        dataSet.SetDatabase(&database);
        dataSet.SetTransaction(&transaction);
        // A system table, present in even an empty database, so the query needs no schema of its
        // own.
        dataSet.SetSQL({QStringLiteral("select count(*) as N from rdb$relations")});
        dataSet.Open();
        // The alias is N and the lookup says n, so this relies on field names matching without
        // regard to case.
        std::printf("relations %d\n", dataSet.FieldByName(QStringLiteral("n")).AsInteger());
        // Nothing was written, so there is nothing to commit; the transaction ends before its
        // database closes.
        transaction.Rollback();
        database.Close();
    } catch (const EDatabaseError &error) {
        std::fprintf(stderr, "%s", error.what());
        return 1;
    }
    return 0;
}

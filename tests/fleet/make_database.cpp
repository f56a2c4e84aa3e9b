// Creates an empty database with the engine it runs with (LD_LIBRARY_PATH and FIREBIRD name it):
// the fleet test's Firebird 5 database beside its Firebird 3 ones.
#include "db/fib.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 2)
        return 2;
    try {
        fib::createDatabase(QString::fromLocal8Bit(argv[1]), QStringLiteral("SYSDBA"), QStringLiteral("x"));
    } catch (const EDatabaseError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    fib::shutdown();
    return 0;
}

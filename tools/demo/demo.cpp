// Creates the demo databases with the embedded engine, once, and the "Demo"
// and "Staging" projects pointing at them in the project file beside the program.
//   permora_demo DATA_FOLDER PROGRAM_FOLDER
#include "db/fib.h"
#include "db/script.h"
#include "projects/stdtypes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstring>

namespace {

// Reads the script from the Qt resources under :/demo/, not from disk, and decodes it as UTF-8.
QString script(const QString &name)
{
    QFile file(QStringLiteral(":/demo/%1").arg(name));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll());
}

// The file's existence is the only sign that a database is done: an existing one is left as it is,
// even if the scripts have changed since. To rebuild one, delete its file first.
void createOnce(const QString &path, const QStringList &scriptNames)
{
    if (QFile::exists(path))
        return;
    fib::createDatabase(path, QStringLiteral("SYSDBA"), QString());
    try {
        TFIBDatabase database;
        database.DBName = path;
        database.DBParams = QStringList{QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=demo")};
        database.Open();
        // The scripts run in list order over one connection, so a later one can build on what an
        // earlier one made.
        for (const QString &scriptName : scriptNames)
            fib::runScript(database, script(scriptName));
        database.Close();
    } catch (...) {
        // A half-built file would pass the existence test on the next run and never be finished.
        // The database object is local to the try block, so it is already destroyed here.
        QFile::remove(path);
        throw;
    }
    std::printf("Created %s\n", qPrintable(path));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: permora_demo DATA_FOLDER PROGRAM_FOLDER\n");
        return 2;
    }
    // Made absolute because these paths are stored in the projects, where a relative one would
    // depend on the working directory.
    const QString data = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const QString program = QString::fromLocal8Bit(argv[2]);
    try {
        QDir().mkpath(data);
        const QString security = data + QStringLiteral("/demo-isc4.fdb");
        const QString target = data + QStringLiteral("/demo-shop.fdb");
        // A copy of the shop whose grants have drifted: something to compare with.
        const QString staging = data + QStringLiteral("/demo-shop-staging.fdb");
        createOnce(security, {QStringLiteral("demo-security.sql")});
        createOnce(target, {QStringLiteral("demo-target.sql")});
        // Staging gets the shop's script first, then the one that changes it.
        createOnce(staging, {QStringLiteral("demo-target.sql"), QStringLiteral("demo-staging.sql")});

        TProjectFile projects;
        try {
            projects.Load(projectFilePath(program));
        } catch (const EInOutError &error) {
            // A partial record at the end: the whole ones are loaded, the next append mends it.
            std::fprintf(stderr, "permora.dat: %s\n", error.what());
        }
        for (const auto &[name, database] :
             {std::pair{QStringLiteral("Demo"), target}, std::pair{QStringLiteral("Staging"), staging}}) {
            // Projects are matched by exact name, so a second run finds both and appends nothing,
            // even if their paths differ.
            bool known = false;
            for (const TProject &project : projects.Projects)
                known = known || project.Name.Get() == name;
            if (known)
                continue;
            TProject demo;
            // Fields not set below stay zero bytes rather than stack leftovers.
            std::memset(&demo, 0, sizeof demo);
            demo.Name.Set(name);
            demo.Protocol.Set(QStringLiteral("Local"));
            demo.SecurityDatabase.Set(security);
            demo.Database.Set(database);
            demo.CharSet.Set(QStringLiteral("NONE"));
            demo.UserName.Set(QStringLiteral("SYSDBA"));
            projects.Append(demo);
            std::printf("Added the project \"%s\" to %s\n", qPrintable(name), qPrintable(projects.Path()));
        }
    } catch (const std::exception &error) {
        // Databases finished before the failure stay, and the next run skips them.
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}

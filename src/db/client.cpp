/*
 * Decides which Firebird client library the process runs with, changing it by executing the
 * program anew. useFirebirdFolder finds the library in the named folder and compares its path with
 * the loaded one; when they differ it prepares the environment and replaces the process, so it
 * must run before any work that a restart would lose. The second run reads the folder from the
 * environment, finds both paths equal and goes on. Apart from that, structureAdvice turns the
 * engine's complaint about a database file into a text that leads the user back to the same
 * option.
 */
#include "client.h"

#include <dlfcn.h>
#include <unistd.h>

#include <ibase.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>

#include <cstdlib>
#include <cstring>

namespace fib {

namespace {

constexpr const char *Switched = "PERMORA_FIREBIRD_SWITCHED";

// The folder named by the arguments (taken out of them) or the environment.
QString namedFolder(int &argc, char **argv)
{
    // The environment is only the starting value: an argument overrides it, and of several
    // arguments the last one wins.
    QString folder = qEnvironmentVariable("PERMORA_FIREBIRD");
    for (int k = 1; k < argc; ++k) {
        int taken = 0;
        if (std::strcmp(argv[k], "--firebird") == 0 && k + 1 < argc) {
            folder = QString::fromLocal8Bit(argv[k + 1]);
            taken = 2;
        } else if (std::strncmp(argv[k], "--firebird=", 11) == 0) {
            folder = QString::fromLocal8Bit(argv[k] + 11);
            taken = 1;
        }
        if (taken) {
            // Closes the gap, with the null pointer that ends argv moving along, which execv
            // relies on. For {p, --firebird, /x, a} argc is 4 and taken 2: argv[1] becomes a,
            // argv[2] becomes null, argc becomes 2.
            for (int j = k; j + taken <= argc; ++j)
                argv[j] = argv[j + taken];
            argc -= taken;
            // The next argument has slid into position k, so the loop must look at k again.
            --k;
        }
    }
    return folder;
}

} // namespace

QString clientLibraryPath()
{
    // dladdr tells which shared object holds the address of a client function, so the answer is
    // the file really loaded, not the one searched for. The path is empty when that fails.
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void *>(&isc_attach_database), &info) || !info.dli_fname)
        return QString();
    return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
}

QString clientVersion()
{
    char text[256] = {};
    isc_get_client_version(text); // "LI-V6.3.4.1812 Firebird 5.0"
    const QString version = QString::fromLatin1(text);
    // In the sample above the word starts at 15, which leaves "Firebird 5.0"; a text without the
    // word is returned whole.
    const int at = int(version.indexOf(QStringLiteral("Firebird")));
    return at >= 0 ? version.mid(at) : version;
}

bool useFirebirdFolder(int &argc, char **argv, QString *error)
{
    // Looks for a missing value before namedFolder changes the arguments, so a refusal leaves argc
    // and argv as they were.
    for (int k = 1; k < argc; ++k)
        if ((std::strcmp(argv[k], "--firebird") == 0 && k + 1 == argc) || std::strcmp(argv[k], "--firebird=") == 0) {
            *error = QStringLiteral("--firebird needs a value: the folder of a Firebird.");
            return false;
        }
    const QString named = namedFolder(argc, argv);
    if (named.isEmpty())
        return true;
    const QString folder = QFileInfo(named).absoluteFilePath();
    if (!QFileInfo(folder).isDir()) {
        *error = QStringLiteral("%1 is no folder: --firebird names the folder of a Firebird.").arg(folder);
        return false;
    }
    QString library;
    // The lib subfolder takes precedence. Links are resolved because clientLibraryPath resolves
    // them too, and the comparison below is between plain strings.
    for (const QString &candidate :
         {folder + QStringLiteral("/lib/libfbclient.so.2"), folder + QStringLiteral("/libfbclient.so.2")})
        if (library.isEmpty() && QFileInfo(candidate).isFile())
            library = QFileInfo(candidate).canonicalFilePath();
    if (library.isEmpty()) {
        *error = QStringLiteral("%1 holds no Firebird client library (neither lib/libfbclient.so.2 nor "
                                "libfbclient.so.2).")
                     .arg(folder);
        return false;
    }
    if (clientLibraryPath() == library)
        return true;
    // The mark set before execv is there, so this is already the second run. Without this stop, a
    // library that the linker does not pick would restart the program endlessly.
    if (qEnvironmentVariableIsSet(Switched)) {
        *error = QStringLiteral("the client library of %1 could not be loaded in place of %2.")
                     .arg(library, clientLibraryPath());
        return false;
    }
    // Run again: the dynamic linker then loads the named client, which finds its engine under FIREBIRD.
    const QString libraries = qEnvironmentVariable("LD_LIBRARY_PATH");
    const QString libraryFolder = QFileInfo(library).absolutePath();
    // Put in front of the existing list, since the linker takes the first match.
    qputenv("LD_LIBRARY_PATH",
            (libraries.isEmpty() ? libraryFolder : libraryFolder + QLatin1Char(':') + libraries).toLocal8Bit());
    qputenv("FIREBIRD", folder.toLocal8Bit());
    // The option is no longer in argv, so the folder reaches the second run through this variable.
    qputenv("PERMORA_FIREBIRD", folder.toLocal8Bit());
    qputenv(Switched, "1");
    // Returns only on failure; otherwise the new run replaces this process and keeps its
    // arguments.
    execv("/proc/self/exe", argv);
    *error = QStringLiteral("the program could not be started again with %1: %2")
                 .arg(library, QString::fromLocal8Bit(std::strerror(errno)));
    return false;
}

QString firebirdOfStructure(int major, int minor)
{
    // The minor number separates releases that share a major one: 11.2 gives "Firebird 2.5", 11.1
    // gives "Firebird 2".
    if (major == 11)
        return minor >= 2 ? QStringLiteral("Firebird 2.5") : QStringLiteral("Firebird 2");
    if (major == 12)
        return QStringLiteral("Firebird 3");
    if (major == 13)
        return minor >= 1 ? QStringLiteral("Firebird 5") : QStringLiteral("Firebird 4");
    return QString();
}

QString structureAdvice(const QString &serverText)
{
    static const QRegularExpression structure(
        QStringLiteral("unsupported on-disk structure for file (.*); found (\\d+)\\.(\\d+), support (\\d+)\\.(\\d+)"));
    const QRegularExpressionMatch match = structure.match(serverText);
    if (!match.hasMatch())
        return QString();
    // For "found 13.1, support 12.2" this gives 13 and 1, hence "Firebird 5 (on-disk structure
    // 13.1)". The supported version is matched but not used.
    const int major = match.captured(2).toInt(), minor = match.captured(3).toInt();
    QString made = firebirdOfStructure(major, minor);
    made = made.isEmpty() ? QStringLiteral("a Firebird whose on-disk structure is %1.%2").arg(major).arg(minor)
                          : QStringLiteral("%1 (on-disk structure %2.%3)").arg(made).arg(major).arg(minor);
    const QString wanted = firebirdOfStructure(major, minor).isEmpty() ? QStringLiteral("that Firebird")
                                                                       : firebirdOfStructure(major, minor);
    // One arg call with all six texts replaces the places in a single pass, so a percent sign in a
    // file name is not taken for a place.
    return QStringLiteral("%1 was made by %2. The Firebird client library Permora runs with is %3 (%4), whose "
                          "engine does not read it.\n\nStart Permora with a client library of %5: "
                          "%6 --firebird FOLDER (or set PERMORA_FIREBIRD=FOLDER), where FOLDER is the "
                          "folder of a %5 installation (with lib/libfbclient.so.2) or of its embedded runtime "
                          "(with libfbclient.so.2). Through a server of that version (TCP/IP), any client "
                          "will do.")
        .arg(match.captured(1), made, clientVersion(), clientLibraryPath(), wanted,
             QFileInfo(QCoreApplication::applicationFilePath()).fileName());
}

} // namespace fib

/*
 * Starts the windowed program: it settles which Firebird client library to use, checks the command
 * line, then hands over to runProgram. Whatever can be answered or refused without a window is
 * dealt with before QApplication is constructed, because that constructor needs a working
 * platform. The arguments are only checked here; argc and argv then go on to QApplication, which
 * acts on the toolkit's options itself. Refusals return 2, help and version return 0, and
 * otherwise the status is that of runProgram.
 */
#include "db/client.h"
#include "forms.h"
#include "signals.h"
#include "projects/stdtypes.h"
#include "ui/messages.h"
#include "version.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char *const Usage = "Usage: permora [--firebird DIR] [--help] [--version]\n"
                          "\n"
                          "Shows and sets the SQL privileges of a Firebird server's users on one\n"
                          "target database, and prints a report of every grant. It opens a window;\n"
                          "for scripts and scheduled checks use permora-cli (permora-cli --help).\n"
                          "\n"
                          "  --firebird DIR  run with the client library and embedded engine of the\n"
                          "                  Firebird in DIR (its lib/libfbclient.so.2, or the\n"
                          "                  libfbclient.so.2 of an embedded runtime); otherwise\n"
                          "                  PERMORA_FIREBIRD, otherwise the system's. A Local database\n"
                          "                  made by Firebird 4 or 5 needs that version's engine.\n"
                          "\n"
                          "The toolkit's own options (-platform NAME, -display NAME, -style NAME,\n"
                          "-stylesheet FILE, -geometry WxH+X+Y, -reverse) are taken too.\n";

// The toolkit's options that take a value, and those that take none.
bool toolkitOption(const char *arg, bool *takesValue)
{
    // These match with one dash or two: for "--style", arg + 1 is "-style", which equals the name
    // in the list.
    for (const char *name : {"-platform", "-display", "-style", "-stylesheet", "-geometry", "-qwindowgeometry",
                             "-qwindowtitle", "-qwindowicon", "-platformpluginpath", "-platformtheme"})
        if (std::strcmp(arg, name) == 0 || (arg[1] == '-' && std::strcmp(arg + 1, name) == 0)) {
            *takesValue = true;
            return true;
        }
    for (const char *name : {"-reverse", "-widgetcount", "-nograb", "-dograb", "-sync"})
        if (std::strcmp(arg, name) == 0) {
            *takesValue = false;
            return true;
        }
    return false;
}

// A variable that is set but empty counts as not set, so DISPLAY="" is no display.
bool set(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value;
}

} // namespace

int main(int argc, char *argv[])
{
    QString error;
    // Comes before the argument loop, which has no case for --firebird and would refuse it as
    // unknown.
    if (!fib::useFirebirdFolder(argc, argv, &error)) {
        std::fprintf(stderr, "permora: %s\n", error.toLocal8Bit().constData());
        return 2;
    }
    QuitOnSignal::blockInEveryThread();
    // Answered without a window, so that they work where there is no display.
    bool platformGiven = set("QT_QPA_PLATFORM");
    // Arguments are judged left to right and the first decisive one ends the run: "foo --help"
    // fails on foo and prints no help.
    for (int k = 1; k < argc; ++k) {
        const char *arg = argv[k];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::printf("Permora %s\n", PERMORA_VERSION);
            return 0;
        }
        bool takesValue = false;
        if (arg[0] == '-' && toolkitOption(arg, &takesValue)) {
            // -platformpluginpath contains "platform" too but only tells where plugins lie, so it
            // does not lift the display check below.
            platformGiven |= std::strstr(arg, "platform") != nullptr && std::strstr(arg, "pluginpath") == nullptr;
            // Steps over the value so that it isn't judged as an argument: with "-style fusion" at
            // 1 and 2, k becomes 2 here and the loop moves on to 3. A missing last value just ends
            // the loop.
            k += takesValue ? 1 : 0;
            continue;
        }
        std::fprintf(stderr, "permora: unknown %s %s. See permora --help.\n", arg[0] == '-' ? "option" : "argument",
                     arg);
        return 2;
    }
    // QApplication aborts the process when it can't reach a display, so this case gets a readable
    // message first.
    if (!platformGiven && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        std::fputs("permora: there is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
                   "Run it in a desktop session, or under a virtual display: xvfb-run -a permora\n"
                   "For scripts without a display there is permora-cli.\n",
                   stderr);
        return 2;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(ui::applicationTitle());
    QApplication::setApplicationDisplayName(ui::applicationTitle());
    QApplication::setApplicationVersion(QStringLiteral(PERMORA_VERSION));
    // runProgram destroys the windows before it returns, so none outlives application, which a
    // widget needs while it exists.
    return runProgram(projectFileLocation(QCoreApplication::applicationDirPath(), true));
}

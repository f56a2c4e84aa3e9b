#include "forms.h"
#include "signals.h"
#include "projects/stdtypes.h"
#include "ui/messages.h"
#include "version.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    QuitOnSignal::blockInEveryThread();
    // Answered without a window, so that it works where there is no display.
    for (int k = 1; k < argc; ++k)
        if (std::strcmp(argv[k], "--version") == 0) {
            std::printf("Permora %s\n", PERMORA_VERSION);
            return 0;
        }
    QApplication application(argc, argv);
    QApplication::setApplicationName(ui::applicationTitle());
    QApplication::setApplicationDisplayName(ui::applicationTitle());
    QApplication::setApplicationVersion(QStringLiteral(PERMORA_VERSION));
    return runProgram(projectFileLocation(QCoreApplication::applicationDirPath(), true));
}

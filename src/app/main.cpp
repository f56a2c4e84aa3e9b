#include "forms.h"
#include "projects/stdtypes.h"
#include "ui/messages.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(ui::applicationTitle());
    QApplication::setApplicationDisplayName(ui::applicationTitle());
    return runProgram(projectFilePath(QCoreApplication::applicationDirPath()));
}

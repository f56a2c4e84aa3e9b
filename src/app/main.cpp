#include "forms.h"
#include "mainform.h"
#include "projects/stdtypes.h"
#include "db/database.h"
#include "ui/messages.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(ui::applicationTitle());
    QApplication::setApplicationDisplayName(ui::applicationTitle());
    const QString projects = projectFilePath(QCoreApplication::applicationDirPath());
    auto forms = createForms(projects);
    forms->mainformf->show();
    const int result = application.exec();
    forms.reset();
    fib::shutdown();
    return result;
}

#include "forms.h"

#include "mainform.h"
#include "signals.h"
#include "db/database.h"
#include "privileges/datam.h"
#include "windows/prjmanager.h"
#include "preview/qrepgrants.h"
#include "windows/aboutunit.h"
#include "windows/sysinfounit.h"

#include "ui/toolwindow.h"

#include <QApplication>
#include <QFileInfo>

std::unique_ptr<Forms> createForms(const QString &projectFilePath)
{
    // The newer windows keep their sizes beside the projects.
    ui::ToolWindow::SetSettingsFile(QFileInfo(projectFilePath).absolutePath() + QStringLiteral("/windows.ini"));
    auto forms = std::make_unique<Forms>();
    forms->mainformf = std::make_unique<Tmainformf>();
    forms->dm = std::make_unique<Tdm>();
    forms->Prjmanager = new TPrjmanager(projectFilePath, forms->mainformf.get());
    forms->AboutForm = new TAboutForm(forms->mainformf.get());
    forms->AboutForm->SetProjectFile(projectFilePath);
    forms->SystemInformation = new TSystemInformation(forms->mainformf.get());
    forms->qRepGrants = new TqRepGrants(forms->mainformf.get());
    forms->mainformf->Attach(forms->dm.get(), forms->Prjmanager, forms->AboutForm, forms->SystemInformation,
                             forms->qRepGrants);
    return forms;
}

Forms::~Forms()
{
    // The windows go first: they are bound to the data module.
    mainformf.reset();
    dm.reset();
}

int runProgram(const QString &projectFilePath, const std::function<void(Forms &)> &started)
{
    std::unique_ptr<Forms> forms;
    bool ended = false;
    // Before anything attaches, so the client library keeps these handlers.
    QuitOnSignal quitOnSignal([&forms, &ended] {
        ended = true;
        if (forms)
            forms->mainformf->FormClose();
        // Leaves every event loop, the modal ones of open dialogs too.
        QCoreApplication::exit(0);
    });
    forms = createForms(projectFilePath);
    if (started)
        started(*forms);
    forms->mainformf->show();
    // A signal while the About box was up ended its loop before the main one ran.
    const int result = ended ? 0 : QApplication::exec();
    forms.reset();
    fib::shutdown();
    return result;
}

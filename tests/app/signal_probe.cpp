// The program as main() runs it, over the project file given as its argument:
// it closes the About box, takes the first project, connects with the
// password in PERMORA_PROBE_PASSWORD, says "connected" on standard output and
// then serves its windows until something ends it.
#include "app/forms.h"
#include "app/mainform.h"
#include "app/signals.h"
#include "windows/prjmanager.h"
#include "windows/aboutunit.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

namespace {

void takeFirstProjectAndConnect(Forms &forms)
{
    QTimer::singleShot(0, [&forms] {
        forms.Prjmanager->ListBox1->setCurrentRow(0);
        forms.Prjmanager->BitBtn3->click();
    });
    forms.mainformf->BitBtn4->click();
    forms.mainformf->Edit2->setText(qEnvironmentVariable("PERMORA_PROBE_PASSWORD"));
    forms.mainformf->BitBtn1->click();
    std::printf("%s\n", forms.mainformf->BitBtn5->isEnabled() ? "connected" : "not connected");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QuitOnSignal::blockInEveryThread();
    QApplication application(argc, argv);
    if (argc < 2)
        return 2;
    return runProgram(QString::fromLocal8Bit(argv[1]), [](Forms &forms) {
        // The About box is modal inside show(): these run in its loop.
        QTimer::singleShot(0, [&forms] {
            forms.AboutForm->BitBtn1->click();
            QTimer::singleShot(0, [&forms] { takeFirstProjectAndConnect(forms); });
        });
    });
}

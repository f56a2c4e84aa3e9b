#include "forms.h"

#include "mainform.h"
#include "privileges/datam.h"
#include "projects/prjmanager.h"
#include "report/qrepgrants.h"
#include "windows/aboutunit.h"
#include "windows/sysinfounit.h"

std::unique_ptr<Forms> createForms(const QString &projectFilePath)
{
    auto forms = std::make_unique<Forms>();
    forms->mainformf = std::make_unique<Tmainformf>();
    forms->dm = std::make_unique<Tdm>();
    forms->Prjmanager = new TPrjmanager(projectFilePath, forms->mainformf.get());
    forms->AboutForm = new TAboutForm(forms->mainformf.get());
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

#pragma once

#include <QString>

#include <memory>

class Tmainformf;
class Tdm;
class TPrjmanager;
class TAboutForm;
class TSystemInformation;
class TqRepGrants;

// The windows and the data module, created once for the run, in this order:
// the main window, the data module, the project manager (which loads the
// project file), the About box, the progress window, the report form.
struct Forms
{
    std::unique_ptr<Tdm> dm;
    std::unique_ptr<Tmainformf> mainformf;
    // Children of the main window, so the program ends when it closes.
    TPrjmanager *Prjmanager = nullptr;
    TAboutForm *AboutForm = nullptr;
    TSystemInformation *SystemInformation = nullptr;
    TqRepGrants *qRepGrants = nullptr;

    ~Forms();
};

std::unique_ptr<Forms> createForms(const QString &projectFilePath);

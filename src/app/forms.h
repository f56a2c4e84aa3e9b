#pragma once

#include <QString>

#include <functional>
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

// The run of the program over a project file: creates the windows, shows the
// main window and serves it until it closes, or until SIGTERM or SIGINT ends
// the run as closing does (rolled back, disconnected, status 0). started runs
// once the windows exist, before the main window shows. Returns the exit status.
int runProgram(const QString &projectFilePath, const std::function<void(Forms &)> &started = {});

#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a call on the window thread, so the program
// can end as its Close button would: both transactions rolled back, both
// connections closed, exit status 0. The client library, which catches these
// signals once it has attached, is told to leave them to the program.
class QuitOnSignal : public QObject
{
    Q_OBJECT
public:
    explicit QuitOnSignal(std::function<void()> quit, QObject *parent = nullptr);
    ~QuitOnSignal() override;

private:
    void arrived();

    std::function<void()> m_quit;
    QSocketNotifier *m_notifier = nullptr;
};

#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// Turns SIGTERM and SIGINT into a call on the window thread, so the program
// can end as its Close button would: both transactions rolled back, both
// connections closed, exit status 0. The signals are blocked in every thread
// and read from a signalfd, so that no other handler (the client library's
// catches them once it has attached) ever runs.
class QuitOnSignal : public QObject
{
    Q_OBJECT
public:
    explicit QuitOnSignal(std::function<void()> quit, QObject *parent = nullptr);
    ~QuitOnSignal() override;

    // Blocks both signals in the calling thread and in every thread it starts
    // later: called first in main(), before any thread exists.
    static void blockInEveryThread();

private:
    void arrived();

    std::function<void()> m_quit;
    QSocketNotifier *m_notifier = nullptr;
    int m_fd = -1;
};

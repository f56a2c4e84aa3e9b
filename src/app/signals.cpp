#include "signals.h"

#include "db/database.h"

#include <QSocketNotifier>

#include <csignal>

#include <sys/signalfd.h>
#include <unistd.h>

namespace {

sigset_t quitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

void QuitOnSignal::blockInEveryThread()
{
    // Threads inherit the mask of the thread that starts them: blocked here,
    // before the toolkit or the client library start any, the signals reach
    // no handler at all (the client library's would shut it down, and with
    // the embedded engine in the process the next detach then never ends).
    // They wait for the signalfd instead.
    const sigset_t set = quitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

QuitOnSignal::QuitOnSignal(std::function<void()> quit, QObject *parent) : QObject(parent), m_quit(std::move(quit))
{
    blockInEveryThread();
    const sigset_t set = quitSignals();
    m_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitOnSignal::arrived);
    fib::leaveSignalsToTheProgram();
}

QuitOnSignal::~QuitOnSignal()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void QuitOnSignal::arrived()
{
    signalfd_siginfo info{};
    while (::read(m_fd, &info, sizeof info) == ssize_t(sizeof info)) {}
    if (m_quit)
        m_quit();
}

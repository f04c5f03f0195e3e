/*
 * Carries a signal out of its handler into the event loop through a non-blocking pipe. The handler
 * writes the signal's number as one byte, the notifier wakes on the read end, and readPending
 * emits once per byte. The pipe is global because a handler receives no context pointer.
 */
#include "platform/app/mk_termination_signals.h"

#include "foundation/mk_exceptions.h"

#include <QSocketNotifier>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Written by the handler, read by the notifier; -1 while no watcher exists.
int g_signalPipe[2] = {-1, -1};

void writeSignalNumber(int signalNumber)
{
    // write may change errno, and the interrupted code may be about to read its own.
    const int savedErrno = errno;
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A full pipe already holds a pending request; losing this one changes nothing.
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
    errno = savedErrno;
}

void installHandler(int signalNumber, struct sigaction *previous)
{
    struct sigaction action {};
    action.sa_handler = writeSignalNumber;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls resume where they can instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    if (::sigaction(signalNumber, &action, previous) != 0) {
        throw MkStateException(QStringLiteral("Could not install the termination handler"));
    }
}

} // namespace

MkTerminationSignals::MkTerminationSignals(QObject *parent) : QObject(parent)
{
    if (g_signalPipe[0] >= 0) {
        throw MkStateException(QStringLiteral("Termination signals are already watched"));
    }
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and readPending's loop
    // stops once it is empty.
    if (::pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_signalPipe[0] = g_signalPipe[1] = -1;
        throw MkStateException(QStringLiteral("Could not create the termination pipe"));
    }
    m_notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this,
            &MkTerminationSignals::readPending);
    installHandler(SIGTERM, &m_previousTerm);
    installHandler(SIGINT, &m_previousInt);
}

MkTerminationSignals::~MkTerminationSignals()
{
    ::sigaction(SIGTERM, &m_previousTerm, nullptr);
    ::sigaction(SIGINT, &m_previousInt, nullptr);
    // Only after the old handlers are back, and before the descriptor it watches closes.
    m_notifier.reset();
    ::close(g_signalPipe[0]);
    ::close(g_signalPipe[1]);
    g_signalPipe[0] = g_signalPipe[1] = -1;
}

void MkTerminationSignals::readPending()
{
    unsigned char byte = 0;
    while (::read(g_signalPipe[0], &byte, 1) == 1) {
        Q_EMIT terminationRequested(byte);
    }
}

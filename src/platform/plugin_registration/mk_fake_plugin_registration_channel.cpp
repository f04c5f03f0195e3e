/*
 * Answers plug-in registration calls from a script the test sets. Each call is recorded first,
 * then waits on the gate if one is up, and only then looks up its failure, so a failure set while
 * a call is held still reaches that call.
 */
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"

#include "platform/mk_platform_exception.h"

#include <QCoroFuture>

QCoro::Task<void> MkFakePluginRegistrationChannel::invokeMethod(QString method,
                                                                std::optional<QString> argument)
{
    m_calls.append({method, argument});
    if (m_gate) {
        // The call keeps its own future because releaseReplies() drops the gate while the call is
        // still waiting.
        const QFuture<void> released = m_gate->future();
        co_await released;
    }
    const auto failure = m_failures.constFind(method);
    if (failure != m_failures.constEnd()) {
        throw MkPlatformException(failure->first, failure->second);
    }
}

void MkFakePluginRegistrationChannel::holdReplies()
{
    if (!m_gate) {
        m_gate = std::make_shared<QPromise<void>>();
        m_gate->start();
    }
}

void MkFakePluginRegistrationChannel::releaseReplies()
{
    if (m_gate) {
        // Finished before the reset, since destroying an unfinished promise would cancel the
        // waiting future.
        m_gate->finish();
        m_gate.reset();
    }
}

void MkFakePluginRegistrationChannel::failMethod(const QString &method, const QString &code,
                                                 const QString &message)
{
    m_failures.insert(method, {code, message});
}

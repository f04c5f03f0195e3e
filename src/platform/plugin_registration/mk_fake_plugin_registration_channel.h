#pragma once

#include "platform/plugin_registration/mk_plugin_registration_channel.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QPromise>

#include <memory>
#include <utility>

// A scripted runner for tests: records every call, can hold its answers back until released, and
// answers chosen methods with a platform error.
class MkFakePluginRegistrationChannel : public MkPluginRegistrationChannel
{
public:
    struct Call
    {
        QString method;
        std::optional<QString> argument;
        bool operator==(const Call &) const = default;
    };

    QCoro::Task<void> invokeMethod(QString method, std::optional<QString> argument) override;

    QList<Call> calls() const { return m_calls; }

    // Calls made from now on wait until releaseReplies().
    void holdReplies();
    void releaseReplies();
    // Every later call of `method` fails with this code and message.
    void failMethod(const QString &method, const QString &code, const QString &message);

private:
    QList<Call> m_calls;
    std::shared_ptr<QPromise<void>> m_gate;
    QHash<QString, std::pair<QString, QString>> m_failures;
};

#pragma once

#include "platform/android_documents/mk_android_documents_channel.h"

#include <QHash>
#include <QStringList>

// A scripted Android runner for tests: a pending request to hand over once, a reply per method,
// and the calls and watch requests it received. Tests emit its signals directly.
class MkFakeAndroidDocumentsChannel : public MkAndroidDocumentsChannel
{
    Q_OBJECT

public:
    struct Call
    {
        QString method;
        MkChannelArguments arguments;
    };

    using MkAndroidDocumentsChannel::MkAndroidDocumentsChannel;

    QCoro::Task<std::optional<MkAndroidDocumentRequest>> takePendingOpen() override;
    QCoro::Task<QVariant> invokeMethod(QString method, MkChannelArguments arguments) override;
    QCoro::Task<void> startWatching(QString uri) override;
    QCoro::Task<void> stopWatching(QString uri) override;

    void setPendingOpen(std::optional<MkAndroidDocumentRequest> request);
    // Every later call of `method` gets `reply` (an invalid QVariant for none).
    void setReply(const QString &method, QVariant reply);
    // Every later call of `method` fails with a platform error of this code.
    void failMethod(const QString &method, const QString &code);

    QList<Call> calls() const { return m_calls; }
    QStringList startedWatches() const { return m_startedWatches; }
    QStringList stoppedWatches() const { return m_stoppedWatches; }

private:
    std::optional<MkAndroidDocumentRequest> m_pendingOpen;
    QHash<QString, QVariant> m_replies;
    QHash<QString, QString> m_failures;
    QList<Call> m_calls;
    QStringList m_startedWatches;
    QStringList m_stoppedWatches;
};

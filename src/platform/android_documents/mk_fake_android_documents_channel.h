#pragma once

#include "platform/android_documents/mk_android_documents_channel.h"

#include <QFuture>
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
    // Hands `request` over after those already pending.
    void addPendingOpen(MkAndroidDocumentRequest request);
    // Every later call of `method` gets `reply` (an invalid QVariant for none).
    void setReply(const QString &method, QVariant reply);
    // The same for calls about one URI only; these come before the method's own reply.
    void setReplyFor(const QString &method, const QString &uri, QVariant reply);
    // Calls of `method` answer only once `gate` is finished.
    void holdUntil(const QString &method, QFuture<void> gate);
    // Every later call of `method` fails with a platform error of this code.
    void failMethod(const QString &method, const QString &code);

    QList<Call> calls() const { return m_calls; }
    QStringList startedWatches() const { return m_startedWatches; }
    QStringList stoppedWatches() const { return m_stoppedWatches; }

private:
    QList<MkAndroidDocumentRequest> m_pendingOpens;
    QHash<QString, QVariant> m_replies;
    QHash<QString, QVariant> m_uriReplies;
    QHash<QString, QFuture<void>> m_gates;
    QHash<QString, QString> m_failures;
    QList<Call> m_calls;
    QStringList m_startedWatches;
    QStringList m_stoppedWatches;
};

#pragma once

#include "platform/android_documents/mk_android_document_request.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <QCoroTask>

#include <optional>
#include <utility>

inline const QString kMkAndroidDocumentsChannelName = QStringLiteral("mnemark/android_documents");
inline const QString kMkReadDocumentMethod = QStringLiteral("readDocument");
inline const QString kMkWriteIfCurrentMethod = QStringLiteral("writeIfCurrent");

// A channel argument map whose keys keep the order they were given in.
using MkChannelArguments = QList<std::pair<QString, QVariant>>;

// The method channel to the Android runner for documents handed over as content URIs, with the
// runner's own events: a pending document request that can be taken, and a document changed
// outside the program.
class MkAndroidDocumentsChannel : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The document request the platform handed over and nobody took yet.
    virtual QCoro::Task<std::optional<MkAndroidDocumentRequest>> takePendingOpen() = 0;
    // The runner's reply: a map, or an invalid QVariant for none. Raises MkPlatformException when
    // the runner reports an error.
    virtual QCoro::Task<QVariant> invokeMethod(QString method, MkChannelArguments arguments) = 0;
    virtual QCoro::Task<void> startWatching(QString uri) = 0;
    virtual QCoro::Task<void> stopWatching(QString uri) = 0;

    // The channel of this machine: a desktop, where the platform hands over no documents.
    static MkAndroidDocumentsChannel &system();

Q_SIGNALS:
    void documentAvailable();
    void documentChanged(const QString &uri);
};

// No runner stands behind it: no pending request, no reply, no events, and watching does nothing.
class MkDesktopAndroidDocumentsChannel : public MkAndroidDocumentsChannel
{
    Q_OBJECT

public:
    using MkAndroidDocumentsChannel::MkAndroidDocumentsChannel;

    QCoro::Task<std::optional<MkAndroidDocumentRequest>> takePendingOpen() override;
    QCoro::Task<QVariant> invokeMethod(QString method, MkChannelArguments arguments) override;
    QCoro::Task<void> startWatching(QString uri) override;
    QCoro::Task<void> stopWatching(QString uri) override;
};

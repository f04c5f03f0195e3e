#pragma once

#include "platform/android_documents/mk_android_document_request.h"
#include "platform/android_documents/mk_android_document_results.h"
#include "platform/android_documents/mk_android_documents_channel.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>

// Opens and saves documents that the Android platform hands over as content URIs, through the
// runner's documents channel; a write succeeds only while the document is still the version that
// was read. On the desktop it never has a request and its events never fire.
class MkAndroidDocumentService : public QObject
{
    Q_OBJECT

public:
    explicit MkAndroidDocumentService(MkAndroidDocumentsChannel &channel,
                                      QObject *parent = nullptr);

    // The process-wide service, created on first use and never disposed.
    static MkAndroidDocumentService &instance();

    QCoro::Task<std::optional<MkAndroidDocumentRequest>> takePendingOpen();
    // A reply field of the wrong kind raises MkFormatException; the runner's errors pass through.
    QCoro::Task<MkAndroidDocumentReadResult> readDocument(QString uri);
    QCoro::Task<MkAndroidDocumentWriteResult> writeIfCurrent(QString uri, QString expectedVersion,
                                                             QByteArray bytes);
    QCoro::Task<void> startWatching(QString uri);
    QCoro::Task<void> stopWatching(QString uri);

Q_SIGNALS:
    // A pending document request can be taken.
    void documentAvailable();
    // The document at this URI changed outside the program.
    void documentChanges(const QString &uri);

private:
    MkAndroidDocumentsChannel &m_channel;
};

#pragma once

#include "editor/note_editor/backing/mk_open_document_backing.h"
#include "platform/android_documents/mk_android_document_request.h"

#include <QString>

class MkAndroidDocumentService;

// The backing of a document that the platform handed over as a content URI. A version is the
// runner's opaque version text; a write succeeds only while the document is still that version,
// and bytes that are not UTF-8 are never taken for text. Channel errors reach the caller.
class MkAndroidContentDocumentBacking : public MkOpenDocumentBacking
{
    Q_OBJECT

public:
    MkAndroidContentDocumentBacking(MkAndroidDocumentRequest request,
                                    MkAndroidDocumentService &service);

    const MkAndroidDocumentRequest &request() const { return m_request; }
    bool isClosed() const { return m_closed; }

    QString identity() const override { return m_request.uri; }
    QString displayName() const override { return m_request.displayName; }
    bool canWrite() const override { return m_request.writable; }

    QCoro::Task<MkDocumentBackingReadResult> read() override;
    QCoro::Task<MkDocumentBackingWriteResult> writeIfCurrent(QString expectedRevision,
                                                             QString text) override;
    QCoro::Task<void> startWatching() override;
    // Only the first call stops the watch.
    QCoro::Task<void> close() override;

private:
    MkAndroidDocumentRequest m_request;
    MkAndroidDocumentService &m_service;
    bool m_closed = false;
};

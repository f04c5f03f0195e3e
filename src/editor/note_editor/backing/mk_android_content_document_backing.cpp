/*
 * Reads and conditionally writes a document through the Android document service, translating the
 * service's status words into the backing's result types. The version in a reply becomes the
 * snapshot's revision, which writeIfCurrent passes back so that the service can compare it. Change
 * notices are filtered by URI and stop counting once close has set m_closed.
 */
#include "editor/note_editor/backing/mk_android_content_document_backing.h"

#include "foundation/mk_text.h"
#include "platform/android_documents/mk_android_document_service.h"


#include <optional>

namespace {

// What the runner sent back, as text, when it sent a whole version that decodes as UTF-8.
std::optional<MkDocumentBackingSnapshot>
contentDocumentReplySnapshot(const std::optional<QByteArray> &bytes,
                             const std::optional<QString> &version)
{
    // Only presence is tested, so an empty document still reaches the decoder. Text without a
    // version is refused because it would give a later write no revision to expect.
    if (!bytes || !version) {
        return std::nullopt;
    }
    std::optional<QString> text = mkDecodeUtf8Strict(*bytes);
    if (!text) {
        return std::nullopt;
    }
    return MkDocumentBackingSnapshot(std::move(*text), *version);
}

} // namespace

MkAndroidContentDocumentBacking::MkAndroidContentDocumentBacking(MkAndroidDocumentRequest request,
                                                                 MkAndroidDocumentService &service)
    : m_request(std::move(request)), m_service(service)
{
    // Passing this as the context object makes Qt drop the connection when the backing is
    // destroyed, so the lambda never runs on a dead object. The service is held by reference and
    // has to outlive the backing.
    connect(&m_service, &MkAndroidDocumentService::documentChanges, this,
            [this](const QString &uri) {
                if (!m_closed && uri == m_request.uri) {
                    raiseChangeSignal();
                }
            });
}

QCoro::Task<MkDocumentBackingReadResult> MkAndroidContentDocumentBacking::read()
{
    const MkAndroidDocumentReadResult result = co_await m_service.readDocument(m_request.uri);
    if (result.status == QStringLiteral("missing")) {
        co_return MkDocumentBackingReadResult::missing();
    }
    // Any status other than the two known words also ends here, so a new word from the service
    // reads as unavailable.
    if (result.status != QStringLiteral("available")) {
        co_return MkDocumentBackingReadResult::unavailable();
    }
    std::optional<MkDocumentBackingSnapshot> snapshot =
        contentDocumentReplySnapshot(result.bytes, result.version);
    if (!snapshot) {
        co_return MkDocumentBackingReadResult::unavailable();
    }
    co_return MkDocumentBackingReadResult::available(std::move(*snapshot));
}

QCoro::Task<MkDocumentBackingWriteResult>
MkAndroidContentDocumentBacking::writeIfCurrent(QString expectedRevision, QString text)
{
    const MkAndroidDocumentWriteResult result =
        co_await m_service.writeIfCurrent(m_request.uri, expectedRevision, text.toUtf8());
    std::optional<MkDocumentBackingSnapshot> reply =
        contentDocumentReplySnapshot(result.bytes, result.version);
    // A save needs only the version, because the new snapshot takes its text from the caller and
    // not from returned bytes.
    if (result.status == QStringLiteral("saved") && result.version) {
        co_return MkDocumentBackingWriteResult{MkDocumentBackingWriteStatus::saved,
                                               MkDocumentBackingSnapshot(text, *result.version)};
    }
    // A conflict is reported only with the stored text to show for it. If the stored bytes are not
    // valid UTF-8, reply is empty and the result falls through to unavailable.
    if (result.status == QStringLiteral("conflict") && reply) {
        co_return MkDocumentBackingWriteResult{MkDocumentBackingWriteStatus::conflict, reply};
    }
    if (result.status == QStringLiteral("readOnly")) {
        co_return MkDocumentBackingWriteResult{MkDocumentBackingWriteStatus::readOnly, {}};
    }
    if (result.status == QStringLiteral("missing")) {
        co_return MkDocumentBackingWriteResult{MkDocumentBackingWriteStatus::missing, {}};
    }
    co_return MkDocumentBackingWriteResult{MkDocumentBackingWriteStatus::unavailable, reply};
}

QCoro::Task<void> MkAndroidContentDocumentBacking::startWatching()
{
    co_await m_service.startWatching(m_request.uri);
}

QCoro::Task<void> MkAndroidContentDocumentBacking::close()
{
    if (m_closed) {
        co_return;
    }
    // Set before the wait, so a second call made while the watch is still ending returns at once,
    // and no change is raised in the meantime. If stopWatching throws, the backing stays closed
    // and a repeated call does not try again.
    m_closed = true;
    closeChangeSignals();
    co_await m_service.stopWatching(m_request.uri);
}

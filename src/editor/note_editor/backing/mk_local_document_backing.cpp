#include "editor/note_editor/backing/mk_local_document_backing.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_shared_future.h"
#include "foundation/mk_text.h"
#include "logging/mk_app_log_catch.h"

#include <QFile>
#include <QPointer>

#include <algorithm>

#include <QCoroFuture>

namespace {

// Cancels a lease that nobody waits for, as a backing destroyed without close() leaves it; the
// listener is removed before the first wait, so no event reaches the destroyed backing.
QCoro::Task<void> cancelLeaseUnattended(std::shared_ptr<SharedDirectoryWatchLease> lease)
{
    co_await mkAwaitAndLog(QStringLiteral("app"), QStringLiteral("Could not end a folder watch"),
                           lease->cancel());
}

// The snapshot of what a write of `text` leaves on disk. Text with unpaired surrogates has no
// UTF-8 form; its bytes read back as another text, which must be the accepted revision, or the
// note would look changed on disk right after saving.
MkDocumentBackingSnapshot writtenSnapshot(const QString &text, const QByteArray &bytes)
{
    if (text.isValidUtf16()) {
        return MkDocumentBackingSnapshot::ofText(text);
    }
    return MkDocumentBackingSnapshot::ofText(mkDecodeUtf8Strict(bytes).value_or(text));
}

constexpr qsizetype kComparedPieceBytes = 64 * 1024;

enum class StoredBytes {
    same,
    different,
    unreadable,
};

// Compares what `file`, open for reading at its start, holds with `bytes`, piece by piece, so a
// large note is neither read whole nor decoded.
StoredBytes compareStoredBytes(QFile &file, QByteArrayView bytes)
{
    if (file.size() != bytes.size()) {
        return StoredBytes::different;
    }
    QByteArray stored(std::min(kComparedPieceBytes, bytes.size()), Qt::Uninitialized);
    for (qsizetype start = 0; start < bytes.size();) {
        const qsizetype length = std::min(kComparedPieceBytes, bytes.size() - start);
        const qint64 read = file.read(stored.data(), length);
        if (read < 0) {
            return StoredBytes::unreadable;
        }
        if (read != length || QByteArrayView(stored.constData(), length) != bytes.sliced(start, length)) {
            return StoredBytes::different;
        }
        start += length;
    }
    char extra = 0;
    return file.read(&extra, 1) == 0 ? StoredBytes::same : StoredBytes::different;
}

// Whether the file holds exactly `bytes`.
bool fileHoldsBytes(const QString &path, QByteArrayView bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && compareStoredBytes(file, bytes) == StoredBytes::same;
}

} // namespace

MkLocalDocumentBacking::MkLocalDocumentBacking(const QString &path,
                                               const MkSafeFileOperations &safeFiles,
                                               SharedDirectoryWatchRegistry &watches)
    : m_path(MkPathRules::host().absolute(path)), m_safeFiles(safeFiles), m_watches(watches)
{
}

MkLocalDocumentBacking::~MkLocalDocumentBacking()
{
    if (m_watchLease) {
        cancelLeaseUnattended(std::move(m_watchLease));
    }
}

QString MkLocalDocumentBacking::identityForPath(const QString &path, const MkPathRules &rules)
{
    return rules.compareKey(rules.absolute(path));
}

QString MkLocalDocumentBacking::identity() const
{
    return identityForPath(m_path);
}

QString MkLocalDocumentBacking::displayName() const
{
    return MkPathRules::host().fileName(m_path);
}

QCoro::Task<MkDocumentBackingReadResult> MkLocalDocumentBacking::read()
{
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly)) {
        co_return MkDocumentBackingReadResult::missing();
    }
    if (m_known) {
        // Still the bytes of the last version read or written: that version's text, shared,
        // without reading the file into memory or decoding it.
        switch (compareStoredBytes(file, m_known->bytes)) {
        case StoredBytes::same:
            co_return MkDocumentBackingReadResult::available(
                MkDocumentBackingSnapshot::ofText(m_known->text));
        case StoredBytes::unreadable:
            co_return MkDocumentBackingReadResult::missing();
        case StoredBytes::different:
            if (!file.seek(0)) {
                co_return MkDocumentBackingReadResult::missing();
            }
            break;
        }
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        co_return MkDocumentBackingReadResult::missing();
    }
    file.close();
    std::optional<QString> text = mkDecodeUtf8Strict(bytes);
    if (!text) {
        co_return MkDocumentBackingReadResult::unavailable();
    }
    m_known = KnownVersion {*text, bytes};
    co_return MkDocumentBackingReadResult::available(MkDocumentBackingSnapshot::ofText(*text));
}

QCoro::Task<MkDocumentBackingWriteResult>
MkLocalDocumentBacking::writeIfCurrent(QString expectedRevision, QString text)
{
    // Encoded piece by piece into one buffer: faster for a large note than one toUtf8, whose
    // output of three bytes a unit is far from the cache.
    QByteArray bytes;
    bytes.reserve(text.size() + text.size() / 8);
    mkForEachUtf8Piece(text, 32 * 1024, [&bytes](QByteArrayView piece) {
        bytes.append(piece);
        return true;
    });
    MkEncodedDocumentText encoded {std::move(text), std::move(bytes), std::nullopt};
    co_return co_await writeBytesIfCurrent(std::move(expectedRevision), std::move(encoded));
}

QCoro::Task<MkDocumentBackingWriteResult>
MkLocalDocumentBacking::writeEncodedIfCurrent(QString expectedRevision,
                                              MkEncodedDocumentText encoded)
{
    co_return co_await writeBytesIfCurrent(std::move(expectedRevision), std::move(encoded));
}

QCoro::Task<MkDocumentBackingWriteResult>
MkLocalDocumentBacking::writeBytesIfCurrent(QString expectedRevision, MkEncodedDocumentText encoded)
{
    auto kept = std::make_shared<std::optional<MkDocumentBackingReadResult>>();
    QPointer<MkLocalDocumentBacking> self(this);
    // Runs under the lease, after the new bytes are safely in the temporary sibling and right
    // before the replacement, so no other writer of the program can come between.
    MkVerifyBeforeReplace verify = [self, kept, expectedRevision]() -> QCoro::Task<bool> {
        if (!self) {
            co_return false;
        }
        if (self->m_beforeVerificationRead) {
            self->m_beforeVerificationRead();
        }
        // The usual outcome, the file unchanged, is found without reading it into a text; any
        // other outcome reads it to say what is stored instead. The known version's bytes spare
        // encoding the expected text again.
        if (self->m_known && self->m_known->text == expectedRevision) {
            if (fileHoldsBytes(self->m_path, self->m_known->bytes)) {
                co_return true;
            }
        } else if (expectedRevision.isValidUtf16()
                   && mkFileHoldsUtf8Of(self->m_path, expectedRevision)) {
            co_return true;
        }
        MkDocumentBackingReadResult result = co_await self->read();
        const bool current = result.snapshot && result.snapshot->revision() == expectedRevision;
        *kept = std::move(result);
        co_return current;
    };
    const QString text = encoded.text;
    const QByteArray bytes = encoded.bytes;
    const QString file = m_path;
    bool replaced = false;
    if (encoded.durableCopyPath) {
        const QString copy = *encoded.durableCopyPath;
        replaced = co_await m_safeFiles.replaceBytesWithCopy(file, bytes, copy, std::move(verify));
    } else {
        replaced = co_await m_safeFiles.replaceBytes(file, bytes, std::move(verify));
    }
    if (replaced) {
        MkDocumentBackingWriteResult saved;
        saved.status = MkDocumentBackingWriteStatus::saved;
        saved.snapshot = writtenSnapshot(text, bytes);
        if (self) {
            m_known = KnownVersion {saved.snapshot->source(), bytes};
        }
        co_return saved;
    }
    MkDocumentBackingWriteResult refused;
    if (!*kept || (*kept)->status == MkDocumentBackingReadStatus::missing) {
        refused.status = MkDocumentBackingWriteStatus::missing;
    } else if (!(*kept)->snapshot) {
        refused.status = MkDocumentBackingWriteStatus::unavailable;
    } else {
        refused.status = MkDocumentBackingWriteStatus::conflict;
        refused.snapshot = (*kept)->snapshot;
    }
    co_return refused;
}

QCoro::Task<void> MkLocalDocumentBacking::startWatching()
{
    if (m_closed || m_watchLease) {
        co_return;
    }
    if (!m_startInFlight) {
        QPointer<MkLocalDocumentBacking> self(this);
        const quint64 number = ++m_startsBegun;
        QFuture<void> start = mkStartShared<void>([self, number]() -> QCoro::Task<void> {
            std::exception_ptr error;
            try {
                if (self) {
                    co_await self->startWatchingNow();
                }
            } catch (...) {
                error = std::current_exception();
            }
            if (self && self->m_startsBegun == number) {
                self->m_startInFlight.reset();
            }
            if (error) {
                std::rethrow_exception(error);
            }
        });
        // A start that finished without waiting has already run its clean-up.
        if (start.isFinished()) {
            co_await start;
            co_return;
        }
        m_startInFlight = start;
    }
    QFuture<void> start = *m_startInFlight;
    co_await start;
}

QCoro::Task<void> MkLocalDocumentBacking::startWatchingNow()
{
    QPointer<MkLocalDocumentBacking> self(this);
    SharedDirectoryWatchListener listener;
    listener.file = m_path;
    listener.onEvent = [self](const MkDirectoryEvent &event) {
        if (self) {
            self->onDirectoryEvent(event);
        }
    };
    const QString folder = MkPathRules::host().parent(m_path);
    std::shared_ptr<SharedDirectoryWatchLease> lease;
    try {
        lease = co_await m_watches.watch(folder, std::move(listener));
    } catch (const MkFileSystemException &) {
        // The note stays open, unwatched; changes are then seen only when verified explicitly.
        co_return;
    }
    if (!self || m_closed) {
        co_await lease->cancel();
        co_return;
    }
    m_watchLease = std::move(lease);
}

void MkLocalDocumentBacking::onDirectoryEvent(const MkDirectoryEvent &event)
{
    // Only the event's own path counts: a move's destination and other files of the folder
    // raise nothing.
    if (!m_closed && samePath(event.path)) {
        raiseChangeSignal();
    }
}

bool MkLocalDocumentBacking::samePath(const QString &path) const
{
    return MkPathRules::host().equals(path, m_path);
}

QCoro::Task<void> MkLocalDocumentBacking::close()
{
    if (m_closed) {
        co_return;
    }
    m_closed = true;
    m_known.reset();
    QPointer<MkLocalDocumentBacking> self(this);
    if (m_startInFlight) {
        QFuture<void> start = *m_startInFlight;
        try {
            co_await start;
        } catch (const std::exception &) {
            // The start's own caller hears of its failure; closing goes on.
        }
        if (!self) {
            co_return;
        }
    }
    std::shared_ptr<SharedDirectoryWatchLease> lease = std::move(m_watchLease);
    m_watchLease.reset();
    if (lease) {
        co_await lease->cancel();
        if (!self) {
            co_return;
        }
    }
    closeChangeSignals();
}

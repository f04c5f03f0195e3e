#pragma once

#include "editor/note_editor/backing/mk_open_document_backing.h"
#include "editor/note_editor/backing/mk_shared_directory_watch_registry.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_paths.h"

#include <QFuture>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

// The backing of a note on the local disk. A version is the file's whole text, decoded as strict
// UTF-8; a write replaces the file crash-safely only when, under the cross-process lease of the
// path, the file still holds the expected text. The folder's watch is shared with the other open
// files of that folder.
class MkLocalDocumentBacking : public MkOpenDocumentBacking
{
    Q_OBJECT

public:
    // `path` is made absolute against the current folder and normalised.
    explicit MkLocalDocumentBacking(
        const QString &path,
        const MkSafeFileOperations &safeFiles = MkSafeFileOperations::instance(),
        SharedDirectoryWatchRegistry &watches = SharedDirectoryWatchRegistry::instance());
    ~MkLocalDocumentBacking() override;

    // The key under which paths of one file compare equal: absolute, normalised, and with
    // letter case folded only where the rules ignore it (Windows). On Linux "A.md" and "a.md"
    // are two files.
    static QString identityForPath(const QString &path,
                                   const MkPathRules &rules = MkPathRules::host());

    const QString &path() const { return m_path; }
    bool isClosed() const { return m_closed; }
    bool isWatching() const { return m_watchLease != nullptr; }

    QString identity() const override;
    QString displayName() const override;
    bool canWrite() const override { return true; }

    // `missing` for any file-system error, `unavailable` for bytes that are not UTF-8.
    QCoro::Task<MkDocumentBackingReadResult> read() override;
    // Errors of the replacement itself (a link, not a regular file, a failed write or move)
    // reach the caller as file-system errors.
    QCoro::Task<MkDocumentBackingWriteResult> writeIfCurrent(QString expectedRevision,
                                                             QString text) override;
    // Writes the given bytes; with a flushed copy of them the file becomes a link to it.
    QCoro::Task<MkDocumentBackingWriteResult>
    writeEncodedIfCurrent(QString expectedRevision, MkEncodedDocumentText encoded) override;
    // A folder that cannot be watched leaves the backing open and unwatched.
    QCoro::Task<void> startWatching() override;
    QCoro::Task<void> close() override;

    // Test seam: runs inside writeIfCurrent under the path's lease, right before the file is
    // compared with the expected revision.
    void setBeforeVerificationRead(std::function<void()> hook)
    {
        m_beforeVerificationRead = std::move(hook);
    }

private:
    QCoro::Task<MkDocumentBackingWriteResult> writeBytesIfCurrent(QString expectedRevision,
                                                                  MkEncodedDocumentText encoded);
    QCoro::Task<void> startWatchingNow();
    void onDirectoryEvent(const MkDirectoryEvent &event);
    bool samePath(const QString &path) const;

    // The last version read or written, with the bytes it is stored as (its text is their strict
    // decoding): an unchanged file is recognised by its bytes, neither decoded nor compared with
    // an encoding of the text made again.
    struct KnownVersion
    {
        QString text;
        QByteArray bytes;
    };

    QString m_path;
    std::optional<KnownVersion> m_known;
    const MkSafeFileOperations &m_safeFiles;
    SharedDirectoryWatchRegistry &m_watches;
    std::shared_ptr<SharedDirectoryWatchLease> m_watchLease;
    std::optional<QFuture<void>> m_startInFlight;
    quint64 m_startsBegun = 0;
    bool m_closed = false;
    std::function<void()> m_beforeVerificationRead;
};

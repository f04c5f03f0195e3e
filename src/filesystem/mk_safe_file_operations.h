#pragma once

#include "coordination/mk_cross_process_lease_service.h"
#include "filesystem/mk_trash_result.h"
#include "foundation/mk_time.h"
#include "platform/file_replacement/mk_file_replacement_platform.h"

#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <sys/types.h>

#include <functional>
#include <optional>

// Called under the destination's lease right before it is examined and replaced, so a caller can
// check that the file still holds what it last read; any answer but true leaves it untouched.
using MkVerifyBeforeReplace = std::function<QCoro::Task<bool>()>;
using MkVerifyBeforeReplaceSync = std::function<bool()>;

// Replaces whole files so that a crash, a full disk or a competing process never leaves one half
// written: the content goes to a temporary sibling, is checked and flushed, and is moved onto the
// destination in one step under a cross-process lease on the destination. Afterwards the
// destination holds either its old content or the complete new content, keeps its permission
// bits, and has a modification time later than before. A destination that the user may not
// write, or that has no write permission bit at all, is left as it is and the replacement fails
// with the cause "Replacement destination is read-only".
//
// Every failure under the lease that could not be recovered raises an MkFileSystemException
// "Safe replacement failed; recovery file(s): <leftover sibling>; cause: <cause text and the
// system's reason>" whose cause() is the original error; a lease time-out is raised as it is.
//
// A writer holds an exclusive lock on its temporary sibling for as long as it works with it, so
// a sibling whose lock is free belongs to a writer that is gone (killed or failed). After each
// successful replacement such siblings of the same destination are removed, so interrupted saves
// never pile up beside a note; siblings of other destinations and of live writers stay.
class MkSafeFileOperations
{
public:
    explicit MkSafeFileOperations(
        const MkCrossProcessLeaseService &leases = MkCrossProcessLeaseService::instance(),
        const MkFileReplacementPlatform &platform = MkFileReplacementPlatform::system(),
        const MkClock &clock = MkClock::system());

    // The shared instance that callers use.
    static const MkSafeFileOperations &instance();

    // Replaces the content of `file` by `bytes` (creating the file when absent); true when the
    // file now holds them, false when the verify callback refused. A file that is created gets
    // `permissionsIfCreated` when given, else what the umask leaves; an existing file keeps its
    // own.
    QCoro::Task<bool> replaceBytes(QString file, QByteArray bytes,
                                   MkVerifyBeforeReplace verifyBeforeReplace = {},
                                   std::optional<QFileDevice::Permissions> permissionsIfCreated =
                                       std::nullopt) const;

    // replaceBytes where `copy` is a flushed file that already holds exactly `bytes`: the
    // replacement becomes a second link to it instead of a second copy of the bytes, which is
    // only sound because every writer replaces files and none writes one in place. When the file
    // system refuses the link, or `copy` holds anything else, the bytes are written as usual.
    QCoro::Task<bool> replaceBytesWithCopy(QString file, QByteArray bytes, QString copy,
                                           MkVerifyBeforeReplace verifyBeforeReplace = {}) const;

    // replaceBytes of the UTF-8 encoding of `text`.
    QCoro::Task<bool> replaceString(QString file, QString text,
                                    MkVerifyBeforeReplace verifyBeforeReplace = {}) const;

    // The same replacement with blocking file work, a blocking lease (2,500 ms) and a
    // synchronous verify callback, for workers and synchronous writers.
    bool replaceStringSync(const QString &file, const QString &text,
                           const MkVerifyBeforeReplaceSync &verifyBeforeReplace = {}) const;

    // Moves each file or folder to the system's trash; the result lists those still present.
    QCoro::Task<MkTrashResult> moveToTrash(QStringList entities) const;

    // Moves a leftover temporary sibling (see mkSaveTemporaryDestinationPath) onto its
    // destination under leases on both paths.
    QCoro::Task<void> restoreTemporaryFile(QString file) const;

private:
    struct Replacement;

    Replacement beginReplacement(const QString &file, const QByteArray &bytes,
                                 std::optional<mode_t> permissionsIfCreated = std::nullopt) const;
    // None when no link to `copy` holding `bytes` could be made.
    std::optional<Replacement> beginLinkedReplacement(const QString &file, const QByteArray &bytes,
                                                      const QString &copy) const;
    QString temporaryPrefix(const QString &file) const;
    QString temporaryCandidate(const QString &file, const QString &prefix, int attempt) const;
    QCoro::Task<bool> completeReplacement(Replacement replacement,
                                          MkVerifyBeforeReplace verifyBeforeReplace) const;
    bool completeUnderLease(Replacement &replacement, bool synchronous) const;
    QCoro::Task<void> moveOnto(QString temporaryPath, QString destination,
                               bool destinationExisted) const;
    void moveOntoSync(const QString &temporaryPath, const QString &destination,
                      bool destinationExisted) const;
    bool tryReplaceExisting(const QString &temporaryPath, const QString &destination,
                            int attempt) const;
    bool settleFailure(const Replacement &replacement, std::exception_ptr cause) const;

    const MkCrossProcessLeaseService &m_leases;
    const MkFileReplacementPlatform &m_platform;
    const MkClock &m_clock;
};

// The destination of a temporary sibling left by a replacement (".a.md.mnemark_<pid>_<time>_<n>.tmp"
// gives "a.md" in the same folder); none for any other name. A shortened stem (see
// mkSaveTemporaryStem) is matched against the files of the folder; when none matches, the stem
// itself names the destination.
std::optional<QString> mkSaveTemporaryDestinationPath(const QString &path);

// Whether `temporaryName` is the name of a temporary sibling of a file named `destinationName`.
bool mkIsSaveTemporaryOf(const QString &temporaryName, const QString &destinationName);

// The part of a temporary sibling's name that stands for its destination: the destination's name,
// or, when the sibling's name would pass `nameLimitBytes` (the file system's limit for one name),
// a truncated base name, "~", 8 hex digits of the SHA-256 of the whole name and the extension.
// A legal name near the limit can then still be saved.
QString mkSaveTemporaryStem(const QString &destinationName, qint64 nameLimitBytes);

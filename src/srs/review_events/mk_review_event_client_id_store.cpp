/*
 * Gives an installation one lasting random id: the stored one when it matches the pattern,
 * otherwise a fresh one written on condition that the file has not changed since it was read.
 * Inside a process, callers of loadShared wait on one future, which a mutex guards together with
 * its generation number. Between processes, agreement rests on the check passed to replaceBytes
 * and on reading again after a refusal.
 */
#include "srs/review_events/mk_review_event_client_id_store.h"

#include "coordination/mk_cross_process_lease_service.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_shared_future.h"
#include "foundation/mk_text.h"
#include "persistence/mk_app_storage_paths.h"
#include "srs/review_events/mk_local_review_event_layout.h"
#include "srs/review_events/mk_review_event_files.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <QCoroFuture>

namespace {

// Each wait is the path lease's own time-out.
constexpr int kClientIdLeaseWaits = 25;

// Four 32-bit words are 16 bytes, which toHex turns into the 32 lower-case digits after the
// prefix.
QString newClientId()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    const QByteArray random(reinterpret_cast<const char *>(words), sizeof(words));
    return QStringLiteral("c1_") + QString::fromLatin1(random.toHex());
}

} // namespace

MkReviewEventClientIdStore::MkReviewEventClientIdStore(std::function<QString()> roamingDataRoot,
                                                       const MkSafeFileOperations &files)
    : m_roamingDataRoot(roamingDataRoot ? std::move(roamingDataRoot)
                                        : std::function<QString()>([] {
                                              return MkAppStoragePaths::roamingDataRootSync();
                                          })),
      m_files(files)
{
}

MkReviewEventClientIdStore &MkReviewEventClientIdStore::instance()
{
    static MkReviewEventClientIdStore store;
    return store;
}

bool MkReviewEventClientIdStore::isClientId(const QString &text)
{
    return MkLocalReviewEventLayout::clientIdPattern().match(text).hasMatch();
}

QString MkReviewEventClientIdStore::filePath() const
{
    return QDir(m_roamingDataRoot()).filePath(QString::fromLatin1(kFileName));
}

QCoro::Task<QString> MkReviewEventClientIdStore::loadShared()
{
    QFuture<QString> shared;
    quint64 generation = 0;
    {
        // Held only to start or copy the future and released before the co_await, because a QMutex
        // must not stay locked while a coroutine is suspended.
        const QMutexLocker locker(&m_sharedMutex);
        if (!m_shared) {
            m_shared = mkStartShared<QString>([this] { return loadOrCreate(); });
            // Tells a late failure from a current one: if two callers wait on attempt 1, the first
            // to fail clears it and a new call starts attempt 2; the second then finds 2 instead
            // of 1 and leaves it alone.
            ++m_sharedGeneration;
        }
        shared = *m_shared;
        generation = m_sharedGeneration;
    }
    try {
        co_return co_await shared;
    } catch (...) {
        const QMutexLocker locker(&m_sharedMutex);
        // Another call may already have started a fresh attempt; that one stays.
        if (m_shared && m_sharedGeneration == generation) {
            m_shared.reset();
        }
        throw;
    }
}

QCoro::Task<QString> MkReviewEventClientIdStore::loadOrCreate() const
{
    const QString path = filePath();
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw MkFileSystemException(QStringLiteral("Could not create the review client id folder"),
                                    folder);
    }
    // Counts lease time-outs only: the 25th is rethrown, while a refused replacement goes round
    // again uncounted.
    int leaseWaits = 0;
    for (;;) {
        const std::optional<QByteArray> found = mkReadReviewEventFileIfExists(path);
        if (found) {
            const QString text = mkTrim(QString::fromUtf8(*found));
            if (isClientId(text)) {
                co_return text;
            }
        }
        const QString id = newClientId();
        // Written only over exactly what was read, so a concurrent creator's id is never lost.
        const MkVerifyBeforeReplace unchanged = [path, found]() -> QCoro::Task<bool> {
            // Compares optionals, so a missing file and an empty one count as different.
            co_return mkReadReviewEventFileIfExists(path) == found;
        };
        bool replaced = false;
        try {
            replaced = co_await m_files.replaceBytes(path, id.toUtf8() + '\n', unchanged);
        } catch (const MkCrossProcessLeaseTimeoutException &) {
            // Another process holds the file's lease: it is writing its id, which the next read
            // adopts. A lease held for longer than these waits is an error after all.
            if (++leaseWaits >= kClientIdLeaseWaits) {
                throw;
            }
        }
        if (replaced) {
            co_return id;
        }
    }
}

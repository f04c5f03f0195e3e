#pragma once

#include "filesystem/mk_safe_file_operations.h"

#include <QFuture>
#include <QMutex>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

// This installation's review client id, "c1_" and 32 lower-case hex digits, kept in the file
// "review-client-id" beside the user configuration. It names the installation's review logs in
// every workspace, so that no two devices ever write the same file.
class MkReviewEventClientIdStore
{
public:
    static constexpr const char *kFileName = "review-client-id";

    // `roamingDataRoot` gives the folder of the user configuration; the default is this
    // machine's roaming data root.
    explicit MkReviewEventClientIdStore(
        std::function<QString()> roamingDataRoot = {},
        const MkSafeFileOperations &files = MkSafeFileOperations::instance());

    // The store of this process.
    static MkReviewEventClientIdStore &instance();

    static bool isClientId(const QString &text);

    // One loadOrCreate shared by every caller of this store; a failure is dropped so that the
    // next call tries again.
    QCoro::Task<QString> loadShared();
    // Reads the id, or creates one when the file is missing or holds something else. Two
    // processes that create at once end with the same id: the replacement is checked against
    // what was read, and a refused one adopts what the other wrote.
    QCoro::Task<QString> loadOrCreate() const;

    QString filePath() const;

private:
    std::function<QString()> m_roamingDataRoot;
    const MkSafeFileOperations &m_files;
    QMutex m_sharedMutex;
    std::optional<QFuture<QString>> m_shared;
    quint64 m_sharedGeneration = 0;
};

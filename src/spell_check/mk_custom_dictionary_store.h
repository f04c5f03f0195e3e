#pragma once

#include "filesystem/mk_safe_file_operations.h"

#include <QByteArray>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>

// Reads and rewrites custom dictionary files. A rewrite goes through the crash-safe replacement
// and only lands when the file still holds what the change was made against, so concurrent
// writers (another window, another process) re-read and re-apply instead of losing words.
class MkCustomDictionaryStore
{
public:
    // The replacement that writes a file; MkSafeFileOperations::replaceBytes by default.
    using Replace = std::function<QCoro::Task<bool>(QString file, QByteArray bytes,
                                                    MkVerifyBeforeReplace verifyBeforeReplace)>;
    // The application's roaming data folder; MkAppStoragePaths::roamingDataRoot by default.
    using RoamingDataRoot = std::function<QCoro::Task<QString>()>;

    static constexpr int kMaximumAddAttempts = 5;

    explicit MkCustomDictionaryStore(RoamingDataRoot roamingDataRoot = {}, Replace replace = {});

    // "dictionaries/en_US.dic" under the roaming data folder.
    QCoro::Task<QString> deviceDictionaryFile() const;
    // ".mnemark/dictionaries/en_US.dic" under a workspace's root folder.
    static QString workspaceDictionaryFile(const QString &rootPath);

    // The file's words; none when it does not exist. Read and format errors are raised.
    QCoro::Task<QSet<QString>> read(QString file) const;
    // Adds a word and gives the file's complete word set afterwards. A word already present
    // leaves the file untouched; a corrupt file is never rewritten.
    QCoro::Task<QSet<QString>> addWord(QString file, QString word) const;

private:
    RoamingDataRoot m_roamingDataRoot;
    Replace m_replace;
};

#pragma once

#include "foundation/mk_time.h"
#include "spell_check/mk_custom_dictionary_destination.h"
#include "spell_check/mk_custom_dictionary_store.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

// The user's own words that the spell checker accepts besides its dictionary: the device's word
// set and the active workspace's. Shared by every editor of the workspace page; notifies
// `changed()` whenever either set changes content. Nothing is read before the first
// `ensureLoaded()`. The workspace words follow the active workspace: a switch drops the old words
// at once, and words that arrive for a workspace that is no longer active are dropped too.
class MkCustomDictionaryController : public QObject
{
    Q_OBJECT

public:
    using WorkspaceKey = std::function<std::optional<QString>()>;
    // The resulting word set, or none when the word could not be stored.
    using AddWorkspaceWord = std::function<QCoro::Task<std::optional<QSet<QString>>>(QString)>;
    using Destination = std::function<MkCustomDictionaryDestination()>;
    // The active workspace's words, or none while its dictionary is unavailable.
    using LoadWorkspaceWords = std::function<QCoro::Task<std::optional<QSet<QString>>>()>;
    using OnSaveFailed = std::function<void()>;

    static constexpr qint64 kUnavailableRetryMicroseconds = 5'000'000;
    static constexpr qint64 kFailedRetryMicroseconds = 30'000'000;

    // Empty callbacks mean: no workspace, the device as destination, nothing to report.
    explicit MkCustomDictionaryController(WorkspaceKey workspaceKey = {},
                                          AddWorkspaceWord addWorkspaceWord = {},
                                          Destination destination = {},
                                          LoadWorkspaceWords loadWorkspaceWords = {},
                                          OnSaveFailed onSaveFailed = {},
                                          MkCustomDictionaryStore store = MkCustomDictionaryStore(),
                                          const MkClock &clock = MkClock::system(),
                                          QObject *parent = nullptr);

    const QSet<QString> &deviceWords() const { return m_deviceWords; }
    const QSet<QString> &workspaceWords() const { return m_workspaceWords; }
    const MkCustomDictionaryStore &store() const { return m_store; }

    // Starts a load unless one runs and gives it; callers during a load share it. Never fails.
    QFuture<void> ensureLoaded();
    // False for a word that does not normalise; else whether either set holds its normal form.
    bool contains(const QString &word) const;
    // Stores the word in the chosen destination; false when it is no valid dictionary word or
    // could not be stored (the latter is reported through onSaveFailed).
    QCoro::Task<bool> addWord(QString word);
    // Follows the active workspace; the workspace page calls it whenever its state changes.
    void activeWorkspaceChanged();
    void dispose();

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> load();
    QCoro::Task<bool> storeWord(QString word);
    std::optional<QString> currentWorkspaceKey() const;
    MkCustomDictionaryDestination currentDestination() const;
    // Adopts the current key when it differs from the loaded one, dropping the old words.
    void followWorkspaceKey(const std::optional<QString> &key);
    bool retryIsDue() const;
    void replaceDeviceWords(QSet<QString> words);
    void replaceWorkspaceWords(QSet<QString> words);

    WorkspaceKey m_workspaceKey;
    AddWorkspaceWord m_addWorkspaceWord;
    Destination m_destination;
    LoadWorkspaceWords m_loadWorkspaceWords;
    OnSaveFailed m_onSaveFailed;
    MkCustomDictionaryStore m_store;
    const MkClock &m_clock;

    QSet<QString> m_deviceWords;
    QSet<QString> m_workspaceWords;
    std::optional<QString> m_loadedWorkspaceKey;
    std::optional<QFuture<void>> m_loading;
    bool m_deviceLoaded = false;
    bool m_workspaceLoaded = false;
    bool m_loadRequested = false;
    bool m_disposed = false;
    bool m_recheckAfterLoad = false;
    // Monotonic microseconds of the clock.
    std::optional<qint64> m_workspaceRetryAfter;
};

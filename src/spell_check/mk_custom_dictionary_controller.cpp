/*
 * Keeps the device's and the active workspace's words in memory and answers lookups from both.
 * Loads share one running future; adding a word waits for that load, writes to the chosen
 * destination and takes over the complete set that comes back. The active workspace can change
 * during a wait, so workspace results are accepted only if the key taken before the wait is still
 * the current one. The coroutines hold a QPointer to notice that the controller was destroyed
 * meanwhile.
 */
#include "spell_check/mk_custom_dictionary_controller.h"

#include "foundation/mk_shared_future.h"
#include "logging/mk_app_log_catch.h"
#include "spell_check/mk_custom_dictionary_codec.h"

#include <QCoroFuture>
#include <QPointer>

#include <utility>

namespace {

const QString kSpellCheckArea = QStringLiteral("spell check");

} // namespace

MkCustomDictionaryController::MkCustomDictionaryController(
    WorkspaceKey workspaceKey, AddWorkspaceWord addWorkspaceWord, Destination destination,
    LoadWorkspaceWords loadWorkspaceWords, OnSaveFailed onSaveFailed, MkCustomDictionaryStore store,
    const MkClock &clock, QObject *parent)
    : QObject(parent)
    , m_workspaceKey(std::move(workspaceKey))
    , m_addWorkspaceWord(std::move(addWorkspaceWord))
    , m_destination(std::move(destination))
    , m_loadWorkspaceWords(std::move(loadWorkspaceWords))
    , m_onSaveFailed(std::move(onSaveFailed))
    , m_store(std::move(store))
    , m_clock(clock)
{
}

QFuture<void> MkCustomDictionaryController::ensureLoaded()
{
    // Until this is set, activeWorkspaceChanged starts no load.
    m_loadRequested = true;
    if (m_loading) {
        return *m_loading;
    }
    const QPointer<MkCustomDictionaryController> self(this);
    const QFuture<void> loading = mkStartShared<void>([self]() -> QCoro::Task<void> {
        if (!self) {
            co_return;
        }
        co_await self->load();
        if (!self) {
            co_return;
        }
        // Cleared before the recheck: activeWorkspaceChanged would otherwise still see a running
        // load and merely set the flag again.
        self->m_loading.reset();
        if (std::exchange(self->m_recheckAfterLoad, false) && !self->m_disposed) {
            self->activeWorkspaceChanged();
        }
    });
    // A load that found nothing to wait for has already ended.
    if (!loading.isFinished()) {
        m_loading = loading;
    }
    return loading;
}

// Loads the device words until that has succeeded once, then the workspace words if they are
// missing and due. A device failure is logged and does not hold up the workspace part;
// m_deviceLoaded stays false, so the next load tries again.
QCoro::Task<void> MkCustomDictionaryController::load()
{
    const QPointer<MkCustomDictionaryController> self(this);
    if (!m_deviceLoaded) {
        try {
            const QString file = co_await m_store.deviceDictionaryFile();
            QSet<QString> words = co_await m_store.read(file);
            if (!self) {
                co_return;
            }
            replaceDeviceWords(std::move(words));
            m_deviceLoaded = true;
        } catch (...) {
            mkLogCurrentException(kSpellCheckArea,
                                  QStringLiteral("Could not load the device custom dictionary"));
        }
        if (!self) {
            co_return;
        }
    }

    // Taken only after the device read, so a workspace switch during that wait is already seen
    // here.
    const std::optional<QString> key = currentWorkspaceKey();
    followWorkspaceKey(key);
    if (!key || m_workspaceLoaded || !retryIsDue() || !m_loadWorkspaceWords) {
        co_return;
    }
    try {
        std::optional<QSet<QString>> words = co_await m_loadWorkspaceWords();
        // A result for a workspace that was left is dropped without setting a retry time, so it
        // does not delay the new workspace.
        if (!self || currentWorkspaceKey() != key) {
            co_return;
        }
        if (!words) {
            // No timer is started: loads requested before this moment merely skip the workspace
            // part. An unavailable dictionary waits 5 seconds, a thrown error 30.
            m_workspaceRetryAfter = m_clock.monotonicMicroseconds() + kUnavailableRetryMicroseconds;
            co_return;
        }
        replaceWorkspaceWords(std::move(*words));
        m_workspaceLoaded = true;
        m_workspaceRetryAfter.reset();
    } catch (...) {
        if (self && currentWorkspaceKey() == key) {
            m_workspaceRetryAfter = m_clock.monotonicMicroseconds() + kFailedRetryMicroseconds;
        }
        mkLogCurrentException(kSpellCheckArea,
                              QStringLiteral("Could not load the workspace custom dictionary"),
                              QStringLiteral("workspace=") + *key);
    }
}

bool MkCustomDictionaryController::contains(const QString &word) const
{
    const std::optional<QString> normalized = MkCustomDictionaryCodec::normalizeWord(word);
    // Looks up the normal form, so "Cat" matches a stored "cat".
    return normalized
        && (m_deviceWords.contains(*normalized) || m_workspaceWords.contains(*normalized));
}

QCoro::Task<bool> MkCustomDictionaryController::addWord(QString word)
{
    const std::optional<QString> normalized = MkCustomDictionaryCodec::normalizeWord(word);
    if (!normalized) {
        co_return false;
    }
    const QPointer<MkCustomDictionaryController> self(this);
    // Waits first, so that a load already running cannot later overwrite the set this addition
    // produces with an older one.
    const QFuture<void> loading = ensureLoaded();
    co_await loading;
    if (!self) {
        co_return false;
    }
    // Used only for the log entry; storeWord asks for the destination itself.
    const MkCustomDictionaryDestination destination = currentDestination();
    try {
        // Awaited inside the try, so an exception thrown while storing is caught here instead of
        // reaching the caller.
        co_return co_await storeWord(*normalized);
    } catch (...) {
        mkLogCurrentException(kSpellCheckArea,
                              QStringLiteral("Could not add a word to the custom dictionary"),
                              QStringLiteral("word=") + *normalized
                                  + QStringLiteral(" destination=") + toCode(destination));
    }
    // Reports thrown failures only; storeWord has already reported those for which it returns
    // false while the controller lives.
    if (self && m_onSaveFailed) {
        m_onSaveFailed();
    }
    co_return false;
}

QCoro::Task<bool> MkCustomDictionaryController::storeWord(QString word)
{
    const QPointer<MkCustomDictionaryController> self(this);
    if (currentDestination() == MkCustomDictionaryDestination::device) {
        const QString file = co_await m_store.deviceDictionaryFile();
        QSet<QString> words = co_await m_store.addWord(file, word);
        // The word is in the file by now, so the result is true even if the controller is gone.
        if (self) {
            replaceDeviceWords(std::move(words));
            // The returned set is the file's complete content, so it also makes up for a device
            // load that failed earlier.
            m_deviceLoaded = true;
        }
        co_return true;
    }
    const std::optional<QString> key = currentWorkspaceKey();
    if (key && m_addWorkspaceWord) {
        std::optional<QSet<QString>> words = co_await m_addWorkspaceWord(word);
        if (!self) {
            co_return false;
        }
        if (words && currentWorkspaceKey() == key) {
            // Marks the key as followed and loaded, so the next followWorkspaceKey sees no change
            // and keeps these words.
            m_loadedWorkspaceKey = key;
            m_workspaceLoaded = true;
            replaceWorkspaceWords(std::move(*words));
            co_return true;
        }
    }
    if (self && m_onSaveFailed) {
        m_onSaveFailed();
    }
    co_return false;
}

void MkCustomDictionaryController::activeWorkspaceChanged()
{
    const std::optional<QString> key = currentWorkspaceKey();
    followWorkspaceKey(key);
    if (!m_loadRequested || !key || m_workspaceLoaded || !retryIsDue()) {
        return;
    }
    // The running load may already be past its key check, so a new one is left for when it ends.
    if (m_loading) {
        m_recheckAfterLoad = true;
        return;
    }
    ensureLoaded();
}

// Loads still running may go on to replace the sets, but nothing is emitted any more.
void MkCustomDictionaryController::dispose()
{
    m_disposed = true;
    disconnect(this, &MkCustomDictionaryController::changed, nullptr, nullptr);
}

std::optional<QString> MkCustomDictionaryController::currentWorkspaceKey() const
{
    return m_workspaceKey ? m_workspaceKey() : std::nullopt;
}

MkCustomDictionaryDestination MkCustomDictionaryController::currentDestination() const
{
    return m_destination ? m_destination() : MkCustomDictionaryDestination::device;
}

void MkCustomDictionaryController::followWorkspaceKey(const std::optional<QString> &key)
{
    if (key == m_loadedWorkspaceKey) {
        return;
    }
    m_loadedWorkspaceKey = key;
    m_workspaceLoaded = false;
    // A waiting time earned by one workspace must not delay the next.
    m_workspaceRetryAfter.reset();
    replaceWorkspaceWords({});
}

bool MkCustomDictionaryController::retryIsDue() const
{
    // Without a stored time a load is due at once. A failure at 1,000,000 makes it due from
    // 31,000,000 on, that moment included.
    return !m_workspaceRetryAfter || *m_workspaceRetryAfter <= m_clock.monotonicMicroseconds();
}

void MkCustomDictionaryController::replaceDeviceWords(QSet<QString> words)
{
    if (words == m_deviceWords) {
        return;
    }
    // Stored before the signal, so a slot that reads deviceWords gets the new set.
    m_deviceWords = std::move(words);
    if (!m_disposed) {
        Q_EMIT changed();
    }
}

// Also called with an empty set on a switch; if no workspace words were held, that emits nothing.
void MkCustomDictionaryController::replaceWorkspaceWords(QSet<QString> words)
{
    if (words == m_workspaceWords) {
        return;
    }
    m_workspaceWords = std::move(words);
    if (!m_disposed) {
        Q_EMIT changed();
    }
}

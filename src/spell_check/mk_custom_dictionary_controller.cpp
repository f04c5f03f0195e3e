#include "spell_check/mk_custom_dictionary_controller.h"

#include "foundation/mk_shared_future.h"
#include "spell_check/mk_custom_dictionary_codec.h"

#include <QCoroFuture>
#include <QPointer>

MkCustomDictionaryController::MkCustomDictionaryController(QObject *parent) : QObject(parent) {}

QFuture<void> MkCustomDictionaryController::ensureLoaded()
{
    if (!m_loading) {
        // Nothing to read while the sets are held in memory only.
        m_loading = mkStartShared<void>([]() -> QCoro::Task<void> { co_return; });
    }
    return *m_loading;
}

bool MkCustomDictionaryController::contains(const QString &word) const
{
    const std::optional<QString> normalized = MkCustomDictionaryCodec::normalizeWord(word);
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
    const QFuture<void> loading = ensureLoaded();
    co_await loading;
    if (!self) {
        co_return false;
    }
    QSet<QString> words = m_deviceWords;
    words.insert(*normalized);
    replaceDeviceWords(std::move(words));
    co_return true;
}

void MkCustomDictionaryController::replaceDeviceWords(QSet<QString> words)
{
    if (words == m_deviceWords) {
        return;
    }
    m_deviceWords = std::move(words);
    if (!m_disposed) {
        Q_EMIT changed();
    }
}

void MkCustomDictionaryController::dispose()
{
    m_disposed = true;
}

#pragma once

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>

#include <QCoroTask>

#include <optional>

// The user's own words that the spell checker accepts besides its dictionary: the device's word
// set and the active workspace's. Shared by every editor of the workspace page; notifies
// `changed()` whenever either set changes content.
//
// The word sets live in memory here; reading and writing the dictionary files and following the
// active workspace build on this class.
class MkCustomDictionaryController : public QObject
{
    Q_OBJECT

public:
    explicit MkCustomDictionaryController(QObject *parent = nullptr);

    const QSet<QString> &deviceWords() const { return m_deviceWords; }
    const QSet<QString> &workspaceWords() const { return m_workspaceWords; }

    // Starts the load once; every call gives the same result.
    QFuture<void> ensureLoaded();
    // False for a word that does not normalise; else whether either set holds its normal form.
    bool contains(const QString &word) const;
    // Stores the word; false when it is no valid dictionary word.
    QCoro::Task<bool> addWord(QString word);
    void dispose();

Q_SIGNALS:
    void changed();

private:
    void replaceDeviceWords(QSet<QString> words);

    QSet<QString> m_deviceWords;
    QSet<QString> m_workspaceWords;
    std::optional<QFuture<void>> m_loading;
    bool m_disposed = false;
};

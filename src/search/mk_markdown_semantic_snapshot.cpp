#include "search/mk_markdown_semantic_snapshot.h"

#include <QCryptographicHash>

// The hash is taken from m_source, since the parameter has been moved from by then; m_source must
// therefore stay declared before m_sourceFingerprint.
MkMarkdownSemanticSnapshot::MkMarkdownSemanticSnapshot(QString source, qint64 revision,
                                                       std::optional<QList<SrsCard>> cards,
                                                       std::optional<QList<TodoItem>> todos)
    : m_source(std::move(source)),
      m_revision(revision),
      m_sourceFingerprint(fingerprintSource(m_source)),
      m_cards(std::move(cards)),
      m_todos(std::move(todos))
{
}

MkMarkdownSemanticSnapshot::MkMarkdownSemanticSnapshot(KnownFingerprint, QString source,
                                                       qint64 revision, QString sourceFingerprint,
                                                       std::optional<QList<SrsCard>> cards,
                                                       std::optional<QList<TodoItem>> todos)
    : m_source(std::move(source)),
      m_revision(revision),
      m_sourceFingerprint(std::move(sourceFingerprint)),
      m_cards(std::move(cards)),
      m_todos(std::move(todos))
{
}

// The tag picks the constructor that does not hash. The given fingerprint is stored unchecked; a
// wrong one makes matchesSource fail even for the same text.
MkMarkdownSemanticSnapshot MkMarkdownSemanticSnapshot::withFingerprint(
    QString source, qint64 revision, QString sourceFingerprint,
    std::optional<QList<SrsCard>> cards, std::optional<QList<TodoItem>> todos)
{
    return MkMarkdownSemanticSnapshot(KnownFingerprint{}, std::move(source), revision,
                                      std::move(sourceFingerprint), std::move(cards),
                                      std::move(todos));
}

QString MkMarkdownSemanticSnapshot::fingerprintSource(const QString &text)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex());
}

bool MkMarkdownSemanticSnapshot::matchesSource(const QString &text) const
{
    // The plain comparison comes first, so a changed text is rejected without hashing it.
    return text == m_source && fingerprintSource(text) == m_sourceFingerprint;
}

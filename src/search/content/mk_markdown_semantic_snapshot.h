#pragma once

#include "srs/cards/mk_srs_card.h"
#include "todo/mk_todo_item.h"

#include <QList>
#include <QString>

#include <optional>

// What an open editor knows of a saved Markdown note: its text, the editor revision of that
// text, a fingerprint of it and, when they were parsed, its cards and todos. The save path
// hands it to the search index, which takes the cards and todos from it instead of parsing the
// note again when it still describes the text being indexed.
class MkMarkdownSemanticSnapshot
{
public:
    MkMarkdownSemanticSnapshot(QString source, qint64 revision,
                               std::optional<QList<SrsCard>> cards = std::nullopt,
                               std::optional<QList<TodoItem>> todos = std::nullopt);

    // For a fingerprint already computed from `source`, so a large text is hashed only once.
    static MkMarkdownSemanticSnapshot withFingerprint(QString source, qint64 revision,
                                                      QString sourceFingerprint,
                                                      std::optional<QList<SrsCard>> cards,
                                                      std::optional<QList<TodoItem>> todos);

    const QString &source() const { return m_source; }
    qint64 revision() const { return m_revision; }
    const QString &sourceFingerprint() const { return m_sourceFingerprint; }
    const std::optional<QList<SrsCard>> &cards() const { return m_cards; }
    const std::optional<QList<TodoItem>> &todos() const { return m_todos; }

    // SHA-256 of the text's UTF-8 bytes as 64 lower-case hexadecimal digits.
    static QString fingerprintSource(const QString &text);
    // The text is the snapshot's source, and so has its fingerprint: the text is compared, not
    // hashed again.
    bool matchesSource(const QString &text) const;

private:
    struct KnownFingerprint
    {
    };
    MkMarkdownSemanticSnapshot(KnownFingerprint, QString source, qint64 revision,
                               QString sourceFingerprint, std::optional<QList<SrsCard>> cards,
                               std::optional<QList<TodoItem>> todos);

    QString m_source;
    qint64 m_revision = 0;
    QString m_sourceFingerprint;
    std::optional<QList<SrsCard>> m_cards;
    std::optional<QList<TodoItem>> m_todos;
};

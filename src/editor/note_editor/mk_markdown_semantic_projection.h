#pragma once

#include "search/content/mk_markdown_semantic_snapshot.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

// The cards and todos parsed from a pane's current Markdown text, cached per editor revision so
// that a save (card ids before the capture, the index after the write) and the side panels on
// every rebuild parse one revision and text at most once. Mutable, one per pane.
class MkMarkdownSemanticProjection
{
public:
    // Parse a note's Markdown without a file path; readers that need paths set them.
    using CardParse = std::function<QList<SrsCard>(const QString &markdown)>;
    using TodoParse = std::function<QList<TodoItem>(const QString &markdown)>;

    // Without parsers, the card parser and the todo parser of the program.
    explicit MkMarkdownSemanticProjection(CardParse parseCards = {}, TodoParse parseTodos = {});

    // None until the first reset.
    std::optional<int> revision() const { return m_revision; }
    const std::optional<QString> &source() const { return m_source; }

    // Forgets what it holds when the editor has moved on to another revision.
    void observeContentRevision(int revision);
    // Describes `revision` with nothing parsed yet; every load of a pane resets it.
    void reset(int revision);

    // The snapshot of `source` at `revision`, parsing what is asked for and not cached yet.
    MkMarkdownSemanticSnapshot complete(int revision, bool includeCards, bool includeTodos,
                                        const QString &source);
    // A copy of `snapshot` whose missing cards and todos are parsed from its source; the cache is
    // neither read nor changed.
    MkMarkdownSemanticSnapshot completeSnapshot(const MkMarkdownSemanticSnapshot &snapshot) const;

private:
    CardParse m_parseCards;
    TodoParse m_parseTodos;
    std::optional<int> m_revision;
    std::optional<QString> m_source;
    std::optional<QString> m_sourceFingerprint;
    std::optional<QList<SrsCard>> m_cards;
    std::optional<QList<TodoItem>> m_todos;
};

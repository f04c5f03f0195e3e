#include "editor/note_editor/mk_markdown_semantic_projection.h"

#include "srs/cards/mk_card_parser.h"
#include "todo/mk_todo_parser.h"

MkMarkdownSemanticProjection::MkMarkdownSemanticProjection(CardParse parseCards,
                                                           TodoParse parseTodos)
    : m_parseCards(parseCards ? std::move(parseCards)
                              : CardParse([](const QString &markdown) {
                                    return CardParser::parseMarkdown(markdown, QString());
                                })),
      m_parseTodos(parseTodos ? std::move(parseTodos)
                              : TodoParse([](const QString &markdown) {
                                    return TodoParser::parseMarkdown(markdown, QString());
                                }))
{
}

void MkMarkdownSemanticProjection::observeContentRevision(int revision)
{
    // Before the first reset the stored revision is empty, which is unequal to any number, so the
    // first call resets too.
    if (m_revision != revision) {
        reset(revision);
    }
}

void MkMarkdownSemanticProjection::reset(int revision)
{
    m_revision = revision;
    m_source.reset();
    m_sourceFingerprint.reset();
    m_cards.reset();
    m_todos.reset();
}

MkMarkdownSemanticSnapshot MkMarkdownSemanticProjection::complete(int revision, bool includeCards,
                                                                  bool includeTodos,
                                                                  const QString &source)
{
    // The text is compared before it is hashed: an unchanged text of the same revision is the
    // common case, and hashing a large note again on every read is what the cache saves.
    if (m_revision != revision || m_source != source || !m_sourceFingerprint) {
        const QString fingerprint = MkMarkdownSemanticSnapshot::fingerprintSource(source);
        if (m_revision != revision || m_sourceFingerprint != fingerprint || m_source != source) {
            reset(revision);
        }
        // Stored after the reset, which clears both fields.
        m_source = source;
        m_sourceFingerprint = fingerprint;
    }
    if (includeCards && !m_cards) {
        m_cards = m_parseCards(source);
    }
    if (includeTodos && !m_todos) {
        m_todos = m_parseTodos(source);
    }
    // Parts cached by an earlier call are handed over even if this call did not ask for them.
    return MkMarkdownSemanticSnapshot::withFingerprint(source, revision, *m_sourceFingerprint,
                                                       m_cards, m_todos);
}

MkMarkdownSemanticSnapshot
MkMarkdownSemanticProjection::completeSnapshot(const MkMarkdownSemanticSnapshot &snapshot) const
{
    std::optional<QList<SrsCard>> cards = snapshot.cards();
    std::optional<QList<TodoItem>> todos = snapshot.todos();
    // An empty optional means not parsed; an empty list is a finished result and is not parsed
    // again.
    if (!cards) {
        cards = m_parseCards(snapshot.source());
    }
    if (!todos) {
        todos = m_parseTodos(snapshot.source());
    }
    return MkMarkdownSemanticSnapshot::withFingerprint(snapshot.source(), snapshot.revision(),
                                                       snapshot.sourceFingerprint(),
                                                       std::move(cards), std::move(todos));
}

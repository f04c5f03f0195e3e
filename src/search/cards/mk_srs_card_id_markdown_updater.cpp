/*
 * Rewrites card ids in a note's text by splitting it into lines, parsing the same text into cards
 * keyed by line, and editing only the lines whose card still fits the change. The split and the
 * parser must number lines alike, because a change is checked against the parsed card but written
 * into the split line. An edit replaces one list entry, so the indexes of later changes stay
 * valid.
 */
#include "search/cards/mk_srs_card_id_markdown_updater.h"

#include "srs/cards/mk_card_parser.h"

#include <QHash>
#include <QStringList>

namespace {

QString cardIdUpdateLineEnding(const QString &text)
{
    if (text.contains(QStringLiteral("\r\n"))) {
        return QStringLiteral("\r\n");
    }
    if (text.contains(u'\r')) {
        return QStringLiteral("\r");
    }
    return QStringLiteral("\n");
}

// Keeps the empty piece after a final break: "a\r\nb\n" gives "a", "b" and "", so joining the
// lines restores the last line ending.
QStringList cardIdUpdateLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        const QChar unit = text.at(index);
        if (unit != u'\n' && unit != u'\r') {
            continue;
        }
        lines.append(text.mid(start, index - start));
        // Steps over the "\n" of a "\r\n" pair; taken as a second break it would add an empty line
        // and shift all later indexes.
        if (unit == u'\r' && index + 1 < text.size() && text.at(index + 1) == u'\n') {
            ++index;
        }
        start = index + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

} // namespace

SrsCardIdMarkdownUpdateResult SrsCardIdMarkdownUpdater::apply(const QList<SrsCardIdChange> &changes,
                                                              const QString &text,
                                                              const QString &path) const
{
    QStringList lines = cardIdUpdateLines(text);
    QHash<qsizetype, SrsCard> cardsByLine;
    for (const SrsCard &card : CardParser::parseMarkdown(text, path)) {
        cardsByLine.insert(card.lineIndex(), card);
    }
    MkOrderedIdSet appliedIds;
    for (const SrsCardIdChange &change : changes) {
        if (change.lineIndex < 0 || change.lineIndex >= lines.size()) {
            continue;
        }
        // A card without an id fails this test too, as an empty optional never equals a string.
        const auto card = cardsByLine.constFind(change.lineIndex);
        if (card == cardsByLine.cend() || card->id() != change.oldId
            || card->front() != change.front) {
            continue;
        }
        const QString rewritten = CardParser::replaceCardIdInLine(lines[change.lineIndex],
                                                                  change.newId);
        // An id counts as applied only when the line really changed; the file updater relies on
        // this to reject a note.
        if (rewritten != lines[change.lineIndex]) {
            lines[change.lineIndex] = rewritten;
            appliedIds.insert(change.newId);
        }
    }
    if (appliedIds.isEmpty()) {
        return {text, appliedIds};
    }
    return {lines.join(cardIdUpdateLineEnding(text)), appliedIds};
}

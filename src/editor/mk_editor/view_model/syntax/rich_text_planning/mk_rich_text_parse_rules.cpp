/*
 * Judges from one typed or deleted character, and from the syntax points indexed before the edit,
 * how much inline content has to be parsed again. Functions that return a range have found a
 * partner or cluster that bounds the change; those that return a bool are looser tests that give
 * no bounds. Just the first character of the edit's text is read, and ranges grow or shrink by
 * exactly 1, so the rules are meant for single-character edits. None or false means that the rule
 * does not apply.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_parse_rules.h"

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_queries.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_scanner.h"

#include <algorithm>
#include <initializer_list>

namespace {

// The character a rule is about; a null character for an empty text, which no rule knows.
QChar editedCharacter(const QString &text)
{
    return text.isEmpty() ? QChar() : text.at(0);
}

// The triggers whose pairs the legacy range rules can bound.
bool isLegacyRangeCharacter(QChar character)
{
    return character == QLatin1Char('*') || character == QLatin1Char('`')
        || character == QLatin1Char('$');
}

bool isLinkSyntaxCharacter(QChar character)
{
    return character == QLatin1Char('[') || character == QLatin1Char(']')
        || character == QLatin1Char('(') || character == QLatin1Char(')');
}

// Clamped at 0, so near the start of the block the window is simply shorter.
qsizetype lookAroundStartBefore(qsizetype offset)
{
    return std::max<qsizetype>(offset - kRichTextLookAroundWindow, 0);
}

// Whether a point of each of the characters lies in [from, to).
bool hasEveryCharacterIn(const MkRichTextSyntaxIndex &index,
                         std::initializer_list<QLatin1Char> characters, qsizetype from,
                         qsizetype to)
{
    // Presence is enough and order is not checked: "](" followed by "[" passes as well as "[](".
    return std::all_of(characters.begin(), characters.end(), [&](QLatin1Char character) {
        return index.hasCharacterInRange(character, from, to);
    });
}

// "[", "]" and "(" before a typed ")": a link or image destination it may close.
bool hasLinkPartsIn(const MkRichTextSyntaxIndex &index, qsizetype from, qsizetype to)
{
    return hasEveryCharacterIn(index, {QLatin1Char('['), QLatin1Char(']'), QLatin1Char('(')},
                               from, to);
}

// Whether a point with the character lies within the look-around window on either side of
// [at, resumeAt): before `at` or from `resumeAt` on.
bool hasCharacterAround(const MkRichTextSyntaxIndex &index, QChar character, qsizetype at,
                        qsizetype resumeAt)
{
    const qsizetype length = index.markdownLength();
    // Both ends of the second range are held to the text length, so an edit at the very end
    // searches an empty range there.
    return index.hasCharacterInRange(character, lookAroundStartBefore(at), at)
        || index.hasCharacterInRange(character, std::min(resumeAt, length),
                                     std::min(at + kRichTextLookAroundWindow, length));
}

// The cluster was measured with the deleted character still in it, hence the new end one lower.
MkRichTextSyntaxRange shrinkingRange(const MkRichTextSyntaxCluster &cluster)
{
    return MkRichTextSyntaxRange(cluster.start(), cluster.end(), cluster.start(),
                                 cluster.end() - 1);
}

} // namespace

// Looks for a bound in a fixed order: a delimiter cluster touching the offset, then the nearest
// same character before it, then the nearest one after it.
std::optional<MkRichTextSyntaxRange>
localRangeForLegacyInlineTrigger(const MkRichTextSyntaxIndex &index,
                                 const MkRichTextEditDelta &delta)
{
    const QChar typed = editedCharacter(delta.inserted());
    const qsizetype at = delta.offset();
    // An asterisk that joins a run makes a longer marker, which no single pair bounds.
    if (typed == QLatin1Char('*')
        && (hasRichTextSyntaxCharacterAt(index, typed, at)
            || hasRichTextSyntaxCharacterAt(index, typed, at - 1))) {
        return std::nullopt;
    }
    if (!isLegacyRangeCharacter(typed)) {
        return std::nullopt;
    }
    if (const auto cluster = richTextDelimiterClusterTouching(index, QStringView(&typed, 1), at)) {
        return MkRichTextSyntaxRange(cluster->start(), cluster->end(), cluster->start(),
                                     cluster->end() + 1);
    }
    // The typed character may close the earlier one: "`ab" with "`" typed at 3 gives (0, 3, 0, 4).
    // The old end is the offset because the new character is not in the old text.
    if (const auto previous = previousRichTextSyntaxCharacterOffset(index, typed, at)) {
        return MkRichTextSyntaxRange(*previous, at, *previous, at + 1);
    }
    // The typed character may open a pair with a later one: "ab`" with "`" typed at 0 finds 2 and
    // gives (0, 3, 0, 4). Adding 1 takes in the partner, adding 2 the typed character as well.
    if (const auto next = nextRichTextSyntaxCharacterOffset(index, typed, at)) {
        return MkRichTextSyntaxRange(at, *next + 1, at, *next + 2);
    }
    return std::nullopt;
}

bool shouldReparseForLegacyInlineTrigger(const MkRichTextSyntaxIndex &index,
                                         const MkRichTextEditDelta &delta)
{
    const QChar typed = editedCharacter(delta.inserted());
    const qsizetype at = delta.offset();
    if (!MkRichTextSyntaxScanner::isLegacyInlineTrigger(typed)) {
        return false;
    }
    // A "]" is judged by what stands before it, not by another "]" nearby.
    if (typed == QLatin1Char(']')) {
        return hasPreviousRichTextSyntaxCharacter(index, at);
    }
    // The offset is passed twice because an insertion removes nothing, so there is no gap to skip.
    return hasCharacterAround(index, typed, at, at);
}

std::optional<MkRichTextSyntaxRange>
localRangeForImageCompletion(const MkRichTextSyntaxIndex &index, const MkRichTextEditDelta &delta)
{
    const qsizetype at = delta.offset();
    if (editedCharacter(delta.inserted()) != QLatin1Char(')')) {
        return std::nullopt;
    }
    // The search goes no further back than the window, and the link parts must lie between the
    // offset found and the edit. "![a](b" with ")" typed at 6 gives (0, 6, 0, 7).
    const auto bang = previousRichTextSyntaxRoleOffset(index, at, lookAroundStartBefore(at));
    if (!bang || !hasLinkPartsIn(index, *bang, at)) {
        return std::nullopt;
    }
    return MkRichTextSyntaxRange(*bang, at, *bang, at + 1);
}

std::optional<MkRichTextSyntaxRange>
localRangeForLinkCompletion(const MkRichTextSyntaxIndex &index, const MkRichTextEditDelta &delta)
{
    const qsizetype at = delta.offset();
    if (editedCharacter(delta.inserted()) != QLatin1Char(')')) {
        return std::nullopt;
    }
    // Takes the nearest "[" and gives up when a "!" stands right before it, since that is an
    // image. "[a](b" with ")" typed at 5 gives (0, 5, 0, 6).
    const auto open = previousRichTextSyntaxCharacterOffset(index, QLatin1Char('['), at);
    if (!open || hasRichTextSyntaxCharacterAt(index, QLatin1Char('!'), *open - 1)
        || !hasEveryCharacterIn(index, {QLatin1Char(']'), QLatin1Char('(')}, *open, at)) {
        return std::nullopt;
    }
    return MkRichTextSyntaxRange(*open, at, *open, at + 1);
}

// Looser than the range rule for images: the parts may lie anywhere in the window, even ahead of
// the offset that the role search finds.
bool shouldReparseForImageCompletion(const MkRichTextSyntaxIndex &index,
                                     const MkRichTextEditDelta &delta)
{
    const qsizetype at = delta.offset();
    const qsizetype from = lookAroundStartBefore(at);
    return editedCharacter(delta.inserted()) == QLatin1Char(')')
        && previousRichTextSyntaxRoleOffset(index, at, from).has_value()
        && hasLinkPartsIn(index, from, at);
}

// There is no test for "!" here, so text that completes an image passes too.
bool shouldReparseForLinkCompletion(const MkRichTextSyntaxIndex &index,
                                    const MkRichTextEditDelta &delta)
{
    const qsizetype at = delta.offset();
    return editedCharacter(delta.inserted()) == QLatin1Char(')')
        && hasLinkPartsIn(index, lookAroundStartBefore(at), at);
}

bool shouldCheckStructuralShortcut(const MkRichTextSyntaxIndex &index,
                                   const MkRichTextEditDelta &delta)
{
    const qsizetype at = delta.offset();
    // A candidate further back than this limit no longer counts when the space is typed.
    const qsizetype from = std::max<qsizetype>(at - kRichTextStructuralLookBack, 0);
    return editedCharacter(delta.inserted()) == QLatin1Char(' ')
        && (index.hasRoleInRange(MkRichTextSyntaxRole::blockPrefixCandidate, from, at)
            || index.hasRoleInRange(MkRichTextSyntaxRole::bracket, from, at));
}

std::optional<MkRichTextSyntaxRange>
localRangeForImageDeletion(const MkRichTextSyntaxIndex &index, const MkRichTextEditDelta &delta)
{
    const QChar deleted = editedCharacter(delta.deleted());
    // "!" counts here but not in the link rule, as it belongs to images alone.
    if (deleted != QLatin1Char('!') && !isLinkSyntaxCharacter(deleted)) {
        return std::nullopt;
    }
    if (const auto image = richTextImageClusterAt(index, delta.offset())) {
        return shrinkingRange(*image);
    }
    return std::nullopt;
}

std::optional<MkRichTextSyntaxRange>
localRangeForLinkDeletion(const MkRichTextSyntaxIndex &index, const MkRichTextEditDelta &delta)
{
    if (!isLinkSyntaxCharacter(editedCharacter(delta.deleted()))) {
        return std::nullopt;
    }
    // For "[a](b)" with the cluster [0, 6), deleting the ")" at 5 gives (0, 6, 0, 5).
    if (const auto link = richTextLinkClusterAt(index, delta.offset())) {
        return shrinkingRange(*link);
    }
    return std::nullopt;
}

std::optional<MkRichTextSyntaxRange>
localRangeForLegacyInlineDeletion(const MkRichTextSyntaxIndex &index,
                                  const MkRichTextEditDelta &delta)
{
    const QChar deleted = editedCharacter(delta.deleted());
    const qsizetype at = delta.offset();
    // Taking one asterisk from a run changes the length of the marker, so no single pair bounds
    // the effect.
    if (deleted == QLatin1Char('*') && touchesRichTextAsteriskRun(index, at)) {
        return std::nullopt;
    }
    if (!isLegacyRangeCharacter(deleted)) {
        return std::nullopt;
    }
    if (const auto cluster = richTextDelimiterClusterAt(index, QStringView(&deleted, 1), at)) {
        return shrinkingRange(*cluster);
    }
    const auto previous = previousRichTextSyntaxCharacterOffset(index, deleted, at);
    // Starts one past the offset because the index still holds the deleted character, which would
    // otherwise be found as its own neighbour.
    const auto next = nextRichTextSyntaxCharacterOffset(index, deleted, at + 1);
    // A neighbour on one side alone is taken as the partner; with one on each side either could
    // be, and the function gives none. A partner at 0 and a deletion at 3 give (0, 4, 0, 3).
    if (previous && !next) {
        return MkRichTextSyntaxRange(*previous, at + 1, *previous, at);
    }
    // The mirror case: a deletion at 0 with the partner at 3 also gives (0, 4, 0, 3), the partner
    // having moved one to the left.
    if (next && !previous) {
        return MkRichTextSyntaxRange(at, *next + 1, at, *next);
    }
    return std::nullopt;
}

bool shouldReparseForLegacyInlineDeletion(const MkRichTextSyntaxIndex &index,
                                          const MkRichTextEditDelta &delta)
{
    const QChar deleted = editedCharacter(delta.deleted());
    const qsizetype at = delta.offset();
    if (!MkRichTextSyntaxScanner::isLegacyInlineTrigger(deleted)) {
        return false;
    }
    // The partner of "]" is a different character and can only come earlier, so the window behind
    // the offset is not searched.
    if (deleted == QLatin1Char(']')) {
        return index.hasCharacterInRange(QLatin1Char('['), lookAroundStartBefore(at), at);
    }
    // Resuming at at + 1 keeps the deleted character from matching itself.
    return hasCharacterAround(index, deleted, at, at + 1);
}

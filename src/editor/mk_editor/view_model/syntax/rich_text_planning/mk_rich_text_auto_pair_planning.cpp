// The auto-pair questions of MkRichTextSyntaxPlanner: the command that inserts a typed delimiter
// asks them to decide whether to step over closing text, which marker to insert and with which
// plan.

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_closure_queries.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_queries.h"
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_composite_plans.h"
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_marker_plans.h"
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_syntax_planner.h"

#include <algorithm>
#include <vector>

namespace {

qsizetype longestMarkerLength(const QStringList &markers)
{
    qsizetype longest = 0;
    for (const QString &marker : markers) {
        longest = std::max(longest, marker.size());
    }
    return longest;
}

// How many points with the character follow one another from `from` in direction `step`,
// counted up to `limit`: the run only matters up to the family's greatest marker length.
qsizetype boundedRunLength(const MkRichTextSyntaxIndex &index, QChar character, qsizetype from,
                           qsizetype step, qsizetype limit)
{
    qsizetype length = 0;
    while (length < limit && hasRichTextSyntaxCharacterAt(index, character, from + step * length)) {
        ++length;
    }
    return length;
}

// Whether [from, to) holds an offset without a point of the character: a stretch made only of
// the typed character is no content.
bool hasOtherThanCharacterIn(const MkRichTextSyntaxIndex &index, QChar character, qsizetype from,
                             qsizetype to)
{
    return index.characterCountInRange(character, from, to) < to - from;
}

const MkRichTextMixedPairFamily *mixedFamilyClosedBy(QChar character)
{
    for (const MkRichTextMixedPairFamily &family : MkRichTextMixedPairFamily::all()) {
        if (family.close == character) {
            return &family;
        }
    }
    return nullptr;
}

const MkRichTextMixedPairFamily *mixedFamilyOpenedBy(QChar character)
{
    for (const MkRichTextMixedPairFamily &family : MkRichTextMixedPairFamily::all()) {
        if (family.open == character) {
            return &family;
        }
    }
    return nullptr;
}

struct ClosingCandidate
{
    QString marker;
    qsizetype distance;
};

} // namespace

std::optional<qsizetype> MkRichTextSyntaxPlanner::autoPairOvertypeLength(
    const MkRichTextSyntaxIndex &index, const QString &typed, qsizetype offset)
{
    if (typed.size() != 1) {
        return std::nullopt;
    }
    const QChar character = typed.at(0);
    const QStringList markers = sameKindRichTextMarkersForInsertedText(typed);
    const qsizetype maxLength = longestMarkerLength(markers);
    qsizetype longestHit = 0;
    for (const QString &marker : markers) {
        const auto closure = richTextClosureClosingAt(index.closuresForFamily(marker), offset);
        if (!closure) {
            continue;
        }
        // An empty pair is stepped over only once its run has the family's greatest length;
        // before that the typed marker grows it.
        const bool hit = !closure->isEmpty()
            || std::max(boundedRunLength(index, character, offset - 1, -1, maxLength),
                        boundedRunLength(index, character, offset, 1, maxLength))
                >= maxLength;
        if (hit) {
            longestHit = std::max(longestHit, marker.size());
        }
    }
    if (longestHit > 0) {
        return longestHit;
    }
    if (const MkRichTextMixedPairFamily *family = mixedFamilyClosedBy(character)) {
        const auto closure = richTextClosureClosingAt(index.closuresForFamily(family->family),
                                                      offset);
        if (closure && closure->isComplete()) {
            return 1;
        }
    }
    return std::nullopt;
}

std::optional<QString>
MkRichTextSyntaxPlanner::closableOpenMarkerForAutoPair(const MkRichTextEditDelta &delta,
                                                       const MkRichTextSyntaxIndex &index)
{
    if (!delta.isSingleCharacterInsert()) {
        return std::nullopt;
    }
    const QChar character = delta.inserted().at(0);
    const qsizetype at = delta.offset();
    std::vector<ClosingCandidate> candidates;
    for (const QString &marker : sameKindRichTextMarkersForInsertedText(delta.inserted())) {
        const MkRichTextClosureList &closures = index.closuresForFamily(marker);
        for (const qsizetype open : closures.openOnlyIndexes()) {
            const MkRichTextClosureBoundary opening = *closures.at(open).opening();
            const qsizetype openingAt = opening.offset();
            const qsizetype contentStart = openingAt + opening.markerLength();
            if (at > contentStart) {
                if (hasOtherThanCharacterIn(index, character, contentStart, at)) {
                    candidates.push_back({marker, at - contentStart});
                }
                continue;
            }
            // Typed before a marker that is open further on, the new marker would open there.
            const qsizetype afterTyped = at + marker.size();
            if (afterTyped < openingAt
                && hasOtherThanCharacterIn(index, character, afterTyped, openingAt)) {
                candidates.push_back({marker, openingAt - afterTyped});
            }
        }
    }
    if (!candidates.empty()) {
        const auto best = std::min_element(
            candidates.cbegin(), candidates.cend(),
            [](const ClosingCandidate &left, const ClosingCandidate &right) {
                if (left.distance != right.distance) {
                    return left.distance < right.distance;
                }
                return left.marker.size() > right.marker.size();
            });
        return best->marker;
    }
    // A bracket or parenthesis typed before a lone closing character completes it.
    if (const MkRichTextMixedPairFamily *family = mixedFamilyOpenedBy(character)) {
        const auto next = richTextClosureAtOrAfter(index.closuresForFamily(family->family), at);
        if (next && next->isCloseOnly()) {
            return QString(character);
        }
    }
    return std::nullopt;
}

bool MkRichTextSyntaxPlanner::canGrowEmptySameKindAutoPair(const MkRichTextSyntaxIndex &index,
                                                           const QString &typed,
                                                           qsizetype offset)
{
    if (typed == QLatin1String("=")) {
        // The caret sits right after the first "=" of an unmatched "==".
        const MkRichTextClosureList &highlights = index.closuresForFamily(u"==");
        const std::optional<qsizetype> opening = highlights.indexOpeningAt(offset - 1);
        if (opening && !highlights.isCompleteAt(*opening)) {
            return true;
        }
    }
    const QStringList markers = sameKindRichTextMarkersForInsertedText(typed);
    const qsizetype maxLength = longestMarkerLength(markers);
    return std::any_of(markers.cbegin(), markers.cend(), [&](const QString &marker) {
        const auto closure = richTextClosureClosingAt(index.closuresForFamily(marker), offset);
        return closure && closure->isEmpty() && marker.size() < maxLength;
    });
}

MkRichTextParsePlan
MkRichTextSyntaxPlanner::planCompoundPairInsertion(const MkRichTextEditDelta &delta,
                                                   const MkRichTextSyntaxIndex &index)
{
    const QString &inserted = delta.inserted();
    const qsizetype at = delta.offset();
    const qsizetype length = inserted.size();
    if (!MkRichTextClosuresByFamily::sameKindFamilyKeys().contains(inserted)) {
        for (const MkRichTextMixedPairFamily &family : MkRichTextMixedPairFamily::all()) {
            const auto closure = insertedRichTextMixedPairClosure(family, delta);
            if (!closure) {
                continue;
            }
            // The new closure's offsets are taken as they are against the index of the text
            // before the insertion.
            auto range =
                imageCompositeRangeForRichTextClosureEdit(index, *closure, length, family.family);
            if (!range) {
                range = linkCompositeRangeForRichTextClosureEdit(index, *closure, length,
                                                                 family.family);
            }
            if (range) {
                return MkRichTextParsePlan::localInlineReparse(*range);
            }
        }
        return MkRichTextParsePlan::noReparse();
    }
    // A closing marker: from the open marker it closes to the end of the inserted one.
    if (const auto open = openOnlyRichTextClosureBefore(index.closuresForFamily(inserted), at)) {
        return MkRichTextParsePlan::localInlineReparse(
            MkRichTextSyntaxRange(open->start(), at, open->start(), at + length));
    }
    return planSameKindRichTextMarkerInsertion(index, delta, inserted)
        .value_or(MkRichTextParsePlan::noReparse());
}

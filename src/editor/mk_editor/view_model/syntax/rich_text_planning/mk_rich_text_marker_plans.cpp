/*
 * Works out, from the delimiter pairings as they stood before an edit, which stretch of text the
 * edit makes stale. Boundaries of a same-kind family are numbered in text order and pair up as
 * 0-1, 2-3 and so on, so an even number is an opening and an odd one a closing. Adding or removing
 * one boundary flips that parity for those behind it. The planners therefore give a local range
 * when a single pairing is touched and a whole reparse when further boundaries follow. Edits
 * inside a mixed pair are first widened to the image or link around it.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_marker_plans.h"

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_closure_queries.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_queries.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_scanner.h"
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_composite_plans.h"

#include <QHash>

namespace {

const QString &highlightFamilyKey()
{
    static const QString key = QStringLiteral("==");
    return key;
}

MkRichTextParsePlan localPlan(qsizetype oldStart, qsizetype oldEnd, qsizetype newStart,
                              qsizetype newEnd)
{
    return MkRichTextParsePlan::localInlineReparse(
        MkRichTextSyntaxRange(oldStart, oldEnd, newStart, newEnd));
}

// The whole image or link an edited bracket or parenthesis closure belongs to, else the
// closure's own range.
MkRichTextParsePlan localPlanWidenedToComposite(const MkRichTextSyntaxIndex &index,
                                                const MkRichTextSyntaxClosure &closure,
                                                qsizetype lengthChange,
                                                const MkRichTextMixedPairFamily &family,
                                                const MkRichTextSyntaxRange &closureRange)
{
    // At most one of the two searches can answer, since they ask opposite things about the "!".
    // With neither, as for "[a]" without a destination, the closure's own range is used.
    auto composite =
        imageCompositeRangeForRichTextClosureEdit(index, closure, lengthChange, family.family);
    if (!composite) {
        composite =
            linkCompositeRangeForRichTextClosureEdit(index, closure, lengthChange, family.family);
    }
    return MkRichTextParsePlan::localInlineReparse(composite.value_or(closureRange));
}

// The index must name an existing boundary, because the lookup's answer is dereferenced directly.
qsizetype boundaryOffsetAt(const MkRichTextClosureList &closures, qsizetype index)
{
    return sameKindRichTextPointAt(closures, index)->offset();
}

} // namespace

QStringList sameKindRichTextMarkersForInsertedText(const QString &text)
{
    // Asked on every keystroke, so the few possible answers are made once.
    static const QHash<QString, QStringList> markersByText = [] {
        QHash<QString, QStringList> all;
        const QStringList &keys = MkRichTextClosuresByFamily::sameKindFamilyKeys();
        // This needs a pass of its own: the assignment would wipe out longer keys already appended
        // under a one-character key. "=" is not a key itself, so its list starts empty in the
        // second pass and ends up holding just "==".
        for (const QString &key : keys) {
            all[key] = QStringList{key};
        }
        for (const QString &key : keys) {
            if (key.size() > 1) {
                all[key.left(1)].append(key);
            }
        }
        return all;
    }();
    return markersByText.value(text);
}

// Tries three cases in turn: text that can act as a marker, text that fills an empty same-kind
// pair, and text inside a mixed pair. Plain text typed into a same-kind pair that already has
// content gives none, unless a mixed pair also encloses it.
std::optional<MkRichTextParsePlan> planSameKindClosureInsertion(const MkRichTextSyntaxIndex &index,
                                                                const MkRichTextEditDelta &delta)
{
    const qsizetype at = delta.offset();
    const qsizetype length = delta.inserted().size();
    const QStringList markers = sameKindRichTextMarkersForInsertedText(delta.inserted());
    if (!markers.isEmpty()) {
        for (const QString &marker : markers) {
            if (auto plan = planSameKindRichTextMarkerInsertion(index, delta, marker)) {
                return plan;
            }
        }
        // Marker text stops here even without a plan; the pair rules below are for other text.
        return std::nullopt;
    }

    // Text typed right between the two markers of an empty pair fills it; the longest pair wins.
    std::optional<MkRichTextSyntaxClosure> filled;
    qsizetype filledLength = 0;
    for (const QString &key : MkRichTextClosuresByFamily::sameKindFamilyKeys()) {
        const auto closure = richTextClosureClosingAt(index.closuresForFamily(key), at);
        // The comparison is strict, so of two keys with equal length the first in family order
        // stays.
        if (closure && closure->isEmpty() && key.size() > filledLength) {
            filled = closure;
            filledLength = key.size();
        }
    }
    if (filled) {
        return MkRichTextParsePlan::localInlineReparse(
            rangeForRichTextClosureInsertion(*filled, length));
    }

    for (const MkRichTextMixedPairFamily &family : MkRichTextMixedPairFamily::all()) {
        const MkRichTextClosureList &closures = index.closuresForFamily(family.family);
        // Accepts an empty pair whose closing stands at the offset, such as "[]" with text typed
        // at 1. A pair with content that closes there is dropped in favour of the search by
        // containment.
        auto closure = richTextClosureClosingAt(closures, at);
        if (!closure || !closure->isEmpty()) {
            closure = richTextClosureContainingInsertionOffset(closures, at);
        }
        if (!closure) {
            continue;
        }
        // The first family with a match decides and later ones are not asked, so family order
        // matters when pairs nest.
        return localPlanWidenedToComposite(index, *closure, length, family,
                                           rangeForRichTextClosureInsertion(*closure, length));
    }
    return std::nullopt;
}

// `before` counts the boundaries that start ahead of the edit, so its parity tells whether the
// marker lands inside a pairing (odd) or between pairings (even). For "*ab*" with "*" typed at 2,
// the boundaries are 0 and 3, `before` is 1 and the plan is (0, 4, 0, 5). For "ab*" with "*" typed
// at 0, `before` is 0 and the single boundary at 2 gives (0, 3, 0, 4).
std::optional<MkRichTextParsePlan>
planSameKindRichTextMarkerInsertion(const MkRichTextSyntaxIndex &index,
                                    const MkRichTextEditDelta &delta, const QString &marker)
{
    const MkRichTextClosureList &closures = index.closuresForFamily(marker);
    const qsizetype at = delta.offset();
    const qsizetype count = sameKindRichTextSymbolCount(closures);
    const qsizetype before = sameKindRichTextPointLowerBound(closures, at);
    const qsizetype markerLength = marker.size();
    qsizetype start = at;
    qsizetype closing = 0;
    if (before % 2 == 1) {
        // After an opening: the pairing it starts is what the new marker changes.
        start = boundaryOffsetAt(closures, before - 1);
        // The opening has no closing that could bound a range, so the choice passes to the
        // caller's next rule.
        if (before >= count) {
            return std::nullopt;
        }
        if (before + 1 < count) {
            return MkRichTextParsePlan::wholeInlineReparse();
        }
        closing = boundaryOffsetAt(closures, before);
    } else {
        // Between pairings: the new marker pairs with the next boundary, and so shifts every
        // later pairing when there is more than one.
        if (count == before) {
            return std::nullopt;
        }
        if (count - before > 1) {
            return MkRichTextParsePlan::wholeInlineReparse();
        }
        closing = boundaryOffsetAt(closures, before);
    }
    // The old end takes in the whole closing marker, while the growth is the length of the typed
    // text: a lone "*" tried as "**" adds 1, not 2.
    const qsizetype end = closing + markerLength;
    return localPlan(start, end, start, end + delta.inserted().size());
}

MkRichTextSyntaxRange rangeForRichTextClosureInsertion(const MkRichTextSyntaxClosure &closure,
                                                       qsizetype length)
{
    const qsizetype end = *closure.end();
    return MkRichTextSyntaxRange(closure.start(), end, closure.start(), end + length);
}

std::optional<MkRichTextParsePlan>
planHighlightCandidateInsertion(const MkRichTextSyntaxIndex &index,
                                const MkRichTextEditDelta &delta)
{
    if (delta.inserted() != QLatin1String("=")) {
        return std::nullopt;
    }
    const qsizetype at = delta.offset();
    const qsizetype length = index.markdownLength();
    const QChar equals = QLatin1Char('=');
    const bool before =
        at - 1 >= 0 && at - 1 < length && hasRichTextSyntaxCharacterAt(index, equals, at - 1);
    const bool after = at < length && hasRichTextSyntaxCharacterAt(index, equals, at);
    if (!before && !after) {
        return std::nullopt;
    }
    // The typed character joins a run of at least three, and one neighbour cannot tell how such a
    // run splits into "==" boundaries.
    if (before && after) {
        return MkRichTextParsePlan::wholeInlineReparse();
    }
    // The existing "=" that would form "==" with the typed one. Its offset is in the old text, so
    // k counts the boundaries that start ahead of it.
    const qsizetype partner = before ? at - 1 : at;
    const MkRichTextClosureList &closures = index.closuresForFamily(highlightFamilyKey());
    const qsizetype count = sameKindRichTextSymbolCount(closures);
    const qsizetype k = sameKindRichTextPointLowerBound(closures, partner);
    const auto boundaryEnd = [&](qsizetype boundary) {
        const MkRichTextClosureBoundary found = *sameKindRichTextPointAt(closures, boundary);
        return found.offset() + found.markerLength();
    };
    if (k % 2 == 1) {
        const qsizetype opening = boundaryOffsetAt(closures, k - 1);
        // An opening still without a closing gets one. In "==ab=" with "=" typed at 5, the partner
        // is at 4 and the opening at 0, which gives (0, 5, 0, 6).
        if (k >= count) {
            return localPlan(opening, partner + 1, opening, partner + 2);
        }
        if (k + 1 < count) {
            return MkRichTextParsePlan::wholeInlineReparse();
        }
        // The partner sits inside a finished pairing, all of which goes stale. In "==a=b==" with
        // "=" typed at 4, the boundaries are 0 and 5, so the plan is (0, 7, 0, 8).
        const qsizetype end = boundaryEnd(k);
        return localPlan(opening, end, opening, end + 1);
    }
    if (count == k) {
        return std::nullopt;
    }
    if (count - k > 1) {
        return MkRichTextParsePlan::wholeInlineReparse();
    }
    // The new "==" becomes the opening for the one boundary left behind it: "=a==" with "=" typed
    // at 1 gives (0, 4, 0, 5).
    const qsizetype end = boundaryEnd(k);
    return localPlan(partner, end, partner, end + 1);
}

std::optional<MkRichTextParsePlan> planSameKindClosureDeletion(const MkRichTextSyntaxIndex &index,
                                                               const MkRichTextEditDelta &delta)
{
    const QString &deleted = delta.deleted();
    const qsizetype at = delta.offset();
    const qsizetype length = deleted.size();
    const QStringList &keys = MkRichTextClosuresByFamily::sameKindFamilyKeys();
    // Deleted text that equals a family key is treated as a marker outright; if that rule gives
    // none, the rules below are not tried.
    if (keys.contains(deleted)) {
        return planSameKindRichTextMarkerDeletion(index, delta, deleted);
    }
    for (const QString &key : keys) {
        // Emptying "**ab**" takes out all 2 characters of content in the closure [0, 6) and gives
        // (0, 6, 0, 4). A deletion that leaves some content behind does not match here.
        if (const auto closure =
                bareRichTextPairDeactivationClosure(index.closuresForFamily(key), length, at)) {
            return MkRichTextParsePlan::localInlineReparse(
                rangeForRichTextClosureDeletion(*closure, length));
        }
    }
    for (const MkRichTextMixedPairFamily &family : MkRichTextMixedPairFamily::all()) {
        const auto closure = sameKindRichTextClosureContainingContentOffset(
            index.closuresForFamily(family.family), at);
        if (!closure) {
            continue;
        }
        // The length goes in negated so that the composite's new end moves left by the deleted
        // amount.
        return localPlanWidenedToComposite(index, *closure, -length, family,
                                           rangeForRichTextClosureDeletion(*closure, length));
    }
    return std::nullopt;
}

std::optional<MkRichTextSyntaxClosure>
bareRichTextPairDeactivationClosure(const MkRichTextClosureList &closures, qsizetype length,
                                    qsizetype offset)
{
    const auto closure = sameKindRichTextClosureContainingContentOffset(closures, offset);
    if (closure && closure->contentLength() == length) {
        return closure;
    }
    return std::nullopt;
}

MkRichTextSyntaxRange rangeForRichTextClosureDeletion(const MkRichTextSyntaxClosure &closure,
                                                      qsizetype length)
{
    const qsizetype end = *closure.end();
    return MkRichTextSyntaxRange(closure.start(), end, closure.start(), end - length);
}

std::optional<MkRichTextParsePlan>
planSameKindRichTextMarkerDeletion(const MkRichTextSyntaxIndex &index,
                                   const MkRichTextEditDelta &delta, const QString &marker)
{
    const MkRichTextClosureList &closures = index.closuresForFamily(marker);
    const qsizetype at = delta.offset();
    const qsizetype count = sameKindRichTextSymbolCount(closures);
    const qsizetype k = sameKindRichTextPointLowerBound(closures, at);
    const qsizetype markerLength = marker.size();
    // The lower bound gives just the first boundary at or behind the offset. Unless it starts
    // exactly there, the deleted text was not a boundary of this family.
    const auto boundary = sameKindRichTextPointAt(closures, k);
    if (!boundary || boundary->offset() != at) {
        return std::nullopt;
    }
    if (k % 2 == 1) {
        // A closing: its opening loses its partner, and every later pairing shifts when there
        // is one.
        if (k + 1 < count) {
            return MkRichTextParsePlan::wholeInlineReparse();
        }
        // Deleting the closing of "*ab*" at 3 gives (0, 4, 0, 3). The new end is the offset
        // itself, as nothing of the pairing remains behind it.
        const qsizetype opening = boundaryOffsetAt(closures, k - 1);
        return localPlan(opening, at + markerLength, opening, at);
    }
    // An opening without a partner: taking it out breaks no pairing.
    if (k + 1 >= count) {
        return std::nullopt;
    }
    // Boundary k + 1 is the partner, so one at k + 2 means that later pairings would shift.
    if (k + 2 < count) {
        return MkRichTextParsePlan::wholeInlineReparse();
    }
    // Deleting the opening of "*ab*" at 0 finds the closing at 3 and gives (0, 4, 0, 3). The old
    // end less one marker length is the closing's old offset, whatever the marker.
    const qsizetype closing = boundaryOffsetAt(closures, k + 1);
    return localPlan(at, closing + markerLength, at, closing);
}

std::optional<MkRichTextParsePlan>
planHighlightCandidateDeletion(const MkRichTextSyntaxIndex &index,
                               const MkRichTextEditDelta &delta)
{
    if (delta.deleted() != QLatin1String("=")) {
        return std::nullopt;
    }
    const qsizetype at = delta.offset();
    const MkRichTextClosureList &closures = index.closuresForFamily(highlightFamilyKey());
    // "==" boundaries never overlap, so only the last one starting at or before the offset can
    // cover it.
    const qsizetype last = sameKindRichTextPointLowerBound(closures, at + 1) - 1;
    const auto boundary = sameKindRichTextPointAt(closures, last);
    if (!boundary || at >= boundary->offset() + boundary->markerLength()) {
        return std::nullopt;
    }
    // Boundaries 2i and 2i + 1 both halve to closure i. Deleting the "=" at 5 in "==ab==" finds
    // boundary 1 at offset 4, hence closure 0, and gives (0, 6, 0, 5).
    const qsizetype closureIndex = last / 2;
    const MkRichTextSyntaxClosure closure = closures.at(closureIndex);
    if (!closure.isComplete()) {
        return std::nullopt;
    }
    if (closureIndex + 1 < closures.size()) {
        return MkRichTextParsePlan::wholeInlineReparse();
    }
    const qsizetype end = *closure.end();
    return localPlan(closure.start(), end, closure.start(), end - 1);
}

std::optional<MkRichTextSyntaxClosure>
insertedRichTextMixedPairClosure(const MkRichTextMixedPairFamily &family,
                                 const MkRichTextEditDelta &delta)
{
    const QString &inserted = delta.inserted();
    if (inserted.size() != 2 || inserted.at(0) != family.open || inserted.at(1) != family.close) {
        return std::nullopt;
    }
    const qsizetype at = delta.offset();
    // Offsets are those after the insertion: "[]" typed at 5 has its opening at 5 and its closing
    // at 6. The scanner must yield a point for both characters of the family, since its answers
    // are dereferenced directly.
    const auto opening = MkRichTextSyntaxScanner::pointFor(family.open, at);
    const auto closing = MkRichTextSyntaxScanner::pointFor(family.close, at + 1);
    return MkRichTextSyntaxClosure(MkRichTextClosureBoundary(*opening, QString(family.open), 1),
                                   MkRichTextClosureBoundary(*closing, QString(family.close), 1));
}

/*
 * Finds the full extent of an image or link when just one of its two closures, the brackets or the
 * parentheses, is known. Both public functions run the same search and differ in a single test:
 * whether a "!" stands right before the opening bracket. That test makes them exclusive, so at
 * most one of them answers for a given closure. Positions come from the index as it stood before
 * the edit.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_composite_plans.h"

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_closure_queries.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_mixed_pair_family.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_queries.h"

namespace {

enum class CompositeKind
{
    image,
    link,
};

// The "!" that makes brackets starting at `bracketStart` an image.
bool hasImageBangBefore(const MkRichTextSyntaxIndex &index, qsizetype bracketStart)
{
    return hasRichTextSyntaxCharacterAt(index, QLatin1Char('!'), bracketStart - 1);
}

std::optional<MkRichTextSyntaxRange>
compositeRangeForRichTextClosureEdit(const MkRichTextSyntaxIndex &index,
                                     const MkRichTextSyntaxClosure &closure,
                                     qsizetype lengthChange, QStringView family,
                                     CompositeKind kind)
{
    const bool wantsImage = kind == CompositeKind::image;
    qsizetype start = 0;
    qsizetype end = 0;
    if (family == MkRichTextMixedPairFamily::brackets().family) {
        if (hasImageBangBefore(index, closure.start()) != wantsImage) {
            return std::nullopt;
        }
        // The destination has to open exactly where the brackets end, so "[a] (b)" is no
        // composite. It also needs its own closing, because its end becomes the end of the
        // composite.
        const auto destination = richTextClosureOpeningAt(
            index.closuresForFamily(MkRichTextMixedPairFamily::parentheses().family),
            closure.end());
        if (!destination || !destination->isComplete()) {
            return std::nullopt;
        }
        start = wantsImage ? closure.start() - 1 : closure.start();
        end = *destination->end();
    } else if (family == MkRichTextMixedPairFamily::parentheses().family) {
        const auto text = richTextClosureEndingAt(
            index.closuresForFamily(MkRichTextMixedPairFamily::brackets().family),
            closure.start());
        // The edited parentheses are held to the same rule as a destination found by search:
        // without a closing there is no end to report.
        if (!text || !closure.end() || hasImageBangBefore(index, text->start()) != wantsImage) {
            return std::nullopt;
        }
        start = wantsImage ? text->start() - 1 : text->start();
        end = *closure.end();
    } else {
        return std::nullopt;
    }
    // In "![a](b)" the brackets begin at 1 and the parentheses end at 7, so one character typed
    // into the text gives (0, 7, 0, 8). The start is the same before and after because the edit
    // lies behind it.
    return MkRichTextSyntaxRange(start, end, start, end + lengthChange);
}

} // namespace

std::optional<MkRichTextSyntaxRange>
imageCompositeRangeForRichTextClosureEdit(const MkRichTextSyntaxIndex &index,
                                          const MkRichTextSyntaxClosure &closure,
                                          qsizetype lengthChange, QStringView family)
{
    return compositeRangeForRichTextClosureEdit(index, closure, lengthChange, family,
                                                CompositeKind::image);
}

std::optional<MkRichTextSyntaxRange>
linkCompositeRangeForRichTextClosureEdit(const MkRichTextSyntaxIndex &index,
                                         const MkRichTextSyntaxClosure &closure,
                                         qsizetype lengthChange, QStringView family)
{
    return compositeRangeForRichTextClosureEdit(index, closure, lengthChange, family,
                                                CompositeKind::link);
}

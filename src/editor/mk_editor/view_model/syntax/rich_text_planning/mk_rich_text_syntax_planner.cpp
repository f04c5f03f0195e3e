/*
 * Turns one typed or deleted character into a re-parse plan through an ordered cascade. Both entry
 * points turn away deltas that are not exactly one character, then ask the shader active at the
 * offset, then look for backslashes, then try the marker plans, and only then the legacy, image
 * and link rules. The first step with an answer returns it, so a later rule runs only where the
 * earlier ones declined. Nothing is kept between calls.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_syntax_planner.h"

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_queries.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_scanner.h"
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_marker_plans.h"
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_parse_rules.h"

MkRichTextParsePlan MkRichTextSyntaxPlanner::planInsertion(const MkRichTextEditDelta &delta,
                                                           const MkRichTextSyntaxIndex &index)
{
    // The size test is what makes at(0) valid below. Sizes count UTF-16 units, so one emoji stored
    // as a surrogate pair has size 2 and leaves here.
    if (delta.inserted().size() != 1 || !delta.deleted().isEmpty()) {
        return MkRichTextParsePlan::noReparse();
    }
    const QChar typed = delta.inserted().at(0);
    const qsizetype at = delta.offset();

    const std::optional<QChar> shader = activeRichTextSyntaxShaderAt(index, at);
    if (shader && !richTextSyntaxShaderAllowsEdit(shader, typed)) {
        return MkRichTextParsePlan::noReparse();
    }
    // Escapes change which characters count anywhere in the block, which no range can bound.
    if (!shader && (typed == QLatin1Char('\\') || index.hasBackslashPoint())) {
        return MkRichTextParsePlan::wholeInlineReparse();
    }

    const bool isSyntax = MkRichTextSyntaxScanner::isSyntaxCharacter(typed);
    // This runs before the plain-text exit, so a marker plan can answer for any typed character.
    // When it has none, an equals sign goes on to the rules below like the rest.
    const std::optional<MkRichTextParsePlan> markerPlan =
        typed == QLatin1Char('=') ? planHighlightCandidateInsertion(index, delta)
                                  : planSameKindClosureInsertion(index, delta);
    if (markerPlan) {
        return *markerPlan;
    }
    // Plain text typed before plain text changes no construct.
    if (!isSyntax && !index.hasSyntaxPointAt(at)) {
        return MkRichTextParsePlan::noReparse();
    }

    // The range rule is asked before its whole-content counterpart, so the larger parse is chosen
    // only when no range was found.
    if (const auto range = localRangeForLegacyInlineTrigger(index, delta)) {
        return MkRichTextParsePlan::localInlineReparse(*range);
    }
    if (shouldReparseForLegacyInlineTrigger(index, delta)) {
        return MkRichTextParsePlan::wholeInlineReparse();
    }
    auto completion = localRangeForImageCompletion(index, delta);
    if (!completion) {
        completion = localRangeForLinkCompletion(index, delta);
    }
    if (completion) {
        return MkRichTextParsePlan::localInlineReparse(*completion);
    }
    if (shouldReparseForImageCompletion(index, delta)
        || shouldReparseForLinkCompletion(index, delta)) {
        return MkRichTextParsePlan::wholeInlineReparse();
    }
    // Reached only when no inline rule asked for a parse, so one keystroke never yields both an
    // inline re-parse and a structural check.
    return shouldCheckStructuralShortcut(index, delta) ? MkRichTextParsePlan::structuralCheck()
                                                       : MkRichTextParsePlan::noReparse();
}

MkRichTextParsePlan MkRichTextSyntaxPlanner::planDeletion(const MkRichTextEditDelta &delta,
                                                          const MkRichTextSyntaxIndex &index)
{
    if (delta.deleted().size() != 1 || !delta.inserted().isEmpty()) {
        return MkRichTextParsePlan::noReparse();
    }
    const QChar deleted = delta.deleted().at(0);
    const qsizetype at = delta.offset();

    const std::optional<QChar> shader = activeRichTextSyntaxShaderAt(index, at);
    if (shader && !richTextSyntaxShaderAllowsEdit(shader, deleted)) {
        return MkRichTextParsePlan::noReparse();
    }
    // Unlike insertion, no test of the character itself is needed: a backslash being deleted is
    // still in the index from before the edit.
    if (!shader && index.hasBackslashPoint()) {
        return MkRichTextParsePlan::wholeInlineReparse();
    }

    // For a deleted equals sign the highlight plan wins and this one is the fallback, whereas
    // insertion never asks the same-kind rule about that character.
    const std::optional<MkRichTextParsePlan> markerPlan = planSameKindClosureDeletion(index, delta);
    if (deleted == QLatin1Char('=')) {
        if (auto highlight = planHighlightCandidateDeletion(index, delta)) {
            return *highlight;
        }
    }
    if (markerPlan) {
        return *markerPlan;
    }
    if (!index.hasSyntaxPointAt(at) && !MkRichTextSyntaxScanner::isLegacyInlineTrigger(deleted)) {
        return MkRichTextParsePlan::noReparse();
    }

    // The rules are tried in the order image, link, legacy, and the first range found is used.
    auto range = localRangeForImageDeletion(index, delta);
    if (!range) {
        range = localRangeForLinkDeletion(index, delta);
    }
    if (!range) {
        range = localRangeForLegacyInlineDeletion(index, delta);
    }
    if (range) {
        return MkRichTextParsePlan::localInlineReparse(*range);
    }
    return shouldReparseForLegacyInlineDeletion(index, delta)
        ? MkRichTextParsePlan::wholeInlineReparse()
        : MkRichTextParsePlan::noReparse();
}

#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_edit_delta.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_index.h"
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_parse_plan.h"

#include <QString>

#include <optional>

// Decides, from a block's syntax index before the edit and one keystroke, how much of the
// block's inline content the editing commands parse again, and answers the auto-pair questions
// of typing. It reads neither the text nor any state: each answer follows from the index and the
// delta alone, by rules consulted in a fixed order, the first that answers deciding.
class MkRichTextSyntaxPlanner
{
public:
    MkRichTextSyntaxPlanner() = delete;

    // One character typed at the delta's offset (at most the Markdown's length). Any other
    // delta, a replacement included, needs no re-parse of its own.
    static MkRichTextParsePlan planInsertion(const MkRichTextEditDelta &delta,
                                             const MkRichTextSyntaxIndex &index);
    // The one character at the delta's offset deleted (the offset lies inside the Markdown).
    static MkRichTextParsePlan planDeletion(const MkRichTextEditDelta &delta,
                                            const MkRichTextSyntaxIndex &index);

    // Auto-pairing; offsets are in the Markdown before the typed character goes in.

    // How many characters of closing text at `offset` a typed closing character steps over.
    static std::optional<qsizetype> autoPairOvertypeLength(const MkRichTextSyntaxIndex &index,
                                                           const QString &typed,
                                                           qsizetype offset);
    // The marker the typed character closes (or opens towards a marker open further on), which
    // may be longer than the character: "**" for a typed "*".
    static std::optional<QString> closableOpenMarkerForAutoPair(const MkRichTextEditDelta &delta,
                                                                const MkRichTextSyntaxIndex &index);
    // Whether a marker typed at an empty pair of the same kind still pairs, growing the pair.
    static bool canGrowEmptySameKindAutoPair(const MkRichTextSyntaxIndex &index,
                                             const QString &typed, qsizetype offset);
    // The plan of the text inserted for a pair or a closing marker.
    static MkRichTextParsePlan planCompoundPairInsertion(const MkRichTextEditDelta &delta,
                                                         const MkRichTextSyntaxIndex &index);
};

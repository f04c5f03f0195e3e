#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_parse_plan.h"

#include <QString>

class MkDocumentView;
class MkRichTextNode;

// What one keystroke in a rich-text block must parse again, asked of the syntax planner over the
// block's index from the view's cache. Offsets are block Markdown offsets.

// One text inserted at `offset`, nothing deleted.
MkRichTextParsePlan planRichTextMarkdownInsertion(MkDocumentView &view, const MkRichTextNode &node,
                                                  const QString &text, qsizetype offset);
// The one character at `offset` deleted; no re-parse when the offset lies outside the Markdown.
MkRichTextParsePlan planRichTextMarkdownDeletion(MkDocumentView &view, const MkRichTextNode &node,
                                                 qsizetype offset);

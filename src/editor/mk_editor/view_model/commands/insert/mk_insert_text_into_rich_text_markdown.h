#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_parse_plan.h"

#include <QString>

class MkDocumentView;
class MkRichTextNode;

// Inserts the text into the block's Markdown at `offset` and parses again what the plan asks: the
// plan's range when it can be used, else the whole inline content. With `setCaret` the caret
// goes to the offset plus `caretDelta`. The returned position is that caret.
DocumentPosition insertTextIntoRichTextMarkdown(MkDocumentView &view, MkRichTextNode &block,
                                                qsizetype offset, const QString &text,
                                                qsizetype caretDelta,
                                                const MkRichTextParsePlan &plan, bool setCaret);

#pragma once

#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view_model/syntax/rich_text_planning/mk_rich_text_syntax_range.h"

#include <QString>

#include <memory>
#include <optional>

class MkDocumentView;

// Edits of a rich-text block through its Markdown, shared by the typing and deletion commands.
// Offsets are block Markdown offsets (a heading's "#" prefix and a list item's marker counted).

// The block of a node: walking up from it, the first rich-text node whose parent is not a
// rich-text node; none outside rich text.
std::shared_ptr<MkRichTextNode> richTextBlockOfNode(const MkNode::Ptr &node);
// The block Markdown length minus the Markdown of its inline children.
qsizetype richTextBlockPrefixLength(const MkRichTextNode &block, const QString &markdown);

// The position showing a block Markdown offset: in the inline node that holds it, or on the
// block in content space.
DocumentPosition resolveRichTextMarkdownOffset(MkDocumentView &view, MkRichTextNode &block,
                                               qsizetype offset);

// Re-parses only the inline children that an edit of the block's Markdown touched, `range`
// being the planner's re-parse range. Returns the caret at `caretOffset` in the new Markdown, or
// none without any change when the range cannot be used (the caller then re-parses the block).
std::optional<DocumentPosition>
reparseEditedRichTextMarkdownRange(qsizetype caretOffset, const QString &newMarkdown,
                                   MkRichTextNode &block, const QString &oldMarkdown,
                                   const MkRichTextSyntaxRange &range, MkDocumentView &view);

// Replaces every inline child by the parse of the new Markdown's inline part and rebuilds the
// block's syntax index; the position at `caretOffset`.
DocumentPosition replaceRichTextInlineMarkdown(MkDocumentView &view, MkRichTextNode &block,
                                               const QString &newMarkdown, qsizetype caretOffset);

// Replaces [start, end) of the block Markdown by `text` inside the one text run whose text holds
// both ends, keeping every node. False when no run holds the range or the run's Markdown does
// not come out as the plain edit (an escape appears or goes); the caller then re-parses the
// block, which replaces whatever the attempt changed.
bool replaceRichTextMarkdownInRun(MkRichTextNode &block, qsizetype prefixLength, qsizetype start,
                                  qsizetype end, const QString &text,
                                  const QString &expectedMarkdown);

#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/position/mk_document_position.h"

#include <QString>

#include <optional>

class MkDocumentView;
class MkParagraphNode;
class MkRichTextNode;
class MkTextNode;

// Where the caret goes after text went into a block with an inline node shown as raw Markdown:
// into the node that replaced the revealed one, at a Markdown offset in it, when that node was
// parsed again; the block's content offset always.
struct ParagraphInsertResult
{
    MkNode::Ptr node;
    std::optional<qsizetype> markdownOffset;
    qsizetype contentOffset = 0;
};

// Asks the note's edit operations to turn the node into another kind of block for a typed blank
// before the content offset. A list item that took a typed marker gets its syntax index rebuilt;
// the caret goes where the shortcut says. False when no shortcut applied.
bool applyDocumentBlockShortcut(MkDocumentView &view, MkTextNode &node, qsizetype offset);

// Puts the text into the Markdown of the revealed inline node at `markdownOffset` (an offset in
// that node's Markdown) and parses the node's Markdown alone again; the new nodes replace it and
// the caret lands `caretDelta` after the insertion point in the new nodes.
ParagraphInsertResult insertTextWithActiveInlineNode(MkDocumentView &view, MkRichTextNode &block,
                                                     const QString &text, const MkNode &revealed,
                                                     qsizetype caretDelta,
                                                     qsizetype markdownOffset);

// The caret of a result: Markdown space in its node when it has one, else the block's content
// offset.
DocumentPosition richTextInsertCaretPosition(MkRichTextNode &block,
                                             const ParagraphInsertResult &result);
void setCaretAfterRichTextInsert(MkDocumentView &view, MkRichTextNode &block,
                                 const ParagraphInsertResult &result);

// Typing into a heading's shown "#" prefix: the heading's Markdown with the text inserted at the
// block Markdown offset is applied as a whole, so a "#" changes the level and other text may make
// it body text.
DocumentPosition insertTextIntoActiveHeadingParagraphMarkdown(MkDocumentView &view,
                                                              MkParagraphNode &heading,
                                                              const QString &text,
                                                              qsizetype offset,
                                                              qsizetype caretDelta, bool setCaret);

#pragma once

#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/position/mk_document_position.h"

#include <QList>
#include <QString>

#include <memory>

class MkEditCodec;
class MkParagraphNode;
class MkRichTextNode;
class MkTextNode;

// A rich-text block cut in two at a content offset for a paragraph break: the block keeps the
// children left of the cut with their ids (a run cut in two keeps its flags on both sides, a cut
// link becomes plain text); the right side is parsed anew from its Markdown.
struct RichTextSplit
{
    QString leftText;
    // The children the block keeps: its first `keptChildCount` children, then `leftTail` (the
    // left half of a cut run, when there is one).
    qsizetype keptChildCount = 0;
    QList<MkNode::Ptr> leftTail;
    QList<MkNode::Ptr> rightChildren;
    QString rightText;
    // A block without inline children splits its text only.
    bool plainText = false;
};

RichTextSplit splitRichTextChildren(const MkRichTextNode &block, qsizetype offset,
                                    const MkEditCodec &codec);
// The right side's children joined as Markdown and parsed again; one empty run when empty.
QList<MkNode::Ptr> reparseInlineChildren(const QList<MkNode::Ptr> &children,
                                         const MkEditCodec &codec);
// The block keeps the left side of the split.
void replaceCurrentRichTextContent(MkRichTextNode &block, const RichTextSplit &split);
// Inline children for a text read as inline Markdown; one empty run for an empty text.
QList<MkNode::Ptr> inlineChildrenFromText(const QString &text, const MkEditCodec &codec);
// A new body paragraph of the codec's kind holding the right side of a split.
std::shared_ptr<MkParagraphNode> paragraphFromSplit(const RichTextSplit &split,
                                                    const MkEditCodec &codec);
// A block read from one Markdown line: an empty body paragraph for an empty line, else the
// first block the line reads as when that is a text block, else the line as a paragraph.
MkNode::Ptr nodeFromMarkdownLine(const QString &line, const MkEditCodec &codec);

// Enter in a heading whose "#" prefix is shown: its Markdown is cut at the block Markdown offset
// and each half read as a line; the caret goes to the start of the right block.
DocumentPosition splitActiveHeadingParagraphMarkdown(MkParagraphNode &heading, qsizetype offset,
                                                     const MkEditCodec &codec);
// The revealed inline node becomes two plain runs holding its Markdown before and after the
// block display offset; false when the offset is not strictly inside that Markdown.
bool splitInlineIntoPlainText(MkRichTextNode &block, const MkNode &revealed,
                              qsizetype displayOffset);

// Inserts `node` right after `block` in the block's parent (as a top block where the parent
// holds top blocks).
void insertBlockNodeAfter(MkNode &block, const MkNode::Ptr &node);
// Puts `node` in the place of `block` in the block's parent.
void replaceBlockNode(MkNode &block, const MkNode::Ptr &node);

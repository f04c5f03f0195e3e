/*
 * Cuts rich-text blocks, headings and revealed inline nodes in two and puts new nodes into the
 * tree. For a block, the split is first computed without touching it; one function then reduces
 * the block to the left side and another builds a detached paragraph from the right side. The
 * result counts the block's children, so it has to be applied before that child list changes. The
 * heading and revealed-node paths cut the Markdown text instead of the content and edit the tree
 * themselves.
 */
#include "editor/mk_editor/view_model/commands/insert/mk_rich_text_split.h"

#include "editor/mk_editor/document/editing/mk_edit_codec.h"
#include "editor/mk_editor/document/markdown/mk_inline_plain_text.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/mk_node_factory.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view_model/helpers/mk_position_mapping.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"

#include <algorithm>

namespace {

bool isSplitTextRunKind(MkNodeKind kind)
{
    return kind == MkNodeKind::InlineText || kind == MkNodeKind::InlineLink
        || kind == MkNodeKind::InlineReferenceLink;
}

// One half of a cut run, with the run's flags; a link's half is plain text.
MkNode::Ptr splitRunPart(const MkTextNode &run, qsizetype start, qsizetype end)
{
    // `end` is exclusive, so "hello" cut at 2 is asked for as (0, 2) and (2, 5) and gives "he" and
    // "llo".
    const QString text = run.text().mid(start, end - start);
    MkInlineTextNode::Options options;
    if (const auto *inlineRun = dynamic_cast<const MkInlineTextNode *>(&run)) {
        options.isBold = inlineRun->isBold();
        options.isItalic = inlineRun->isItalic();
        options.isCode = inlineRun->isCode();
        options.isStrikethrough = inlineRun->isStrikethrough();
        options.isHighlight = inlineRun->isHighlight();
        options.emphasisMarkerFamily = inlineRun->emphasisMarkerFamily();
        // Plain inline text takes the slice of its source that matches its text; a link's half has
        // only its visible text as source, so the target is dropped.
        options.textSource = run.nodeKind() == MkNodeKind::InlineText
            ? inlineRun->textSource().slice(start, end)
            : MkInlineTextSource::plain(text);
    }
    return std::make_shared<MkInlineTextNode>(createNodeId(), text, options);
}

// Children of the root or of a section go through the top-block helpers; under any other parent
// the child list is edited directly.
bool isSplitTopBlockParent(const MkNode &node)
{
    return node.asDocumentRoot() || node.isSectionNode();
}

} // namespace

// Walks the children with a running content offset and sends each one left, right or through the
// cut. With lengths 3, 4 and 2 and offset 5, the first child is kept, the second is cut at 2 and
// the third goes right. The block itself is not changed here.
RichTextSplit splitRichTextChildren(const MkRichTextNode &block, qsizetype offset,
                                    const MkEditCodec &codec)
{
    RichTextSplit split;
    const QString text = block.text();
    // An offset outside the text is pulled to the nearest end, which leaves one side empty.
    const qsizetype at = std::clamp<qsizetype>(offset, 0, text.size());
    if (!block.hasChildren()) {
        split.plainText = true;
        split.leftText = text.left(at);
        split.rightText = text.mid(at);
        return split;
    }
    QList<MkNode::Ptr> right;
    qsizetype start = 0;
    bool leftDone = false;
    for (const MkNode::Ptr &child : block.children()) {
        const qsizetype length = child->contentLength();
        if (!leftDone && start < at) {
            // Only a text run that reaches past the cut is divided. With offset 3 in lengths 3 and
            // 4 the first child ends exactly at the cut and is kept whole, so no empty half is
            // made. A child of another kind that straddles the cut stays whole on the left.
            if (start + length > at && isSplitTextRunKind(child->nodeKind())) {
                const auto &run = static_cast<const MkTextNode &>(*child);
                split.leftTail.append(splitRunPart(run, 0, at - start));
                right.append(splitRunPart(run, at - start, run.text().size()));
                leftDone = true;
            } else {
                ++split.keptChildCount;
            }
        } else {
            leftDone = true;
            right.append(child);
        }
        start += length;
    }
    // A cut at 0 sends every child right; the block then gets an empty run so that it is not left
    // without children.
    if (split.keptChildCount == 0 && split.leftTail.isEmpty()) {
        split.leftTail = emptyInlineChildren();
    }
    split.rightChildren = reparseInlineChildren(right, codec);
    split.leftText = text.left(at);
    // Taken from the parsed children and not from the old text, because the Markdown can read
    // differently once it stands alone.
    split.rightText = plainTextForInlineChildren(split.rightChildren);
    return split;
}

QList<MkNode::Ptr> reparseInlineChildren(const QList<MkNode::Ptr> &children,
                                         const MkEditCodec &codec)
{
    // The children are joined before parsing, so that marks reaching across neighbouring children
    // are read together.
    QString markdown;
    for (const MkNode::Ptr &child : children) {
        markdown += child->markdownText();
    }
    return inlineChildrenFromText(markdown, codec);
}

QList<MkNode::Ptr> inlineChildrenFromText(const QString &text, const MkEditCodec &codec)
{
    QList<MkNode::Ptr> nodes = text.isEmpty() ? QList<MkNode::Ptr>() : codec.parseInline(text);
    // Also covers a text that is not empty but from which the codec reads no nodes.
    return nodes.isEmpty() ? emptyInlineChildren() : nodes;
}

void replaceCurrentRichTextContent(MkRichTextNode &block, const RichTextSplit &split)
{
    if (split.plainText) {
        block.setText(split.leftText);
        return;
    }
    // Children before `keptChildCount` are left alone. With three children, one kept and the
    // second cut, the range 1 to 3 is replaced by the left half; when the cut falls between
    // children the tail is empty and the range is just removed.
    replaceRichTextChildRange(block, split.keptChildCount, block.childCount(), split.leftTail,
                              true);
}

std::shared_ptr<MkParagraphNode> paragraphFromSplit(const RichTextSplit &split,
                                                    const MkEditCodec &codec)
{
    if (split.plainText) {
        return codec.parseParagraph(split.rightText);
    }
    // Still detached, so it is filled without history.
    std::shared_ptr<MkParagraphNode> paragraph = codec.parseParagraph(QString());
    paragraph->setHeadingLevel(std::nullopt);
    // Whatever the parse of the empty string put there goes first, so that the paragraph holds the
    // right side's children alone. The text is refreshed last, once the children are in place.
    paragraph->clearChildren();
    paragraph->addChildren(split.rightChildren);
    refreshRichTextText(*paragraph);
    return paragraph;
}

MkNode::Ptr nodeFromMarkdownLine(const QString &line, const MkEditCodec &codec)
{
    if (line.isEmpty()) {
        return codec.parseParagraph(QString());
    }
    const QList<MkNode::Ptr> blocks = codec.parseBlocks(line);
    // A first block that is no text node is passed over and the line is kept as paragraph text,
    // which gives the caller a block to put a caret in.
    if (!blocks.isEmpty() && dynamic_cast<MkTextNode *>(blocks.first().get())) {
        return blocks.first();
    }
    return codec.parseParagraph(line);
}

DocumentPosition splitActiveHeadingParagraphMarkdown(MkParagraphNode &heading, qsizetype offset,
                                                     const MkEditCodec &codec)
{
    // The prefix is part of this text and counts in the offset: "## Title" cut at 5 gives the
    // lines "## Ti" and "tle".
    const QString markdown =
        codec.serializeNodes({std::static_pointer_cast<MkNode>(heading.shared_from_this())});
    const qsizetype at = std::clamp<qsizetype>(offset, 0, markdown.size());
    const MkNode::Ptr left = nodeFromMarkdownLine(markdown.left(at), codec);
    const MkNode::Ptr right = nodeFromMarkdownLine(markdown.mid(at), codec);
    // `heading` is only a reference, so this pointer keeps the node alive while it is being taken
    // out of its parent.
    const MkNode::Ptr keep = heading.shared_from_this();
    // The left block has to be in the tree first, since the right one is inserted through its
    // parent.
    replaceBlockNode(heading, left);
    insertBlockNodeAfter(*left, right);
    if (auto textNode = std::dynamic_pointer_cast<MkTextNode>(right)) {
        return positionAtStartOfReparsedLine(textNode);
    }
    return DocumentPosition(right, TextNodePosition(0));
}

bool splitInlineIntoPlainText(MkRichTextNode &block, const MkNode &revealed,
                              qsizetype displayOffset)
{
    const qsizetype index = block.indexOfChild(revealed);
    const QString markdown = revealed.markdownText();
    if (index < 0 || markdown.isEmpty()) {
        return false;
    }
    // The content lengths of the children ahead turn the block offset into one inside the revealed
    // Markdown. With 4 characters ahead, offset 7 in "**ab**" is 3 there and gives "**a" and
    // "b**".
    qsizetype before = 0;
    for (qsizetype child = 0; child < index; ++child) {
        before += block.childAt(child)->contentLength();
    }
    const qsizetype at = std::clamp<qsizetype>(displayOffset - before, 0, markdown.size());
    // An offset at or beyond either end changes nothing, so neither run can come out empty.
    if (at <= 0 || at >= markdown.size()) {
        return false;
    }
    const auto plainRun = [](const QString &text) -> MkNode::Ptr {
        MkInlineTextNode::Options options;
        options.textSource = MkInlineTextSource::plain(text);
        return std::make_shared<MkInlineTextNode>(createNodeId(), text, options);
    };
    replaceRichTextChildRange(block, index, index + 1,
                              {plainRun(markdown.left(at)), plainRun(markdown.mid(at))});
    return true;
}

void insertBlockNodeAfter(MkNode &block, const MkNode::Ptr &node)
{
    MkNode *parent = block.parent();
    // A detached block has no place to insert after; `node` then stays out of the tree.
    if (!parent) {
        return;
    }
    if (isSplitTopBlockParent(*parent)) {
        insertTopBlockNodeAfter(block, node);
    } else {
        parent->insertChildAt(parent->indexOfChild(block) + 1, node);
    }
}

void replaceBlockNode(MkNode &block, const MkNode::Ptr &node)
{
    MkNode *parent = block.parent();
    if (!parent) {
        return;
    }
    if (isSplitTopBlockParent(*parent)) {
        replaceTopBlockNode(block, node);
    } else {
        // The replacement takes over the old block's separator, so the spacing before it stays as
        // it was.
        node->setSeparatorBefore(block.separatorBefore());
        parent->replaceChildAt(parent->indexOfChild(block), node);
    }
}

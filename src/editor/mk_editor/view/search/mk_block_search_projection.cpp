/*
 * Turns one top block into the texts a search reads, each with the path to the node that holds it.
 * The first decision is whether the block still has unparsed source. If it has none, its nodes are
 * walked; if it has, a plain paragraph yields its source as it stands and other blocks are parsed
 * into temporary nodes, which are walked the same way. The block itself is not changed by any of
 * this.
 */
#include "editor/mk_editor/view/search/mk_block_search_projection.h"

#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_text_node.h"

namespace {

// The unparsed source of a lazy block, or none when the block is parsed (or not lazy at all).
// A paragraph read only in part is searched in its source as read, which holds its whole line.
std::optional<QStringView> unparsedSourceOf(const MkNode &block)
{
    const MkLazyMarkdownBlock *lazy = block.lazyMarkdownBlock();
    if (!lazy) {
        return std::nullopt;
    }
    if (lazy->isMarkdownParsed()) {
        const auto *paragraph = dynamic_cast<const MkParagraphNode *>(&block);
        return paragraph && paragraph->hasPendingTail() ? lazy->preservedMarkdownView()
                                                        : std::nullopt;
    }
    if (const std::optional<QStringView> markdown = lazy->lazyMarkdownView()) {
        return markdown;
    }
    if (const std::optional<QStringView> preserved = lazy->preservedMarkdownView()) {
        return preserved;
    }
    // An unparsed block with no source at all still gets an empty view rather than none, because
    // none would tell the callers to walk the block's nodes.
    return QStringView();
}

bool isSearchTarget(const MkNode &node)
{
    if (!dynamic_cast<const MkTextNode *>(&node)) {
        return false;
    }
    // A code body is accepted before the parent test below, so it counts even under a text node.
    // The inline kinds are refused whatever their parent is.
    switch (node.nodeKind()) {
    case MkNodeKind::InlineText:
    case MkNodeKind::InlineLink:
    case MkNodeKind::InlineReferenceLink:
    case MkNodeKind::CodeBlock:
    case MkNodeKind::CodeFence:
        return false;
    case MkNodeKind::CodeBody:
        return true;
    default:
        break;
    }
    // A text node inside another text node is left out, so that nested runs do not become targets
    // beside their block.
    return !dynamic_cast<const MkTextNode *>(node.parent());
}

} // namespace

// Looks for single characters, not for complete syntax: "a = b" fails because of its equals sign,
// and the paragraph is then parsed, which costs time but not correctness.
bool MkBlockSearchProjection::canSearchLazyParagraphDirectly(QStringView source)
{
    // Runs for every unparsed paragraph on every query, so a switch rather than a set lookup.
    for (const QChar character : source) {
        switch (character.unicode()) {
        case u'!':
        case u'$':
        case u'&':
        case u'*':
        case u'<':
        case u'=':
        case u'[':
        case u'\\':
        case u'_':
        case u'`':
        case u'~':
            return false;
        default:
            break;
        }
    }
    return true;
}

bool MkBlockSearchProjection::needsDetachedParse(const MkNode &topBlock)
{
    const std::optional<QStringView> source = unparsedSourceOf(topBlock);
    if (!source) {
        return false;
    }
    return topBlock.nodeKind() != MkNodeKind::Paragraph || !canSearchLazyParagraphDirectly(*source);
}

// The returned view does not own its characters, so use it only while the block keeps its source.
std::optional<QStringView> MkBlockSearchProjection::directlySearchableSource(const MkNode &topBlock)
{
    if (topBlock.nodeKind() != MkNodeKind::Paragraph) {
        return std::nullopt;
    }
    const std::optional<QStringView> source = unparsedSourceOf(topBlock);
    if (!source || !canSearchLazyParagraphDirectly(*source)) {
        return std::nullopt;
    }
    return source;
}

MkBlockSearchProjection MkBlockSearchProjection::fromTopBlock(const MkNode &topBlock,
                                                              const MkContents &contents)
{
    const std::optional<QStringView> source = unparsedSourceOf(topBlock);
    if (!source) {
        return MkBlockSearchProjection(searchTargetsIn(topBlock));
    }
    if (topBlock.nodeKind() == MkNodeKind::Paragraph && canSearchLazyParagraphDirectly(*source)) {
        return MkBlockSearchProjection({MkBlockSearchTarget{{}, source->toString()}});
    }
    const QList<MkNode::Ptr> parsed =
        MkMarkdownDocumentCodec::parseNodes(source->toString(), contents);
    if (parsed.isEmpty()) {
        return MkBlockSearchProjection();
    }
    // The first parsed node stands for the block, so paths start below it just as they would start
    // below the block in the tree.
    return MkBlockSearchProjection(searchTargetsIn(*parsed.first()));
}

// Depth first in child order with an explicit stack: hostile nesting must not exhaust the call
// stack.
QList<MkBlockSearchTarget> MkBlockSearchProjection::searchTargetsIn(const MkNode &block)
{
    struct Pending
    {
        const MkNode *node;
        QList<int> path;
    };
    QList<MkBlockSearchTarget> targets;
    QList<Pending> stack{{&block, {}}};
    while (!stack.isEmpty()) {
        Pending current = stack.takeLast();
        if (isSearchTarget(*current.node)) {
            targets.append({current.path, static_cast<const MkTextNode *>(current.node)->text()});
        }
        const QList<MkNode::Ptr> &children = current.node->children();
        // Children go on the stack last to first because takeLast removes the newest entry: with
        // three children, 2, 1 and 0 are pushed and 0 is visited first, which keeps the targets in
        // document order.
        for (qsizetype index = children.size() - 1; index >= 0; --index) {
            QList<int> path = current.path;
            path.append(static_cast<int>(index));
            stack.append({children.at(index).get(), std::move(path)});
        }
    }
    return targets;
}

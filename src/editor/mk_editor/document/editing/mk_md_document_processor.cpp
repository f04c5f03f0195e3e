/*
 * Turns Markdown source into a document tree and back, and maps between source offsets and text
 * nodes. Parsing splits the asset block from the body and reads the body lazily; the materializing
 * methods complete nodes later on request. Saving writes the body first and then collects the
 * asset ids from that written text to decide which assets follow it. Both directions of the offset
 * mapping use an export with spans, which a document root caches, so repeated lookups on an
 * unchanged tree do not write it again. The processor itself holds no data.
 */
#include "editor/mk_editor/document/editing/mk_md_document_processor.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_block_lines.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/editing/mk_md_edit_codec.h"
#include "editor/mk_editor/document/editing/mk_md_ops.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/outline/mk_md_outline.h"

#include <QSet>

#include <algorithm>

namespace {

// White space, closing brackets and quotes end an id, so `(mk:abc)` gives `abc` without the
// bracket.
bool endsAssetReference(char16_t unit)
{
    return mkIsEcmaWhiteSpace(unit) || unit == u')' || unit == u']' || unit == u'}'
        || unit == u'>' || unit == u'"' || unit == u'\'';
}

// The next "mk:" at or after `from`, found by its colon: colons are rare in prose, and the
// search for one character runs much faster over a huge note than a search for three.
qsizetype nextAssetScheme(QStringView body, qsizetype from)
{
    // A scheme that starts at `from` has its colon two characters later, so the search can begin
    // there. This also keeps `colon - 2` from going below zero: in "mk:a" with `from` 0, the colon
    // is found at 2 and 0 is returned.
    for (qsizetype colon = body.indexOf(u':', from + 2); colon >= 0;
         colon = body.indexOf(u':', colon + 1)) {
        if (body[colon - 1] == u'k' && body[colon - 2] == u'm') {
            return colon - 2;
        }
    }
    return -1;
}

// The tree written with spans. A document root keeps the last one until its tree changes: the
// editor maps offsets after every change set, and on a huge note each export is a full write.
std::shared_ptr<const MkMarkdownExport> exportWithSpans(const MkNode &root)
{
    const MkDocumentRootNode *documentRoot = root.asDocumentRoot();
    // A root of another type has no place for the cache, so its tree is written anew on each call.
    if (documentRoot) {
        if (auto cached = documentRoot->cachedSourceExport()) {
            return cached;
        }
    }
    auto exported = std::make_shared<const MkMarkdownExport>(
        MkMarkdownDocumentCodec::exportNodesWithRawSegmentsAndPositions(root.children()));
    if (documentRoot) {
        documentRoot->setCachedSourceExport(exported);
    }
    return exported;
}

MkNode::Ptr sharedNode(const MkNode &node)
{
    // The node has to be owned by a shared pointer already, otherwise shared_from_this throws. The
    // cast drops const because positions hold mutable nodes.
    return std::const_pointer_cast<MkNode>(node.shared_from_this());
}

} // namespace

const std::shared_ptr<MkMdDocumentProcessor> &MkMdDocumentProcessor::shared()
{
    static const auto processor = std::make_shared<MkMdDocumentProcessor>();
    return processor;
}

const MkDocOutline &MkMdDocumentProcessor::outline() const
{
    return MkMdOutline::instance();
}

const MkContents &MkMdDocumentProcessor::contents() const
{
    return MkMdContents::instance();
}

const MkDocOps &MkMdDocumentProcessor::ops() const
{
    return MkMdOps::instance();
}

std::shared_ptr<const MkEditCodec> MkMdDocumentProcessor::editCodec() const
{
    return MkMdEditCodec::shared();
}

MkDocumentParseResult MkMdDocumentProcessor::parse(const QString &source)
{
    MkExtractedAssets extracted = MkMarkdownAssetCodec::extractAssetBlock(source);
    // The body and the assets are separate members, so moving the assets out does not disturb the
    // body, whichever argument is evaluated first.
    return MkDocumentParseResult(MkMarkdownDocumentCodec::parseNodesLazy(extracted.body),
                                 std::move(extracted.assets));
}

// Takes the text after each scheme up to an ending character, then cuts the fragment and the
// query. "mk:a1#x mk:a1?w=2" gives `a1` once: both references shorten to the same id and the
// second is already in `seen`.
QList<QString> MkMdDocumentProcessor::referencedAssetIds(const QString &body)
{
    QList<QString> ids;
    QSet<QString> seen;
    constexpr qsizetype kSchemeLength = 3; // "mk:"
    for (qsizetype at = nextAssetScheme(body, 0); at >= 0; at = nextAssetScheme(body, at)) {
        const qsizetype start = at + kSchemeLength;
        qsizetype end = start;
        while (end < body.size() && !endsAssetReference(body[end].unicode())) {
            ++end;
        }
        // The search goes on behind the reference, so a scheme inside an id is not read as another
        // one: "mk:mk:x" gives the single id "mk:x". Setting this before the check below also
        // makes sure that an empty reference moves the loop forward.
        at = end;
        if (end == start) {
            continue;
        }
        QStringView id = QStringView(body).mid(start, end - start);
        if (const qsizetype fragment = id.indexOf(u'#'); fragment >= 0) {
            id = id.left(fragment);
        }
        // Cutting both marks one after the other handles either order: `a?b#c` and `a#b?c` both
        // give `a`.
        if (const qsizetype query = id.indexOf(u'?'); query >= 0) {
            id = id.left(query);
        }
        // The id can still be empty here, as for "mk:#x", where nothing stands before the
        // fragment.
        if (!id.isEmpty() && !seen.contains(id.toString())) {
            seen.insert(id.toString());
            ids.append(id.toString());
        }
    }
    return ids;
}

// The ids come from the body just written, so an asset whose last reference was deleted is left
// out of the result. A root that is no document root has no asset store and gives the body alone.
QString MkMdDocumentProcessor::serialize(const MkNode &root, bool includeAssets) const
{
    const QString body = MkMarkdownDocumentCodec::exportNodesWithRawSegments(root.children());
    const MkDocumentRootNode *documentRoot = root.asDocumentRoot();
    if (!includeAssets || !documentRoot) {
        return body;
    }
    const QString block = MkMarkdownAssetCodec::buildAssetBlock(
        documentRoot->assetStore().assetsForIds(referencedAssetIds(body)));
    // Without a block the body is returned as it is, with no blank line added at its end.
    if (block.isEmpty()) {
        return body;
    }
    return body + QLatin1String("\n\n") + block;
}

void MkMdDocumentProcessor::ensureNodeMaterialized(MkNode &node) const
{
    MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(node);
}

void MkMdDocumentProcessor::ensureNodeShownPartMaterialized(MkNode &node) const
{
    MkMarkdownDocumentCodec::ensureShownPartParsed(node);
}

// Paragraphs alone can have a pending tail; for other nodes the answer is false.
bool MkMdDocumentProcessor::isNodePartlyRead(const MkNode &node) const
{
    const auto *paragraph = dynamic_cast<const MkParagraphNode *>(&node);
    return paragraph && paragraph->hasPendingTail();
}

std::optional<std::pair<qsizetype, qsizetype>>
MkMdDocumentProcessor::readPartOfNode(const MkNode &node) const
{
    const auto *paragraph = dynamic_cast<const MkParagraphNode *>(&node);
    if (!paragraph || !paragraph->pendingTail()) {
        return std::nullopt;
    }
    const MkParagraphPendingTail &tail = *paragraph->pendingTail();
    // The first number is where the pending tail starts, the second the length of the line it
    // belongs to.
    return std::pair{tail.from, tail.line.size()};
}

QList<MkNode::Ptr> MkMdDocumentProcessor::readMoreOfNode(MkNode &node, qsizetype characters) const
{
    return MkMarkdownDocumentCodec::readPendingTail(node, characters);
}

bool MkMdDocumentProcessor::canReturnNodeToPending(const MkNode &node) const
{
    return MkMarkdownDocumentCodec::canReturnTableToPending(node);
}

bool MkMdDocumentProcessor::returnNodeToPending(MkNode &node) const
{
    return MkMarkdownDocumentCodec::returnUnmodifiedTableToPending(node);
}

// Runs in two steps: first the text node whose span covers the offset, then, for an offset between
// spans, the next text node in document order.
std::optional<MkSourceBlockPosition>
MkMdDocumentProcessor::blockPositionForSourceOffset(const MkNode &root, qsizetype offset) const
{
    const std::shared_ptr<const MkMarkdownExport> written = exportWithSpans(root);
    const MkMarkdownExport &exported = *written;
    if (exported.spans().isEmpty()) {
        return std::nullopt;
    }
    // An offset outside the text is pulled to its nearest end: with 120 characters written, 500
    // becomes 120 and -3 becomes 0.
    const qsizetype target = std::clamp<qsizetype>(offset, 0, exported.markdown().size());
    const MkNode *chosen = nullptr;
    MkMarkdownSpan chosenSpan;
    root.forEachInSubtree([&](const MkNode &node) {
        if (&node == &root || !dynamic_cast<const MkTextNode *>(&node)) {
            return;
        }
        const std::optional<MkMarkdownSpan> span = exported.spanOf(node);
        // Both ends of a span count as inside, so an offset where two spans meet matches both.
        // With spans 0 to 5 and 5 to 9 and the offset 5, the second wins because it is shorter,
        // and the position is its start.
        if (!span || span->start > target || target > span->end) {
            return;
        }
        if (!chosen || span->length() < chosenSpan.length()) {
            chosen = &node;
            chosenSpan = *span;
        }
    });
    if (chosen) {
        // The position counts characters of the written Markdown from the span's start, not
        // displayed characters.
        return MkSourceBlockPosition(sharedNode(*chosen), target - chosenSpan.start);
    }
    for (const MkNode::Ptr &child : root.children()) {
        const MkNode *found = nullptr;
        child->forEachInSubtree([&](const MkNode &node) {
            // The visitor cannot end the walk, so later nodes are ignored once one is found. Going
            // through the root's children one at a time lets the outer loop stop after the child
            // that has it.
            if (found || !dynamic_cast<const MkTextNode *>(&node)) {
                return;
            }
            const std::optional<MkMarkdownSpan> span = exported.spanOf(node);
            if (span && span->start >= target) {
                found = &node;
            }
        });
        if (found) {
            return MkSourceBlockPosition(sharedNode(*found), 0);
        }
    }
    // Reached when the offset lies behind the last text node that has a span.
    return std::nullopt;
}

std::optional<qsizetype> MkMdDocumentProcessor::sourceOffsetForBlockPosition(const MkNode &root,
                                                                             const MkNode &node,
                                                                             qsizetype offset) const
{
    // Reads the same kind of export as the other direction, so for an unchanged document root both
    // refer to the same written text.
    return exportWithSpans(root)->offsetFor(node, offset);
}

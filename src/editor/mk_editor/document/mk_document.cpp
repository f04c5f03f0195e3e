/*
 * Opens a note's text as a node tree and keeps the tree, its processor and its undo history
 * together, so that reading, saving and edits go through one object. Text is parsed into top
 * blocks, packed into sections under a new root, and the constructor then ties the root's
 * recorders to the history. Blocks may stay unparsed or be read in part: the materialiser lists
 * the partly read ones, and later calls read on and return what was gained as a batch of changes.
 * A parsed block can also go back to pending text, provided nothing else holds or names its nodes.
 */
#include "editor/mk_editor/document/mk_document.h"

#include "editor/mk_editor/document/content/mk_contents.h"
#include "editor/mk_editor/document/history/mk_document_change_tracker.h"
#include "editor/mk_editor/document/history/mk_document_history_recorders.h"
#include "editor/mk_editor/document/assets/mk_embedded_media_normalization.h"
#include "editor/mk_editor/document/editing/mk_md_document_processor.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_node_id_hash.h"
#include "editor/mk_editor/document/assets/mk_resource_path.h"
#include "editor/mk_editor/document/model/mk_section_packing.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_time.h"

#include <limits>

MkDocument::MkDocument(bool isScoped, std::shared_ptr<MkDocumentRootNode> root,
                       std::optional<QString> sourcePath,
                       std::shared_ptr<MkDocumentProcessor> processor, const MkClock &clock)
    : m_root(std::move(root)), m_isScoped(isScoped), m_sourcePath(std::move(sourcePath)),
      m_processor(std::move(processor)),
      m_history(std::make_shared<MkDocumentHistory>(clock))
{
    // Both checks come before the body first uses the root, so a failed construction leaves no
    // recorders on it.
    if (!m_root) {
        throw MkArgumentException(QStringLiteral("A document needs a root."));
    }
    if (!m_processor) {
        throw MkArgumentException(QStringLiteral("A document needs a processor."));
    }
    installDocumentHistoryRecorders(*m_root, m_history);
    // Building a document is not an edit.
    m_root->clearRecordedChanges();
}

// The constructor refuses a null root, so no test is needed here.
MkDocument::~MkDocument()
{
    // Someone may still hold the tree; its edits then reach no history.
    m_root->setTextChangeRecorder({});
    m_root->setValueChangeRecorder({});
    m_root->setHistoryChildRecorders({}, {});
}

std::unique_ptr<MkDocument> MkDocument::fromSource(const QString &source,
                                                   std::shared_ptr<MkDocumentProcessor> processor,
                                                   std::optional<QString> sourcePath,
                                                   const MkClock &clock)
{
    // Tested here as well as in the constructor, because the parse below uses the processor before
    // the constructor would see it.
    if (!processor) {
        throw MkArgumentException(QStringLiteral("A document needs a processor."));
    }
    const MkDocumentParseResult result = processor->parse(source);
    // The root's id is drawn before any section's, so ids sort root first.
    QString rootId = createNodeId();
    // Taken while the processor is still held here: it is moved into the document further down.
    // Packing and the root get the same content object.
    const std::shared_ptr<const MkNodeContent> nodeContent = processor->contents().node();
    QList<MkNode::Ptr> sections;
    for (const auto &section : packTopBlockNodesIntoSections(result.nodes(), nodeContent)) {
        sections.append(section);
    }
    auto root = MkDocumentRootNode::create(std::move(sections), std::move(rootId), nodeContent);
    // The root is passed as a copy of the pointer, since the assets and the media pass below still
    // work on it.
    auto document = std::make_unique<MkDocument>(false, root, std::move(sourcePath),
                                                 std::move(processor), clock);
    for (const auto &[id, dataUri] : result.embeddedAssets()) {
        root->assetStore().addDataUri(id, dataUri);
    }
    // Comes after the loop above, so the parsed assets are already in the root's store when the
    // media nodes are normalised.
    normalizeEmbeddedMediaNodes(*root);
    return document;
}

std::unique_ptr<MkDocument> MkDocument::fromMarkdown(const QString &source,
                                                     std::optional<QString> sourcePath,
                                                     const MkClock &clock)
{
    return fromSource(source, defaultProcessor(), std::move(sourcePath), clock);
}

const MkClock &MkDocument::clock() const
{
    return m_history->clock();
}

QString MkDocument::exportSource() const
{
    return m_processor->serialize(*m_root, !m_isScoped);
}

// Takes one of two paths: a partly read block is read on to its end, while any other node goes to
// the processor as it is. The first path tells the listener only when nodes were gained.
void MkDocument::ensureNodeMaterialized(MkNode &node) const
{
    // The rest of a partly read block is reported, so the views shown for its first part
    // follow.
    if (m_processor->isNodePartlyRead(node)) {
        // The largest possible character count stands for the whole rest of the block.
        const std::optional<MkDocumentChanges> changes =
            readMoreOfPartlyReadBlock(node, std::numeric_limits<qsizetype>::max());
        // Calling an empty std::function throws, so a document without a listener skips the
        // report.
        if (changes && m_partlyReadBlockListener) {
            m_partlyReadBlockListener(*changes);
        }
        return;
    }
    m_processor->ensureNodeMaterialized(node);
}

namespace {

// Whether every node below `block` is owned by its parent's list alone: anything else holding
// one (a position, an undo operation, a cache) raises its count.
bool ownsNodesBelowAlone(const MkNode &block)
{
    // Holds pointers to the parents' shared pointers, not copies: a copy would raise the count to
    // 2 and make every node look shared.
    QList<const MkNode::Ptr *> pending;
    for (const MkNode::Ptr &child : block.children()) {
        pending.append(&child);
    }
    while (!pending.isEmpty()) {
        const MkNode::Ptr &node = *pending.takeLast();
        // Weak pointers do not add to this count, so a node that is only observed still passes.
        if (node.use_count() != 1) {
            return false;
        }
        for (const MkNode::Ptr &child : node->children()) {
            pending.append(&child);
        }
    }
    return true;
}

// The block itself is left out because it stays in the tree when its children go; a history step
// naming only the block does not matter here.
MkNodeIdSet idsBelow(const MkNode &block)
{
    MkNodeIdSet ids;
    block.forEachInSubtree([&block, &ids](const MkNode &node) {
        if (&node != &block) {
            ids.insert(node);
        }
    });
    return ids;
}

} // namespace

bool MkDocument::returnUnreferencedBlockToPending(
    MkNode &topBlock, const std::function<void(const MkNode &block)> &beforeDropping)
{
    // Cheap tests run first and the walk over the whole subtree last. The root comparison turns
    // away a block that is detached or belongs to another document, whose history this one could
    // not check.
    const MkLazyMarkdownBlock *lazy = topBlock.lazyMarkdownBlock();
    if (!lazy || !lazy->isMarkdownParsed() || !lazy->preservedMarkdownView()
        || !topBlock.hasChildren() || topBlock.root() != m_root.get() || m_history->isRecording()
        || m_history->isReplaying() || !m_processor->canReturnNodeToPending(topBlock)
        || !ownsNodesBelowAlone(topBlock)) {
        return false;
    }
    // Eviction runs while scrolling, when the history is most often empty: no ids to gather.
    const bool historyIsEmpty = !m_history->openTransaction() && m_history->undoStack().isEmpty()
        && m_history->redoStack().isEmpty();
    // Sole ownership is not enough: a history step can name a node by id without holding it, and
    // would not find it once the children are dropped.
    if (!historyIsEmpty && m_history->refersToAnyNodeId(idsBelow(topBlock))) {
        return false;
    }
    if (beforeDropping) {
        beforeDropping(topBlock);
    }
    return m_processor->returnNodeToPending(topBlock);
}

QString MkDocument::resolveResourcePath(const QString &reference) const
{
    return resolveNoteResourcePath(reference, m_sourcePath);
}

MkDocument::NodeMaterializer MkDocument::nodeMaterializer() const
{
    return [processor = m_processor, partlyRead = m_partlyReadBlocks](MkNode &node) {
        // The state before and after is compared so that a block is listed only when this call
        // leaves it partly read. Calling again on the same block then adds no second entry, and
        // the weak entry does not keep a removed block alive.
        const bool wasPartlyRead = processor->isNodePartlyRead(node);
        processor->ensureNodeShownPartMaterialized(node);
        if (!wasPartlyRead && processor->isNodePartlyRead(node)) {
            partlyRead->append(node.weak_from_this());
        }
    };
}

bool MkDocument::hasPartlyReadBlocks() const
{
    // The list may hold blocks that are gone or have since been read to their end, so its size
    // alone does not answer the question. The const view keeps the loop from detaching the shared
    // list data.
    for (const std::weak_ptr<MkNode> &each : std::as_const(*m_partlyReadBlocks)) {
        if (const MkNode::Ptr block = each.lock(); block && m_processor->isNodePartlyRead(*block)) {
            return true;
        }
    }
    return false;
}

bool MkDocument::isPartlyRead(const MkNode &block) const
{
    return m_processor->isNodePartlyRead(block);
}

std::optional<std::pair<qsizetype, qsizetype>> MkDocument::readPartOf(const MkNode &block) const
{
    return m_processor->readPartOfNode(block);
}

namespace {

// Reports what reading more of a block gained to `changes`.
void recordRead(MkDocumentChangeTracker &changes, MkNode &block, const QList<MkNode::Ptr> &gained)
{
    // A gained node can bring descendants of its own, and each of them is reported as attached
    // too.
    for (const MkNode::Ptr &node : gained) {
        node->forEachInSubtree([&changes](MkNode &each) { changes.recordAttachedNode(each); });
    }
    changes.recordStructurallyChangedParentId(block.id());
    changes.recordModifiedNodeId(block.id());
}

} // namespace

// None comes back both for a block that is not partly read and for a read that gained no nodes; in
// the second case the block may still have reached its end and left the list.
std::optional<MkDocumentChanges> MkDocument::readMoreOfPartlyReadBlock(MkNode &block,
                                                                      qsizetype characters) const
{
    if (!m_processor->isNodePartlyRead(block)) {
        return std::nullopt;
    }
    const QList<MkNode::Ptr> gained = m_processor->readMoreOfNode(block, characters);
    if (!m_processor->isNodePartlyRead(block)) {
        // Entries of destroyed blocks are swept out along with this one. A block that still has
        // text to read stays listed for the next call.
        m_partlyReadBlocks->removeIf([&block](const std::weak_ptr<MkNode> &each) {
            const MkNode::Ptr node = each.lock();
            return !node || node.get() == &block;
        });
    }
    if (gained.isEmpty()) {
        return std::nullopt;
    }
    MkDocumentChangeTracker changes;
    recordRead(changes, block, gained);
    return changes.takeChanges();
}

std::optional<MkDocumentChanges> MkDocument::readPartlyReadBlocksWhole() const
{
    // One tracker serves all blocks, so the caller gets a single batch. The listener is not
    // called.
    MkDocumentChangeTracker changes;
    bool read = false;
    for (const std::weak_ptr<MkNode> &each : std::as_const(*m_partlyReadBlocks)) {
        const MkNode::Ptr block = each.lock();
        if (!block || !m_processor->isNodePartlyRead(*block)) {
            continue;
        }
        // Reads through the processor directly, since readMoreOfPartlyReadBlock removes entries
        // from the list this loop is walking.
        const QList<MkNode::Ptr> gained =
            m_processor->readMoreOfNode(*block, std::numeric_limits<qsizetype>::max());
        if (!gained.isEmpty()) {
            recordRead(changes, *block, gained);
            read = true;
        }
    }
    // Empties the list in place rather than replacing it, because materialisers already handed out
    // append to this same list.
    m_partlyReadBlocks->clear();
    return read ? std::optional<MkDocumentChanges>(changes.takeChanges()) : std::nullopt;
}

MkDocument::ResourcePathResolver MkDocument::resourcePathResolver() const
{
    return [this](const QString &reference) { return resolveResourcePath(reference); };
}

// The outline, the operations and the codec all come from the processor, so the one chosen at
// construction decides how the note can be edited.
const MkDocOutline &MkDocument::outline() const
{
    return m_processor->outline();
}

const MkDocOps &MkDocument::ops() const
{
    return m_processor->ops();
}

std::shared_ptr<const MkEditCodec> MkDocument::editCodec() const
{
    return m_processor->editCodec();
}

// Used by fromMarkdown and as the constructor's default argument, so a document made without
// naming a processor is a Markdown one.
std::shared_ptr<MkDocumentProcessor> MkDocument::defaultProcessor()
{
    return MkMdDocumentProcessor::shared();
}

const MkClock &MkDocument::defaultClock()
{
    return MkClock::system();
}

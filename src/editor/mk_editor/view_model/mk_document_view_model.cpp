/*
 * Keeps a tree of node view models in step with a document, together with the caret, the selection
 * and the spell-check marks. Construction first makes sure there is text to type in, then builds
 * the view models and the scoped topology, and places an opening caret. Later edits arrive as
 * change sets in applyDocumentChanges, while realizeTopBlock and evictTopBlockPresentation add and
 * drop the view models of single blocks. Two records keyed by block id steer this: which blocks
 * are marked as realised, and in which spell-check generation a block was last checked. Positions
 * are normalised before the root view model stores them.
 */
#include "editor/mk_editor/view_model/mk_document_view_model.h"

#include "editor/mk_editor/document/markdown/mk_bare_link_range.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/spell_check/mk_asset_spell_check_service.h"
#include "editor/mk_editor/view_model/helpers/mk_document_order.h"
#include "editor/mk_editor/view_model/helpers/mk_node_view_model_factory.h"
#include "editor/mk_editor/view_model/mk_moved_node_changes.h"
#include "foundation/mk_exceptions.h"
#include "spell_check/mk_custom_dictionary_controller.h"

namespace {

// A text node directly inside another text node does not count, so of such a pair only the outer
// one can hold the default caret or get spell-check marks of its own.
bool isBlockTextNode(const MkNode &node)
{
    return dynamic_cast<const MkTextNode *>(&node)
           && !(node.parent() && dynamic_cast<const MkTextNode *>(node.parent()));
}

// The search starts at the parent, so a quote node that is not nested in another quote answers
// false for itself.
bool hasQuoteAncestor(const MkNode &node)
{
    for (const MkNode *ancestor = node.parent(); ancestor; ancestor = ancestor->parent()) {
        if (ancestor->nodeKind() == MkNodeKind::Quote) {
            return true;
        }
    }
    return false;
}

// Only ASCII letters and the apostrophe count. A digit, a hyphen or an accented letter therefore
// ends a word: in "don't-stop" a caret within the first part gives the five characters of "don't".
bool isSpellWordCharacter(QChar character)
{
    const char16_t code = character.unicode();
    return (code >= u'a' && code <= u'z') || (code >= u'A' && code <= u'Z') || code == u'\'';
}

// The next node in pre-order: first child, else the next sibling of the nearest ancestor that
// has one.
MkNode *nextInDocumentOrder(MkNode &node)
{
    if (node.hasChildren()) {
        return node.childAt(0).get();
    }
    // The climb starts at the node itself, so its own next sibling comes before that of an
    // ancestor. Running past the root without finding a sibling ends the walk with null.
    for (MkNode *current = &node; current; current = current->parent()) {
        if (current->nextSibling()) {
            return current->nextSibling();
        }
    }
    return nullptr;
}

} // namespace

// The returned service and its load function share one object, so a word asked about before the
// load is done goes to the same service as one asked about after it.
MkDocumentSpellChecker
MkDocumentSpellChecker::fromAssets(MkCustomDictionaryController *customDictionary)
{
    auto service = std::make_shared<MkAssetSpellCheckService>(customDictionary);
    // The load holds the service, so a view model that goes away mid-load frees nothing early.
    return {service, [service]() { return service->initialize(); }};
}

MkDocumentViewModel::MkDocumentViewModel(MkCustomDictionaryController *customDictionaryController,
                                         MkDocument &document, MkDocumentScope scope)
    : MkDocumentViewModel(customDictionaryController, document, std::move(scope),
                          MkDocumentSpellChecker::fromAssets(customDictionaryController))
{
}

MkDocumentViewModel::MkDocumentViewModel(MkCustomDictionaryController *customDictionaryController,
                                         MkDocument &document, MkDocumentScope scope,
                                         MkDocumentSpellChecker spellChecker)
    : m_document(document),
      m_spellChecker(std::move(spellChecker)),
      m_customDictionaryController(customDictionaryController),
      m_scope(std::move(scope))
{
    if (m_customDictionaryController) {
        connect(m_customDictionaryController, &MkCustomDictionaryController::changed, this,
                &MkDocumentViewModel::onCustomDictionaryChanged);
    }
    // Has to come before the view models and the topology are built, so that a paragraph added
    // here is part of the tree both are made from.
    ensureEditableTextBlock();
    buildNodeViewModels();
    m_scopedTopology = MkScopedDocumentTopology::build(*m_document.root(), m_scope, 0);
    m_rootNodeViewModel->setSpellCheckEnabled(m_spellCheckEnabled);
    // Searched for again, because the block to type in may have been added just above. Without one
    // there is no place for a caret, and construction fails.
    const std::shared_ptr<MkTextNode> caretNode = findDefaultCaretNode();
    if (!caretNode) {
        throw MkStateException(QStringLiteral("Document has no text node."));
    }
    // The opening caret goes to the end of the first visible text block: in a plain paragraph of
    // 12 characters that is content offset 12.
    const DocumentPosition caret = normalizeCaretPosition(
        DocumentPosition(caretNode, TextNodePosition(caretNode->contentLength())));
    storeCaret(caret);
    const MkNode *top = caretNode->containingTopBlock();
    // The place is remembered only when the block has more to read, so that
    // keepOpeningCaretAtReadEnd can move the caret along as the block grows.
    if (top && m_document.isPartlyRead(*top)) {
        m_openingCaretAtReadEnd = caret;
    }
}

MkDocumentViewModel::~MkDocumentViewModel() = default;

// Replaces the whole root view model. Flags and handlers set on the old one are not carried over
// here, which is why a rebuild has to set them again afterwards.
void MkDocumentViewModel::buildNodeViewModels()
{
    m_rootNodeViewModel =
        createNodeViewModels(m_document.root(), m_document.nodeMaterializer(),
                             m_document.resourcePathResolver(), m_scope,
                             m_asyncResourcePathResolver);
}

// A note made only of rules, tables of contents or other blocks without text (or a window
// holding only such blocks) still needs a place to type. The paragraph is no edit of the user's:
// no history step, no change set, so an untouched note is not saved because of it.
void MkDocumentViewModel::ensureEditableTextBlock()
{
    if (findDefaultCaretNode()) {
        return;
    }
    MkDocumentRootNode &root = *m_document.root();
    MkNode *lastVisible = nullptr;
    // After the loop lastVisible is the last top-level block that the scope shows, or null when it
    // hides them all or there are none.
    for (MkNode::Ptr block = firstTopBlockNodeIn(root); block; block = nextTopBlockNode(*block)) {
        if (!hidesTopBlockOf(*block)) {
            lastVisible = block.get();
        }
    }
    auto paragraph = std::make_shared<MkParagraphNode>(createNodeId(), QString());
    // The new paragraph goes right after the last visible block and under the same parent, so it
    // stays in that block's section: after child 2 it becomes child 3. With no visible block it
    // goes to the end of the root.
    if (lastVisible && lastVisible->parent()) {
        MkNode &parent = *lastVisible->parent();
        parent.insertChildAt(parent.indexOfChild(*lastVisible) + 1, paragraph);
    } else {
        root.addChild(paragraph);
    }
    // Takes the changes the root has recorded and drops them, which keeps the insertion out of the
    // next change set. Any other change pending at this moment would be dropped too.
    static_cast<void>(root.takeChanges());
}

std::shared_ptr<MkTextNode> MkDocumentViewModel::findDefaultCaretNode() const
{
    // Only the caret's block is read, and as for showing it.
    const MkDocument::NodeMaterializer materialize = m_document.nodeMaterializer();
    // Each node is materialised before the step to the next one, because nextInDocumentOrder
    // decides by the children the node has at that time.
    for (MkNode *node = m_document.root().get(); node; node = nextInDocumentOrder(*node)) {
        materialize(*node);
        if (isBlockTextNode(*node) && !hidesTopBlockOf(*node)) {
            // The walk uses raw pointers; looking the node up by id gives the shared pointer that
            // a position needs.
            return std::dynamic_pointer_cast<MkTextNode>(m_document.root()->nodeById(node->id()));
        }
    }
    return nullptr;
}

bool MkDocumentViewModel::hidesTopBlockOf(const MkNode &node) const
{
    return !m_scope.includes(node);
}

// ---- caret and selection ----

const std::optional<DocumentSelection> &MkDocumentViewModel::selection() const
{
    return m_rootNodeViewModel->selection();
}

MkNode::Ptr MkDocumentViewModel::caretActiveNode() const
{
    return m_rootNodeViewModel->caretActiveNode();
}

// Brings a position into the form the caret is stored in. Offset 0 in a child of a heading moves
// behind the heading marker, a code block position usually moves into the code body, and a content
// offset outside its text node is clamped. Other positions come back unchanged.
DocumentPosition MkDocumentViewModel::normalizeCaretPosition(const DocumentPosition &position) const
{
    const MkNode::Ptr &node = position.node();
    const qsizetype offset = position.offset();
    if (offset == 0 && node->parent()) {
        if (auto *paragraph = dynamic_cast<MkParagraphNode *>(node->parent())) {
            if (const std::optional<int> level = paragraph->headingLevel()) {
                const MkNode::Ptr paragraphNode = m_document.root()->nodeById(paragraph->id());
                if (paragraphNode) {
                    // The position moves from the child to the heading paragraph and becomes a
                    // markdown offset. For a level 2 heading it is 2 + 1 = 3, just after the two
                    // hashes and the space.
                    return DocumentPosition::inlineMarkdown(paragraphNode, *level + 1,
                                                            position.affinity());
                }
            }
        }
    }
    if (auto codeBlock = std::dynamic_pointer_cast<MkCodeBlockNode>(node)) {
        // While the block's markdown is not parsed, a markdown position stays on the block itself
        // and is only clamped to the markdown length: offset 50 in 40 characters becomes 40.
        if (position.offsetSpace() == OffsetSpace::markdown && !codeBlock->isMarkdownParsed()) {
            const qsizetype clamped = std::clamp<qsizetype>(offset, 0, codeBlock->markdownLength());
            return clamped == offset ? position
                                     : DocumentPosition::inlineMarkdown(node, clamped,
                                                                        position.affinity());
        }
        // The child count below is only meaningful once the block is materialised.
        m_document.ensureNodeMaterialized(*codeBlock);
        // The child at index 1 is taken as the body. The offset is carried over as a content
        // offset and clamped, so 30 in a body of 20 characters becomes 20. A block with fewer
        // children keeps the position as it came.
        if (codeBlock->childCount() >= 2) {
            const MkNode::Ptr &body = codeBlock->childAt(1);
            const qsizetype length = body->contentLength();
            return DocumentPosition(body, TextNodePosition(std::clamp<qsizetype>(offset, 0, length)),
                                    position.affinity(), OffsetSpace::content);
        }
        return position;
    }
    // Only content offsets are clamped here; a markdown offset on a node other than a code block
    // passes through unchecked.
    if (position.offsetSpace() == OffsetSpace::content) {
        if (auto text = std::dynamic_pointer_cast<MkTextNode>(node)) {
            const qsizetype clamped = std::clamp<qsizetype>(offset, 0, text->contentLength());
            if (clamped != offset) {
                return DocumentPosition(node, TextNodePosition(clamped), position.affinity(),
                                        OffsetSpace::content);
            }
        }
    }
    return position;
}

// A caret may be stored as a content offset, but a selection end still in content space after
// normalising is converted to a markdown offset on the same node.
DocumentPosition
MkDocumentViewModel::normalizeSelectionPosition(const DocumentPosition &position) const
{
    const DocumentPosition caret = normalizeCaretPosition(position);
    if (caret.offsetSpace() != OffsetSpace::content) {
        return caret;
    }
    return DocumentPosition::inlineMarkdown(
        caret.node(), caret.node()->contentOffsetToMarkdownOffset(caret.offset()),
        caret.affinity());
}

void MkDocumentViewModel::storeCaret(const DocumentPosition &position)
{
    m_rootNodeViewModel->setCaretPosition(position);
}

// A block read only in part for showing is read whole before a caret or selection end goes to
// the end of its read part or beyond, which the views do not show as the block's text.
void MkDocumentViewModel::readWholeIfPastReadPart(const DocumentPosition &position) const
{
    const MkNode::Ptr &node = position.node();
    MkNode *top = node ? node->containingTopBlock() : nullptr;
    if (!top || !m_document.isPartlyRead(*top)) {
        return;
    }
    const bool markdown = position.offsetSpace() == OffsetSpace::markdown;
    // Assumes the worst, so a position deeper in the block than a direct child, which none of the
    // branches below handles, has the block read whole.
    bool past = true;
    if (node.get() == top) {
        // For a position on the block itself the limit is the first value of the read part: if
        // that is 500, offset 499 needs no reading and 500 does. Without a read part a markdown
        // offset counts as not past it.
        const std::optional<std::pair<qsizetype, qsizetype>> part = m_document.readPartOf(*top);
        past = markdown ? (part && position.offset() >= part->first)
                        : position.offset() >= top->contentLength();
    } else if (node->parent() == top && top->hasChildren() && top->children().last() != node) {
        // Another child follows this one, so its end is not the end of the read part and no offset
        // in it calls for reading.
        past = false;
    } else if (node->parent() == top) {
        // In the last child the end itself counts as past: offset 20 in a child of length 20 has
        // the block read whole, offset 19 does not.
        past = position.offset() >= (markdown ? node->markdownLength() : node->contentLength());
    }
    if (past) {
        m_document.ensureNodeMaterialized(*top);
    }
}

namespace {

// Leaves the node path out of the comparison on purpose: applyDocumentChanges renews the paths of
// the stored caret just before this is asked, and that alone must not look like a caret move.
bool isSamePlace(const DocumentPosition &first, const DocumentPosition &second)
{
    return first.node() == second.node() && first.offset() == second.offset()
           && first.offsetSpace() == second.offsetSpace() && first.affinity() == second.affinity();
}

} // namespace

// Reading on only appends to the block, so its new end is found as the opening one was. Any
// other caret or selection is the user's and is left alone, and so is this one once moved.
void MkDocumentViewModel::keepOpeningCaretAtReadEnd(const MkDocumentChanges &changes)
{
    if (!m_openingCaretAtReadEnd) {
        return;
    }
    const std::optional<DocumentSelection> &current = m_rootNodeViewModel->selection();
    // Any difference, in offset, affinity or a selection being open, drops the record for good, so
    // later reads leave the caret where it is.
    if (!current || !current->isCollapsed()
        || !isSamePlace(current->extent(), *m_openingCaretAtReadEnd)) {
        m_openingCaretAtReadEnd.reset();
        return;
    }
    const MkNode::Ptr node = m_openingCaretAtReadEnd->node();
    // The change set did not touch the caret's node, so its end has not moved; the record stays
    // for a later change set.
    if (!changes.modifiedNodeIds().contains(node->id())) {
        return;
    }
    // The node is longer by now. If it grew from 800 to 1200 characters, the caret follows from
    // 800 to 1200.
    const DocumentPosition end =
        normalizeCaretPosition(DocumentPosition(node, TextNodePosition(node->contentLength())));
    // A read is no caret move: the caret before it stays the previous one.
    MkDocumentRootNodeViewModel &root = *m_rootNodeViewModel;
    root.restoreCaretState(root.previousCaretPosition(), DocumentSelection(end, end));
    const MkNode *top = node->containingTopBlock();
    // While more of the block remains to be read, the new end becomes the place to compare with
    // next time; once it is read whole, the caret is no longer followed.
    if (top && m_document.isPartlyRead(*top)) {
        m_openingCaretAtReadEnd = end;
    } else {
        m_openingCaretAtReadEnd.reset();
    }
}

void MkDocumentViewModel::moveCaretToPosition(const DocumentPosition &position)
{
    // Reading has to come first. Normalising clamps to the length the node has at that moment, so
    // a position past the read part would be pulled back to the end of that part.
    readWholeIfPastReadPart(position);
    storeCaret(normalizeCaretPosition(position));
    m_rootNodeViewModel->setBoundaryContext(std::nullopt);
    notifyListeners();
}

// Does the same as moveCaretToPosition but does not emit changed, so a caller whose listeners need
// to know has to see to that itself.
void MkDocumentViewModel::setCaretPositionAtPositionSilently(const DocumentPosition &position)
{
    readWholeIfPastReadPart(position);
    storeCaret(normalizeCaretPosition(position));
    m_rootNodeViewModel->setBoundaryContext(std::nullopt);
}

void MkDocumentViewModel::moveSelectionToPosition(
    const DocumentPosition &base, const DocumentPosition &extent,
    std::optional<MkSelectionBoundaryContext> boundaryContext)
{
    // Both ends are read before either is normalised, because reading for one end can change the
    // lengths the other is clamped to.
    readWholeIfPastReadPart(base);
    readWholeIfPastReadPart(extent);
    m_rootNodeViewModel->setBoundaryContext(std::move(boundaryContext));
    m_rootNodeViewModel->setSelection(
        DocumentSelection(normalizeSelectionPosition(base), normalizeSelectionPosition(extent)));
    notifyListeners();
}

void MkDocumentViewModel::setSelectionSilently(const DocumentSelection &selection)
{
    readWholeIfPastReadPart(selection.base());
    readWholeIfPastReadPart(selection.extent());
    // This variant takes no boundary context, so one left from an earlier selection is cleared
    // rather than kept for a selection it does not belong to.
    m_rootNodeViewModel->setBoundaryContext(std::nullopt);
    m_rootNodeViewModel->setSelection(DocumentSelection(
        normalizeSelectionPosition(selection.base()), normalizeSelectionPosition(selection.extent())));
}

// Collapses a range onto its extent. With no selection, or one that is already collapsed, it
// returns false, changes nothing and does not notify.
bool MkDocumentViewModel::cancelSelection()
{
    const std::optional<DocumentSelection> &current = m_rootNodeViewModel->selection();
    if (!current || current->isCollapsed()) {
        return false;
    }
    // Copied out first, because current refers to the very selection that storeCaret is about to
    // replace.
    const DocumentPosition extent = current->extent();
    storeCaret(extent);
    notifyListeners();
    return true;
}

// ---- change sets and the lazy viewport ----

void MkDocumentViewModel::createSubtree(const MkNode::Ptr &node)
{
    createAndRegisterNodeViewModelSubtree(*m_rootNodeViewModel, node,
                                          m_document.nodeMaterializer());
}

// Children before parents, in child order, so no child view model is left reaching a disposed
// parent.
void MkDocumentViewModel::evictSubtree(MkNode &node)
{
    for (MkNode *each : mkPostOrderOf(node)) {
        if (MkNodeViewModel::Ptr viewModel
            = m_rootNodeViewModel->maybeGetRegisteredNodeViewModel(*each)) {
            // Unregistered before it is disposed, so that a lookup made during the disposal cannot
            // find a view model that is being torn down.
            m_rootNodeViewModel->unregisterNodeViewModel(*each);
            viewModel->dispose();
        }
    }
}

// The steps run in a fixed order: topology, detached nodes, attached nodes, moved nodes, refreshed
// nodes, then the stored caret. Detached ids go first because the planning below skips an id that
// still has a view model, and refreshes come after attaching and moving so that they find the view
// models made there.
void MkDocumentViewModel::applyDocumentChanges(const MkDocumentChanges &changes)
{
    if (!changes.hasChanges()) {
        return;
    }
    MkDocumentRootNode &documentRoot = *m_document.root();
    if (changes.isStructural()) {
        // The topology is brought up to date from the parents whose children changed; a change set
        // that only alters content leaves it alone.
        m_scopedTopology = m_scopedTopology->reconcile(documentRoot, m_scope,
                                                       changes.structurallyChangedParentIds());
    }

    for (const QString &id : changes.detachedNodeIds()) {
        // The realised mark and the spell-check generation go along with the view model, so a
        // block attached again under the same id starts afresh.
        m_rootNodeViewModel->unregisterNodeViewModel(id);
        m_rootNodeViewModel->clearSpellCheckRangesForNode(id);
        m_topBlocksWithViewModels.remove(id);
        m_spellCheckedGenerations.remove(id);
    }

    // Plan the attached nodes: a section as itself; a node inside a realised top block as
    // itself; anything else as its whole top block. Keyed by id so each is planned once.
    QList<MkNode::Ptr> plan;
    QSet<QString> planned;
    const MkOrderedIdSet &attached = changes.attachedNodeIds();
    for (const qsizetype index : changes.leadingAttachedIndices(documentRoot)) {
        MkNode *const node = changes.liveAttachedNode(index, documentRoot);
        if (!node) {
            continue;
        }
        // An attached section does not cover the blocks inside it, because the plan makes a view
        // model for the section alone.
        MkNode *const attachedAncestor = attachedAncestorOf(*node, changes);
        // Covered by the attached block around it, as most nodes of a large insertion are:
        // settled before anything is looked up by id.
        if (attachedAncestor && !attachedAncestor->isSectionNode()) {
            continue;
        }
        const QString &id = attached.values().at(index);
        // Skips nodes that already have a view model, for instance because it was made earlier,
        // and nodes of blocks that the scope hides.
        if (m_rootNodeViewModel->hasNodeViewModel(id) || hidesTopBlockOf(*node)) {
            continue;
        }
        MkNode::Ptr target = node->shared_from_this();
        if (!node->isSectionNode()) {
            MkNode *topBlock = node->containingTopBlock();
            const bool topBlockRealised =
                topBlock && m_rootNodeViewModel->hasNodeViewModel(topBlock->id());
            // An attached ancestor that gets this far is a section. A block that came in with its
            // section therefore gets no view models now, but waits until realizeTopBlock asks for
            // it.
            if (attachedAncestor && !topBlockRealised) {
                continue;
            }
            // A new text run in a realised paragraph is planned by itself; the same run in a
            // paragraph without view models has the whole paragraph planned, as a run's view model
            // needs those around it.
            if (!topBlockRealised && topBlock) {
                target = documentRoot.nodeById(topBlock->id());
            }
        }
        if (target && !planned.contains(target->id())) {
            planned.insert(target->id());
            plan.append(target);
        }
    }
    for (const MkNode::Ptr &node : plan) {
        if (node->isSectionNode()) {
            createAndRegisterNodeViewModel(*m_rootNodeViewModel, node);
            continue;
        }
        // Marked by the id of its top block, even when only a nested node was planned, since moves
        // and evictions look up that id.
        if (MkNode *topBlock = node->containingTopBlock()) {
            m_topBlocksWithViewModels.insert(topBlock->id());
        }
        createSubtree(node);
        refreshSpellCheckRangesForSubtree(*node);
    }

    const MkOrderedIdSet &moved = changes.movedNodeIds();
    for (const QString &id : moved) {
        const MkNode::Ptr node = documentRoot.nodeById(id);
        if (!node) {
            continue;
        }
        // A node that moved as part of a moved ancestor is dealt with when the loop reaches that
        // ancestor.
        if (isMoveCoveredByMovedAncestor(*node, moved)) {
            continue;
        }
        if (node->isSectionNode()) {
            createAndRegisterNodeViewModel(*m_rootNodeViewModel, node);
            continue;
        }
        MkNode *topBlock = node->containingTopBlock();
        // A node that lands in a hidden block, or in one not marked as realised, has its view
        // models evicted, apart from the case handled first below.
        if (hidesTopBlockOf(*node) || !topBlock
            || !m_topBlocksWithViewModels.contains(topBlock->id())) {
            // Blocks directly under the root are always realised; they keep theirs.
            if (topBlock && topBlock->parent() == &documentRoot
                && m_rootNodeViewModel->hasNodeViewModel(topBlock->id())
                && !hidesTopBlockOf(*node)) {
                createSubtree(node);
                continue;
            }
            evictSubtree(*node);
            // The two records are cleared only when the moved node is a top block itself; a node
            // moved into another block must not take away that block's mark.
            if (topBlock == node.get()) {
                m_topBlocksWithViewModels.remove(id);
                m_spellCheckedGenerations.remove(id);
            }
            continue;
        }
        createSubtree(node);
    }

    for (const QString &id : changes.refreshNodeIds()) {
        const MkNode::Ptr node = documentRoot.nodeById(id);
        // A text run or link whose view model is not made yet has nothing to refresh: it is
        // made from the node as the node is then.
        MkNodeViewModel::Ptr viewModel
            = node ? m_rootNodeViewModel->maybeGetRegisteredNodeViewModel(*node) : nullptr;
        if (!viewModel) {
            continue;
        }
        viewModel->refreshFromNode();
        refreshSpellCheckRangesForNode(*node);
    }

    // These come last, when the tree and the view models have their final shape: the stored
    // positions get paths that match the tree, and only then may the opening caret follow its
    // block's new end.
    refreshFreshNodePaths();
    keepOpeningCaretAtReadEnd(changes);
}

namespace {

std::optional<DocumentPosition> mkFreshPosition(const std::optional<DocumentPosition> &position)
{
    return position ? std::optional<DocumentPosition>(position->withFreshNodePath()) : std::nullopt;
}

std::optional<DocumentSelection> mkFreshSelection(const std::optional<DocumentSelection> &selection)
{
    return selection ? std::optional<DocumentSelection>(
                           DocumentSelection(selection->base().withFreshNodePath(),
                                             selection->extent().withFreshNodePath()))
                     : std::nullopt;
}

} // namespace

// Uses restoreCaretState rather than storeCaret, so that the previous caret stays the one from
// before and is not overwritten by the current one.
void MkDocumentViewModel::refreshFreshNodePaths()
{
    MkDocumentRootNodeViewModel &root = *m_rootNodeViewModel;
    root.restoreCaretState(mkFreshPosition(root.previousCaretPosition()),
                           mkFreshSelection(root.selection()));
}

// Makes the view models once per block and checks its spelling once per generation, so repeated
// calls for a block on screen cost little. A hidden block is never realised.
void MkDocumentViewModel::realizeTopBlock(const MkNode::Ptr &node, bool refreshSpellCheck)
{
    if (!node || hidesTopBlockOf(*node)) {
        return;
    }
    if (!m_topBlocksWithViewModels.contains(node->id())) {
        m_topBlocksWithViewModels.insert(node->id());
        createSubtree(node);
    }
    if (!refreshSpellCheck || !m_spellCheckEnabled) {
        return;
    }
    // The default of -1 stands for a block not checked yet. A block checked in generation 3 is
    // passed over until recheckSpelling raises the count to 4, and is then checked once more.
    if (m_spellCheckedGenerations.value(node->id(), -1) == m_spellCheckGeneration) {
        return;
    }
    refreshSpellCheckRangesForSubtree(*node);
    m_spellCheckedGenerations.insert(node->id(), m_spellCheckGeneration);
}

// Makes the view model of the section only; the blocks in it are realised one at a time through
// realizeTopBlock.
void MkDocumentViewModel::realizeSection(const std::shared_ptr<MkSectionNode> &section)
{
    if (section) {
        createAndRegisterNodeViewModel(*m_rootNodeViewModel, section);
    }
}

void MkDocumentViewModel::evictTopBlockPresentation(const MkNode::Ptr &node)
{
    if (!node) {
        return;
    }
    MkNode *topBlock = node->containingTopBlock();
    // Any node of the block may be passed in. The removal also tells whether the block was marked,
    // so an unmarked one is left alone. The spell-check generation is kept, and a block realised
    // again in the same generation is not checked a second time.
    if (!topBlock || !m_topBlocksWithViewModels.remove(topBlock->id())) {
        return;
    }
    evictSubtree(*topBlock);
}

// Clears the marks and generations of the nodes inside the block; the entries of the block itself
// stay.
void MkDocumentViewModel::forgetNodeStateBelow(const MkNode &topBlock)
{
    topBlock.forEachInSubtree([this, &topBlock](const MkNode &node) {
        if (&node == &topBlock) {
            return;
        }
        const QString id = node.id();
        m_rootNodeViewModel->clearSpellCheckRangesForNode(id);
        m_spellCheckedGenerations.remove(id);
    });
}

void MkDocumentViewModel::rebuildNodeViewModelsWithRealizedSections()
{
    // Holds on to the old root view model and copies its caret, selection and ignored words,
    // because buildNodeViewModels replaces the member they are read from.
    const std::shared_ptr<MkDocumentRootNodeViewModel> old = m_rootNodeViewModel;
    const std::optional<DocumentPosition> caret = old->caretPosition();
    const std::optional<DocumentPosition> previous = old->previousCaretPosition();
    const std::optional<DocumentSelection> selection = old->selection();
    const QSet<QString> ignoredWords = old->ignoredSpellCheckWords();
    // Both records describe view models that are about to be replaced; left in place, they would
    // make realizeTopBlock skip creating and checking the new ones.
    m_topBlocksWithViewModels.clear();
    m_spellCheckedGenerations.clear();

    buildNodeViewModels();
    // The revision goes on from the old topology instead of starting at 0 again: after revision 7
    // comes 8, so the two can be told apart.
    m_scopedTopology =
        MkScopedDocumentTopology::build(*m_document.root(), m_scope, m_scopedTopology->revision() + 1);

    MkDocumentRootNodeViewModel &root = *m_rootNodeViewModel;
    // The new root view model knows none of the settings made so far, so each one kept in this
    // object is handed over again. A setting added later needs a line here too, or a rebuild loses
    // it.
    root.setSaveMediaHandler(m_saveMediaHandler);
    root.setMoveEmbeddedMediaHandler(m_moveEmbeddedMediaHandler);
    root.setViewImageHandler(m_viewImageHandler);
    root.setResolveResourcePathAsync(m_asyncResourcePathResolver);
    root.setAsyncMarkdownLinkOpener(m_asyncMarkdownLinkOpener);
    root.setEditable(m_editable);
    root.setSpellCheckEnabled(m_spellCheckEnabled);
    for (const QString &word : ignoredWords) {
        root.ignoreSpellCheckWord(word);
    }
    // The caret is the selection's extent; without a selection a lone caret stays collapsed.
    std::optional<DocumentSelection> restored = mkFreshSelection(selection);
    if (!restored && caret) {
        const DocumentPosition fresh = caret->withFreshNodePath();
        restored = DocumentSelection(fresh, fresh);
    }
    root.restoreCaretState(mkFreshPosition(previous), restored);
}

// ---- settings ----

void MkDocumentViewModel::setEditable(bool editable)
{
    // Kept here as well as passed on, since a rebuild reads it back from this member.
    m_editable = editable;
    m_rootNodeViewModel->setEditable(editable);
}

void MkDocumentViewModel::setSpellCheckEnabled(bool enabled)
{
    // Asking for the state already in force still has a use: construction does not start the
    // dictionary load, so the first call with true does, even if spell check was on from the
    // start.
    if (enabled == m_spellCheckEnabled) {
        if (enabled) {
            static_cast<void>(initializeSpellCheck());
        }
        return;
    }
    m_spellCheckEnabled = enabled;
    m_rootNodeViewModel->setSpellCheckEnabled(enabled);
    // Checks made before the switch no longer count, in either direction: switching off clears the
    // marks and switching on has to make them again.
    m_spellCheckedGenerations.clear();
    if (enabled) {
        ++m_spellCheckGeneration;
        // The blocks on screen are realised already and would not be asked for again, so a
        // note that is open when spell check is switched on is checked now.
        for (const QString &id : std::as_const(m_topBlocksWithViewModels)) {
            const MkNode::Ptr node = m_document.root()->nodeById(id);
            if (node && !hidesTopBlockOf(*node)) {
                refreshSpellCheckRangesForSubtree(*node);
                m_spellCheckedGenerations.insert(id, m_spellCheckGeneration);
            }
        }
        // The check above may have run before the dictionary was loaded. When a load started here
        // finishes, recheckSpelling goes over the blocks again; if one was started earlier, this
        // call does nothing.
        static_cast<void>(initializeSpellCheck());
    } else {
        m_rootNodeViewModel->clearSpellCheckRanges();
    }
    notifyListeners();
}

// Starts the load at most once in the life of this object, then checks the spelling again with the
// loaded dictionary. Callers drop the returned task and do not wait for it.
QCoro::Task<void> MkDocumentViewModel::initializeSpellCheck()
{
    if (m_spellCheckStarted) {
        co_return;
    }
    m_spellCheckStarted = true;
    // Nothing of this object is read after the wait unless it still lives.
    const QPointer<MkDocumentViewModel> self(this);
    // Local copies keep the load function and the service alive across the wait, even if this
    // object is destroyed meanwhile.
    const std::function<QCoro::Task<void>()> load = m_spellChecker.load;
    const std::shared_ptr<MkSpellCheckService> keepService = m_spellChecker.service;
    bool loaded = false;
    try {
        if (load) {
            co_await load();
            loaded = true;
        }
    } catch (...) {
        // Silent: the fallback keeps answering and the load is not tried again.
    }
    // The guarded pointer is tested before anything is read through it. A failed or absent load
    // ends here too, with m_dictionaryLoaded still false.
    if (!loaded || !self || self->m_isDisposed) {
        co_return;
    }
    // Recorded even when spell check has been switched off during the load, because the dictionary
    // stays usable for isWordSpelledCorrectly and for switching on later.
    self->m_dictionaryLoaded = true;
    if (!self->m_spellCheckEnabled) {
        co_return;
    }
    self->recheckSpelling();
    self->notifyListeners();
}

void MkDocumentViewModel::recheckSpelling()
{
    // The ids are copied before the record is cleared, as they are the list of blocks to go over
    // again.
    const QList<QString> checked = m_spellCheckedGenerations.keys();
    ++m_spellCheckGeneration;
    m_spellCheckedGenerations.clear();
    m_rootNodeViewModel->clearSpellCheckRanges();
    for (const QString &id : checked) {
        const MkNode::Ptr node = m_document.root()->nodeById(id);
        // A block that is gone or no longer marked as realised is not checked now. Its old
        // generation has been dropped, so realizeTopBlock checks it when it is next realised.
        if (!node || !m_topBlocksWithViewModels.contains(id)) {
            continue;
        }
        refreshSpellCheckRangesForSubtree(*node);
        m_spellCheckedGenerations.insert(id, m_spellCheckGeneration);
    }
}

void MkDocumentViewModel::onCustomDictionaryChanged()
{
    // With spell check off there is nothing to redo: switching it on later checks the realised
    // blocks anew.
    if (m_isDisposed || !m_spellCheckEnabled) {
        return;
    }
    recheckSpelling();
    notifyListeners();
}

bool MkDocumentViewModel::isWordSpelledCorrectly(const QString &word)
{
    // Starts the load if need be but does not wait for it, so the answer comes at once from what
    // the service knows at that moment. This works with spell check switched off as well.
    if (!m_dictionaryLoaded) {
        static_cast<void>(initializeSpellCheck());
    }
    return m_spellChecker.service->isCorrect(word);
}

QStringList MkDocumentViewModel::spellCheckSuggestionsFor(const QString &word) const
{
    return m_spellChecker.service->suggestionsFor(word);
}

void MkDocumentViewModel::ignoreSpellCheckWord(const QString &word)
{
    m_rootNodeViewModel->ignoreSpellCheckWord(word);
}

void MkDocumentViewModel::refreshSpellCheckRangesForSubtree(MkNode &node)
{
    node.forEachInSubtree([this](MkNode &each) { refreshSpellCheckRangesForNode(each); });
}

void MkDocumentViewModel::refreshSpellCheckRangesForNode(MkNode &node)
{
    auto *text = dynamic_cast<MkTextNode *>(&node);
    if (!text) {
        return;
    }
    // Clears instead of just returning, so that marks from before the switch do not stay on the
    // node.
    if (!m_spellCheckEnabled) {
        m_rootNodeViewModel->clearSpellCheckRangesForNode(node.id());
        return;
    }
    // An inline text node gets no marks of its own: its text is checked as part of the block's
    // text, and the marks are offsets in the block.
    if (!isBlockTextNode(node)) {
        return;
    }
    m_rootNodeViewModel->setSpellCheckRangesForNode(node.id(), computeSpellCheckRanges(*text));
}

// Checks the block's text as a whole, then drops each range that overlaps an excluded stretch or
// whose word is ignored. Code and anything inside a quote give no ranges.
QList<MkSpellCheckRange> MkDocumentViewModel::computeSpellCheckRanges(const MkTextNode &node) const
{
    if (!m_spellCheckEnabled || node.nodeKind() == MkNodeKind::CodeBlock
        || node.nodeKind() == MkNodeKind::CodeBody || hasQuoteAncestor(node)) {
        return {};
    }
    const QString text = node.text();
    QList<std::pair<qsizetype, qsizetype>> excluded;
    // Inline children: images, media, formulas and code runs are never checked.
    const std::function<void(const MkNode &, qsizetype)> walk = [&](const MkNode &parent,
                                                                     qsizetype start) {
        // Offsets count from the start of the block's content, each child beginning where the one
        // before it ends. After a run of 4 characters, a formula of length 3 excludes 4 to 7, and
        // the next child starts at 7.
        qsizetype offset = start;
        for (const MkNode::Ptr &child : parent.children()) {
            const qsizetype length = child->contentLength();
            const MkNodeKind kind = child->nodeKind();
            const auto *run = dynamic_cast<const MkInlineTextNode *>(child.get());
            if (kind == MkNodeKind::InlineImage || kind == MkNodeKind::InlineMedia
                || kind == MkNodeKind::InlineMath || (run && run->isCode())) {
                excluded.append({offset, offset + length});
            } else {
                // A child that is not excluded may hold excluded ones itself, so the walk goes
                // down with the child's own start as the base.
                walk(*child, offset);
            }
            offset += length;
        }
    };
    walk(node, 0);
    for (const MkBareLinkRange &link : detectBareLinkRanges(text)) {
        excluded.append({link.start(), link.end()});
    }
    // The word at the caret is left out, so a word is not marked as wrong while it is still being
    // typed.
    if (const auto word = caretWordRange(node)) {
        excluded.append(*word);
    }

    QList<MkSpellCheckRange> kept;
    for (const MkSpellCheckRange &range : m_spellChecker.service->check(text)) {
        const qsizetype start = range.range().contentStart();
        const qsizetype end = range.range().contentEnd();
        bool overlaps = false;
        for (const auto &[excludedStart, excludedEnd] : excluded) {
            // The ends are exclusive, so ranges that merely touch do not overlap: with 4 to 7
            // excluded, a word at 7 to 10 is kept and one at 6 to 9 is dropped.
            if (start < excludedEnd && excludedStart < end) {
                overlaps = true;
                break;
            }
        }
        if (overlaps) {
            continue;
        }
        // The end is clamped to no less than the start, because a negative length would make mid
        // return the rest of the text.
        const qsizetype wordStart = std::clamp<qsizetype>(start, 0, text.size());
        const qsizetype wordEnd = std::clamp<qsizetype>(end, wordStart, text.size());
        if (m_rootNodeViewModel->isSpellCheckWordIgnored(text.mid(wordStart, wordEnd - wordStart))) {
            continue;
        }
        kept.append(range);
    }
    return kept;
}

// Gives the word the caret is in or touches as content offsets with an exclusive end, or nothing
// when the caret is in another block or beside no word character.
std::optional<std::pair<qsizetype, qsizetype>>
MkDocumentViewModel::caretWordRange(const MkTextNode &node) const
{
    const std::optional<DocumentPosition> &caret = m_rootNodeViewModel->caretPosition();
    if (!caret) {
        return std::nullopt;
    }
    qsizetype offset = 0;
    const bool markdown = caret->offsetSpace() == OffsetSpace::markdown;
    if (caret->node().get() == &node) {
        offset = markdown ? node.markdownOffsetToContentOffset(caret->offset()) : caret->offset();
    } else if (caret->containsNode(node.id())) {
        // For a caret in an inline node the offset goes first to the block's markdown and from
        // there to its content, which is the space that node.text() is indexed in.
        const qsizetype blockMarkdown =
            markdown ? node.inlineMarkdownOffsetToBlockMarkdownOffset(*caret->node(), caret->offset())
                     : node.inlineContentOffsetToBlockMarkdownOffset(*caret->node(), caret->offset());
        offset = node.markdownOffsetToContentOffset(blockMarkdown);
    } else {
        return std::nullopt;
    }
    const QString text = node.text();
    offset = std::clamp<qsizetype>(offset, 0, text.size());
    // Looking at both sides makes a caret at the very end of a word count. In "a cat sat" at
    // offset 5 the character before is "t", so the scans below give 2 to 5.
    const bool before = offset > 0 && isSpellWordCharacter(text.at(offset - 1));
    const bool at = offset < text.size() && isSpellWordCharacter(text.at(offset));
    if (!before && !at) {
        return std::nullopt;
    }
    qsizetype start = offset;
    while (start > 0 && isSpellWordCharacter(text.at(start - 1))) {
        --start;
    }
    qsizetype end = offset;
    while (end < text.size() && isSpellWordCharacter(text.at(end))) {
        ++end;
    }
    if (start == end) {
        return std::nullopt;
    }
    return std::pair{start, end};
}

// ---- source path and handlers ----

void MkDocumentViewModel::rebindSourcePath(const std::optional<QString> &path)
{
    // Set before the loop, so that the image and media view models refreshed there are refreshed
    // against the new path. Nodes without a view model need nothing.
    m_document.setSourcePath(path);
    m_document.root()->forEachInSubtree([this](MkNode &node) {
        const MkNodeKind kind = node.nodeKind();
        if (kind != MkNodeKind::InlineImage && kind != MkNodeKind::InlineMedia) {
            return;
        }
        if (MkNodeViewModel::Ptr viewModel = m_rootNodeViewModel->maybeGetNodeViewModel(node.id())) {
            viewModel->refreshFromNode();
        }
    });
}

void MkDocumentViewModel::setSaveMediaHandler(MkMediaRequestHandler handler)
{
    // Kept as well as passed on, like the handlers below, so that a rebuild can give it to the new
    // root view model.
    m_saveMediaHandler = std::move(handler);
    m_rootNodeViewModel->setSaveMediaHandler(m_saveMediaHandler);
}

void MkDocumentViewModel::setMoveEmbeddedMediaHandler(MkMediaRequestHandler handler)
{
    m_moveEmbeddedMediaHandler = std::move(handler);
    m_rootNodeViewModel->setMoveEmbeddedMediaHandler(m_moveEmbeddedMediaHandler);
}

void MkDocumentViewModel::setViewImageHandler(MkMediaRequestHandler handler)
{
    m_viewImageHandler = std::move(handler);
    m_rootNodeViewModel->setViewImageHandler(m_viewImageHandler);
}

void MkDocumentViewModel::setAsyncResourcePathResolver(MkAsyncResourcePathResolver resolver)
{
    m_asyncResourcePathResolver = std::move(resolver);
    // buildNodeViewModels also reads the stored resolver, so a later rebuild uses it from the
    // start.
    m_rootNodeViewModel->setResolveResourcePathAsync(m_asyncResourcePathResolver);
    notifyListeners();
}

void MkDocumentViewModel::setAsyncMarkdownLinkOpener(MkAsyncMarkdownLinkOpener opener)
{
    m_asyncMarkdownLinkOpener = std::move(opener);
    m_rootNodeViewModel->setAsyncMarkdownLinkOpener(m_asyncMarkdownLinkOpener);
}

// May be called more than once; only the first call does anything. The flag also stops a
// spell-check load still under way from touching the view models when it finishes.
void MkDocumentViewModel::dispose()
{
    if (m_isDisposed) {
        return;
    }
    m_isDisposed = true;
    if (m_customDictionaryController) {
        disconnect(m_customDictionaryController, nullptr, this, nullptr);
    }
    // Drops every connection to the changed signal, whoever made it, and notifyListeners stays
    // silent from here on.
    disconnect(this, &MkDocumentViewModel::changed, nullptr, nullptr);
}

void MkDocumentViewModel::notifyListeners()
{
    if (!m_isDisposed) {
        Q_EMIT changed();
    }
}

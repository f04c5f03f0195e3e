/*
 * Finds the top-level paragraph that defines a link reference and resolves the reference to its
 * target. A lookup normalizes the identifier, scans the document if that has not been done, picks
 * the earliest live paragraph for the label, and reads the href from its text. Definitions and the
 * label table are replaced together so they agree. Document changes update both after the first
 * scan and raise a revision number that outdates remembered hrefs.
 */
#include "editor/mk_editor/view_model/syntax/link_reference/mk_link_reference_definition_index_cache.h"

#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view_model/syntax/link_reference/mk_link_reference_definition_line.h"

#include <utility>

namespace {

// Identifiers come from the note's text; beyond this many the memo starts afresh.
constexpr qsizetype kMaximumMemoizedIdentifiers = 10000;

// Both tests are needed: a removed paragraph has another root, while one nested in a quote has the
// right root but a different top block.
bool isLiveIn(const MkNode &paragraph, const MkDocumentRootNode &root)
{
    return paragraph.root() == &root && paragraph.containingTopBlock() == &paragraph;
}

std::optional<MkLinkReferenceDefinitionIndexCache::TrackedDefinition>
trackedDefinitionOf(const MkNode::Ptr &block, const MkDocumentRootNode &root)
{
    const auto *paragraph = dynamic_cast<const MkParagraphNode *>(block.get());
    // Headings are left out, as are paragraphs that are not top blocks of this root.
    if (!paragraph || paragraph->headingLevel() || !isLiveIn(*block, root)) {
        return std::nullopt;
    }
    const std::optional<QString> label =
        MkLinkReferenceDefinitionLine::definitionLabel(block->markdownText());
    if (!label) {
        return std::nullopt;
    }
    return MkLinkReferenceDefinitionIndexCache::TrackedDefinition{block, {block->id(), *label}};
}

// (index of the root child, index within its section): document order of two top blocks.
std::pair<qsizetype, qsizetype> documentOrderKey(const MkNode &block, const MkNode &root)
{
    // The parent is read without a null check, so callers must pass a block that is live in this
    // root.
    const MkNode *parent = block.parent();
    const qsizetype ownIndex = parent->indexOfChild(block);
    if (parent == &root) {
        return {ownIndex, -1};
    }
    return {root.indexOfChild(*parent), ownIndex};
}

} // namespace

void MkLinkReferenceDefinitionIndexCache::ensureScanned(MkDocumentRootNode &root)
{
    // A scan is good for one root id; a different root triggers a new one.
    if (m_isScanned && m_rootId == root.id()) {
        return;
    }
    // The table is built aside and swapped in once complete.
    QHash<QString, TrackedDefinition> definitions;
    for (MkNode::Ptr block = firstTopBlockNodeIn(root); block; block = nextTopBlockNode(*block)) {
        if (auto definition = trackedDefinitionOf(block, root)) {
            definitions.insert(block->id(), std::move(*definition));
        }
    }
    replaceDefinitions(std::move(definitions));
    m_rootId = root.id();
    m_isScanned = true;
}

void MkLinkReferenceDefinitionIndexCache::replaceDefinitions(
    QHash<QString, TrackedDefinition> definitions)
{
    QHash<QString, QList<QString>> byLabel;
    // The order of ids under a label follows the hash and means nothing; firstLiveDefinition
    // compares positions to find the earliest.
    for (const TrackedDefinition &definition : std::as_const(definitions)) {
        byLabel[definition.record.identifier].append(definition.record.blockId);
    }
    // Moved only now, because the loop above still reads it.
    m_definitions = std::move(definitions);
    m_blockIdsByLabel = std::move(byLabel);
}

void MkLinkReferenceDefinitionIndexCache::applyDocumentChanges(const MkDocumentChanges &changes,
                                                               const MkSyntaxNodeLookup &lookup,
                                                               MkDocumentRootNode &root)
{
    if (m_rootId && *m_rootId != root.id()) {
        clear();
    }
    // Nothing is tracked before the first scan, and that scan will read the document as it then
    // stands.
    if (!m_isScanned) {
        return;
    }
    // Raised for every change set, even one that touches no definition, so hrefs remembered
    // earlier are worked out again.
    ++m_revision;
    QHash<QString, TrackedDefinition> definitions = m_definitions;
    for (const QString &id : changes.detachedNodeIds()) {
        definitions.remove(id);
    }
    // Modified ids first, then attached ones; a block met twice is examined once.
    const QList<MkNode::Ptr> kept = mkSyntaxTopBlocksHolding(
        changes.modifiedNodeIds().values() + changes.attachedNodeIds().values(), lookup, root);
    for (const MkNode::Ptr &block : kept) {
        // Removed before the new check, so a paragraph edited into ordinary text stops being a
        // definition.
        definitions.remove(block->id());
        if (auto definition = trackedDefinitionOf(block, root)) {
            definitions.insert(block->id(), std::move(*definition));
        }
    }
    // Catches blocks that left the top level without their own id being handled above. Erasing
    // returns the next iterator, so the loop must not advance again.
    for (auto it = definitions.begin(); it != definitions.end();) {
        it = isLiveIn(*it->paragraph, root) ? std::next(it) : definitions.erase(it);
    }
    replaceDefinitions(std::move(definitions));
}

void MkLinkReferenceDefinitionIndexCache::clear()
{
    m_rootId.reset();
    m_isScanned = false;
    // The revision keeps counting up rather than restarting, so it never returns to an earlier
    // value. The normal forms are kept, since they depend on the identifier alone and not on the
    // document.
    ++m_revision;
    m_definitions = {};
    m_blockIdsByLabel = {};
    m_resolvedHrefs = {};
}

// Identifiers without a normal form are remembered too, as an empty optional, so they are not
// examined again.
std::optional<QString> MkLinkReferenceDefinitionIndexCache::normalFormOf(const QString &identifier)
{
    const auto found = m_normalForms.constFind(identifier);
    if (found != m_normalForms.cend()) {
        return *found;
    }
    // The memo is emptied as a whole: with 10000 identifiers held, the next new one clears it and
    // becomes the only entry.
    if (m_normalForms.size() >= kMaximumMemoizedIdentifiers) {
        m_normalForms.clear();
    }
    const std::optional<QString> normalForm =
        MkLinkReferenceDefinitionLine::normalizedIdentifier(identifier);
    m_normalForms.insert(identifier, normalForm);
    return normalForm;
}

MkNode::Ptr MkLinkReferenceDefinitionIndexCache::firstLiveDefinition(MkDocumentRootNode &root,
                                                                     const QString &label) const
{
    MkNode::Ptr first;
    std::pair<qsizetype, qsizetype> firstKey;
    // An unknown label gives an empty list, and so a null result.
    for (const QString &blockId : m_blockIdsByLabel.value(label)) {
        const auto found = m_definitions.constFind(blockId);
        if (found == m_definitions.cend() || !isLiveIn(*found->paragraph, root)) {
            continue;
        }
        const MkNode::Ptr &paragraph = found->paragraph;
        if (!paragraph) {
            continue;
        }
        if (!first) {
            first = paragraph;
            firstKey = documentOrderKey(*paragraph, root);
            continue;
        }
        const auto key = documentOrderKey(*paragraph, root);
        // Pairs compare by root child first, then by place in the section: (2, 5) comes before (3,
        // -1). The earliest definition in the document wins.
        if (key < firstKey) {
            first = paragraph;
            firstKey = key;
        }
    }
    return first;
}

bool MkLinkReferenceDefinitionIndexCache::hasDefinitionForIdentifier(MkDocumentRootNode &root,
                                                                     const QString &identifier)
{
    // Normalizing comes first, so an identifier that can name no definition never causes a scan.
    const std::optional<QString> label = normalFormOf(identifier);
    if (!label) {
        return false;
    }
    ensureScanned(root);
    return firstLiveDefinition(root, *label) != nullptr;
}

std::optional<MkResolvedLinkReference>
MkLinkReferenceDefinitionIndexCache::resolveReference(MkDocumentRootNode &root,
                                                      const QString &identifier)
{
    const std::optional<QString> label = normalFormOf(identifier);
    if (!label) {
        return std::nullopt;
    }
    ensureScanned(root);
    const MkNode::Ptr paragraph = firstLiveDefinition(root, *label);
    if (!paragraph) {
        return std::nullopt;
    }
    // Read afresh on each call and compared with the remembered text, so an edit not yet reported
    // through applyDocumentChanges still outdates the memo.
    const QString text = paragraph->markdownText();
    const auto memo = m_resolvedHrefs.constFind(identifier);
    std::optional<QString> href;
    // A remembered href counts only if revision, paragraph and text all match; a different
    // paragraph may have become the first definition meanwhile.
    if (memo != m_resolvedHrefs.cend() && memo->revision == m_revision
        && memo->blockId == paragraph->id() && memo->paragraphText == text) {
        href = memo->href;
    } else {
        // The tracked label can lag behind the text. If the text no longer defines this label, the
        // href stays empty.
        if (MkLinkReferenceDefinitionLine::definitionLabel(text) == label) {
            href = MkLinkReferenceDefinitionLine::resolveHref(text, identifier);
        }
        if (m_resolvedHrefs.size() >= kMaximumMemoizedIdentifiers) {
            m_resolvedHrefs.clear();
        }
        // Failures are stored as well, so an unresolvable reference is not parsed again. The key
        // is the identifier as written, so two spellings of one label take two entries.
        m_resolvedHrefs.insert(identifier, {m_revision, paragraph->id(), text, href});
    }
    if (!href) {
        return std::nullopt;
    }
    return MkResolvedLinkReference{*href};
}

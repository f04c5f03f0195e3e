#pragma once

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_node_id_hash.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/document/position/mk_selection_boundary_context.h"
#include "editor/mk_editor/spell_check/mk_spell_check_range.h"
#include "editor/mk_editor/view_model/mk_document_scope.h"
#include "editor/mk_editor/view_model/mk_search_match_index.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model_handlers.h"

#include <QHash>
#include <QSet>


// The view model of the document root, and the registry of every node view model of one open
// note by node id. It also keeps the note's presentation state: caret, previous caret and
// selection; which inline nodes show their raw Markdown (render-active); the spell-check ranges
// per text block and the ignored words; the find bar's query with its match index; and the flags
// and handlers that node views read. Derived sets are recomputed on every read. Nothing here
// notifies: that is the document view model's business.
class MkDocumentRootNodeViewModel : public MkNodeViewModel
{
public:
    explicit MkDocumentRootNodeViewModel(std::shared_ptr<MkDocumentRootNode> documentRoot,
                                         MkDocumentScope scope = {});
    ~MkDocumentRootNodeViewModel() override;

    MkDocumentRootNode &node() const
    {
        return static_cast<MkDocumentRootNode &>(MkNodeViewModel::node());
    }
    std::shared_ptr<MkDocumentRootNode> documentRoot() const;

    // ---- registry ----
    // Text runs, links and reference links get their view models on first lookup, and only
    // while their block's view model is registered: a long paragraph holds none until asked.
    // Replaces an earlier view model of the same id in place. The root's own entry does not own
    // the root.
    void registerNodeViewModel(const MkNodeViewModel::Ptr &viewModel);
    // Drops the entry without disposing the view model.
    void unregisterNodeViewModel(const QString &id);
    void unregisterNodeViewModel(const MkNode &node);
    // Fails with "No node view model found for node \"<id>\"." when there is none.
    MkNodeViewModel::Ptr getNodeViewModel(const QString &id) const;
    MkNodeViewModel::Ptr maybeGetNodeViewModel(const QString &id) const;
    MkNodeViewModel::Ptr maybeGetNodeViewModel(const MkNode &node) const;
    // Only a registered one: never makes one on demand.
    MkNodeViewModel::Ptr maybeGetRegisteredNodeViewModel(const MkNode &node) const;
    // Whether a lookup finds one, without making it.
    bool hasNodeViewModel(const QString &id) const;
    // Without writing the node's id out, for walks over every node of a block.
    bool hasNodeViewModel(const MkNode &node) const
    {
        return m_entries.contains(node) || canMakeOnDemand(node);
    }
    // The node of a registered view model; none for nodes without one.
    MkNode::Ptr tryGetNodeById(const QString &id) const;
    // In registration order.
    QList<MkNodeViewModel::Ptr> nodeViewModels() const;
    qsizetype nodeViewModelCount() const { return m_entries.size(); }

    // ---- scope ----
    const MkDocumentScope &scope() const { return m_scope; }
    bool isNodeInScope(const MkNode &node) const { return m_scope.includes(node); }
    bool isPositionInScope(const DocumentPosition &position) const;
    bool isSelectionInScope(const DocumentSelection &selection) const;
    // The visible top blocks in document order: each included child of a root-level section,
    // and each included block directly under the root.
    QList<MkNode::Ptr> scopedRootNodes() const;
    std::shared_ptr<MkTextNode> nextScopedTextNode(const MkNode &node) const;
    std::shared_ptr<MkTextNode> previousScopedTextNode(const MkNode &node) const;
    // Whether the caret's node path holds the id; false without a caret.
    bool isNodeWithin(const QString &id) const;

    // ---- resolvers, handlers and flags ----
    const MkDocument::ResourcePathResolver &resolveResourcePath() const
    {
        return m_resolveResourcePath;
    }
    void setResolveResourcePath(MkDocument::ResourcePathResolver resolver)
    {
        m_resolveResourcePath = std::move(resolver);
    }
    const MkAsyncResourcePathResolver &resolveResourcePathAsync() const
    {
        return m_resolveResourcePathAsync;
    }
    void setResolveResourcePathAsync(MkAsyncResourcePathResolver resolver)
    {
        m_resolveResourcePathAsync = std::move(resolver);
    }
    const MkAsyncMarkdownLinkOpener &asyncMarkdownLinkOpener() const
    {
        return m_asyncMarkdownLinkOpener;
    }
    void setAsyncMarkdownLinkOpener(MkAsyncMarkdownLinkOpener opener)
    {
        m_asyncMarkdownLinkOpener = std::move(opener);
    }
    const MkMediaRequestHandler &saveMediaHandler() const { return m_saveMediaHandler; }
    void setSaveMediaHandler(MkMediaRequestHandler handler)
    {
        m_saveMediaHandler = std::move(handler);
    }
    const MkMediaRequestHandler &moveEmbeddedMediaHandler() const
    {
        return m_moveEmbeddedMediaHandler;
    }
    void setMoveEmbeddedMediaHandler(MkMediaRequestHandler handler)
    {
        m_moveEmbeddedMediaHandler = std::move(handler);
    }
    const MkMediaRequestHandler &viewImageHandler() const { return m_viewImageHandler; }
    void setViewImageHandler(MkMediaRequestHandler handler)
    {
        m_viewImageHandler = std::move(handler);
    }

    // The media node whose playback controls are open. Setting the open one again closes them.
    const std::optional<QString> &openMediaControlsNodeId() const
    {
        return m_openMediaControlsNodeId;
    }
    void toggleOpenMediaControlsNodeId(const QString &id);
    void clearOpenMediaControlsNodeId() { m_openMediaControlsNodeId.reset(); }

    bool editable() const { return m_editable; }
    void setEditable(bool editable) { m_editable = editable; }
    bool spellCheckEnabled() const { return m_spellCheckEnabled; }
    void setSpellCheckEnabled(bool enabled) { m_spellCheckEnabled = enabled; }

    // ---- caret and selection ----
    const std::optional<DocumentPosition> &caretPosition() const { return m_caretPosition; }
    const std::optional<DocumentPosition> &previousCaretPosition() const
    {
        return m_previousCaretPosition;
    }
    const std::optional<DocumentSelection> &selection() const { return m_selection; }
    // A selection equal to the stored one changes nothing, so the previous caret survives.
    void setSelection(const std::optional<DocumentSelection> &selection);
    void setCaretPosition(const std::optional<DocumentPosition> &position);
    // Puts back a saved caret state as it was (a rebuild, fresh node paths after an edit).
    void restoreCaretState(std::optional<DocumentPosition> previousCaret,
                           std::optional<DocumentSelection> selection);

    const std::optional<DocumentSelection> &transientRenderActiveSelection() const
    {
        return m_transientRenderActiveSelection;
    }
    void setTransientRenderActiveSelection(std::optional<DocumentSelection> selection)
    {
        m_transientRenderActiveSelection = std::move(selection);
    }
    const QSet<QString> &dragRenderActivePinnedNodeIds() const
    {
        return m_dragRenderActivePinnedNodeIds;
    }
    void setDragRenderActivePinnedNodeIds(QSet<QString> ids)
    {
        m_dragRenderActivePinnedNodeIds = std::move(ids);
    }
    const std::optional<MkSelectionBoundaryContext> &boundaryContext() const
    {
        return m_boundaryContext;
    }
    void setBoundaryContext(std::optional<MkSelectionBoundaryContext> context)
    {
        m_boundaryContext = std::move(context);
    }

    // The caret placed in the inline child of its rich-text block that holds it.
    std::optional<DocumentPosition> inlineCaretPosition() const;

    // ---- render-active state ----
    // The caret's inline node and the inline node beside it, each when it has a raw display.
    QSet<QString> renderActiveNodeIds() const;
    // The inline nodes at the ends of a selection or a drag, and the drag-pinned ids.
    QSet<QString> selectionRenderActiveNodeIds() const;
    QSet<QString> effectiveRenderActiveNodeIds() const;
    // The inline node under the caret (text run, link, image, media or formula), or none.
    MkNode::Ptr caretActiveNode() const;
    bool isNodeRenderActive(const QString &id) const { return renderActiveNodeIds().contains(id); }
    bool isNodeCaretActive(const QString &id) const;

    // ---- spell check ----
    QList<MkSpellCheckRange> spellCheckRangesForNode(const QString &id) const
    {
        return m_spellCheckRangesByNodeId.value(id);
    }
    // An empty list removes the entry.
    void setSpellCheckRangesForNode(const QString &id, const QList<MkSpellCheckRange> &ranges);
    void clearSpellCheckRangesForNode(const QString &id) { m_spellCheckRangesByNodeId.remove(id); }
    void clearSpellCheckRanges() { m_spellCheckRangesByNodeId.clear(); }
    QList<QString> spellCheckedNodeIds() const { return m_spellCheckRangesByNodeId.keys(); }
    // Case-insensitive; the word's ranges leave every block at once.
    void ignoreSpellCheckWord(const QString &word);
    bool isSpellCheckWordIgnored(const QString &word) const
    {
        return m_ignoredSpellCheckWords.contains(word.toLower());
    }
    QSet<QString> ignoredSpellCheckWords() const { return m_ignoredSpellCheckWords; }

    // ---- search ----
    void setSearchMatches(const QString &query, bool caseSensitive, bool wholeWord,
                          const QList<MkSearchMatch> &matches, qsizetype activeIndex);
    void clearSearchMatches();
    void setActiveSearchMatchIndex(qsizetype index) { m_searchMatchIndex.setActiveIndex(index); }
    const std::optional<MkSearchMatch> &activeSearchMatch() const
    {
        return m_searchMatchIndex.activeMatch();
    }
    qsizetype activeSearchMatchIndex() const { return m_searchMatchIndex.activeIndex(); }
    const std::optional<QString> &activeSearchTopBlockId() const
    {
        return m_searchMatchIndex.activeTopBlockId();
    }
    qsizetype searchMatchCount() const { return m_searchMatchIndex.totalCount(); }
    QList<MkSearchMatch> createSearchMatchSnapshot() const
    {
        return m_searchMatchIndex.createOrderedSnapshot();
    }
    QList<MkSearchMatchRange> searchRangesForNode(const QString &id) const
    {
        return m_searchMatchIndex.rangesForNode(id);
    }
    const QString &searchQuery() const { return m_searchQuery; }
    bool hasSearchQuery() const { return !m_searchQuery.isEmpty(); }
    bool caseSensitive() const { return m_caseSensitive; }
    bool wholeWord() const { return m_wholeWord; }
    MkSearchMatchIndex &searchMatchIndex() { return m_searchMatchIndex; }
    const MkSearchMatchIndex &searchMatchIndex() const { return m_searchMatchIndex; }

private:
    void addSelectionEndIds(const DocumentPosition &end, QSet<QString> &ids) const;
    // Whether the node is a text run or link in scope whose block's view model is registered.
    bool canMakeOnDemand(const MkNode &node) const;
    // Its view model, made and registered now; none when it cannot be made.
    MkNodeViewModel::Ptr makeOnDemand(const MkNode &node) const;
    // By id text or by node.
    template <typename Key>
    void unregisterEntry(const Key &key);

    std::shared_ptr<MkDocumentRootNode> m_documentRoot;
    // Kept without a second ordered index (a huge note registers thousands): the few callers
    // that want registration order sort by the order each view model carries, which keeps an
    // entry to its key and one pointer.
    // Mutable: a lookup may register an inline view model it makes on demand.
    mutable MkNodeIdHash<MkNodeViewModel::Ptr> m_entries;
    mutable quint64 m_nextOrder = 0;
    MkDocumentScope m_scope;
    MkDocument::ResourcePathResolver m_resolveResourcePath;
    MkAsyncResourcePathResolver m_resolveResourcePathAsync;
    MkAsyncMarkdownLinkOpener m_asyncMarkdownLinkOpener;
    MkMediaRequestHandler m_saveMediaHandler;
    MkMediaRequestHandler m_moveEmbeddedMediaHandler;
    MkMediaRequestHandler m_viewImageHandler;
    std::optional<QString> m_openMediaControlsNodeId;
    bool m_editable = false;
    bool m_spellCheckEnabled = false;
    std::optional<DocumentPosition> m_caretPosition;
    std::optional<DocumentPosition> m_previousCaretPosition;
    std::optional<DocumentSelection> m_selection;
    std::optional<DocumentSelection> m_transientRenderActiveSelection;
    QSet<QString> m_dragRenderActivePinnedNodeIds;
    std::optional<MkSelectionBoundaryContext> m_boundaryContext;
    QHash<QString, QList<MkSpellCheckRange>> m_spellCheckRangesByNodeId;
    MkSearchMatchIndex m_searchMatchIndex;
    QString m_searchQuery;
    bool m_caseSensitive = false;
    bool m_wholeWord = false;
    QSet<QString> m_ignoredSpellCheckWords;
};

// Whether two positions name the same place: node id, offset, offset space, affinity and the
// same node path id for id.
bool mkSamePosition(const DocumentPosition &first, const DocumentPosition &second);
bool mkSameSelection(const std::optional<DocumentSelection> &first,
                     const std::optional<DocumentSelection> &second);

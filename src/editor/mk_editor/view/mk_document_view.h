#pragma once

#include "config/mk_context_menu_preferences.h"
#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/view/ime/mk_ime_composition_session.h"
#include "editor/mk_editor/view/lazy/mk_hierarchy_section_sliver.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_metrics.h"
#include "editor/mk_editor/view/mk_caret_reveal_result.h"
#include "editor/mk_editor/view/mk_document_view_callbacks.h"
#include "editor/mk_editor/view/mk_node_view_factory.h"
#include "editor/mk_editor/view/mk_programmatic_scroll_target_controller.h"
#include "editor/mk_editor/view/mk_scroll_viewport_key.h"
#include "editor/mk_editor/view/mk_viewport_anchor_correction_controller.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/render/mk_render_viewport_anchor_sliver.h"
#include "editor/mk_editor/view_model/commands/insert/mk_autocorrect_state.h"
#include "editor/mk_editor/view_model/commands/move/mk_document_layout_oracle.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/syntax/block/mk_block_syntax_index_cache.h"
#include "editor/mk_editor/view_model/syntax/link_reference/mk_link_reference_definition_index_cache.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_index_cache.h"
#include "foundation/mk_insertion_ordered_map.h"
#include "key_commands/mk_resolved_keymap.h"
#include "theme/mk_app_markdown_typography.h"
#include "theme/mk_edge_insets.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

class EditorPointerHandler;
class MkContentChangeNotifier;
class MkDocumentContextMenuController;
class MkDocumentFocusNode;
class MkDocumentPointerController;
class MkDocumentScrollController;
class MkDocumentSearchModel;
class MkDocumentViewportController;
class MkEditorViewHost;
struct MkTableBorderStyleScope;
struct MkTableCellContentVisibilityScope;
class MkInlineMathMeasurementController;
class MkLazyViewportController;
class MkMermaidRenderEngine;
struct MermaidRenderScope;
struct MkInlineMathMeasurementScope;
class MkRenderHierarchySectionSliver;
class MkRenderInsetSliver;
class MkRenderLayoutBuilderSliver;
class MkScrollPosition;
class MkSectionNode;
class ScratchBoardController;
struct MkImeEditingValue;

// The view object of one open note. It owns the node-view tree and the controllers of
// scrolling, lazy realisation and anchoring, the note's three syntax caches, the editor's
// settings and handlers, and the notifiers through which the surface rebuilds: `changed()` for
// the whole view, `interactionChanges()` for overlays, and one notifier per section and top
// block that a section view listens to. It is also the layout oracle of the commands, the
// editor widget and the panes.
//
// Every deferred callback is bound to the view and first tests whether it was disposed, so
// frames pumped after the view is gone touch nothing of it.
class MkDocumentView : public QObject, public MkDocumentLayoutOracle
{
    Q_OBJECT

public:
    static constexpr double kInitialScrollTargetInset = 16;
    static constexpr int kProgrammaticAlignmentAttempts = 4;

    MkDocumentView(MkDocument &document, MkDocumentViewModel &documentViewModel,
                   MkDocumentViewCallbacks callbacks = {});
    ~MkDocumentView() override;

    static const QSet<QString> &defaultAutoPairMarkdownSyntaxSymbols();

    MkDocument &document() const { return m_document; }
    MkDocumentViewModel &documentViewModel() const { return m_documentViewModel; }
    MkRichTextSyntaxIndexCache &richTextSyntaxIndexes() { return m_richTextSyntaxIndexes; }
    MkBlockSyntaxIndexCache &blockSyntaxIndex() { return m_blockSyntaxIndex; }
    MkLinkReferenceDefinitionIndexCache &linkReferenceDefinitions()
    {
        return m_linkReferenceDefinitions;
    }

    // ---- what the view owns ----
    MkDocumentFocusNode &focusNode() const { return *m_focusNode; }
    MkContentChangeNotifier &interactionChanges() const { return *m_interactionChanges; }
    MkInlineMathMeasurementController &inlineMathMeasurement() const
    {
        return *m_inlineMathMeasurement;
    }
    const std::shared_ptr<EditorPointerHandler> &pointerHandler() const { return m_pointerHandler; }
    MkDocumentPointerController &pointerController() const { return *m_pointerController; }
    const std::shared_ptr<MkDocumentContextMenuController> &contextMenuController() const
    {
        return m_contextMenuController;
    }
    // Replaced by every full rebuild.
    const std::shared_ptr<MkDocumentRootNodeView> &rootNodeView() const { return m_rootNodeView; }
    MkLazyViewportController &lazyViewport() const { return *m_lazyViewport; }
    MkDocumentViewportController &viewportController() const { return *m_viewport; }
    MkDocumentScrollController &documentScrollController() const;
    MkViewportAnchorCorrectionController &viewportAnchorCorrection()
    {
        return m_viewportAnchorCorrection;
    }
    MkProgrammaticScrollTargetController &programmaticScrollTarget()
    {
        return m_programmaticScrollTarget;
    }
    MkDocumentSearchModel &searchModel() const { return *m_searchModel; }

    // ---- state ----
    bool nodeViewsReady() const { return m_nodeViewsReady; }
    bool isInitialized() const { return m_initialized; }
    bool isDisposed() const { return m_disposed; }
    bool localRefresh() const { return m_localRefresh; }
    qint64 viewRevision() const { return m_viewRevision; }
    qint64 caretGeometryGeneration() const { return m_caretGeometryGeneration; }
    const std::optional<MkImeCompositionSession> &imeComposition() const
    {
        return m_imeComposition;
    }

    // With a change set: patches the caches, view models, node views and notifiers for what it
    // names. Without one: rebuilds all of them. Either way the view model then notifies once.
    void refreshDocumentViewModel(const std::optional<MkDocumentChanges> &changes = std::nullopt);
    // A fresh root node view and tree; the lazy viewport's realised blocks get their views again.
    void rebuildNodeViews();

    // ---- the editor's callbacks ----
    const MkDocumentViewCallbacks &callbacks() const { return m_callbacks; }
    // Runs a command through the editor's history transaction; nothing without an editor.
    void execute(const MkViewCommand &command) const;
    bool undo() const { return m_callbacks.undo && m_callbacks.undo(); }
    bool redo() const { return m_callbacks.redo && m_callbacks.redo(); }
    MkKeyEventNormalizer *keyEventNormalizer() const { return m_callbacks.keyEventNormalizer; }
    // The services' engine, made on first use, which the view then repaints after; none when
    // the view has no editor services.
    MkMermaidRenderEngine *getOrCreateMermaidRenderEngine();
    MkMermaidRenderEngine *peekMermaidRenderEngine() const;
    // What the node views' builds reach the engine through: this view's getter.
    std::shared_ptr<const MermaidRenderScope> mermaidRenderScope();
    const MkReviewScheduleProvider &reviewScheduleProvider() const
    {
        return m_callbacks.reviewScheduleProvider;
    }
    // The application's clipboard, address opener and plug-in registrations, which outlive the
    // view: copies and look-ups finish on their own after the command returns.
    MkClipboard &clipboard() const;
    MkUrlOpener &urlOpener() const;
    MkPluginRegistrationController &pluginRegistrationController() const;

    // ---- settings and handlers ----
    bool editable() const { return m_editable; }
    void setEditable(bool editable);
    void rebindSourcePath(const std::optional<QString> &path);

    bool autoPairMarkdownSyntaxEnabled() const { return m_autoPairMarkdownSyntaxEnabled; }
    void setAutoPairMarkdownSyntaxEnabled(bool enabled)
    {
        m_autoPairMarkdownSyntaxEnabled = enabled;
    }
    const QSet<QString> &autoPairMarkdownSyntaxSymbols() const
    {
        return m_autoPairMarkdownSyntaxSymbols;
    }
    void setAutoPairMarkdownSyntaxSymbols(QSet<QString> symbols)
    {
        m_autoPairMarkdownSyntaxSymbols = std::move(symbols);
    }
    bool autoCorrectTypingEnabled() const { return m_autoCorrectTypingEnabled; }
    void setAutoCorrectTypingEnabled(bool enabled) { m_autoCorrectTypingEnabled = enabled; }
    const MkContextMenuPreferences &contextMenuPreferences() const
    {
        return m_contextMenuPreferences;
    }
    void setContextMenuPreferences(const MkContextMenuPreferences &preferences);
    const QString &lookupUrlTemplate() const { return m_lookupUrlTemplate; }
    // Trimmed; a blank template restores the built-in one.
    void setLookupUrlTemplate(const QString &urlTemplate);
    const QString &onlineSearchUrlTemplate() const { return m_onlineSearchUrlTemplate; }
    void setOnlineSearchUrlTemplate(const QString &urlTemplate);
    const MkDocActionResolver &docActionResolver() const { return m_docActionResolver; }
    void setDocActionResolver(MkDocActionResolver resolver);
    const MkResolvedKeymap &keymap() const { return m_keymap; }
    void setKeymap(MkResolvedKeymap keymap) { m_keymap = std::move(keymap); }
    const std::function<void()> &editModeRequestHandler() const
    {
        return m_editModeRequestHandler;
    }
    void setEditModeRequestHandler(std::function<void()> handler)
    {
        m_editModeRequestHandler = std::move(handler);
    }
    const std::function<void()> &viewModeRequestHandler() const
    {
        return m_viewModeRequestHandler;
    }
    void setViewModeRequestHandler(std::function<void()> handler)
    {
        m_viewModeRequestHandler = std::move(handler);
    }
    // Opens the platform's text input; set by the editor widget while it shows the view.
    const std::function<void()> &openTextInput() const { return m_openTextInput; }
    void setOpenTextInput(std::function<void()> open) { m_openTextInput = std::move(open); }
    // The window around the view (catalogue, screen mapping); none while no widget shows it.
    // Not owned: the widget clears it before it goes.
    // The last playback position of each media embed, by node id, for as long as this view
    // (the open tab) lives; never stored.
    QHash<QString, std::chrono::microseconds> &mediaPlaybackPositions()
    {
        return m_mediaPlaybackPositions;
    }
    MkEditorViewHost *viewHost() const { return m_viewHost; }
    void setViewHost(MkEditorViewHost *host) { m_viewHost = host; }
    const std::function<void(const QString &)> &keyCommandPendingHandler() const
    {
        return m_keyCommandPendingHandler;
    }
    void setKeyCommandPendingHandler(std::function<void(const QString &)> handler)
    {
        m_keyCommandPendingHandler = std::move(handler);
    }
    const std::function<bool(const QString &)> &workspaceKeyCommandHandler() const
    {
        return m_workspaceKeyCommandHandler;
    }
    void setWorkspaceKeyCommandHandler(std::function<bool(const QString &)> handler)
    {
        m_workspaceKeyCommandHandler = std::move(handler);
    }
    // The theme's document typography, replaced on each theme change; the default until then.
    const std::shared_ptr<const AppMarkdownTypography> &markdownTypography() const
    {
        return m_markdownTypography;
    }
    void setMarkdownTypography(std::shared_ptr<const AppMarkdownTypography> typography);
    // The table scopes of an outer view (the review session's answer editor conceals cells of
    // answer tables): every build of the blocks carries them. Set before the view is shown; the
    // visibility scope's revision rebuilds the tables afterwards.
    void setTableScopes(std::shared_ptr<const MkTableCellContentVisibilityScope> visibility,
                        std::shared_ptr<const MkTableBorderStyleScope> border)
    {
        m_tableCellContentVisibility = std::move(visibility);
        m_tableBorderStyle = std::move(border);
    }
    const std::shared_ptr<const MkTableCellContentVisibilityScope> &tableCellContentVisibility() const
    {
        return m_tableCellContentVisibility;
    }
    const std::shared_ptr<const MkTableBorderStyleScope> &tableBorderStyle() const
    {
        return m_tableBorderStyle;
    }
    // Whether reveals may animate; the surface reads it from the platform.
    void setAnimationsEnabled(std::function<bool()> enabled) { m_animationsEnabled = std::move(enabled); }
    bool animationsEnabled() const { return !m_animationsEnabled || m_animationsEnabled(); }

    // ---- autocorrect records of the typing commands ----
    std::optional<MkTypingAutocorrectState> &typingAutocorrectState()
    {
        return m_typingAutocorrectState;
    }
    std::optional<MkLastAutocorrectionState> &lastAutocorrectionState()
    {
        return m_lastAutocorrectionState;
    }
    // Whether autocorrect already asked the spell checker once, which starts its dictionary load.
    bool &autocorrectDictionaryWarmedUp() { return m_autocorrectDictionaryWarmedUp; }

    // ---- input-method composition ----
    // Starts a composition at the caret (over a selection inside one text node), or carries the
    // running one to the platform's next value. False when there is nothing to compose into.
    bool updateImeComposition(const MkImeEditingValue &value);
    void clearImeComposition(bool notify = true);
    std::optional<QRectF> getImeComposingRect() const;

    // ---- in-document search ----
    // The find bar's operations; the matches live in the root view model.
    void updateSearchQuery(const QString &query, std::optional<qsizetype> activeIndex = std::nullopt,
                           std::optional<bool> caseSensitive = std::nullopt,
                           std::optional<bool> wholeWord = std::nullopt);
    // The first match in that top block or after it becomes active.
    void updateSearchQueryFromTopBlock(const QString &query, const QString &topBlockId);
    void clearSearch();
    void activateNextSearchMatch(bool backward);
    void replaceActiveSearchMatch(const QString &replacement);
    void replaceAllSearchMatches(const QString &replacement);
    void setSearchCaseSensitive(bool caseSensitive);
    void setSearchWholeWord(bool wholeWord);
    std::optional<QString> selectedSearchText() const;

    // ---- the layout oracle ----
    // A layout set from outside (a fake one in tests) answers instead of the node views. Not
    // owned.
    void setLayoutOracle(const MkDocumentLayoutOracle *oracle) { m_layoutOracle = oracle; }
    const MkDocumentLayoutOracle *layoutOracle() const { return m_layoutOracle; }
    // While composing, every caret question is answered with the composing caret.
    std::optional<QRectF> getCaretRect(const DocumentPosition &position) const override;
    // "No node view found for node \"<id>\"." for an id without a view.
    MkNodeView::Ptr getNodeView(const QString &id) const;
    std::optional<MkTextLayoutPosition> getTextLayoutPosition(const DocumentPosition &position) const;
    std::optional<DocumentPosition> getDocumentPositionAbove(const DocumentPosition &position,
                                                             QPointF globalPoint) const override;
    std::optional<DocumentPosition> getDocumentPositionBelow(const DocumentPosition &position,
                                                             QPointF globalPoint) const override;
    std::optional<MkTextPosition> getLineBoundaryTarget(const DocumentPosition &position,
                                                        CaretLineBoundary boundary) const override;
    // The next or previous text block that the scope does not hide.
    std::shared_ptr<MkTextNode> nextScopedTextNode(const MkNode &node) const;
    std::shared_ptr<MkTextNode> previousScopedTextNode(const MkNode &node) const;
    std::optional<DocumentPosition> getDocumentPositionNearestToGlobalOffset(QPointF point) const;
    std::optional<DocumentPosition>
    getSelectionTextLayoutPositionNearestToGlobalOffset(QPointF point) const;
    MkSelectionBoundarySide selectionBoundarySideForPosition(
        const std::optional<DocumentPosition> &position, QPointF point) const;
    bool isInsideTextNodeBounds(QPointF point) const;
    bool showContextMenuAtGlobalPosition(const MkNodeBuildContext &context, QPointF point);
    std::shared_ptr<ScratchBoardController> activeScratchBoardController() const;
    bool cancelSelection();

    // ---- viewport and scrolling ----
    void scrollToNode(const QString &nodeId);
    bool scrollToTextRange(const MkTextNode &textNode, const DocumentTextRange &range,
                           std::optional<double> targetViewportInset = std::nullopt);
    bool restoreDocumentPositionViewpoint(const DocumentPosition &position, double viewportInset);
    bool restoreFallbackViewportOffset(double scrollOffset);
    void jumpUserViewportTo(double scrollOffset);
    QCoro::Task<void> animateUserViewportTo(double scrollOffset);
    void beginUserViewportAnchor();
    bool updateUserViewportAnchor();
    void captureViewportAnchorIfUnowned();
    void beginUserViewportExtentTransition();
    bool endUserViewportExtentTransition();
    void preserveCurrentUserViewportReachability(std::optional<double> viewportExtent = std::nullopt);
    void requestCaretReveal();
    bool consumeCaretRevealRequest();
    MkCaretRevealResult resolveCaretReveal();
    qint64 caretViewportEffectGeneration() const;
    // The document's scroll position, which the scroll view scrolls, and the scroll view's key.
    MkScrollPosition &scrollController() const;
    MkScrollViewportKey &scrollViewportKey() const;

    // ---- realisation ----
    void requestViewportDemandEvaluation(bool allowLazyPreview = true);
    void setViewportScrolling(bool scrolling, bool allowLazyPreview = true);
    void realizeViewportDemandNow();
    // Gives every top block inside the scope its view models and views at once.
    void realizeScopedContentNow();
    void cancelViewportActivity();
    // Realises the caret's top block now, which commands need to map its offsets.
    void ensureCaretTopBlockRealized();
    // Reads every block that was read only in part for showing to its end and refreshes what
    // shows it, before anything that needs whole blocks (a command) runs. A caret or selection
    // end at the end of such a block stays at its end.
    void readPartlyReadBlocksWhole();

    // ---- rendering ----
    // The document's scroll segments from the outside in: the anchor segment, the scroll view's
    // insets, and a segment that takes the layout width and shows the section segment.
    MkViewportAnchorSliver buildDocumentSlivers(const MkNodeBuildContext &context,
                                                const MkEdgeInsets &insets);
    // The section segment for a layout width: the cached one while the view's revision stands
    // and the width moved by less than half a pixel.
    std::shared_ptr<const MkHierarchySectionSliver> documentSectionSliverFor(double width);
    void handleTopBlockLayoutWidth(std::shared_ptr<const AppMarkdownTypography> typography,
                                   double width);
    QHash<QString, double>
    recordTopBlockHeightsDuringLayout(const QList<MkTopBlockHeightMeasurement> &measurements);
    bool shouldBuildTopBlock(const MkNode &block, double top, double height);
    bool shouldPresentTopBlockPreview(const MkNode &block) const;
    double estimatedTopBlockHeight(const MkNode &block);
    std::optional<double> cachedTopBlockHeight(const QString &blockId) const;
    void requestSectionRealization(const MkNode::Ptr &section);
    bool isSectionRealized(const MkNode &section) const;
    void requestTopBlockRealization(const MkNode::Ptr &block);
    bool isTopBlockRealized(const MkNode &block) const;
    // The section or block notifier that its section view listens to, made on first request.
    MkContentChangeNotifier &sectionContentChangesFor(const MkNode &section);
    MkContentChangeNotifier &topBlockContentChangesFor(const MkNode &block);

    void dispose();

Q_SIGNALS:
    void changed();

private:
    friend class MkDocumentViewTestAccess;

    using NotifierMap = QHash<QString, MkContentChangeNotifier *>;

    // Construction (mk_document_view.cpp).
    void createControllers();
    void handleViewModelChanged();
    void setImeComposition(std::optional<MkImeCompositionSession> composition);
    std::optional<QRectF> imeCaretRect() const;
    MkTextNodeLayout *compositionLayout() const;
    MkNodeViewCallbacks nodeViewCallbacks() const;
    MkSyntaxNodeLookup nodeLookup() const;
    MkNode::Ptr liveNode(const QString &id) const;
    void addPostFrameCallback(std::function<void()> callback);

    // Notifications and node-view upkeep (mk_document_view_state.cpp).
    void notifyViewChanged();
    void scheduleViewNotify();
    void advanceCaretGeometryGeneration() { ++m_caretGeometryGeneration; }
    void scheduleCaretGeometryInvalidation();
    void notifyCaretGeometryInvalidated();
    void refreshSyntaxIndexesForDocumentChanges(const MkDocumentChanges &changes);
    bool applyNodeViewChanges(const MkDocumentChanges &changes);
    bool invalidateChangedRenderingHierarchy(const MkDocumentChanges &changes);
    void createNodeViewSubtree(const MkNode::Ptr &node);
    void evictNodeViewSubtree(const MkNode::Ptr &node);
    bool isTopBlockPresentationPinned(const MkNode &block) const;
    void notifyRealizedNodeChanged(const MkNode::Ptr &node, bool notifySurfaceIfUnmounted = true);
    void scheduleNodeViewNotify(const QString &nodeId);
    void runNodeViewNotify();
    MkContentChangeNotifier *existingNotifier(const NotifierMap &map, const QString &id) const;
    void disposeNotifier(NotifierMap &map, const QString &id);
    void disposeUnusedTopBlockNotifiers();

    // Rendering (mk_document_view_rendering.cpp).
    std::shared_ptr<const MkHierarchySectionSliver> buildDocumentSectionSlivers();
    bool isGeometryFrozen() const;
    void requestProgrammaticAlignment();
    void scheduleProgrammaticTargetAlignment(const QString &blockId, qint64 generation,
                                             int attempts);
    void preserveViewportAcrossFullRebuild();
    void requestViewportAnchorLayout();
    void requestGeometryLayout();
    double initialScrollOffsetForNode(const std::optional<QString> &nodeId) const;
    std::optional<double> initialEstimatedScrollOffsetForNode(const MkNode &node) const;
    void detachRenderObjects();

    // Pointer handling (mk_document_view_pointer.cpp).
    template <typename Action>
    auto runCaretAction(Action &&action);
    void handlePointerTapPosition(const DocumentPosition &position);
    void handlePointerDoubleTapPosition(const DocumentPosition &position, bool canActivateEditMode);
    void handlePointerActivateEditModePosition(const DocumentPosition &position);
    void handlePointerViewModeRequest();
    void handlePointerSelectionRange(const DocumentPosition &base, const DocumentPosition &extent,
                                     const std::optional<MkSelectionBoundaryContext> &context);
    void handleTransientRenderActiveSelectionChanged(const std::optional<DocumentSelection> &selection);
    bool selectWordAtPosition(const DocumentPosition &position);
    void openInput();
    bool isTagOverlayInlinePosition(const DocumentPosition &position) const;
    bool isCardInlinePosition(const DocumentPosition &position) const;
    bool isTodoInlinePosition(const DocumentPosition &position) const;

    MkDocument &m_document;
    MkDocumentViewModel &m_documentViewModel;
    MkDocumentViewCallbacks m_callbacks;
    MkDocActionResolver m_docActionResolver;
    std::unique_ptr<MkDocumentFocusNode> m_focusNode;
    MkRichTextSyntaxIndexCache m_richTextSyntaxIndexes;
    MkBlockSyntaxIndexCache m_blockSyntaxIndex;
    MkLinkReferenceDefinitionIndexCache m_linkReferenceDefinitions;
    MkResolvedKeymap m_keymap;
    bool m_autoPairMarkdownSyntaxEnabled = true;
    QSet<QString> m_autoPairMarkdownSyntaxSymbols;
    bool m_autoCorrectTypingEnabled = true;
    MkContextMenuPreferences m_contextMenuPreferences;
    QString m_lookupUrlTemplate;
    QString m_onlineSearchUrlTemplate;
    std::unique_ptr<MkInlineMathMeasurementController> m_inlineMathMeasurement;
    bool m_editable = false;
    bool m_viewNotifyScheduled = false;
    bool m_nodeViewNotifyScheduled = false;
    bool m_nodeViewsReady = false;
    qint64 m_caretGeometryGeneration = 0;
    bool m_fullRebuildViewportPending = false;
    bool m_disposed = false;
    bool m_initialized = false;
    bool m_localRefresh = false;
    // Set while the lazy viewport tells the surface what it realised or evicted.
    bool m_notifyingRealization = false;
    qint64 m_programmaticAlignmentGeneration = 0;
    qint64 m_viewRevision = 0;
    std::optional<qint64> m_sectionSliverRevision;
    std::optional<double> m_lastLayoutWidth;
    std::shared_ptr<const AppMarkdownTypography> m_lastTypography;
    std::optional<double> m_sectionSliverWidth;
    std::shared_ptr<const MkHierarchySectionSliver> m_sectionSliver;
    std::optional<MkImeCompositionSession> m_imeComposition;
    std::optional<DocumentPosition> m_lastCaretPosition;
    std::shared_ptr<MkDocumentRootNodeView> m_rootNodeView;
    std::unique_ptr<MkDocumentViewportController> m_viewport;
    std::unique_ptr<MkLazyViewportController> m_lazyViewport;
    std::unique_ptr<MkDocumentSearchModel> m_searchModel;
    MkViewportAnchorCorrectionController m_viewportAnchorCorrection;
    MkProgrammaticScrollTargetController m_programmaticScrollTarget;
    std::unique_ptr<MkContentChangeNotifier> m_interactionChanges;
    NotifierMap m_sectionContentNotifiers;
    NotifierMap m_topBlockContentNotifiers;
    // Blocks whose notifier lost a listener (their section let them go): dropped at the next
    // subscription when none is left, so a scroll through keeps no notifier per block passed.
    QSet<QString> m_unusedTopBlockNotifierIds;
    MkInsertionOrderedIdSet m_pendingNodeViewNotifyIds;
    std::shared_ptr<EditorPointerHandler> m_pointerHandler;
    std::unique_ptr<MkDocumentPointerController> m_pointerController;
    std::shared_ptr<MkDocumentContextMenuController> m_contextMenuController;
    std::function<void()> m_editModeRequestHandler;
    std::function<void()> m_viewModeRequestHandler;
    std::function<void()> m_openTextInput;
    std::shared_ptr<const MkTableCellContentVisibilityScope> m_tableCellContentVisibility;
    std::shared_ptr<const MkTableBorderStyleScope> m_tableBorderStyle;
    MkEditorViewHost *m_viewHost = nullptr;
    QHash<QString, std::chrono::microseconds> m_mediaPlaybackPositions;
    std::function<void(const QString &)> m_keyCommandPendingHandler;
    std::function<bool(const QString &)> m_workspaceKeyCommandHandler;
    QPointer<MkMermaidRenderEngine> m_listenedMermaidEngine;
    QMetaObject::Connection m_mermaidConnection;
    std::shared_ptr<const MermaidRenderScope> m_mermaidRenderScope;
    std::shared_ptr<const MkInlineMathMeasurementScope> m_inlineMathMeasurementScope;

    std::shared_ptr<const AppMarkdownTypography> m_markdownTypography;
    std::function<bool()> m_animationsEnabled;
    std::optional<MkTypingAutocorrectState> m_typingAutocorrectState;
    std::optional<MkLastAutocorrectionState> m_lastAutocorrectionState;
    bool m_autocorrectDictionaryWarmedUp = false;
    const MkDocumentLayoutOracle *m_layoutOracle = nullptr;
    // The inner segments this view made, kept so a rebuild of the surface updates them.
    std::shared_ptr<MkRenderInsetSliver> m_insetSliver;
    std::shared_ptr<MkRenderLayoutBuilderSliver> m_layoutBuilderSliver;
    std::shared_ptr<MkRenderHierarchySectionSliver> m_hierarchySliver;
    std::shared_ptr<const MkHierarchySectionSliver> m_hierarchySliverDescription;
    MkNodeBuildContext m_buildContext;
};

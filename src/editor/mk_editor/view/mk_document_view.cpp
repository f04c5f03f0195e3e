/*
 * Wires the parts of an open document's view together and answers questions about its geometry.
 * The constructor builds the controllers, realises the first blocks, builds the node views and
 * only then starts listening to the view model. The controllers reach each other through closures
 * over this object, so they share its state: the root node view, the disposed flag and the
 * viewport anchor correction. Input goes from the pointer handler out as commands; changes come
 * back through the view model's signal and become view notifications. Position and rectangle
 * queries go to the root node view, some first to a layout oracle, and give an empty answer while
 * no tree exists.
 */
#include "editor/mk_editor/view/mk_document_view.h"

#include "config/mk_app_config.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/event/mk_document_context_menu_controller.h"
#include "editor/mk_editor/view/event/mk_document_pointer_controller.h"
#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"
#include "editor/mk_editor/view/ime/mk_ime_editing_value.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_engine.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_scope.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"
#include "editor/mk_editor/view/mk_content_change_notifier.h"
#include "editor/mk_editor/view/mk_document_focus_node.h"
#include "editor/mk_editor/view/mk_document_scroll_controller.h"
#include "editor/mk_editor/view/mk_document_viewport_controller.h"
#include "editor/mk_editor/view/mk_editor_view_host.h"
#include "editor/mk_editor/view/mk_node_view_factory.h"
#include "editor/mk_editor/view/node_view/mk_inline_math_measurement_controller.h"
#include "editor/mk_editor/view/node_view/text_node/mk_paragraph_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"
#include "editor/mk_editor/view/search/mk_document_search_model.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_single_shot_timer.h"
#include "foundation/mk_text.h"
#include "foundation/mk_time.h"
#include "l10n/mk_app_localizations.h"
#include "key_commands/mk_key_command_registry.h"
#include "platform/clipboard/mk_clipboard.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "platform/url_opener/mk_url_opener.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QFileInfo>
#include <QScopedValueRollback>

#include <algorithm>

// The order of steps in the body matters: each one uses what the one before it made. The document
// and the view model are held by reference, so both must outlive this view.
MkDocumentView::MkDocumentView(MkDocument &document, MkDocumentViewModel &documentViewModel,
                               MkDocumentViewCallbacks callbacks)
    : m_document(document), m_documentViewModel(documentViewModel),
      m_callbacks(std::move(callbacks)), m_focusNode(std::make_unique<MkDocumentFocusNode>()),
      m_keymap(MkKeyCommandRegistry::defaultKeymap()),
      m_autoPairMarkdownSyntaxSymbols(defaultAutoPairMarkdownSyntaxSymbols()),
      m_lookupUrlTemplate(MkAppConfig::defaultLookupUrlTemplate()),
      m_onlineSearchUrlTemplate(MkAppConfig::defaultOnlineSearchUrlTemplate()),
      m_inlineMathMeasurement(std::make_unique<MkInlineMathMeasurementController>()),
      m_editable(documentViewModel.editable()),
      m_interactionChanges(std::make_unique<MkContentChangeNotifier>()),
      m_markdownTypography(std::make_shared<const AppMarkdownTypography>())
{
    // Has to come first: the realisation calls below go through m_lazyViewport, which is created
    // in there.
    createControllers();
    // Whatever reads the rest of a block shown in part, its views follow.
    m_document.setPartlyReadBlockListener(
        [guard = QPointer<MkDocumentView>(this)](const MkDocumentChanges &changes) {
            // The listener stays with the document, which can outlive the view. The guard turns
            // null once the view is destroyed, and the flag covers the time between dispose() and
            // destruction.
            if (guard && !guard->m_disposed) {
                guard->refreshDocumentViewModel(changes);
            }
        });

    // The caret's section (and an initial target's window) first, so the tree built next
    // already holds their views; then the caret's block.
    m_lazyViewport->realizeInitialCaretSection();
    m_lazyViewport->realizeInitialScrollTarget(m_callbacks.initialScrollTargetNodeId);
    // A scroll target brings its own window, so the plain initial window is realised only when no
    // target was given.
    if (m_callbacks.realizeInitialViewport && !m_callbacks.initialScrollTargetNodeId) {
        m_lazyViewport->realizeInitialViewportWindow();
    }
    rebuildNodeViews();
    m_lazyViewport->realizeInitialCaretTopBlock();
    m_initialized = true;
    // Records the starting caret so that the first change signal is compared with a real position.
    // Left empty, that signal would look like a caret move and reach
    // m_viewport->onCaretPositionChanged(). The connection below is made last, so signals sent
    // during construction do not reach a half-built view.
    m_lastCaretPosition = m_documentViewModel.rootNodeViewModel().caretPosition();
    connect(&m_documentViewModel, &MkDocumentViewModel::changed, this,
            &MkDocumentView::handleViewModelChanged);
}

MkDocumentView::~MkDocumentView()
{
    // Does nothing if the owner has disposed the view already. It runs in the destructor body,
    // while the members still exist, so controllers that call back during teardown find them
    // alive.
    dispose();
}

// Creates the controllers in the order of their dependencies: pointer handler, pointer controller,
// scroll controller, lazy viewport, viewport controller, search model. The closures capture this
// and read the members when they are called, so the scroll closures can name m_lazyViewport before
// it exists. In return no controller may call such a closure from its constructor.
void MkDocumentView::createControllers()
{
    // A function instead of a value, so a later setEditable() is seen by the pointer handler and
    // the pointer controller without telling them.
    const auto editableGetter = [this] { return m_editable; };
    const auto requestFocus = [this] { m_focusNode->requestFocus(); };

    EditorPointerHandlerCallbacks pointer;
    pointer.editable = editableGetter;
    pointer.selection = [this] { return m_documentViewModel.rootNodeViewModel().selection(); };
    pointer.selectionBoundaryContext = [this] {
        return m_documentViewModel.rootNodeViewModel().boundaryContext();
    };
    pointer.execute = [this](const MkViewCommand &command) { execute(command); };
    pointer.onActivateEditModeAtPosition = [this](const DocumentPosition &position) {
        handlePointerActivateEditModePosition(position);
    };
    pointer.onDoubleTapAtPosition = [this](const DocumentPosition &position, bool canActivate) {
        handlePointerDoubleTapPosition(position, canActivate);
    };
    pointer.onSelectionRange = [this](const DocumentPosition &base, const DocumentPosition &extent,
                                      const std::optional<MkSelectionBoundaryContext> &context) {
        handlePointerSelectionRange(base, extent, context);
    };
    pointer.onTapAtPosition = [this](const DocumentPosition &position) {
        handlePointerTapPosition(position);
    };
    pointer.onDragSelectionChanged = [this](const std::optional<DocumentSelection> &selection) {
        handleTransientRenderActiveSelectionChanged(selection);
    };
    pointer.onViewModeRequest = [this] { handlePointerViewModeRequest(); };
    pointer.requestKeyboardFocus = requestFocus;
    pointer.requestDeferredRepaint = [this] { scheduleViewNotify(); };
    pointer.monotonicMicroseconds = [this] {
        // The clock is chosen on each call: the injected one if the callbacks carry it, otherwise
        // the system clock.
        return (m_callbacks.clock ? *m_callbacks.clock : MkClock::system()).monotonicMicroseconds();
    };
    m_pointerHandler = std::make_shared<EditorPointerHandler>(std::move(pointer));

    MkDocumentPointerQueries queries;
    queries.editable = editableGetter;
    queries.requestKeyboardFocus = requestFocus;
    queries.documentPositionNearest = [this](QPointF point) {
        return getDocumentPositionNearestToGlobalOffset(point);
    };
    queries.selectionPositionNearest = [this](QPointF point) {
        return getSelectionTextLayoutPositionNearestToGlobalOffset(point);
    };
    queries.selectionBoundarySide = [this](const std::optional<DocumentPosition> &position,
                                           QPointF point) {
        return selectionBoundarySideForPosition(position, point);
    };
    m_pointerController =
        std::make_unique<MkDocumentPointerController>(m_pointerHandler, std::move(queries));
    m_contextMenuController = std::make_shared<MkDocumentContextMenuController>();

    MkDocumentScrollCollaborators scroll;
    scroll.isDisposed = [this] { return m_disposed; };
    scroll.maybeGetNodeView = [this](const QString &id) -> MkNodeView::Ptr {
        // The root node view is built after the controllers, so the closures that use it test for
        // null and answer as if the block had no view.
        return m_rootNodeView ? m_rootNodeView->maybeGetNodeView(id) : nullptr;
    };
    scroll.getCaretRect = [this](const DocumentPosition &position) {
        return getCaretRect(position);
    };
    scroll.caretPosition = [this] { return m_documentViewModel.rootNodeViewModel().caretPosition(); };
    scroll.materializeScrollTarget = [this](const MkNode::Ptr &node,
                                            std::optional<double> targetViewportInset) {
        m_lazyViewport->materializeScrollTarget(node, targetViewportInset);
    };
    scroll.releaseScrollTarget = [this](const MkNode &node) {
        m_lazyViewport->releaseScrollTarget(node);
    };
    scroll.clearScrollTargetPins = [this] { m_lazyViewport->clearScrollTargetPins(); };
    scroll.prepareProgrammaticLandingNow = [this] {
        m_lazyViewport->prepareProgrammaticLandingNow();
    };
    scroll.estimatedScrollOffsetForNode = [this](const MkNode &node) {
        return m_lazyViewport->estimatedScrollOffsetForNode(node);
    };
    scroll.estimatedRemainingScrollExtentForNode = [this](const MkNode &node) {
        return m_lazyViewport->estimatedRemainingScrollExtentForNode(node);
    };
    scroll.animationsEnabled = [this] { return !m_animationsEnabled || m_animationsEnabled(); };
    const MkTimerFactory &timers =
        m_callbacks.timers ? *m_callbacks.timers : MkTimerFactory::system();
    auto scrollController = std::make_unique<MkDocumentScrollController>(
        m_document.root(), initialScrollOffsetForNode(m_callbacks.initialScrollTargetNodeId),
        std::move(scroll), timers);
    // Taken before the unique pointer is moved into m_viewport further down. Moving the unique
    // pointer leaves the object where it is, so the lazy viewport's closure stays valid for as
    // long as m_viewport keeps the controller.
    MkDocumentScrollController *scrollPointer = scrollController.get();

    MkLazyViewportCollaborators lazy;
    lazy.attachedScrollPosition = [scrollPointer] { return scrollPointer->attachedScrollPosition(); };
    lazy.hasNodeView = [this](const MkNode &node) {
        return m_rootNodeView && m_rootNodeView->hasNodeView(node);
    };
    // Tests the ready flag, not the root pointer, as the setters that pass settings on to existing
    // views do.
    lazy.hasNodeViews = [this] { return m_nodeViewsReady; };
    lazy.isDisposed = [this] { return m_disposed; };
    lazy.notifyViewChanged = [this] { notifyViewChanged(); };
    lazy.scheduleViewNotify = [this] { scheduleViewNotify(); };
    lazy.notifyRealizedNodeChanged = [this](const MkNode::Ptr &node) {
        // Marks the notification as coming from realisation. The rollback puts the former value
        // back on leaving the scope, so a nested realisation does not clear the flag for the outer
        // one, and an exception cannot leave it set.
        const QScopedValueRollback<bool> realizing(m_notifyingRealization, true);
        notifyRealizedNodeChanged(node, true);
    };
    lazy.requestGeometryLayout = [this] { requestGeometryLayout(); };
    lazy.alignProgrammaticTarget = [this] { requestProgrammaticAlignment(); };
    lazy.setProgrammaticBlockAnchor = [this](const QString &blockId, double coordinate,
                                             std::optional<double> targetViewportInset) {
        m_viewportAnchorCorrection.setProgrammaticBlockAnchor(blockId, coordinate,
                                                              targetViewportInset);
    };
    lazy.setProgrammaticDocumentEndAnchor = [this] {
        m_viewportAnchorCorrection.setProgrammaticDocumentEndAnchor();
    };
    lazy.clearProgrammaticAnchor = [this] { m_viewportAnchorCorrection.clearProgrammaticAnchor(); };
    lazy.queueViewpointCorrection = [this](double delta) {
        m_viewportAnchorCorrection.queueViewpointCorrection(delta);
    };
    lazy.hasProgrammaticAnchor = [this] {
        // The kind is optional. An empty one compares unequal to both values, so having no anchor
        // answers false, as does an anchor that belongs to the user's viewport.
        const std::optional<MkViewportAnchorKind> &kind = m_viewportAnchorCorrection.kind();
        return kind == MkViewportAnchorKind::programmaticBlock
            || kind == MkViewportAnchorKind::documentEnd;
    };
    // Needs both conditions: the anchor is the user's own, and it carries a reachability lease
    // extent. A user anchor without the extent answers false.
    lazy.hasLeasedUserViewportAnchor = [this] {
        return m_viewportAnchorCorrection.kind() == MkViewportAnchorKind::userViewport
            && m_viewportAnchorCorrection.reachabilityLeaseExtent().has_value();
    };
    lazy.createNodeViewSubtree = [this](const MkNode::Ptr &node) { createNodeViewSubtree(node); };
    lazy.evictNodeViewSubtree = [this](const MkNode::Ptr &node) { evictNodeViewSubtree(node); };
    // Makes the same call as releaseHiddenTopBlockLayouts below but drops the result; that one
    // passes on whether the root view reported a release.
    lazy.releaseTopBlockLayouts = [this](const MkNode::Ptr &node) {
        if (m_rootNodeView)
            m_rootNodeView->releaseLaidOutTextIn(*node);
    };
    lazy.releaseHiddenTopBlockLayouts = [this](const MkNode::Ptr &node) {
        return m_rootNodeView && m_rootNodeView->releaseLaidOutTextIn(*node);
    };
    lazy.releaseTopBlockBoxes = [this](const MkNode::Ptr &node) {
        // Without a root view there are no boxes left to release, so the answer is true. The
        // layout release above answers false in the same situation.
        return !m_rootNodeView || m_rootNodeView->releaseBuiltBoxesIn(*node);
    };
    // The three part operations look the block's view up by node on each call, because views are
    // created and evicted as the viewport moves. A block that has no view at the moment answers
    // false to all of them.
    lazy.stowTopBlockParts = [this](const MkNode::Ptr &node) {
        const MkNodeView::Ptr view = m_rootNodeView ? m_rootNodeView->maybeGetNodeView(*node) : nullptr;
        return view && view->stowPartsAwayFromWindow();
    };
    lazy.unstowTopBlockParts = [this](const MkNode::Ptr &node,
                                      std::optional<std::pair<double, double>> window) {
        const MkNodeView::Ptr view = m_rootNodeView ? m_rootNodeView->maybeGetNodeView(*node) : nullptr;
        return view && view->unstowPartsNear(window);
    };
    lazy.hasStowedTopBlockParts = [this](const MkNode::Ptr &node) {
        const MkNodeView::Ptr view = m_rootNodeView ? m_rootNodeView->maybeGetNodeView(*node) : nullptr;
        return view && view->hasStowedParts();
    };
    lazy.isTopBlockPresentationPinned = [this](const MkNode &block) {
        return isTopBlockPresentationPinned(block);
    };
    // Reads further into a block that is loaded only in part, then brings its view, the remembered
    // caret and the view model up to date, in that order. When the document returns no changes,
    // nothing is touched.
    lazy.readMoreOfTopBlock = [this](const MkNode::Ptr &block, qsizetype characters) {
        // Both values must be taken before the read, which appends children and lengthens the
        // content. The old child count is the index of the first new child: with 40 children
        // before, the view starts its walk at index 40. The old length tells whether the caret
        // stood at the end of what had been read.
        const qsizetype before = block->children().size();
        const qsizetype readEnd = block->contentLength();
        if (const std::optional<MkDocumentChanges> changes =
                m_document.readMoreOfPartlyReadBlock(*block, characters)) {
            // Only children were appended, so the block's view walks the new ones alone.
            if (const auto view = std::dynamic_pointer_cast<MkParagraphNodeView>(
                    m_rootNodeView->maybeGetNodeView(*block))) {
                view->noteInlineChildrenAppended(before);
            }
            // A caret at the end of what was read is moved on to the new end by the view
            // model. The user moved nothing, so the viewport does not go after it (which would
            // read on again, and on to the line's end).
            if (m_lastCaretPosition && m_lastCaretPosition->node() == block
                && m_lastCaretPosition->offsetSpace() == OffsetSpace::content
                && m_lastCaretPosition->offset() == readEnd) {
                // Suppose 8,000 characters were read and the caret stood at 8,000; if the read
                // extends the content to 16,000, the remembered caret becomes 16,000 too.
                // handleViewModelChanged() then finds no difference and starts no reveal. Affinity
                // and offset space are kept because that comparison includes them. This has to
                // happen before the refresh, so that a change signal from it already meets the new
                // value.
                m_lastCaretPosition = DocumentPosition(
                    block, TextNodePosition(block->contentLength()),
                    m_lastCaretPosition->affinity(), OffsetSpace::content);
            }
            refreshDocumentViewModel(*changes);
        }
    };
    // Created after the scroll controller, whose attached position its closures read, and before
    // the viewport controller, whose closures call into it.
    m_lazyViewport = std::make_unique<MkLazyViewportController>(
        m_document, m_documentViewModel, m_programmaticScrollTarget, std::move(lazy),
        m_callbacks.clock ? *m_callbacks.clock : MkClock::system());

    MkDocumentViewportController::Callbacks viewport;
    viewport.clearLazyTarget = [this] { m_lazyViewport->clearProgrammaticScrollTarget(); };
    viewport.requestAnchorLayout = [this] { requestViewportAnchorLayout(); };
    viewport.notifyView = [this] { notifyViewChanged(); };
    // From here on m_viewport owns the scroll controller; the local unique pointer is empty, and
    // other code reaches the controller through documentScrollController().
    m_viewport = std::make_unique<MkDocumentViewportController>(
        std::move(scrollController), m_viewportAnchorCorrection, std::move(viewport));

    // The search model gets functions instead of the view itself: one to execute commands, one to
    // order two nodes, two to scroll to a match and one to notify. It therefore needs no knowledge
    // of node views or scrolling.
    m_searchModel = std::make_unique<MkDocumentSearchModel>(
        m_documentViewModel, [this](const MkViewCommand &command) { execute(command); },
        [this](const MkNode &first, const MkNode &second) {
            // Uses the root view's ordering when there is a tree. Before that the nodes are
            // ordered through id lookups in the document itself, so search does not depend on
            // views having been built.
            if (m_rootNodeView) {
                return m_rootNodeView->compareNodeOrder(first, second);
            }
            return compareNodeOrder(first, second, [this](const QString &id) {
                return m_document.root()->nodeById(id).get();
            });
        },
        [this](const std::shared_ptr<MkTextNode> &node, const DocumentTextRange &range) {
            // A null node is answered with false here, because scrollToTextRange() takes a
            // reference and could not be given one.
            return node && scrollToTextRange(*node, range);
        },
        [this](const QString &id) { scrollToNode(id); }, [this] { notifyViewChanged(); });
}

MkDocumentScrollController &MkDocumentView::documentScrollController() const
{
    return m_viewport->scrollController();
}

const QSet<QString> &MkDocumentView::defaultAutoPairMarkdownSyntaxSymbols()
{
    // Built once, on the first call, and shared by all views; the constructor uses it as the
    // starting set. For the brackets only the opening form is listed.
    static const QSet<QString> symbols{QStringLiteral("*"), QStringLiteral("$"),
                                       QStringLiteral("`"), QStringLiteral("["),
                                       QStringLiteral("("), QStringLiteral("{")};
    return symbols;
}

void MkDocumentView::execute(const MkViewCommand &command) const
{
    // Without an executor the command is dropped silently, so a view made without that callback
    // can show a document but changes nothing through commands.
    if (m_callbacks.execute) {
        m_callbacks.execute(command);
    }
}

// Obtains the engine and makes sure this view listens to exactly that one. Null means that the
// view was given no way to obtain an engine.
MkMermaidRenderEngine *MkDocumentView::getOrCreateMermaidRenderEngine()
{
    if (!m_callbacks.obtainMermaidRenderEngine) {
        return nullptr;
    }
    MkMermaidRenderEngine &engine = m_callbacks.obtainMermaidRenderEngine();
    // The engine is asked for repeatedly, so the one already listened to is recognised by its
    // address. Connecting again each time would add a connection per call, and a single change
    // would then schedule several notifications.
    if (m_listenedMermaidEngine == &engine) {
        return &engine;
    }
    // A different engine was handed out, so the old connection goes first; otherwise the former
    // engine would keep scheduling repaints here. On the first call the connection is empty and
    // disconnecting it has no effect.
    disconnect(m_mermaidConnection);
    m_listenedMermaidEngine = &engine;
    m_mermaidConnection = connect(&engine, &MkMermaidRenderEngine::changed, this,
                                  [this] { scheduleViewNotify(); });
    return &engine;
}

// The scope is built on first use and then handed out again and again, so everyone who asks shares
// one object. Its closures look up the engine, folder and text when called, which keeps the shared
// scope current after the view's state changes.
std::shared_ptr<const MermaidRenderScope> MkDocumentView::mermaidRenderScope()
{
    if (!m_mermaidRenderScope) {
        auto scope = std::make_shared<MermaidRenderScope>();
        // The scope is shared and can outlive the view, so its closures hold a guarded pointer and
        // not this.
        const QPointer<MkDocumentView> guard(this);
        scope->engine = [guard]() -> MkMermaidRenderEngine * {
            // The disposed test matters as well as the null test: after dispose() has cut the
            // engine connection, a late request would otherwise connect the view again.
            return guard && !guard->m_disposed ? guard->getOrCreateMermaidRenderEngine() : nullptr;
        };
        scope->svgPictures = m_callbacks.svgPictures;
        scope->imageFolder = [guard]() -> QString {
            if (!guard || guard->m_disposed) {
                return {};
            }
            // Only a file's own folder: a relative path would be the working folder's.
            const std::optional<QString> &path = guard->m_document.sourcePath();
            const QFileInfo file(path.value_or(QString()));
            // For example, /notes/a.md gives /notes, while a.md, an empty path or no path gives an
            // empty string. The path is tested before use because value_or above has replaced a
            // missing one with an empty string.
            return path && !path->isEmpty() && file.isAbsolute() ? file.absolutePath() : QString();
        };
        scope->tooComplexText = [guard]() -> QString {
            const MkEditorViewHost *host = guard ? guard->m_viewHost : nullptr;
            // Read from the host at each call, so the text follows the host's current
            // localisation. Without a host it is empty.
            return host ? host->localizations().uiPictureTooComplex() : QString();
        };
        m_mermaidRenderScope = std::move(scope);
    }
    return m_mermaidRenderScope;
}

MkMermaidRenderEngine *MkDocumentView::peekMermaidRenderEngine() const
{
    // Unlike getOrCreateMermaidRenderEngine(), this leaves m_listenedMermaidEngine and the change
    // connection alone, so it can be called from const code.
    return m_callbacks.peekMermaidRenderEngine ? m_callbacks.peekMermaidRenderEngine() : nullptr;
}

MkClipboard &MkDocumentView::clipboard() const
{
    // This and the next two accessors prefer the service passed in with the callbacks and fall
    // back to the shared one, which lets an owner substitute its own.
    return m_callbacks.clipboard ? *m_callbacks.clipboard : MkClipboard::system();
}

MkUrlOpener &MkDocumentView::urlOpener() const
{
    return m_callbacks.urlOpener ? *m_callbacks.urlOpener : MkUrlOpener::system();
}

MkPluginRegistrationController &MkDocumentView::pluginRegistrationController() const
{
    return m_callbacks.pluginRegistrationController ? *m_callbacks.pluginRegistrationController
                                                    : MkPluginRegistrationController::instance();
}

// ---- settings ----

void MkDocumentView::setEditable(bool editable)
{
    // Setting the same value again must not end a running composition or notify anyone, so it
    // returns before either.
    if (editable == m_editable) {
        return;
    }
    m_editable = editable;
    if (!editable) {
        // A read-only view cannot take the composed text, so the composition is dropped. It is
        // cleared without notifying because the call at the end of this method notifies once for
        // both changes.
        clearImeComposition(false);
    }
    m_documentViewModel.setEditable(editable);
    notifyViewChanged();
}

void MkDocumentView::rebindSourcePath(const std::optional<QString> &path)
{
    // The model is updated before the views. nodeViewCallbacks() reads the path when it is called,
    // so views that exist already have to be told of the new one separately.
    m_documentViewModel.rebindSourcePath(path);
    if (m_rootNodeView) {
        m_rootNodeView->setSourcePath(path);
    }
    notifyViewChanged();
}

void MkDocumentView::setDocActionResolver(MkDocActionResolver resolver)
{
    m_docActionResolver = std::move(resolver);
    // The resolver is stored in any case, and nodeViewCallbacks() hands it to views made later.
    // Only an existing tree needs it pushed. The flag stands in for a null test here, so it may be
    // true only while m_rootNodeView is set.
    if (m_nodeViewsReady) {
        m_rootNodeView->setDocActionResolver(m_docActionResolver);
    }
}

void MkDocumentView::setContextMenuPreferences(const MkContextMenuPreferences &preferences)
{
    if (preferences == m_contextMenuPreferences) {
        return;
    }
    m_contextMenuPreferences = preferences;
    if (m_nodeViewsReady) {
        m_rootNodeView->setContextMenuPreferences(m_contextMenuPreferences);
    }
}

void MkDocumentView::setLookupUrlTemplate(const QString &urlTemplate)
{
    // A template of blanks alone counts as not set: three spaces trim to an empty string, and the
    // default is used. The online search template below follows the same rule.
    const QString trimmed = mkTrim(urlTemplate);
    m_lookupUrlTemplate = trimmed.isEmpty() ? MkAppConfig::defaultLookupUrlTemplate() : trimmed;
}

void MkDocumentView::setOnlineSearchUrlTemplate(const QString &urlTemplate)
{
    const QString trimmed = mkTrim(urlTemplate);
    m_onlineSearchUrlTemplate =
        trimmed.isEmpty() ? MkAppConfig::defaultOnlineSearchUrlTemplate() : trimmed;
}

void MkDocumentView::setMarkdownTypography(std::shared_ptr<const AppMarkdownTypography> typography)
{
    // Null means the default typography; replacing it here spares the readers of the member a null
    // test.
    m_markdownTypography =
        typography ? std::move(typography) : std::make_shared<const AppMarkdownTypography>();
}

// ---- the view-model listener ----

void MkDocumentView::handleViewModelChanged()
{
    // Runs on each change the view model reports, whether or not the caret moved. It works out
    // whether the caret moved, lets the viewport react if so, brings back stowed blocks, and last
    // notifies.
    const std::optional<DocumentPosition> &caret =
        m_documentViewModel.rootNodeViewModel().caretPosition();
    // Nodes are compared by id, so a node object replaced by another with the same id does not
    // count as a move: offset 5 in the old object equals offset 5 in the new one. If either node
    // is null the pointers are compared, which is equal only when both are null. Affinity counts
    // because at a soft line break one offset can be drawn on two different lines.
    const bool same = caret.has_value() == m_lastCaretPosition.has_value()
        && (!caret
            || ((caret->node() && m_lastCaretPosition->node()
                     ? caret->node()->id() == m_lastCaretPosition->node()->id()
                     : caret->node() == m_lastCaretPosition->node())
                && caret->offsetSpace() == m_lastCaretPosition->offsetSpace()
                && caret->affinity() == m_lastCaretPosition->affinity()
                && caret->offset() == m_lastCaretPosition->offset()));
    if (!same) {
        // Called only for a real move. Other changes, such as a new selection extent with the
        // caret unchanged in all compared fields, leave the viewport where the user put it.
        m_viewport->onCaretPositionChanged();
        m_lastCaretPosition = caret;
    }
    // A caret or selection that moved into or next to a stowed block needs its boxes.
    if (m_lazyViewport) {
        // Comes before the notification, so listeners that rebuild find the boxes restored.
        m_lazyViewport->unstowTopBlocks();
    }
    // During a local refresh only the listeners for interaction changes are told; the wider view
    // notification is left out.
    if (m_localRefresh) {
        m_interactionChanges->notifyListeners();
    } else {
        notifyViewChanged();
    }
}

// ---- input-method composition ----

bool MkDocumentView::updateImeComposition(const MkImeEditingValue &value)
{
    // A running session keeps its node and the range it replaces; only the text value is
    // exchanged. Caret and selection are therefore examined just once, when the composition
    // starts.
    if (m_imeComposition) {
        setImeComposition(m_imeComposition->withValue(value));
        return true;
    }
    const MkDocumentRootNodeViewModel &rootViewModel = m_documentViewModel.rootNodeViewModel();
    const std::optional<DocumentPosition> &caret = rootViewModel.caretPosition();
    if (!caret || !caret->node() || !m_rootNodeView) {
        return false;
    }
    // The session works in display offsets of the laid-out text, which only a view can give. If
    // the caret has no layout position, no composition starts and the caller gets false.
    const std::optional<MkTextLayoutPosition> at = m_rootNodeView->getTextLayoutPosition(*caret);
    if (!at) {
        return false;
    }
    // Without a selection the composition replaces nothing: a caret at display offset 7 gives the
    // empty range 7 to 7.
    DocumentTextRange replaced(at->displayOffset, at->displayOffset);
    if (const std::optional<DocumentSelection> &selection = rootViewModel.selection();
        selection && !selection->isCollapsed()) {
        const std::optional<MkTextLayoutPosition> base =
            selection->base().node() ? m_rootNodeView->getTextLayoutPosition(selection->base())
                                     : std::nullopt;
        const std::optional<MkTextLayoutPosition> extent =
            selection->extent().node() ? m_rootNodeView->getTextLayoutPosition(selection->extent())
                                       : std::nullopt;
        // A composition lives in one text view. If either end of the selection has no layout, or
        // lies in another view than the caret, it is refused and the state stays unchanged.
        if (!base || !extent || base->view != at->view || extent->view != at->view) {
            return false;
        }
        // A selection can run backwards, while the range must be in ascending order: base 12 and
        // extent 5 give 5 to 12.
        replaced = DocumentTextRange(std::min(base->displayOffset, extent->displayOffset),
                                     std::max(base->displayOffset, extent->displayOffset));
    }
    // The session stores the node's id, not its view, so it can survive the view being evicted and
    // created again.
    setImeComposition(MkImeCompositionSession(at->view->nodeId(), replaced, value));
    return true;
}

void MkDocumentView::setImeComposition(std::optional<MkImeCompositionSession> composition)
{
    m_imeComposition = std::move(composition);
    if (m_nodeViewsReady) {
        m_rootNodeView->setImeComposition(m_imeComposition);
    }
    notifyViewChanged();
}

void MkDocumentView::clearImeComposition(bool notify)
{
    // With no composition there is nothing to undo, so nobody is notified even if notify is true.
    if (!m_imeComposition) {
        return;
    }
    m_imeComposition.reset();
    if (m_nodeViewsReady) {
        m_rootNodeView->setImeComposition(std::nullopt);
    }
    // Callers that notify by themselves afterwards pass false, as setEditable() does.
    if (notify) {
        notifyViewChanged();
    }
}

MkTextNodeLayout *MkDocumentView::compositionLayout() const
{
    if (!m_imeComposition || !m_rootNodeView) {
        return nullptr;
    }
    // Looked up by id on each call, since the view may have gone since the composition began. The
    // cast gives null both for a missing view and for one that is not a text view. The returned
    // pointer is not owned, so callers should use it at once and not keep it.
    const auto view = std::dynamic_pointer_cast<MkTextNodeView>(
        m_rootNodeView->maybeGetNodeView(m_imeComposition->nodeId()));
    return view ? view->textLayout().get() : nullptr;
}

std::optional<QRectF> MkDocumentView::imeCaretRect() const
{
    MkTextNodeLayout *layout = compositionLayout();
    return layout ? layout->getImeCaretRect() : std::nullopt;
}

std::optional<QRectF> MkDocumentView::getImeComposingRect() const
{
    MkTextNodeLayout *layout = compositionLayout();
    return layout ? layout->getImeComposingRect() : std::nullopt;
}

// ---- search ----

void MkDocumentView::updateSearchQuery(const QString &query, std::optional<qsizetype> activeIndex,
                                       std::optional<bool> caseSensitive,
                                       std::optional<bool> wholeWord)
{
    m_searchModel->updateQuery(query, activeIndex, caseSensitive, wholeWord);
}

void MkDocumentView::updateSearchQueryFromTopBlock(const QString &query,
                                                   const QString &topBlockId)
{
    m_searchModel->updateQueryFromTopBlock(query, topBlockId);
}

void MkDocumentView::clearSearch()
{
    m_searchModel->clear();
}

void MkDocumentView::activateNextSearchMatch(bool backward)
{
    m_searchModel->activateNextMatch(backward);
}

void MkDocumentView::replaceActiveSearchMatch(const QString &replacement)
{
    m_searchModel->replaceActiveMatch(replacement);
}

void MkDocumentView::replaceAllSearchMatches(const QString &replacement)
{
    m_searchModel->replaceAllMatches(replacement);
}

void MkDocumentView::setSearchCaseSensitive(bool caseSensitive)
{
    m_searchModel->setCaseSensitive(caseSensitive);
}

void MkDocumentView::setSearchWholeWord(bool wholeWord)
{
    m_searchModel->setWholeWord(wholeWord);
}

std::optional<QString> MkDocumentView::selectedSearchText() const
{
    return m_searchModel->selectedText();
}

// ---- the layout oracle ----

std::optional<QRectF> MkDocumentView::getCaretRect(const DocumentPosition &position) const
{
    // A composition takes precedence over both the oracle and the views, and the position passed
    // in is then ignored: the caret is inside the composed text, which the document does not hold
    // yet. If the composing block has no layout, the answer is empty even when the position itself
    // could be measured.
    if (m_imeComposition) {
        return imeCaretRect();
    }
    if (m_layoutOracle) {
        return m_layoutOracle->getCaretRect(position);
    }
    return m_rootNodeView && position.node() ? m_rootNodeView->getCaretRect(position)
                                             : std::nullopt;
}

MkNodeView::Ptr MkDocumentView::getNodeView(const QString &id) const
{
    if (!m_rootNodeView) {
        // Throws where the other queries give an empty answer, so it is for callers that know the
        // view exists. Use the root view's maybeGetNodeView() when it may not.
        throw MkStateException(QStringLiteral("No node view found for node \"%1\".").arg(id));
    }
    return m_rootNodeView->getNodeView(id);
}

std::optional<MkTextLayoutPosition>
MkDocumentView::getTextLayoutPosition(const DocumentPosition &position) const
{
    // Does not ask the oracle, unlike the caret and line queries around it, because the result
    // names an actual text view.
    return m_rootNodeView && position.node() ? m_rootNodeView->getTextLayoutPosition(position)
                                             : std::nullopt;
}

std::optional<DocumentPosition>
MkDocumentView::getDocumentPositionAbove(const DocumentPosition &position,
                                         QPointF globalPoint) const
{
    // If an oracle is set, its answer is final: an empty result is returned as it is and the views
    // are not tried. The same holds for the position below and the line boundary.
    if (m_layoutOracle) {
        return m_layoutOracle->getDocumentPositionAbove(position, globalPoint);
    }
    return m_rootNodeView && position.node()
        ? m_rootNodeView->getDocumentPositionAbove(position, globalPoint)
        : std::nullopt;
}

std::optional<DocumentPosition>
MkDocumentView::getDocumentPositionBelow(const DocumentPosition &position,
                                         QPointF globalPoint) const
{
    if (m_layoutOracle) {
        return m_layoutOracle->getDocumentPositionBelow(position, globalPoint);
    }
    return m_rootNodeView && position.node()
        ? m_rootNodeView->getDocumentPositionBelow(position, globalPoint)
        : std::nullopt;
}

std::optional<MkTextPosition>
MkDocumentView::getLineBoundaryTarget(const DocumentPosition &position,
                                      CaretLineBoundary boundary) const
{
    if (m_layoutOracle) {
        return m_layoutOracle->getLineBoundaryTarget(position, boundary);
    }
    return m_rootNodeView && position.node()
        ? m_rootNodeView->getLineBoundaryTarget(position, boundary)
        : std::nullopt;
}

std::shared_ptr<MkTextNode> MkDocumentView::nextScopedTextNode(const MkNode &node) const
{
    return m_documentViewModel.rootNodeViewModel().nextScopedTextNode(node);
}

std::shared_ptr<MkTextNode> MkDocumentView::previousScopedTextNode(const MkNode &node) const
{
    return m_documentViewModel.rootNodeViewModel().previousScopedTextNode(node);
}

std::optional<DocumentPosition>
MkDocumentView::getDocumentPositionNearestToGlobalOffset(QPointF point) const
{
    return m_rootNodeView ? m_rootNodeView->getDocumentPositionNearestToGlobalOffset(point)
                          : std::nullopt;
}

std::optional<DocumentPosition>
MkDocumentView::getSelectionTextLayoutPositionNearestToGlobalOffset(QPointF point) const
{
    return m_rootNodeView
        ? m_rootNodeView->getSelectionTextLayoutPositionNearestToGlobalOffset(point)
        : std::nullopt;
}

MkSelectionBoundarySide MkDocumentView::selectionBoundarySideForPosition(
    const std::optional<DocumentPosition> &position, QPointF point) const
{
    // Without a tree no side can be measured, so the neutral value inside is returned.
    return m_rootNodeView ? m_rootNodeView->selectionBoundarySideForPosition(position, point)
                          : MkSelectionBoundarySide::inside;
}

bool MkDocumentView::isInsideTextNodeBounds(QPointF point) const
{
    return m_rootNodeView && m_rootNodeView->isInsideTextNodeBounds(point);
}

bool MkDocumentView::showContextMenuAtGlobalPosition(const MkNodeBuildContext &context,
                                                     QPointF point)
{
    // The root view's lookup is passed as a function that tests for the tree when it runs, so a
    // call without a root view answers false.
    return m_contextMenuController->showFallback(
        context, point, [this](const MkNodeBuildContext &menuContext, QPointF globalPoint) {
            return m_rootNodeView
                && m_rootNodeView->showContextMenuAtGlobalPosition(menuContext, globalPoint);
        });
}

std::shared_ptr<ScratchBoardController> MkDocumentView::activeScratchBoardController() const
{
    return m_rootNodeView ? m_rootNodeView->activeScratchBoardController() : nullptr;
}

bool MkDocumentView::cancelSelection()
{
    return m_documentViewModel.cancelSelection();
}

// ---- viewport and scrolling ----

void MkDocumentView::scrollToNode(const QString &nodeId)
{
    // Scrolling goes through m_viewport and not straight to the scroll controller, because
    // m_viewport also holds the anchor correction and the hook that clears the lazy viewport's
    // target. Calling the scroll controller directly would go past both.
    m_viewport->scrollToNode(nodeId);
}

bool MkDocumentView::scrollToTextRange(const MkTextNode &textNode, const DocumentTextRange &range,
                                       std::optional<double> targetViewportInset)
{
    return m_viewport->scrollToTextRange(textNode, range, targetViewportInset);
}

bool MkDocumentView::restoreDocumentPositionViewpoint(const DocumentPosition &position,
                                                      double viewportInset)
{
    return m_viewport->restoreDocumentPosition(position, viewportInset);
}

bool MkDocumentView::restoreFallbackViewportOffset(double scrollOffset)
{
    return m_viewport->restoreFallbackOffset(scrollOffset);
}

void MkDocumentView::jumpUserViewportTo(double scrollOffset)
{
    m_viewport->userJumpTo(scrollOffset);
}

QCoro::Task<void> MkDocumentView::animateUserViewportTo(double scrollOffset)
{
    return m_viewport->userAnimateTo(scrollOffset);
}

void MkDocumentView::beginUserViewportAnchor()
{
    m_viewport->beginUserViewportAnchor();
}

bool MkDocumentView::updateUserViewportAnchor()
{
    return m_viewport->updateUserViewportAnchor();
}

void MkDocumentView::captureViewportAnchorIfUnowned()
{
    m_viewport->captureViewportAnchorIfUnowned();
}

void MkDocumentView::beginUserViewportExtentTransition()
{
    m_viewport->beginViewportExtentTransition();
}

bool MkDocumentView::endUserViewportExtentTransition()
{
    return m_viewport->endViewportExtentTransition();
}

void MkDocumentView::preserveCurrentUserViewportReachability(std::optional<double> viewportExtent)
{
    m_viewport->preserveCurrentUserViewportReachability(viewportExtent);
}

void MkDocumentView::requestCaretReveal()
{
    m_viewport->requestCaretReveal();
}

bool MkDocumentView::consumeCaretRevealRequest()
{
    return m_viewport->consumeCaretRevealRequest();
}

MkCaretRevealResult MkDocumentView::resolveCaretReveal()
{
    return m_viewport->resolveCaretReveal();
}

qint64 MkDocumentView::caretViewportEffectGeneration() const
{
    return m_viewport->caretEffectGeneration();
}

MkScrollPosition &MkDocumentView::scrollController() const
{
    // Two different things share one name here: the outer call returns the document scroll
    // controller, and the inner one the scroll position that it owns.
    return m_viewport->scrollController().scrollController();
}

MkScrollViewportKey &MkDocumentView::scrollViewportKey() const
{
    return m_viewport->scrollController().scrollViewportKey();
}

// ---- realisation ----

void MkDocumentView::requestViewportDemandEvaluation(bool allowLazyPreview)
{
    m_lazyViewport->requestViewportDemandEvaluation(allowLazyPreview);
}

void MkDocumentView::setViewportScrolling(bool scrolling, bool allowLazyPreview)
{
    m_lazyViewport->setViewportScrolling(scrolling, allowLazyPreview);
}

void MkDocumentView::realizeViewportDemandNow()
{
    m_lazyViewport->realizeViewportDemandNow();
}

void MkDocumentView::realizeScopedContentNow()
{
    m_lazyViewport->realizeScopedContentNow();
}

void MkDocumentView::cancelViewportActivity()
{
    m_lazyViewport->cancelViewportActivity();
}

void MkDocumentView::ensureCaretTopBlockRealized()
{
    const std::optional<DocumentPosition> &caret =
        m_documentViewModel.rootNodeViewModel().caretPosition();
    // A node without a parent is the root itself or has been taken out of the tree. Either way it
    // lies in no top block, so there is nothing to realise.
    if (caret && caret->node() && caret->node()->parent()) {
        m_lazyViewport->realizeTopBlockNow(caret->node());
    }
}

void MkDocumentView::readPartlyReadBlocksWhole()
{
    // Leaves early when all blocks are read already, so the selection is not touched and no
    // refresh takes place.
    if (!m_document.hasPartlyReadBlocks()) {
        return;
    }
    // Kept as a copy, because the selection is needed again after the read to rebuild it from its
    // old ends.
    const std::optional<DocumentSelection> before = m_documentViewModel.selection();
    // Tells whether a position sits at the end of the part read so far. It has to be evaluated
    // before the read: afterwards the content is longer and the block no longer counts as partly
    // read, so the answer would be lost.
    const auto atPartEnd = [this](const DocumentPosition &position) {
        const MkNode::Ptr &node = position.node();
        return node && position.offsetSpace() == OffsetSpace::content
            && m_document.isPartlyRead(*node) && position.offset() == node->contentLength();
    };
    const bool baseAtEnd = before && atPartEnd(before->base());
    const bool extentAtEnd = before && atPartEnd(before->extent());
    const std::optional<MkDocumentChanges> changes = m_document.readPartlyReadBlocksWhole();
    // An end that stood at the end of the read part moves to the real end; the other keeps its
    // place. With 8,000 characters read of 20,000, a selection from 200 to 8,000 becomes 200 to
    // 20,000. A caret at 8,000 has both ends there, so both move and it stays collapsed.
    if (baseAtEnd || extentAtEnd) {
        const auto toEnd = [](const DocumentPosition &position, bool atEnd) {
            return atEnd ? DocumentPosition(position.node(),
                                            TextNodePosition(position.node()->contentLength()),
                                            position.affinity(), OffsetSpace::content)
                         : position;
        };
        m_documentViewModel.setSelectionSilently(DocumentSelection(
            toEnd(before->base(), baseAtEnd), toEnd(before->extent(), extentAtEnd)));
    }
    // The refresh comes after the selection was corrected, so it already works with the new ends.
    if (changes) {
        refreshDocumentViewModel(*changes);
    }
}

// ---- helpers ----

MkNodeViewCallbacks MkDocumentView::nodeViewCallbacks() const
{
    // Collects what a node view may ask of the document view. Callbacks that capture self directly
    // may be called only while the document view lives. Those with a guarded pointer can also run
    // later, and then do nothing or return null.
    MkNodeViewCallbacks callbacks;
    // The method is const but several callbacks call members that change the view, so constness is
    // removed once here. This requires that the view object itself was not created const.
    auto *self = const_cast<MkDocumentView *>(this);
    callbacks.execute = [self](const MkViewCommand &command) { self->execute(command); };
    callbacks.pointerHandler = m_pointerHandler;
    callbacks.contextMenuController = m_contextMenuController;
    callbacks.spellCheckSuggestions = [self](const QString &word) {
        return self->m_documentViewModel.spellCheckSuggestionsFor(word);
    };
    callbacks.addDictionaryWord = m_callbacks.addDictionaryWord;
    callbacks.notifyNodeView = [guard = QPointer<MkDocumentView>(self)](const QString &id) {
        if (guard) {
            // Schedules the notification instead of sending it at once, so a node view can ask for
            // it in the middle of its own work.
            guard->scheduleNodeViewNotify(id);
        }
    };
    callbacks.ensureNodeMaterialized = m_document.nodeMaterializer();
    callbacks.openAnchor = m_callbacks.openAnchor;
    callbacks.workspaceRequestHandler = m_callbacks.workspaceRequestHandler;
    // The resolver as it is at this moment; a later one reaches existing views through
    // setDocActionResolver().
    callbacks.docActionResolver = m_docActionResolver;
    callbacks.scrollToNode = [self](const QString &id) { self->scrollToNode(id); };
    callbacks.tableViewHost = [guard = QPointer<MkDocumentView>(self)]() -> MkEditorViewHost * {
        return guard ? guard->viewHost() : nullptr;
    };
    callbacks.hasLinkReferenceDefinition = [self](const QString &label) {
        // The root is fetched from the document at each call, so a label is looked up in the
        // current tree and not in the one present when the view was made.
        return self->m_linkReferenceDefinitions.hasDefinitionForIdentifier(*self->m_document.root(),
                                                                           label);
    };
    callbacks.resolveLinkReference = [self](const QString &label) -> std::optional<QString> {
        const std::optional<MkResolvedLinkReference> resolved =
            self->m_linkReferenceDefinitions.resolveReference(*self->m_document.root(), label);
        // Only the address of the definition is passed on; an undefined label gives an empty
        // optional.
        return resolved ? std::optional<QString>(resolved->href) : std::nullopt;
    };
    callbacks.linkReferenceRevision = [self] {
        return self->m_linkReferenceDefinitions.revision();
    };
    callbacks.sourcePath = m_document.sourcePath();
    callbacks.services.viewHost = [guard = QPointer<MkDocumentView>(self)]() -> MkEditorViewHost * {
        return guard ? guard->viewHost() : nullptr;
    };
    // These services are passed as plain pointers, chosen now, so whatever the owner supplied must
    // live as long as the node views that use them.
    callbacks.services.clipboard = &clipboard();
    callbacks.services.urlOpener = &urlOpener();
    callbacks.services.pluginRegistrations = &pluginRegistrationController();
    return callbacks;
}

MkSyntaxNodeLookup MkDocumentView::nodeLookup() const
{
    // Captures the root and not this, so the lookup still works after the view is gone. It also
    // stays with that root if the document should later get another.
    return [root = m_document.root()](const QString &id) { return root->nodeById(id); };
}

MkNode::Ptr MkDocumentView::liveNode(const QString &id) const
{
    // Null stands for both an unknown id and a document without a root, so callers need a single
    // test.
    return m_document.root() ? m_document.root()->nodeById(id) : nullptr;
}

void MkDocumentView::addPostFrameCallback(std::function<void()> callback)
{
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    // The callback is tied to this object, so that it does not run once the view has been
    // destroyed.
    scheduler.addPostFrameCallback(this, std::move(callback));
    // Registering alone does not cause a frame. Without this request the callback would wait until
    // something else asked for one.
    scheduler.requestFrame();
}

void MkDocumentView::dispose()
{
    // Makes a second call harmless, which the destructor relies on when the owner disposed the
    // view earlier.
    if (m_disposed) {
        return;
    }
    // Set before any teardown, so that closures and guards which test the flag already see a
    // disposed view if one of the steps below calls back.
    m_disposed = true;
    // Removes all connections from the view model to this view, so no change signal arrives while
    // the controllers are being shut down.
    disconnect(&m_documentViewModel, nullptr, this, nullptr);
    disconnect(m_mermaidConnection);
    // Forgotten together with the connection; the view does not own the engine, and the address
    // must not be compared once it may be stale.
    m_listenedMermaidEngine = nullptr;
    m_interactionChanges->disconnect();
    // The map holds owning raw pointers, so each notifier is deleted by hand and the map is
    // cleared straight after, before anyone can look up a dead one. std::as_const keeps the loop
    // from detaching the Qt container. The top block notifiers are handled in the same way.
    for (MkContentChangeNotifier *notifier : std::as_const(m_sectionContentNotifiers)) {
        delete notifier;
    }
    m_sectionContentNotifiers.clear();
    for (MkContentChangeNotifier *notifier : std::as_const(m_topBlockContentNotifiers)) {
        delete notifier;
    }
    m_topBlockContentNotifiers.clear();
    // These ids refer to the notifiers just deleted, so they must go as well.
    m_unusedTopBlockNotifierIds.clear();
    m_inlineMathMeasurement->dispose();
    m_focusNode->disconnect();
    detachRenderObjects();
    // Shuts the viewport controller down but does not destroy it. The lazy viewport's closure
    // still points at the scroll controller inside, and the next line calls the lazy viewport.
    m_viewport->dispose();
    m_lazyViewport->cancelViewportActivity();
    // Drops all receivers of this one signal. Other signals, such as QObject's destroyed, keep
    // theirs and still reach their listeners.
    disconnect(this, &MkDocumentView::changed, nullptr, nullptr);
}

/*
 * Builds what a fenced code block displays: its highlighted body, a Mermaid diagram or a scratch
 * board, with a row of controls on top. Each build works out from the language, the body text and
 * the caret which face is visible, hands the faces to one long-lived stack box and gives the
 * control row fresh inputs. Actions come back through callbacks that hold a weak token, and they
 * leave as commands, as a tap on the pointer handler or as calls on the root view and the board's
 * controller. A tap on the diagram moves the caret into the body, which makes the next build show
 * the code.
 */
#include "editor/mk_editor/view/node_view/mk_code_block_node_view.h"

#include "editor/mk_editor/document/assets/mk_asset_store.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/view/event/mk_document_context_menu_controller.h"
#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"
#include "editor/mk_editor/view/lazy/mk_lazy_preview_bounds_reporter.h"
#include "editor/mk_editor/view/lazy/mk_raw_markdown_block_preview.h"
#include "editor/mk_editor/view/mk_editor_view_host.h"
#include "editor/mk_editor/view/node_view/code_block/mk_code_block_overlay_row.h"
#include "editor/mk_editor/view/node_view/code_block/mk_code_block_stack_box.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/mermaid/mk_mermaid_diagram_preview.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_controller.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_preview.h"
#include "editor/mk_editor/view_model/commands/mk_code_block_commands.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "foundation/mk_text.h"

// The stack and the overlay row are created once here and only reconfigured by later builds. The
// diagram and the board are created by the first build that needs them.
MkCodeBlockNodeView::MkCodeBlockNodeView(MkNode::Ptr node)
    : MkNodeView(std::move(node), std::make_unique<MkNodeRenderState>()),
      m_scratchBoardController(std::make_shared<ScratchBoardController>()),
      m_stack(std::make_shared<MkCodeBlockStackBox>()),
      m_overlayRow(std::make_shared<CodeBlockOverlayRow>())
{
}

MkCodeBlockNodeView::~MkCodeBlockNodeView()
{
    *m_alive = false;
}

// Hides the base accessor with a narrower type. The cast is unchecked, so this view must only be
// created for an MkCodeBlockNode.
MkCodeBlockNode &MkCodeBlockNodeView::node() const
{
    return static_cast<MkCodeBlockNode &>(MkNodeView::node());
}

// The whole trimmed label has to match, in any letter case: " Mermaid " and "MMD" give true,
// "mermaid js" gives false, and so does a fence without a language.
bool MkCodeBlockNodeView::isMermaidLanguage(const std::optional<QString> &language)
{
    if (!language)
        return false;
    const QString name = mkTrim(*language).toLower();
    return name == QLatin1String("mermaid") || name == QLatin1String("mmd");
}

bool MkCodeBlockNodeView::isScratchLanguage(const std::optional<QString> &language)
{
    return language && mkTrim(*language).toLower() == QLatin1String("mk-scratch");
}

// Tells whether the code must be shown for editing. A read-only document, a missing root view or a
// missing caret all count as outside, so a diagram or board then stays in place of the text.
bool MkCodeBlockNodeView::isCaretInsideBlock() const
{
    const MkDocumentRootNodeView *root = rootView();
    const auto *rootViewModel = root && root->viewModel()
                                    ? dynamic_cast<const MkDocumentRootNodeViewModel *>(
                                          root->viewModel().get())
                                    : nullptr;
    if (!rootViewModel || !rootViewModel->editable() || !rootViewModel->caretPosition())
        return false;
    // Climbs from the caret's node to the top of the tree, so a caret in the block itself or in
    // any node nested below it counts as inside.
    for (const MkNode *walk = rootViewModel->caretPosition()->node().get(); walk;
         walk = walk->parent()) {
        if (walk == &MkNodeView::node())
            return true;
    }
    return false;
}

std::shared_ptr<MkRenderBox> MkCodeBlockNodeView::build(const MkNodeBuildContext &context)
{
    MkDocumentRootNodeView *root = rootView();
    const auto *rootViewModel = root && root->viewModel()
                                    ? dynamic_cast<const MkDocumentRootNodeViewModel *>(
                                          root->viewModel().get())
                                    : nullptr;
    const bool editable = rootViewModel && rootViewModel->editable();
    MkNodeView::Ptr bodyView;
    for (const Ptr &child : childViews()) {
        if (child->node().nodeKind() == MkNodeKind::CodeBody)
            bodyView = child;
    }
    // Without a body view the block node's own text stands in, so the diagram and the board still
    // get a source.
    const QString bodyText = bodyView ? static_cast<MkTextNode &>(bodyView->node()).text()
                                      : node().text();
    const std::optional<QString> &language = node().language();
    // Without a Mermaid engine in the editor the code is shown.
    const bool hasDiagram = isMermaidLanguage(language) && !mkIsBlank(bodyText)
                            && context.mermaidRenderScope;
    const bool isScratch = isScratchLanguage(language);
    const bool caretInside = isCaretInsideBlock();
    // Having a diagram and showing it are separate: with the caret inside, hasDiagram stays true
    // while m_diagramShown turns false, which keeps the picture built behind the code.
    m_diagramShown = hasDiagram && !caretInside;
    m_boardShown = isScratch && !caretInside;

    // The range is only looked up while a diagram or board replaces the code. It stays empty
    // otherwise, and the stack then gets no tint.
    std::optional<DocumentTextRange> previewSelection;
    if ((m_diagramShown || m_boardShown) && root)
        previewSelection = root->lazyPreviewSelectionRangeForNode(node(), node().markdownText());
    // Only a selection that covers the block's entire Markdown tints the face. With a Markdown
    // length of 40, the range 0 to 40 does, while 0 to 39 or 1 to 40 does not.
    const bool whollySelected = previewSelection && previewSelection->contentStart() == 0
                                && previewSelection->contentEnd() == node().markdownLength();

    // The flag beside each face is true when the face is kept built but not shown. A Mermaid block
    // with the caret inside yields the diagram with true and the body with false; with the caret
    // elsewhere it yields the diagram with false and no body at all.
    QList<MkCodeBlockStackBox::Face> faces;
    if (hasDiagram)
        faces.append({buildDiagramFace(context, bodyText), !m_diagramShown});
    if (isScratch)
        faces.append({buildBoardFace(context, bodyText, editable), !m_boardShown});
    if (!m_diagramShown && !m_boardShown && bodyView)
        faces.append({buildKeyedChild(context, *bodyView), false});
    m_stack->setFaces(faces);
    m_stack->setTint(whollySelected ? std::optional<MkArgb>(MkCodeBlockStackBox::kSelectionTint)
                                    : std::nullopt);

    // The boxes can outlive this view, and the callbacks below capture a bare this. Each one
    // therefore checks the weak token before it touches a member.
    const std::weak_ptr<bool> alive = m_alive;
    CodeBlockOverlayRow::Inputs overlay;
    overlay.editable = editable;
    overlay.caretInside = caretInside;
    overlay.diagramShown = m_diagramShown;
    overlay.boardShown = m_boardShown;
    overlay.boardAvailable = m_scratchBoardController->isAvailable();
    overlay.language = language;
    overlay.enterScratchDrawingMode = [this, alive] {
        if (!alive.expired())
            enterScratchDrawingMode();
    };
    overlay.focusCodeBody = [this, alive] {
        if (!alive.expired())
            focusCodeBody();
    };
    overlay.languageChanged = [this, alive](const QString &text) {
        if (!alive.expired())
            changeLanguage(text);
    };
    // The host is looked up at the moment of use and not stored, so the row gets null once the
    // view or its root is gone.
    overlay.host = [this, alive]() -> MkEditorViewHost * {
        const MkDocumentRootNodeView *root = alive.expired() ? nullptr : rootView();
        return root ? root->services().host() : nullptr;
    };
    overlay.background = context.colors.codeBlockBackground;
    m_overlayRow->configure(overlay);
    m_stack->setOverlay(m_overlayRow);

    const std::shared_ptr<MkNodeBox> &box = renderState().key();
    box->setArrangement(MkNodeBox::Arrangement::column);
    box->setPadding(context.typography.codeBlockMargin);
    box->setChildren({m_stack});
    return box;
}

// Returns the bounds reporter wrapped around the diagram, not the diagram itself. Both objects are
// kept between builds, because a new preview would lose its picture and have to render again.
std::shared_ptr<MkRenderBox> MkCodeBlockNodeView::buildDiagramFace(const MkNodeBuildContext &context,
                                                                   const QString &source)
{
    if (!m_diagram) {
        m_diagram = std::make_shared<MermaidDiagramPreview>();
        m_diagramReporter = std::make_shared<LazyPreviewBoundsReporter>();
    }
    const std::weak_ptr<bool> alive = m_alive;
    const MkNode::Ptr self = nodePtr();
    m_diagram->configure(
        source,
        [this, alive] {
            if (!alive.expired())
                focusCodeBody();
        },
        [this, alive, context, self]() -> std::shared_ptr<MkRenderBox> {
            // This runs when the preview asks for a placeholder, possibly after this build has
            // ended, so the context and the node are captured by value. If the view is gone by
            // then, an unconfigured preview is returned and never null.
            auto placeholder = std::make_shared<MkRawMarkdownBlockPreview>();
            if (alive.expired())
                return placeholder;
            MkDocumentRootNodeView *root = rootView();
            const QString markdown = self->markdownText();
            const std::optional<DocumentTextRange> range =
                root ? root->lazyPreviewSelectionRangeForNode(*self, markdown) : std::nullopt;
            MkRawMarkdownBlockPreview::Configuration configuration;
            configuration.node = self;
            configuration.markdown = markdown;
            // The selection is read once, when the placeholder is built, and the callback keeps
            // returning that same range.
            configuration.selectionRange = [range] { return range; };
            placeholder->configure(std::move(configuration), context);
            return placeholder;
        },
        context);
    m_diagramReporter->configure(
        self, m_diagram,
        [this, alive](const MkNode::Ptr &node, const QRectF &bounds) {
            if (!alive.expired() && rootView())
                rootView()->registerLazyPreviewBounds(node, bounds);
        },
        [this, alive](const MkNode &node) {
            if (!alive.expired() && rootView())
                rootView()->unregisterLazyPreviewBounds(node);
        });
    return m_diagramReporter;
}

std::shared_ptr<MkRenderBox> MkCodeBlockNodeView::buildBoardFace(const MkNodeBuildContext &context,
                                                                 const QString &source,
                                                                 bool editable)
{
    // Like the diagram, the board is created once and reconfigured afterwards, so its state
    // survives the builds in which the caret sits in the code.
    if (!m_board) {
        m_board = std::make_shared<ScratchBoardPreview>();
        m_boardReporter = std::make_shared<LazyPreviewBoundsReporter>();
    }
    const std::weak_ptr<bool> alive = m_alive;
    ScratchBoardPreview::Inputs inputs;
    inputs.source = source;
    inputs.isEditable = editable;
    inputs.resolveAssetText = [this, alive](const QString &assetSource) -> std::optional<QString> {
        return alive.expired() ? std::nullopt : resolveScratchAssetText(assetSource);
    };
    inputs.assetExists = [this, alive](const QString &id) {
        return !alive.expired() && scratchAssetExists(id);
    };
    inputs.onCommit = [this, alive](const ScratchBoardCommit &commit) {
        if (!alive.expired())
            commitScratchBoard(commit);
    };
    inputs.controller = m_scratchBoardController;
    // Once the view is gone this answers true, the same answer the live path gives, so the board
    // sees the request as handled in both cases.
    inputs.onRequestContextMenu = [this, alive](QPointF position,
                                                const std::function<void()> &show) {
        return alive.expired() || requestScratchContextMenu(position, show);
    };
    inputs.onContextMenuPointerCandidate = [this, alive](int pointer) {
        if (!alive.expired())
            consumeContextMenuPointerCandidate(pointer);
    };
    inputs.onPointerCandidate = [this, alive](int pointer) {
        if (!alive.expired())
            consumePointerCandidate(pointer);
    };
    // Shared by the two callbacks below. Each looks the window up again when it runs and returns
    // an empty optional if there is none.
    const auto host = [this, alive]() -> MkEditorViewHost * {
        const MkDocumentRootNodeView *root = alive.expired() ? nullptr : rootView();
        return root ? root->services().host() : nullptr;
    };
    inputs.pointerClaims = [host]() -> std::optional<MkPointerClaimFunctions> {
        MkEditorViewHost *window = host();
        return window ? window->pointerClaims() : std::nullopt;
    };
    inputs.showMenu = [host](const MkEditorMenuEntries &entries,
                             QPointF anchor) -> std::optional<QString> {
        MkEditorViewHost *window = host();
        return window ? window->showMenu(entries, anchor) : std::nullopt;
    };
    // The pointer is copied into the board's inputs here, so a clock set later reaches the board
    // only with the next build.
    inputs.clock = m_clock;
    inputs.background = context.colors.codeBlockBackground;
    m_board->configure(std::move(inputs));
    // The board's bounds go to the root's caret navigation registry, whereas the diagram's go to
    // its lazy preview registry. Registering and unregistering must use the same one.
    m_boardReporter->configure(
        nodePtr(), m_board,
        [this, alive](const MkNode::Ptr &node, const QRectF &bounds) {
            if (!alive.expired() && rootView())
                rootView()->registerCaretNavigationPreviewBounds(node, bounds);
        },
        [this, alive](const MkNode &node) {
            if (!alive.expired() && rootView())
                rootView()->unregisterCaretNavigationPreviewBounds(node);
        });
    return m_boardReporter;
}

// ---- actions ----

void MkCodeBlockNodeView::focusCodeBody()
{
    const std::shared_ptr<EditorPointerHandler> &handler = pointerHandler();
    if (!handler)
        return;
    // The body is searched among the model's children and not the child views, so the search does
    // not depend on which face was built.
    MkNode::Ptr body;
    for (const MkNode::Ptr &child : MkNodeView::node().children()) {
        if (child->nodeKind() == MkNodeKind::CodeBody)
            body = child;
    }
    if (!body)
        return;
    handler->requestDocumentFocus();
    // Acts as a tap at offset 0 of the body. This puts the caret inside the block, so
    // isCaretInsideBlock turns true and the next build swaps the diagram for the code.
    handler->onTapUp(DocumentPosition(body, TextNodePosition(0)));
}

// Changes the document only through a command; without an executor the new language is dropped.
void MkCodeBlockNodeView::changeLanguage(const QString &language)
{
    if (!execute())
        return;
    execute()(SetCodeLanguageCommand(std::static_pointer_cast<MkCodeBlockNode>(nodePtr()),
                                     language));
}

void MkCodeBlockNodeView::commitScratchBoard(const ScratchBoardCommit &commit)
{
    if (!execute())
        return;
    // One command carries both the block's new JSON and the asset's id and JSON, so the two parts
    // of a commit travel together.
    execute()(UpdateScratchBoardCommand(std::static_pointer_cast<MkCodeBlockNode>(nodePtr()),
                                        commit.jsonText, commit.assetId, commit.assetJsonText));
}

void MkCodeBlockNodeView::enterScratchDrawingMode()
{
    // The root is told which controller is active before the mode changes. What follows is a
    // toggle: called while drawing, this method leaves drawing mode.
    if (MkDocumentRootNodeView *root = rootView())
        root->setActiveScratchBoardController(MkNodeView::node(), m_scratchBoardController);
    if (m_scratchBoardController->isDrawingMode())
        m_scratchBoardController->exitDrawingMode();
    else
        m_scratchBoardController->enterDrawingMode();
}

// The position is ignored because the board's show callback opens the menu itself. The controller
// gets to run it when there is one, otherwise it is called directly. The answer is always true.
bool MkCodeBlockNodeView::requestScratchContextMenu(QPointF, const std::function<void()> &show)
{
    if (const std::shared_ptr<MkDocumentContextMenuController> &menus = contextMenuController())
        menus->showDirect(show);
    else if (show)
        show();
    return true;
}

namespace {

// The note's root above a node; none for a detached block.
const MkDocumentRootNode *documentRootAbove(const MkNode &node)
{
    const MkNode *top = &node;
    while (top->parent())
        top = top->parent();
    return dynamic_cast<const MkDocumentRootNode *>(top);
}

} // namespace

// Returns the text only for assets stored with the scratch MIME type. An unknown source, another
// type or a detached block gives an empty optional.
std::optional<QString> MkCodeBlockNodeView::resolveScratchAssetText(const QString &source) const
{
    const MkDocumentRootNode *documentRoot = documentRootAbove(MkNodeView::node());
    if (!documentRoot)
        return std::nullopt;
    const std::shared_ptr<const MkAsset> asset = documentRoot->assetStore().resolveSource(source);
    if (!asset || asset->mimeType() != MkAssetStore::kScratchMimeType)
        return std::nullopt;
    return QString::fromUtf8(asset->bytes());
}

// Checks the id alone, without the MIME type test of resolveScratchAssetText, so an asset of
// another type also counts as existing.
bool MkCodeBlockNodeView::scratchAssetExists(const QString &assetId) const
{
    const MkDocumentRootNode *documentRoot = documentRootAbove(MkNodeView::node());
    return documentRoot && documentRoot->assetStore().contains(assetId);
}

// Empties the stack, but m_diagram and m_board keep their objects, so a later build reuses them
// with their state.
void MkCodeBlockNodeView::releaseBuiltBoxes()
{
    MkNodeView::releaseBuiltBoxes();
    m_stack->setFaces({});
}

// The board was configured with this view's controller, so it is released before the controller is
// disposed of, and the base class comes last.
void MkCodeBlockNodeView::dispose()
{
    if (m_board)
        m_board->release();
    m_scratchBoardController->dispose();
    MkNodeView::dispose();
}

#pragma once

#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/view/node_view/mk_node_box.h"
#include "editor/mk_editor/view/node_view/mk_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_gesture_recognizer.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_context_menu_interaction.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_link_interaction.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_spell_check_interaction.h"

#include <QRectF>

#include <optional>

class MkTextNode;
class MkTextNodeLayout;

// The base view of every text node. Subclasses decide what is shown (display text, spans,
// style, padding, caret height, placeholders) and feed the render state; this class builds the
// text element they share (the laid-out text with its layers: inline code backgrounds, search
// highlights, the hovered link, the selection, a drop caret) and translates between layout
// offsets and document positions in content or Markdown space.
class MkTextNodeView : public MkNodeView
{
public:
    explicit MkTextNodeView(MkNode::Ptr node);
    // Its render state made the first time it is asked for.
    struct LazyRenderState
    {
    };
    MkTextNodeView(MkNode::Ptr node, LazyRenderState);
    ~MkTextNodeView() override;

    MkTextNode &textNode() const;
    MkTextNodeRenderState &textRenderState() const
    {
        return static_cast<MkTextNodeRenderState &>(renderState());
    }
    // None before the first build.
    const std::shared_ptr<MkTextNodeLayout> &textLayout() const
    {
        static const std::shared_ptr<MkTextNodeLayout> none;
        return hasRenderState() ? textRenderState().textLayout() : none;
    }

    // Made with the first pointer or menu that needs it: most realised text never sees one.
    MkTextNodeLinkInteraction &linkInteraction();
    MkTextNodeSpellCheckInteraction &spellCheckInteraction() { return m_spellCheckInteraction; }

    // A plain text node: its text in the body style (the code style for code) inside its padding.
    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;
    // The text element over the render state's layout, which the build fed first; a state error
    // without one.
    std::shared_ptr<MkRenderBox> buildTextLayoutWidget();

    // The caret position for the layout's content-space position at a click (its offset a
    // layout offset). Unchanged here; rich-text views move it into the inline child.
    virtual DocumentPosition resolveInlinePosition(const DocumentPosition &position,
                                                   std::optional<QPointF> localPosition = {});
    // The edit-mode or view-mode menu for a point, the caret moved to it first unless it lies
    // in the selection; false (nothing shown) while the text is not laid out.
    virtual bool showContextMenuAtGlobalPosition(const MkNodeBuildContext &context,
                                                 QPointF globalPoint);

    // ---- links and spelling ----
    // What opening a link from this text needs, read from the root view now.
    MkLinkOpenContext linkOpenContext() const;
    // The suggestion menu on the misspelled word at a layout offset, and the link menu on the
    // link there; each false when it has nothing to show. Both wait for the menu, holding this
    // view, and act on the choice only while the view still shows its node.
    bool showSpellCheckMenu(QPointF globalPoint, qsizetype layoutOffset,
                            const MkEditorMenuEntries &trailingEntries = {},
                            const std::function<void(const QString &)> &otherSelection = {});
    bool showLinkMenu(QPointF globalPoint, qsizetype layoutOffset,
                      const MkEditorMenuEntries &trailingEntries = {},
                      const std::function<void(const QString &)> &otherSelection = {});
    // The hovered link's rows and the misspelled words' rows, in the text's local coordinates.
    QList<QRectF> linkHoverRectsForLayout() const;
    QList<QRectF> spellCheckRectsForLayout() const;

    // ---- pointer input on the text ----
    // One raw event of a press on the text box, in the text's local coordinates.
    void handleTextPointerEvent(const MkPointerEvent &event);
    // The caret position for a point of the text: inside the inline child that holds it, or
    // the raw Markdown position while a selection or a drag shows raw Markdown.
    DocumentPosition caretPositionForLocalPosition(const MkTextNodeLayout &layout, QPointF point);
    // The Markdown-space position of this node for a point (a formula's proportional offset
    // when the point hits its placeholder).
    DocumentPosition selectionPositionForLocalPosition(const MkTextNodeLayout &layout,
                                                       QPointF point) const;
    // Whether a point lies more than 2 px past the visible end of its row.
    static bool isAfterVisibleLineEnd(const MkTextNodeLayout &layout, QPointF point);
    const std::optional<QRectF> &dragPinRow() const;

    // ---- offsets ----
    std::optional<qsizetype> layoutOffsetForDocumentPosition(
        const std::optional<DocumentPosition> &position) const;
    DocumentTextRange markdownRangeToLayoutRange(const DocumentTextRange &range) const;
    DocumentPosition selectionPositionForLayoutOffset(
        qsizetype offset, MkPositionAffinity affinity = MkPositionAffinity::downstream) const;
    std::optional<qsizetype> markdownOffsetInThisNode(const DocumentPosition &position) const;
    std::optional<DocumentTextRange>
    markdownSelectionRangeForNode(const DocumentSelection &selection) const;

    // ---- layers, in the text's local coordinates ----
    QList<QRectF> selectionRectsForLayout() const;
    QList<MkSearchHighlightRect> searchHighlightRects() const;
    MkTextNodeDecorations decorations() const;

protected:
    std::unique_ptr<MkNodeRenderState> makeRenderState() const override;
    static MkTextStyle bodyStyle(const MkNodeBuildContext &context);
    static MkTextStyle codeStyle(const MkNodeBuildContext &context);
    // The caret height of a style: its line height in pixels.
    static double lineHeightOf(const MkTextStyle &style);
    // The root view's root view model, or none.
    MkDocumentRootNodeViewModel *rootViewModelOrNull() const;
    // Colours the layers paint with, from the context of the last build.
    void rememberBuildColors(const MkNodeBuildContext &context)
    {
        m_inlineCodeColor = context.colors.inlineCodeBackground;
    }

    // Where a click on a typeset formula's placeholder lands, as a block Markdown position;
    // none off the placeholders (and for views without inline formulas).
    virtual std::optional<DocumentPosition>
    mathPlaceholderSelectionPositionAtClick(QPointF, MkPositionAffinity) const
    {
        return std::nullopt;
    }

private:
    struct SecondaryTextClickContext
    {
        qsizetype layoutOffset = 0;
        QPointF localPoint;
        DocumentPosition caretPosition;
        // Where the click fell in the node's Markdown, which outlives a layout that the moved
        // caret rebuilds before the release.
        std::optional<qsizetype> markdownOffset;
    };

    bool isEditMode() const;
    // What the context menu captures of this view and its document when it opens.
    MkTextContextMenuContext contextMenuContext(const DocumentPosition &caretPosition) const;
    DocumentPosition selectionPositionForGlobalOffset(QPointF globalPoint,
                                                      qsizetype layoutOffset) const;
    void updateDragRenderActivePins(const MkTextNodeLayout &layout, QPointF localPoint,
                                    const DocumentPosition &position);
    MkNode::Ptr dragRenderActivePinNodeForPosition(const DocumentPosition &position) const;
    void setDragRenderActivePinnedNodeIds(const QSet<QString> &ids);
    void clearDragRenderActivePins();
    bool isPositionInsideCurrentSelection(const DocumentPosition &position) const;
    void clearViewModeSelectionForSecondaryClick();
    bool showEditModeContextMenu(const MkNodeBuildContext &context,
                                 const DocumentPosition &caretPosition, QPointF globalPoint,
                                 qsizetype layoutOffset, QPointF localPoint);
    bool showViewModeContextMenu(const MkNodeBuildContext &context,
                                 const DocumentPosition &caretPosition, QPointF globalPoint,
                                 QPointF localPoint);
    MkTextGestureRecognizer::Callbacks gestureCallbacks();
    void onHover(const MkPointerEvent &event);
    void onExit();
    void notifyLinkHoverChanged();
    std::optional<Qt::CursorShape> textCursor() const;
    // Whether this view still stands for its node: its root lives and registers it.
    bool isStillShown(const std::weak_ptr<const void> &rootLifetime) const;
    void onTapUp(const MkPointerEvent &event);
    void onPanDown(const MkPointerEvent &event);
    void onPanStart(const MkPointerEvent &event);
    void onPanUpdate(const MkPointerEvent &event);
    void onSecondaryTapDown(const MkPointerEvent &event);
    void onSecondaryTapUp(const MkPointerEvent &event);

    // Extra rectangles a rich-text block adds to its selection (fully selected raw images).
    virtual QList<QRectF> extraSelectionRects(const DocumentTextRange &, const QList<QRectF> &) const
    {
        return {};
    }

    // Both hold no state, so they take no room in the view of every inline run.
    [[no_unique_address]] MkTextNodeContextMenuInteraction m_contextMenuInteraction;
    [[no_unique_address]] MkTextNodeSpellCheckInteraction m_spellCheckInteraction;
    MkArgb m_inlineCodeColor = 0xFFEEEEEE;
    // What a pointer gesture over the text keeps, made with the first pointer event: most
    // realised text never sees one.
    struct PointerState
    {
        explicit PointerState(MkTextGestureRecognizer::Callbacks callbacks)
            : gestures(std::move(callbacks))
        {
        }
        MkTextGestureRecognizer gestures;
        std::optional<SecondaryTextClickContext> pendingSecondaryClick;
        std::optional<QRectF> dragPinRow;
    };
    // What a view that lays out its own text or meets the pointer keeps, made the first time it
    // needs any of it: inline runs, which their block lays out, never do, and a long block has
    // one of them per run. It also answers the view's text box on the view's behalf.
    struct BoxState final : MkTextNodeBox::Client
    {
        explicit BoxState(MkTextNodeView &owner) : view(owner) {}
        MkTextNodeDecorations textBoxDecorations() const override { return view.decorations(); }
        void textBoxPointerEvent(const MkPointerEvent &event) override
        {
            view.handleTextPointerEvent(event);
        }
        void textBoxHover(const MkPointerEvent &event) override { view.onHover(event); }
        void textBoxExit() override { view.onExit(); }
        std::optional<Qt::CursorShape> textBoxCursor() const override { return view.textCursor(); }

        MkTextNodeView &view;
        std::unique_ptr<MkTextNodeLinkInteraction> linkInteraction;
        std::unique_ptr<PointerState> pointer;
        // The text box asks this view while the view lives.
        std::shared_ptr<bool> alive;
        // The text box this state answers, told once: a rebuild of a table wires none of its
        // cells' boxes again.
        std::weak_ptr<MkTextNodeBox> handlersBox;
    };
    BoxState &boxState();
    MkTextNodeLinkInteraction *existingLinkInteraction() const
    {
        return m_boxState ? m_boxState->linkInteraction.get() : nullptr;
    }
    PointerState &pointerState();
    void installTextBoxHandlers(MkTextNodeBox &textBox);
    std::unique_ptr<BoxState> m_boxState;
};

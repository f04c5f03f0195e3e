#pragma once

#include "editor/mk_editor/view/mk_editor_menu_entry.h"
#include "editor/mk_editor/view/mk_pointer_claim_functions.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_commit.h"
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_document.h"
#include "editor/mk_editor/view/render/mk_horizontal_scroll_thumb.h"
#include "editor/mk_editor/view/render/mk_render_box.h"
#include "theme/mk_argb.h"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>

class MkClock;
class ScratchBoardCanvas;
class ScratchBoardController;
class ScratchBoardError;

// A scratch board as its code block shows it: the board (or its error box) with 8 px of space
// above and below on the code background, outlined while the note is editable. It keeps the
// shown board, its own stroke undo and redo and the chosen tool; in drawing mode it turns the
// pointer into strokes, and hands every finished change to the host as one commit. It mirrors
// itself into the block's controller, which the drawing toolbar reads and commands. A board
// wider than the column scrolls sideways outside drawing mode: by a sideways wheel turn, by the
// scroll bar in the space under it and by a finger dragged across it.
class ScratchBoardPreview : public MkRenderBox
{
public:
    static constexpr double kVerticalSpace = 8;
    static constexpr MkArgb kBorderColor = 0xFFD1D5DB;
    static constexpr double kCornerRadius = 4;
    // The stroke eraser reaches this far past a stroke's width.
    static constexpr double kStrokeEraserTolerance = 12;
    static constexpr double kEraserWidth = 18;
    static constexpr double kScrollBarThickness = 6;
    static constexpr MkArgb kScrollThumbColor = 0x66000000;
    inline static const QString kToggleGridValue = QStringLiteral("toggleGrid");

    // Everything the host gives; `show` of the context-menu request opens the board's menu.
    struct Inputs
    {
        QString source;
        bool isEditable = false;
        ScratchBoardDocument::ResolveAssetText resolveAssetText;
        std::function<bool(const QString &assetId)> assetExists;
        std::function<void(const ScratchBoardCommit &commit)> onCommit;
        std::shared_ptr<ScratchBoardController> controller;
        std::function<bool(QPointF viewportPosition, const std::function<void()> &show)>
            onRequestContextMenu;
        std::function<void(int pointerId)> onContextMenuPointerCandidate;
        std::function<void(int pointerId)> onPointerCandidate;
        // The window's touch claims; none on the desktop, where every pointer may draw.
        std::function<std::optional<MkPointerClaimFunctions>()> pointerClaims;
        // Shows a menu at a viewport point and answers the chosen value.
        std::function<std::optional<QString>(const MkEditorMenuEntries &, QPointF)> showMenu;
        // The local time of new asset ids; the system's when none.
        const MkClock *clock = nullptr;
        MkArgb background = 0xFFF5F5F5;
    };

    ScratchBoardPreview();
    ~ScratchBoardPreview() override;

    // The first call starts the preview; later ones follow the host's rebuilds.
    void configure(Inputs inputs);

    const ScratchBoardDocument &document() const { return *m_document; }
    const QList<ScratchStroke> &redoStrokes() const { return m_redoStrokes; }
    bool isDrawingMode() const { return m_isDrawingMode; }
    bool isEraserActive() const { return m_eraserActive; }
    bool isStrokeEraserActive() const { return m_strokeEraserActive; }
    bool isEditable() const { return m_inputs.isEditable; }
    std::optional<int> activePointer() const { return m_activePointer; }
    ScratchBoardCanvas *canvas() const;
    ScratchBoardError *errorBox() const;

    // ---- what the controller forwards ----
    void enterDrawingMode();
    void exitDrawingMode();
    void setPenColor(const QColor &color);
    void setPenWidth(double width);
    void setEraserActive(bool active);
    void setStrokeEraserActive(bool active);
    void undo();
    void redo();
    void clear();
    void setShowGrid(bool showGrid);
    // Opens the board's context menu at a viewport point through the host.
    void requestContextMenu(QPointF viewportPosition);

    // ---- pointer input in board coordinates, as the canvas delivers it ----
    void pointerDown(const MkPointerEvent &event, QSizeF canvasSize);
    void pointerMove(const MkPointerEvent &event, QSizeF canvasSize);
    void pointerEnd(const MkPointerEvent &event);

    // Ends drawing and detaches from the controller (the host's dispose).
    void release();

    // How far a board wider than the box is scrolled sideways.
    double horizontalScroll() const { return m_scrollX; }
    // A board wider than the box, outside drawing mode.
    bool isHorizontallyScrollable() const;
    // The scroll bar's thumb in the space under the board; none while not scrollable.
    std::optional<QRectF> scrollThumbRect() const;
    // Outside drawing mode a sideways wheel turn scrolls a wide board, clamped to its ends.
    bool handleWheelEvent(const MkWheelEvent &event) override;
    // The scroll bar's presses and drags, and a finger dragged across a wide board.
    void handlePointerEvent(const MkPointerEvent &event) override;
    // A press on the scroll bar, or a finger on a wide board, is the board's: the editor
    // places no caret with it.
    bool claimsPointerDown(QPointF localPosition) const override;
    bool claimsPointerDownFrom(QPointF localPosition, MkPointerDeviceKind device) const override;

    void paint(QPainter &painter, QPointF offset) override;
    void visitChildren(const std::function<void(MkRenderObject &)> &visitor) const override;

protected:
    void performLayout() override;
    bool hitTestChildren(MkHitTestResult &result, QPointF position) override;
    bool hitTestSelf(QPointF position) override;

private:
    void setDocument(ScratchBoardDocument document);
    void rebuild();
    void syncController();
    void commit();
    QString freshAssetSource() const;
    ScratchPoint boardPoint(const MkPointerEvent &event, QSizeF canvasSize) const;
    void startStroke(const ScratchPoint &point);
    void eraseStrokeAt(const ScratchPoint &point);
    void releaseDrawingPointer();
    void showContextMenu(QPointF viewportPosition);
    std::optional<MkHorizontalScrollThumb> scrollThumb() const;
    bool isInScrollBarBand(QPointF position) const;
    // Clamped to the board's ends; true when the board moved.
    bool scrollTo(double offset);

    Inputs m_inputs;
    bool m_started = false;
    std::shared_ptr<ScratchBoardDocument> m_document;
    QList<ScratchStroke> m_redoStrokes;
    bool m_hasActiveStroke = false;
    bool m_isDrawingMode = false;
    bool m_eraserActive = false;
    bool m_strokeEraserActive = false;
    std::optional<int> m_activePointer;
    std::optional<MkPointerClaimFunctions> m_pointerClaimScope;
    std::shared_ptr<ScratchBoardCanvas> m_canvas;
    std::shared_ptr<ScratchBoardError> m_error;
    MkRenderChild<MkRenderBox> m_child{*this};
    double m_scrollX = 0;
    // A drag that scrolls: of the bar's thumb or of the board itself, from where it went down.
    enum class ScrollDrag { thumb, board };
    std::optional<ScrollDrag> m_scrollDrag;
    double m_scrollDragStartX = 0;
    double m_scrollDragStartOffset = 0;
    // Binds menu and frame callbacks to this preview's life.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

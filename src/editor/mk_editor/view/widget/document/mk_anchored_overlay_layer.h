#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view/helpers/mk_overlay_anchor.h"

#include <QColor>
#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <optional>

class MkDocumentView;
class MkScrollPosition;
class MkViewCommand;
class QWheelEvent;

// A frameless scroll view that lets a box's content scroll sideways when the box is cut
// narrower than it; never vertically, and without overscroll.
class MkHorizontalOverlayViewport : public QScrollArea
{
public:
    explicit MkHorizontalOverlayViewport(QWidget *child, QWidget *parent = nullptr);

    // The content's own size; the horizontal bar's height is added while the width cuts it.
    QSize sizeHint() const override;
    // Never taller than the content: a scroll view's own minimum would pad a one-line box.
    QSize minimumSizeHint() const override;
    QSize sizeForWidth(int width) const;
    bool scrollsSideways() const;
};

// What the editing surface hands an anchored overlay each time it rebuilds its layers.
struct MkAnchoredOverlayInputs
{
    std::optional<DocumentPosition> caretPosition;
    MkDocumentView *view = nullptr;
    MkScrollPosition *scrollController = nullptr;
};

// The icons of the floating editors, drawn in one colour.
enum class MkOverlayIcon { calendar, clock, dropDown, table, remove };
QIcon mkOverlayIcon(MkOverlayIcon icon, int size, const QColor &color);

// A layer over the document's viewport holding one floating edit box that follows a piece of
// inline Markdown. Only the box (and its shadow) takes the mouse: the layer is masked to it and
// hidden while there is no box. A wheel over the box scrolls the document as if the box were
// not there. Subclasses say what the target is and fill the box.
class MkAnchoredOverlayLayer : public QWidget
{
    Q_OBJECT

public:
    using Executor = std::function<void(const MkViewCommand &)>;

    static constexpr double kMargin = 8;
    static constexpr double kGap = 4;

    ~MkAnchoredOverlayLayer() override;

    // Creation on the first call, an update on every later one.
    void setInputs(const MkAnchoredOverlayInputs &inputs);
    const MkAnchoredOverlayInputs &inputs() const { return m_inputs; }
    // Where the box's commands go; the view's own executor when unset.
    void setExecutor(Executor executor) { m_execute = std::move(executor); }
    // Drops the scroll subscription; later callbacks do nothing. Idempotent.
    void dispose();

    // Built with its content, the first time it is about to show; none before.
    QFrame *box() const { return m_box; }
    MkHorizontalOverlayViewport *horizontalViewport() const { return m_viewport; }
    bool isBoxShown() const;
    // In the layer's (the viewport's) coordinates; empty while the box is hidden.
    QRect boxGeometry() const;
    const MkOverlayAnchorRefreshController &anchorController() const { return m_anchor; }
    // The wheel step that the box forwards to the document; public for the box's own filter.
    void forwardWheel(const QWheelEvent &event);

protected:
    struct Target
    {
        QString key;
        MkNode::Ptr node;
        DocumentPosition start;
        DocumentPosition end;
        MkDocumentRangeAnchorExtent extent = MkDocumentRangeAnchorExtent::renderedSelection;
    };

    MkAnchoredOverlayLayer(QString boxName, double minWidth, QWidget *parent);

    // Between the anchored range and the box; kGap until set.
    void setGap(double gap) { m_gap = gap; }
    // The box's corner radius; 4 px until set, before the box is built.
    void setBoxRadius(int radius) { m_boxRadius = radius; }
    // The box's content, wrapped in the horizontal viewport; called once, from buildBoxContent.
    void setBoxContent(QWidget *content, QMargins padding);
    // Makes the box's widgets, the first time the box is about to show: most documents never
    // show it, and every open editor would otherwise carry them.
    virtual void buildBoxContent() = 0;
    // Builds the box and its content now when they are not built yet.
    void ensureBoxContent();
    virtual std::optional<Target> findTarget() const = 0;
    // Each rebuild hands its target here first (none when there is none), before anything is
    // anchored or shown; a box that holds more than its fields (a player) follows it here.
    virtual void prepareTarget(const std::optional<Target> &target) { static_cast<void>(target); }
    // Whether the box can show now for a found target; a box whose content is not ready says no.
    virtual bool canShowBox() const { return true; }
    // Fills the box from the target's node before it is placed.
    virtual void updateBox(const Target &target) = 0;

    MkDocumentView *liveView() const;
    // The view model's caret-active node; none without a live view.
    MkNode::Ptr caretActiveNode() const;
    void execute(const MkViewCommand &command);
    void rebuild();
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    bool isMounted() const { return m_created && !m_disposed; }
    // The framed box with its style and shadow, which cost every open editor heap otherwise.
    void buildBox();
    void hideBox();
    void placeBox(const MkOverlayAnchorGeometry &geometry);
    void scheduleFreshAnchorFrame();
    void subscribeToScroll(MkScrollPosition *position);
    void watchWheel(QObject *object);

    MkAnchoredOverlayInputs m_inputs;
    QPointer<MkDocumentView> m_view;
    Executor m_execute;
    MkOverlayAnchorRefreshController m_anchor;
    double m_minWidth;
    double m_gap = kGap;
    QString m_boxName;
    int m_boxRadius = 4;
    QFrame *m_box = nullptr;
    bool m_boxContentBuilt = false;
    MkHorizontalOverlayViewport *m_viewport = nullptr;
    QMetaObject::Connection m_scrollConnection;
    bool m_created = false;
    bool m_disposed = false;
};

#pragma once

#include "workspace/widgets/floating_window/mk_floating_window_layout.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class MkFloatingWindowControlsScope;

// A movable, resizable window drawn inside the application window: a layer that covers its host
// (the workspace page) and places one window in it. Outside the window the layer lets the mouse
// through to the host. The content (title bar, body, close button) comes from the caller's
// builder; the overlay only places and sizes it, and offers maximise and restore to contents that
// ask for window controls. Nothing of its size or place is persisted.
class MkFloatingWindowOverlay final : public QWidget
{
    Q_OBJECT

public:
    // Moves the window by a pointer movement over the content's title bar.
    using TitleDragCallback = std::function<void(const QPointF &delta)>;
    // Makes the content or updates it. It is called again whenever the overlay is rebuilt (new
    // inputs, maximise or restore); handing back the widget it made before keeps that widget and
    // its state, a different one replaces it, none shows an empty window. The title-drag
    // callback is none while the window is maximised; the scope is none without window controls.
    using Builder =
        std::function<QWidget *(TitleDragCallback titleDrag, MkFloatingWindowControlsScope *controls)>;

    struct Inputs
    {
        Builder builder;
        QSizeF minSize;
        QSizeF initialSize;
        bool showWindowControls = false;
    };

    static constexpr QPointF kInitialPosition{64, 56};
    static constexpr int kResizeHandleSide = 24;
    static constexpr int kResizeHandleIconSize = 18;

    // Covers `host` and follows its size; the host owns the overlay.
    MkFloatingWindowOverlay(Inputs inputs, QWidget *host);
    ~MkFloatingWindowOverlay() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }
    // Asks the builder again, with the same inputs.
    void rebuild();

    const MkFloatingWindowLayout &windowLayout() const { return m_layout; }
    QWidget *windowFrame() const { return m_frame; }
    QWidget *content() const { return m_content; }
    QWidget *resizeHandle() const;
    MkFloatingWindowControlsScope *controlsScope() const { return m_controls; }

    bool isMaximized() const { return m_isMaximized; }
    // The remembered size (none before the first layout) and corner.
    const std::optional<QSizeF> &rememberedSize() const { return m_size; }
    QPointF rememberedPosition() const { return m_position; }

    void handleTitleDragUpdate(const QPointF &delta);
    void handleResize(const QPointF &delta);
    void handleToggleMaximized();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    class ResizeHandle;

    void buildContent();
    void relayout();
    void followHost();

    Inputs m_inputs;
    std::optional<QSizeF> m_size;
    QPointF m_position = kInitialPosition;
    bool m_isMaximized = false;
    MkFloatingWindowLayout m_layout;

    QWidget *m_frame;
    ResizeHandle *m_resizeHandle;
    QPointer<QWidget> m_content;
    MkFloatingWindowControlsScope *m_controls = nullptr;
    bool m_building = false;
};

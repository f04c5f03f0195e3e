#pragma once

#include "workspace/widgets/floating_window/mk_floating_window_controls_scope.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class MkFloatingWindowMaximizeButton;
class MkFloatingWindowTitleButton;

// The image viewer's 44-pixel title bar: zoom out, zoom in and reset centred (never overlapping
// the buttons on the right), maximise or restore when the window offers it, and close. Where a
// title-drag action is given, the bar behind the buttons moves the window.
class MkImageViewerTitleBar final : public QWidget
{
    Q_OBJECT

public:
    using TitleDragCallback = std::function<void(const QPointF &delta)>;

    struct Inputs
    {
        bool zoomEnabled = false;
        std::function<void()> onZoomOut;
        std::function<void()> onZoomIn;
        std::function<void()> onReset;
        std::function<void()> onClose;
        TitleDragCallback onTitleDrag;
        // The window's controls; none without them.
        MkFloatingWindowControlsScope *controls = nullptr;
    };

    static constexpr int kHeight = 44;
    static constexpr int kButtonTop = 2;
    static constexpr int kRightMargin = 8;
    static constexpr int kZoomGroupWidth = 120;
    static constexpr int kZoomIconSize = 20;
    static constexpr int kCloseIconSize = 18;

    explicit MkImageViewerTitleBar(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);

    // Where the zoom group starts: centred, but never closer to the right-hand buttons.
    static int zoomGroupLeft(int barWidth, bool hasMaximizeButton);
    // The width that the right-hand buttons count as: 40 per button plus the margin.
    static int rightGroupWidth(bool hasMaximizeButton);

    MkFloatingWindowTitleButton *zoomOutButton() const { return m_zoomOut; }
    MkFloatingWindowTitleButton *zoomInButton() const { return m_zoomIn; }
    MkFloatingWindowTitleButton *resetButton() const { return m_reset; }
    // Hidden while the window offers no controls.
    MkFloatingWindowMaximizeButton *maximizeButton() const { return m_maximize; }
    MkFloatingWindowTitleButton *closeButton() const { return m_close; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void placeButtons();
    bool hasControls() const { return m_controls != nullptr; }

    Inputs m_inputs;
    QPointer<MkFloatingWindowControlsScope> m_controls;
    QMetaObject::Connection m_controlsConnection;
    MkFloatingWindowTitleButton *m_zoomOut;
    MkFloatingWindowTitleButton *m_zoomIn;
    MkFloatingWindowTitleButton *m_reset;
    MkFloatingWindowMaximizeButton *m_maximize;
    MkFloatingWindowTitleButton *m_close;
    std::optional<QPointF> m_dragGlobal;
};

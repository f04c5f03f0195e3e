#pragma once

#include <QWidget>

#include <functional>
#include <optional>

// The 6-pixel strip between a side panel and the editor column, dragged sideways to resize the
// panel. Its 1-pixel line runs along the side that faces the editor. Highlighted while the
// pointer is over it or while its resize is in progress, so it stays lit for a whole drag even
// after the pointer left it.
class PanelResizeDivider final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        // Qt::AlignRight for the left panel's divider, Qt::AlignLeft for the right panel's.
        Qt::Alignment lineAlignment = Qt::AlignRight;
        // The shell's resizing flag for this side.
        bool resizing = false;
        std::function<void()> onDragStart;
        // Runs at drag end and when a drag is cancelled.
        std::function<void()> onDragEnd;
        // The horizontal movement since the last update, in logical pixels.
        std::function<void(double delta)> onDragUpdate;
    };

    static constexpr int kWidth = 6;

    explicit PanelResizeDivider(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    bool isHovered() const { return m_hovered; }
    bool isHighlighted() const { return m_hovered || m_inputs.resizing; }
    bool isDragging() const { return m_dragX.has_value(); }
    // Ends a drag in progress as cancelled, as when the divider goes away.
    void cancelDrag();

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    Inputs m_inputs;
    bool m_hovered = false;
    // The pointer's last global x while this divider is dragged.
    std::optional<double> m_dragX;
};

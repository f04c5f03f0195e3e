#pragma once

#include <QWidget>

#include <functional>
#include <optional>

// The 6-pixel strip between the upper and the lower editor pane, dragged up and down to share
// the height. Highlighted while the pointer is over it or a drag is in progress, so it stays lit
// for the whole drag even when the pointer leaves it.
class MkHorizontalSplitDivider final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        // A resize is in progress.
        bool dragging = false;
        std::function<void()> onDragStart;
        std::function<void()> onDragEnd;
        // The vertical movement since the last update, in logical pixels.
        std::function<void(double delta)> onDragUpdate;
    };

    static constexpr int kThickness = 6;

    explicit MkHorizontalSplitDivider(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    bool isHovered() const { return m_hovered; }
    bool isHighlighted() const { return m_hovered || m_inputs.dragging; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void endDrag();

    Inputs m_inputs;
    bool m_hovered = false;
    // The pointer's last global y while this divider is dragged.
    std::optional<double> m_dragY;
};

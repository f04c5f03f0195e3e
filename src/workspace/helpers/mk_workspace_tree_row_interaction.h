#pragma once

#include <QPoint>
#include <QWidget>

#include <functional>

// The pointer handling of a result-tree row: a primary tap anywhere on the row, its empty parts
// included, runs the tap action; a secondary tap runs the secondary action with the pointer's
// global position. A press that no child takes lands here; an absent action leaves its gesture
// to the views around the row.
class WorkspaceTreeRowInteraction final : public QWidget
{
    Q_OBJECT

public:
    using TapAction = std::function<void()>;
    using SecondaryTapAction = std::function<void(const QPoint &globalPosition)>;

    // Takes the child into a layout that fills the row.
    explicit WorkspaceTreeRowInteraction(QWidget *child, TapAction onTap = {},
                                         SecondaryTapAction onSecondaryTap = {},
                                         QWidget *parent = nullptr);

    QWidget *child() const { return m_child; }
    void setOnTap(TapAction onTap) { m_onTap = std::move(onTap); }
    void setOnSecondaryTap(SecondaryTapAction action) { m_onSecondaryTap = std::move(action); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool takes(Qt::MouseButton button) const;

    QWidget *m_child;
    TapAction m_onTap;
    SecondaryTapAction m_onSecondaryTap;
    Qt::MouseButton m_pressed = Qt::NoButton;
};

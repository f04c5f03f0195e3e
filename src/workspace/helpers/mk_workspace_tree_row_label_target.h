#pragma once

#include <QWidget>

#include <functional>

// The label of a result-tree row as the only part of the row that hovers and activates: the
// view that the builder returns for the hovered flag sits at the left edge, vertically centred,
// and only its own area shows the pointing hand, rebuilds it hovered and takes the activating
// tap. A press on the space beside it is left to the row around it.
class WorkspaceTreeRowLabelTarget final : public QWidget
{
    Q_OBJECT

public:
    using Builder = std::function<QWidget *(QWidget *context, bool hovered)>;

    WorkspaceTreeRowLabelTarget(std::function<void()> onTap, Builder builder,
                                QWidget *parent = nullptr);

    bool isHovered() const { return m_hovered; }
    QWidget *label() const { return m_label; }

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool overLabel(const QPoint &position) const;
    void setHovered(bool hovered);
    void rebuildLabel();

    std::function<void()> m_onTap;
    Builder m_builder;
    QWidget *m_label = nullptr;
    bool m_hovered = false;
    bool m_pressedOnLabel = false;
};

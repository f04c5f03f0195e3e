#pragma once

#include "editor/mk_editor/view/widget/document/mk_anchored_overlay_layer.h"

#include <QAbstractButton>

#include <memory>

class MkInlineLinkNode;
class QLabel;
class QToolButton;

// A small on/off switch, drawn at 0.72 of its full size inside a 36 x 24 box.
class MkOverlaySwitch : public QAbstractButton
{
public:
    explicit MkOverlaySwitch(QWidget *parent = nullptr);
    QSize sizeHint() const override { return QSize(36, 24); }

protected:
    void paintEvent(QPaintEvent *event) override;
};

// The floating editor of a card link while the caret stands inside its Markdown: a switch that
// hides or shows the card's table columns and a button that removes the card tag, each one
// command on the link. The remove button works only while the document is editable.
class MkInlineCardEditOverlay : public MkAnchoredOverlayLayer
{
    Q_OBJECT

public:
    explicit MkInlineCardEditOverlay(QWidget *parent = nullptr);

    const std::shared_ptr<MkInlineLinkNode> &link() const { return m_link; }
    // The box's widgets: none until the box first shows.
    MkOverlaySwitch *tableSwitch() const { return m_switch; }
    QToolButton *removeButton() const { return m_removeButton; }

    void setTableHidden(bool hidden);
    void removeCardTag();

    // Whether a card target carries the field "table=hide" (blanks and case aside); a legacy
    // target is read after its "mk:".
    static bool targetHasHiddenTables(const QString &url);

protected:
    void buildBoxContent() override;
    std::optional<Target> findTarget() const override;
    void updateBox(const Target &target) override;

private:
    std::shared_ptr<MkInlineLinkNode> m_link;
    MkOverlaySwitch *m_switch = nullptr;
    QToolButton *m_removeButton = nullptr;
    QColor m_errorColor;
    QColor m_disabledColor;
};

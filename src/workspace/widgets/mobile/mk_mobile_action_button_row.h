#pragma once

#include "workspace/widgets/mobile/mk_mobile_action_button.h"

#include <QList>
#include <QScrollArea>

class QHBoxLayout;

// A row of mobile action buttons, 40 pixels high, that scrolls sideways without a scroll bar.
// New inputs go to the buttons it already has, so a button whose action rebuilds the row is
// never deleted under its own event.
class MobileActionButtonRow : public QScrollArea
{
    Q_OBJECT

public:
    static constexpr int kHeight = MobileActionButton::kSize;
    static constexpr int kSpacing = 8;

    explicit MobileActionButtonRow(QWidget *parent = nullptr);

    void setButtons(const QList<MobileActionButton::Inputs> &buttons);
    const QList<MobileActionButton *> &buttons() const { return m_buttons; }
    // The width of all buttons side by side.
    int contentWidth() const;

    // Keeps the end of the row in view (a row left of the dial button), else its start.
    void setAnchoredAtEnd(bool anchoredAtEnd);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, kHeight}; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void anchor();

    QWidget *m_content;
    QHBoxLayout *m_layout;
    QList<MobileActionButton *> m_buttons;
    bool m_anchoredAtEnd = false;
};

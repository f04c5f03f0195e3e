#pragma once

// The row widgets of the idle recall panel, shared by its source files only.

#include "workspace/panels/review/mk_review_idle_panel.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>

class MkElidedLabel;
class QLabel;
class QToolButton;

// Sizes of the Material type scale against the panel's body text (14 px at zoom 1).
namespace MkRecallPanelType {
inline constexpr double kTitle = 16.0 / 14.0;
inline constexpr double kTitleSmall = 1.0;
inline constexpr double kBodyLarge = 16.0 / 14.0;
inline constexpr double kBodyMedium = 1.0;
inline constexpr double kBodySmall = 12.0 / 14.0;
inline constexpr double kLabelLarge = 1.0;
inline constexpr double kLabelMedium = 12.0 / 14.0;
inline constexpr double kLabelSmall = 11.0 / 14.0;
} // namespace MkRecallPanelType

inline constexpr QRgb kMkRecallHoverColor = 0xFF2196F3;

// A box of one colour with rounded corners, for the duplicate-id notice.
class MkRecallRoundedBox final : public QWidget
{
public:
    MkRecallRoundedBox(const QColor &color, int radius, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
    int m_radius;
};

// A row of the current-note section: the card's front on one line and its due text.
class MkReviewIdlePanel::CardRow final : public QWidget
{
public:
    CardRow(const QString &front, const QString &due, const QFont &frontFont,
            const QFont &dueFont, const QColor &textColor, const QColor &mutedColor,
            QWidget *parent = nullptr);

    void setHovered(bool hovered);
    bool isHovered() const { return m_hovered; }
    MkElidedLabel *frontLabel() const { return m_front; }
    QLabel *dueLabel() const { return m_due; }

    std::function<void()> onEnter;
    std::function<void()> onLeave;
    std::function<void()> onTap;

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    MkElidedLabel *m_front;
    QLabel *m_due;
    QFont m_frontFont;
    QColor m_textColor;
    bool m_hovered = false;
    bool m_pressed = false;
};

// A row of the recall tree: chevron or gap, icon, label, total and the exclude or restore
// button.
class MkReviewIdlePanel::TreeRow final : public QWidget, public MkRecallFileInteraction::Row
{
public:
    struct Look
    {
        QString label;
        int total = 0;
        bool isFolder = false;
        bool expanded = false;
        int depth = 0;
        QFont labelFont;
        QFont totalFont;
        QColor textColor;
        QColor mutedColor;
    };

    explicit TreeRow(Look look, QWidget *parent = nullptr);

    QWidget *widget() override { return this; }
    void setHovered(bool hovered) override;
    bool isHovered() const { return m_hovered; }

    // The chevron of a folder row, none for a file row.
    QToolButton *chevron() const { return m_chevron; }
    // The exclude or restore button, none when the row's path is unknown.
    QToolButton *actionButton() const { return m_action; }
    void setActionButton(QToolButton *button);
    MkElidedLabel *label() const { return m_label; }
    QLabel *totalLabel() const { return m_total; }

private:
    void refreshColors();

    Look m_look;
    QToolButton *m_chevron = nullptr;
    QLabel *m_icon;
    MkElidedLabel *m_label;
    QLabel *m_total;
    QToolButton *m_action = nullptr;
    bool m_hovered = false;
};

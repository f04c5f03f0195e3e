#pragma once

#include "theme/mk_argb.h"
#include "theme/mk_theme_data.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <functional>

class QLabel;

// What the todo panel and the agenda draw alike.

inline constexpr MkArgb kMkOverdueTodoColor = 0xFFD32F2F;
inline constexpr MkArgb kMkDoneTodoColor = 0xFF43A047;

// The muted text colour: the theme's on-surface-variant, or its on-surface when it has none.
QColor mkTodoMutedColor(const MkThemeData &theme);
// `base` at `factor` of its size, with another weight when one is given.
QFont mkScaledFont(const QFont &base, double factor, int weight = -1);
// A label that shows its text as plain text, never as markup.
QLabel *mkPlainTextLabel(QWidget *parent);
void mkSetLabelColor(QLabel *label, const QColor &color);

// A row that runs its action when clicked with the primary button; without one it is inert.
class MkTappableRow : public QWidget
{
public:
    explicit MkTappableRow(std::function<void()> onTap, QWidget *parent = nullptr);

    bool isTappable() const { return bool(m_onTap); }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_onTap;
};

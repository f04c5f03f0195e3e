/*
 * Shared helpers for colours, fonts and labels, plus a clickable row that stores its action as a
 * callback. The functions hold no state between calls. The row takes its action once, at
 * construction, and runs it when the left button is released inside its bounds.
 */
#include "workspace/panels/mk_todo_view_parts.h"

#include "ui/appearance/mk_theme_palette.h"

#include <QLabel>
#include <QMouseEvent>

#include <algorithm>

QColor mkTodoMutedColor(const MkThemeData &theme)
{
    return mkColor(theme.colorScheme.onSurfaceVariant != 0 ? theme.colorScheme.onSurfaceVariant
                                                           : theme.colorScheme.onSurface);
}

QFont mkScaledFont(const QFont &base, double factor, int weight)
{
    QFont font = base;
    if (font.pointSizeF() > 0) {
        font.setPointSizeF(font.pointSizeF() * factor);
    } else if (font.pixelSize() > 0) {
        // A font sized in pixels reports no positive point size, so it is scaled here, rounded to
        // the nearest pixel and kept at 1 or more: 13 at 0.85 gives 11.05, so 11.
        font.setPixelSize(std::max(1, int(font.pixelSize() * factor + 0.5)));
    }
    if (weight >= 0) {
        font.setWeight(QFont::Weight(weight));
    }
    return font;
}

QLabel *mkPlainTextLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The colour must be set on the label's own palette to count as present; an inherited match is
// still written, so a later parent palette change cannot replace it.
void mkSetLabelColor(QLabel *label, const QColor &color)
{
    // A palette change repolishes the label: skip it when the colour is already its own.
    if (label->palette().isBrushSet(QPalette::Active, QPalette::WindowText)
        && label->palette().color(QPalette::WindowText) == color) {
        return;
    }
    QPalette colors = label->palette();
    colors.setColor(QPalette::WindowText, color);
    label->setPalette(colors);
}

MkTappableRow::MkTappableRow(std::function<void()> onTap, QWidget *parent)
    : QWidget(parent), m_onTap(std::move(onTap))
{
    if (m_onTap) {
        setCursor(Qt::PointingHandCursor);
    }
}

void MkTappableRow::mousePressEvent(QMouseEvent *event)
{
    event->setAccepted(event->button() == Qt::LeftButton);
}

void MkTappableRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())
        || !m_onTap) {
        return;
    }
    // The tap may rebuild the view that holds this row: run a copy.
    const std::function<void()> tap = m_onTap;
    tap();
}

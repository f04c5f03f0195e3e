#pragma once

#include "theme/mk_argb.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

class QPainter;

// The dashed red line under each row of a misspelled word: 3 px dashes with 2 px gaps, 1 px
// below the row, the last dash cut at the row's right edge. The dashes are drawn one by one,
// since a pen's dash pattern scales with its width.
class MkSpellCheckUnderlinePainter
{
public:
    static constexpr MkArgb kColor = 0xFFE05252;
    static constexpr double kStrokeWidth = 1.2;
    static constexpr double kDashLength = 3;
    static constexpr double kDashStep = 5;

    explicit MkSpellCheckUnderlinePainter(QList<QRectF> rects) : m_rects(std::move(rects)) {}

    const QList<QRectF> &rects() const { return m_rects; }
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const MkSpellCheckUnderlinePainter &previous) const;

private:
    QList<QRectF> m_rects;
};

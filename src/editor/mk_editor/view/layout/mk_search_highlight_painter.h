#pragma once

#include "theme/mk_argb.h"

#include <QList>
#include <QRectF>
#include <QSizeF>

class QPainter;

// One rectangle of an in-document search match, in the text's local coordinates.
struct MkSearchHighlightRect
{
    QRectF rect;
    bool active = false; // part of the match the search bar has selected

    bool operator==(const MkSearchHighlightRect &) const = default;
};

// Marks search matches under the text, the active match in a stronger amber.
class MkSearchHighlightPainter
{
public:
    static constexpr MkArgb kMatchColor = 0x55FFD54F;
    static constexpr MkArgb kActiveMatchColor = 0x88FFB300;

    explicit MkSearchHighlightPainter(QList<MkSearchHighlightRect> rects)
        : m_rects(std::move(rects))
    {
    }

    const QList<MkSearchHighlightRect> &rects() const { return m_rects; }
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const MkSearchHighlightPainter &previous) const;

private:
    QList<MkSearchHighlightRect> m_rects;
};

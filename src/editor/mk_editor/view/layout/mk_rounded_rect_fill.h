#pragma once

#include "theme/mk_argb.h"

#include <QList>
#include <QMarginsF>
#include <QRectF>

class QPainter;

// Fills each rectangle, grown by the margins, as an antialiased rounded box without outline:
// the shared drawing of the decoration painters that soften their corners.
void mkFillRoundedRects(QPainter &painter, const QList<QRectF> &rects, MkArgb color,
                        const QMarginsF &growth, double cornerRadius);

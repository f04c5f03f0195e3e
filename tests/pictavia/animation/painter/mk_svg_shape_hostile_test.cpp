/*
 * Paints shapes whose sizes, strokes, dashes, transforms and opacities are infinite, not a number
 * or huge, and checks that painting runs to its end. Each value is put into each template, parsed
 * and painted on a fresh 100 × 100 image. Pixels are not compared: the test asks for a balanced
 * save stack after each paint and an empty error log at the end.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "search/mk_search_log_capture.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

TEST(SvgShapeHostileTest, NumbersPastTheRangePaintToTheEnd)
{
    const char *templates[] = {
        "<rect width='%1' height='10' fill='red' stroke='blue'/>",
        "<rect x='%1' y='%1' width='10' height='10' rx='%1' stroke='blue' stroke-width='%1'/>",
        "<circle cx='5' cy='5' r='%1' stroke='blue' stroke-linejoin='round' stroke-width='3'/>",
        "<ellipse rx='%1' ry='%1' stroke='blue' stroke-dasharray='%1 2' stroke-linecap='round'/>",
        "<line x2='%1' y2='5' stroke='blue' stroke-width='%1' stroke-linecap='square'/>",
        "<polyline points='0,0 %1,5 10,%1' stroke='blue' stroke-miterlimit='%1'/>",
        "<path d='M0 0 L%1 5 A%1 %1 %1 1 1 10 10 Q%1 0 5 5 T%1 %1 z' stroke='blue'"
        " stroke-dasharray='1 %1' stroke-dashoffset='%1' pathLength='%1'/>",
        "<path d='M0 0 C%1 0 0 %1 10 10' stroke='blue' stroke-width='1e300' stroke-linejoin='round'/>",
        "<path d='M0 0 H90 V90' stroke='blue' stroke-dasharray='1' pathLength='%1'/>",
        "<g transform='scale(%1)'><rect width='10' height='10' stroke='blue'"
        " vector-effect='non-scaling-stroke'/></g>",
        "<rect width='10' height='10' fill='red' opacity='%1' fill-opacity='%1'/>",
    };
    SearchLogCapture log;
    // 1e999 overflows a double while parsing, whereas 1e300 is a finite double that overflows once
    // squared.
    for (const char *value : {"1e999", "-1e999", "NaN", "1e300", "-1e300"}) {
        for (const char *shape : templates) {
            // replace() fills every %1 in the template, so one shape can carry the value in
            // several attributes.
            const QString svg = QStringLiteral("<svg viewBox='0 0 100 100'>")
                                + QString::fromUtf8(shape).replace(QStringLiteral("%1"), QString::fromUtf8(value))
                                + QStringLiteral("</svg>");
            auto document = std::make_shared<SvgDocument>(SvgParser::parse(svg));
            QImage image(100, 100, QImage::Format_ARGB32_Premultiplied);
            // A new QImage has uninitialised pixels.
            image.fill(Qt::transparent);
            QPainter target(&image);
            MkQPainterSvgCanvas canvas(target);
            AnimatedSvgPainter(document, {}, {}, {}, std::nullopt, false).paint(canvas, QSizeF(100, 100));
            // A count of 1 is the base level: each save was matched by a restore.
            EXPECT_EQ(canvas.saveCount(), 1) << svg.toStdString();
        }
    }
    EXPECT_TRUE(log.errors().isEmpty());
}

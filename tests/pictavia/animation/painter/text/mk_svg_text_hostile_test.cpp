/*
 * Feeds the painter numbers at or beyond the range of a double, and very long text, and checks
 * that it still finishes cleanly. Whole documents are painted onto a small real image, then judged
 * by two signs: the canvas's save count is back at 1, and the log capture holds no errors. One
 * test skips painting and looks at the paragraph itself, to pin down where overlong text is cut.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"
#include "search/mk_search_log_capture.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Paints onto a real image and gives the canvas's save count after the paint.
int paintToImage(const QByteArray &svg)
{
    auto document = std::make_shared<SvgDocument>(SvgParser::parse(QString::fromUtf8(svg)));
    AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false, true);
    QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The painter is declared after the image and so is destroyed before it, as Qt requires of a
    // QPainter and its device.
    QPainter target(&image);
    MkQPainterSvgCanvas canvas(target);
    painter.paint(canvas, QSizeF(64, 64));
    return canvas.saveCount();
}

} // namespace

TEST(SvgTextHostileTest, ExtremeValuesPaintToTheEnd)
{
    // Values such as 1e999 do not fit a double, whereas 1e300 does but can overflow once
    // multiplied. The tiny dotted thickness tests the other end: dots 1e-9 wide along a line of a
    // few units would run into billions.
    const char *const attributes[] = {
        "font-size='1e999' letter-spacing='1e999'",
        "font-size='NaN' word-spacing='-1e300'",
        "textLength='1e300' lengthAdjust='spacingAndGlyphs'",
        "textLength='1e-300'",
        "textLength='1e300'",
        ("text-decoration='underline overline line-through' text-decoration-thickness='1e-9'"
         " text-decoration-style='dotted'"),
        "text-decoration='underline' text-decoration-thickness='1e9' text-decoration-style='wavy'",
        "line-height='1e300' baseline-shift='-1e999'",
        "text-indent='1e300' hanging-punctuation='first'",
        "writing-mode='tb' glyph-orientation-vertical='1e300'",
        "text-shadow='1e300 -1e300 1e300 red, 1px 1px'",
        "text-emphasis-style='\"' text-emphasis-position='under'",
        "font-variation-settings=\"'wght' 1e999\" font-stretch='1e999%'",
        "dx='1e308 1e308' dy='-1e308' rotate='1e308'",
        "stroke='red' stroke-width='1e999' paint-order='stroke'",
    };
    // The paint logs what it fails on instead of throwing.
    SearchLogCapture log;
    for (const char *attribute : attributes) {
        // The text opens with a parenthesis so that hanging-punctuation='first' has something to
        // hang, and the tspan with its own dy adds a second run to each document.
        const QByteArray svg = QByteArray("<svg width='64' height='64'><text x='1' y='30' ")
                               + attribute + ">(Hostile <tspan dy='3'>text</tspan>)</text></svg>";
        // A save without its restore would leave the count above 1, for instance when a paint is
        // abandoned halfway.
        EXPECT_EQ(paintToImage(svg), 1) << attribute;
    }
    EXPECT_TRUE(log.errors().isEmpty());
}

TEST(SvgTextHostileTest, AVeryLongRunIsCut)
{
    const QString text(200000, u'w');
    auto document = std::make_shared<SvgDocument>(SvgParser::parse(QStringLiteral("<svg/>")));
    AnimatedSvgPainter painter(document, {}, {}, {}, std::nullopt, false);
    ResolvedTextStyle::Fields fields;
    fields.fontSize = 1;
    const std::shared_ptr<const MkSvgParagraph> paragraph =
        painter.buildTextParagraph(text, ResolvedTextStyle(fields));
    // The limit counts UTF-16 units, as QString::size() does. The positive width shows that the
    // shortened text was still laid out.
    EXPECT_EQ(paragraph->style().text.size(), MkSvgParagraph::kMaxTextUnits);
    EXPECT_GT(paragraph->maxIntrinsicWidth(), 0);

    // A surrogate pair at the cut is not split.
    const QString pairs =
        QString(MkSvgParagraph::kMaxTextUnits - 1, u'a') + QStringLiteral("\U0001F600");
    // The text is one unit over the limit: kMaxTextUnits - 1 letters and a pair of two units.
    // Cutting exactly at the limit would keep half of the pair, so the cut moves back by one.
    EXPECT_EQ(painter.buildTextParagraph(pairs, ResolvedTextStyle(fields))->style().text.size(),
              MkSvgParagraph::kMaxTextUnits - 1);
}

TEST(SvgTextHostileTest, ExtremeSvgFontMetricsPaintToTheEnd)
{
    // Each font declares the family F that the text asks for and has a glyph for H only, so the
    // space in "HH H" finds none. The extremes sit in the advance, the em size, the ascent and
    // descent, the outline and the kerning.
    const char *const fonts[] = {
        "<font id='f' horiz-adv-x='1e999'><font-face font-family='F' units-per-em='1e-300'/>"
        "<glyph unicode='H' d='M0 0H1e308V1e308Z'/></font>",
        "<font id='f' horiz-adv-x='-1e308'><font-face font-family='F' ascent='1e999'"
        " descent='-1e999'/><glyph unicode='H' d='M0 0H100V100Z'/>"
        "<hkern u1='H' k='1e999'/></font>",
        "<font id='f'><font-face font-family='F' units-per-em='1e308'/>"
        "<glyph unicode='H' horiz-adv-x='NaN' d='M0 0H100V100Z'/></font>",
    };
    const char *const attributes[] = {
        "font-size='20'",
        "font-size='1e999' letter-spacing='1e999'",
        "font-size='NaN' word-spacing='-1e300'",
        "font-size='20' stroke='red' stroke-width='1e999' paint-order='stroke'",
    };
    SearchLogCapture log;
    // Every font meets every attribute set, so a font's extremes are also multiplied by an extreme
    // font size.
    for (const char *font : fonts) {
        for (const char *attribute : attributes) {
            const QByteArray svg = QByteArray("<svg width='64' height='64'><defs>") + font
                                   + "</defs><text x='1' y='30' font-family='F' " + attribute
                                   + ">HH H<tspan dy='3'>H</tspan></text></svg>";
            EXPECT_EQ(paintToImage(svg), 1) << font << " " << attribute;
        }
    }
    EXPECT_TRUE(log.errors().isEmpty());
}

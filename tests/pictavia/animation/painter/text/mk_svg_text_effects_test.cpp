/*
 * Checks how text effects are parsed and how they reach the canvas. The first half draws one fixed
 * run through a fixture and reads back the recorded calls and paths: with no blend mode there is
 * no layer, with one the whole run goes into a single layer, and on a canvas that refuses layers
 * the paints carry the mode themselves. The second half feeds tables of strings to the parsers for
 * emphasis marks, shadows, colours and text transforms. Those parsers are called on the class
 * itself and need no fixture.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"
#include "pictavia/src/animation/painter/text/mk_animated_svg_painter_text_style.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/animation/painter/mk_svg_canvas.h"

#include <gtest/gtest.h>

namespace {

// A run with a shadow, an underline and emphasis marks, drawn by itself onto a recording canvas.
class EffectsFixture
{
public:
    // Each initializer uses the ones before it: the painter needs the document, the style is
    // resolved by the painter from element t, and the paragraph is built from that style.
    EffectsFixture()
        : document(std::make_shared<SvgDocument>(SvgParser::parse(QStringLiteral(
              "<svg><text id='t' font-family='DejaVu Sans' font-size='20' "
              "text-decoration='underline' style='text-shadow: 2px 3px red; "
              "text-emphasis-style: dot'>ab</text></svg>"))))
        , painter(document, {}, {}, {}, std::nullopt, false)
        , style(painter.resolveTextStyle(*document->getElementById(QStringLiteral("t"))))
        , paragraph(painter.buildTextParagraph(QStringLiteral("ab"), style))
    {}

    // The text must be the same "ab" the paragraph was built from. The run starts at (10, 40),
    // which the layer test below relies on for its box.
    void draw(MkSvgCanvas &canvas, const SvgTextDrawModes &modes)
    {
        painter.drawParagraphWithEffects(canvas, *paragraph, style, QStringLiteral("ab"), 10, 40,
                                         modes);
    }

    // Members are initialized in the order of declaration, whatever the constructor's list says,
    // so document, painter, style and paragraph must stay in this order.
    std::shared_ptr<SvgDocument> document;
    AnimatedSvgPainter painter;
    ResolvedTextStyle style;
    std::shared_ptr<const MkSvgParagraph> paragraph;
};

// Makes no layers, as a canvas does whose layer would lie outside the clip or the budget.
class LayerlessCanvas : public MkRecordingSvgCanvas
{
public:
    // Returning false tells the painter that nothing was pushed. It then has to put the effects on
    // the paints and must not call restore, as there is no layer to close.
    bool saveLayer(const std::optional<QRectF> &, const MkSvgPaint &) override { return false; }
};

// Matches by prefix because a recorded call can carry its arguments, as in "saveLayer(9, 39, ".
int countOf(const QStringList &calls, const QString &prefix)
{
    return int(std::count_if(calls.begin(), calls.end(),
                             [&](const QString &call) { return call.startsWith(prefix); }));
}

} // namespace

TEST(SvgTextEffectsTest, ARunWithoutEffectsDrawsWithoutALayer)
{
    EffectsFixture fixture;
    MkRecordingSvgCanvas canvas;
    fixture.draw(canvas, {});
    EXPECT_EQ(countOf(canvas.calls(), QStringLiteral("saveLayer")), 0);
    // Shadow glyphs and underline, glyphs, underline, and one mark over each letter.
    EXPECT_EQ(canvas.paths().size(), 6);
}

TEST(SvgTextEffectsTest, EffectsApplyOnceToTheWholeRunInOneLayer)
{
    EffectsFixture fixture;
    MkRecordingSvgCanvas canvas;
    fixture.draw(canvas, {SvgBlendMode::multiply, nullptr, nullptr});

    ASSERT_FALSE(canvas.calls().isEmpty());
    // The run's box from (10, 40), grown by 1 on every side.
    EXPECT_TRUE(canvas.calls().first().startsWith(QStringLiteral("saveLayer(9, 39, ")))
        << canvas.calls().first().toStdString();
    // The prefix "saveLayer(" is 10 characters long, so the split starts at the first number.
    // Entries 2 and 3 are the right and bottom edges, not a width and height: they are compared
    // with the start plus the size plus the margin of 1.
    const QStringList corners = canvas.calls().first().mid(10).split(QStringLiteral(", "));
    ASSERT_GE(corners.size(), 4);
    EXPECT_NEAR(corners.at(2).toDouble(), 10 + fixture.paragraph->maxIntrinsicWidth() + 1, 0.01);
    EXPECT_NEAR(corners.at(3).toDouble(), 40 + fixture.paragraph->height() + 1, 0.01);
    ASSERT_EQ(canvas.layers().size(), 1);
    EXPECT_EQ(canvas.layers().first().blendMode, SvgBlendMode::multiply);
    EXPECT_EQ(canvas.calls().last(), QStringLiteral("restore"));
    // Shadow, glyphs, underline and the marks all go into the layer plainly.
    ASSERT_EQ(canvas.paths().size(), 6);
    // The layer already carries multiply. A path inside it with the same mode would be blended a
    // second time.
    for (const auto &[path, paint] : canvas.paths()) {
        EXPECT_FALSE(paint.blendMode.has_value());
    }
}

TEST(SvgTextEffectsTest, WithoutALayerEveryPaintOfTheRunCarriesTheEffects)
{
    EffectsFixture fixture;
    LayerlessCanvas canvas;
    fixture.draw(canvas, {SvgBlendMode::multiply, nullptr, nullptr});
    EXPECT_EQ(countOf(canvas.calls(), QStringLiteral("restore")), 0);
    // The same six paths as with a layer. The first four are the shadow's glyphs and underline,
    // then the run's own glyphs and underline; the two marks come last and are left out of the
    // check.
    ASSERT_EQ(canvas.paths().size(), 6);
    // The marks are drawn after the run, in the mark paragraph's own paint.
    for (qsizetype index = 0; index < 4; ++index) {
        EXPECT_EQ(canvas.paths().at(index).second.blendMode, SvgBlendMode::multiply) << index;
    }
}

TEST(SvgTextEffectsTest, EmphasisStylesResolveToTheirMarks)
{
    struct Case
    {
        const char *value;
        QString mark;
    };
    // A fill word without a shape gives a dot, as "open" does, and a shape without a fill word is
    // filled. Fill and shape may come in either order. Of two shapes the later one counts, so
    // "sesame triangle" is a triangle. Both double-circle cases expect the same character, so the
    // fill makes no difference there. Unquoted text that is no keyword is used as the mark in
    // lower case.
    const Case cases[] = {
        {"open sesame", QStringLiteral("\uFE46")},
        {"triangle", QStringLiteral("\u25B2")},
        {"open", QStringLiteral("\u25E6")},
        {"filled double-circle", QStringLiteral("\u25CE")},
        {"open double-circle", QStringLiteral("\u25CE")},
        {"'\u2605'", QStringLiteral("\u2605")},
        {"X", QStringLiteral("x")},
        {"none filled", QStringLiteral("\u2022")},
        {"circle open", QStringLiteral("\u25CB")},
        {"sesame triangle", QStringLiteral("\u25B2")},
        // Cut at the space: the quote and the first letter leave nothing between them.
        {"'a b'", QString()},
        {"\"ab\" dot", QStringLiteral("ab")},
        {"  ", QStringLiteral("\u2022")},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(
            AnimatedSvgPainter::resolveEmphasisMarkCharacter(QString::fromUtf8(testCase.value)),
            testCase.mark)
            << testCase.value;
    }
}

TEST(SvgTextEffectsTest, ShadowsReadOffsetsBlurAndTheLastColour)
{
    using Shadows = QList<SvgTextShadow>;
    struct Case
    {
        const char *value;
        Shadows shadows;
    };
    const QColor black(Qt::black);
    // Numbers fill x, y and blur in turn, and a fourth is dropped: "red 1 2 3 4" gives 1, 2, 3.
    // Fewer than two usable offsets give no shadow, which also covers 1e999, too large for a
    // double. A colour that cannot be read, such as the eight-digit hex here, leaves the shadow
    // black instead of discarding it.
    const Case cases[] = {
        {"2px 3px", {{black, 2, 3, 0}}},
        {"red 1 2 3 4", {{QColor(Qt::red), 1, 2, 3}}},
        {"none", {}},
        {"1px 1px #ff000080", {{black, 1, 1, 0}}},
        {"1px 1px rgba(255, 0, 0, 0.5)", {{QColor(255, 0, 0, 128), 1, 1, 0}}},
        {"1px", {}},
        {"", {}},
        {"1e999 2", {}},
    };
    // Only a lower-case "px" is removed: "3PX" is neither number nor colour and is ignored.
    const Shadows mixed = AnimatedSvgPainter::parseTextShadows(
        QStringLiteral("1px 2px blue, 3PX 4px 5px, -1 -2 grey"));
    ASSERT_EQ(mixed.size(), 3);
    EXPECT_EQ(mixed.at(0), (SvgTextShadow{QColor(Qt::blue), 1, 2, 0}));
    // With "3PX" skipped, the later numbers move up: 4 becomes the x offset, 5 the y offset, and
    // the blur stays 0.
    EXPECT_EQ(mixed.at(1), (SvgTextShadow{black, 4, 5, 0}));
    EXPECT_EQ(mixed.at(2), (SvgTextShadow{QColor(0x80, 0x80, 0x80), -1, -2, 0}));
    for (const Case &testCase : cases) {
        EXPECT_EQ(AnimatedSvgPainter::parseTextShadows(QString::fromUtf8(testCase.value)),
                  testCase.shadows)
            << testCase.value;
    }
}

TEST(SvgTextEffectsTest, TheTwoSmallColourParsers)
{
    struct Case
    {
        const char *value;
        std::optional<QRgb> shadowColor;
        QRgb emphasisColor;
    };
    // Both parsers trim the value and accept hex of three or six digits, but they fail
    // differently: the shadow parser returns nothing, the emphasis parser opaque black. Only the
    // shadow parser reads rgb() and rgba(), clamping 300 to 255 and turning alpha 0.5 into 0x80.
    // Of the names here, "Orange" is known to the emphasis parser alone, so swapping one parser
    // for the other would change results.
    const Case cases[] = {
        {"teal", std::nullopt, 0xFF000000},
        {"#abc", 0xFFAABBCC, 0xFFAABBCC},
        {" #F80 ", 0xFFFF8800, 0xFFFF8800},
        {"#123456", 0xFF123456, 0xFF123456},
        {"#12345678", std::nullopt, 0xFF000000},
        {"rgb(1, 2, 3)", 0xFF010203, 0xFF000000},
        {"rgba( 10 ,20, 30 , 0.5 )", 0x800A141E, 0xFF000000},
        {"rgb(300, 0, 0)", 0xFFFF0000, 0xFF000000},
        {"rgb(1, 2)", std::nullopt, 0xFF000000},
        {"transparent", 0x00000000, 0xFF000000},
        {"Orange", std::nullopt, 0xFFFFA500},
        {"GREY", 0xFF808080, 0xFF808080},
        {"hsl(0, 100%, 50%)", std::nullopt, 0xFF000000},
    };
    for (const Case &testCase : cases) {
        const QString value = QString::fromUtf8(testCase.value);
        const std::optional<QColor> shadow = AnimatedSvgPainter::tryParseColor(value);
        EXPECT_EQ(shadow ? std::optional<QRgb>(shadow->rgba()) : std::nullopt, testCase.shadowColor)
            << testCase.value;
        EXPECT_EQ(AnimatedSvgPainter::resolveColorFromString(value).rgba(), testCase.emphasisColor)
            << testCase.value;
    }
}

TEST(SvgTextEffectsTest, TextTransforms)
{
    struct Case
    {
        QString text;
        const char *transform;
        QString result;
    };
    // Capitalize raises the letter after a space, tab, line break, hyphen or underscore and leaves
    // the others alone, so the D in "mcDonald" survives. Full-width adds 0xFEE0 to the code,
    // taking A from U+0041 to U+FF21, while the space becomes U+3000. Uppercase can lengthen the
    // text: the sharp s turns into two letters, so indexes into the source no longer fit the
    // result.
    const Case cases[] = {
        {QStringLiteral("hello-world foo_bar"), "capitalize",
         QStringLiteral("Hello-World Foo_Bar")},
        {QStringLiteral("mcDonald"), "capitalize", QStringLiteral("McDonald")},
        {QStringLiteral("a\tb\nc\rd"), "capitalize", QStringLiteral("A\tB\nC\rD")},
        {QStringLiteral("A b!"), "full-width", QStringLiteral("\uFF21\u3000\uFF42\uFF01")},
        {QStringLiteral("stra\u00DFe"), "uppercase", QStringLiteral("STRASSE")},
        {QStringLiteral("ABC"), "lowercase", QStringLiteral("abc")},
        {QStringLiteral("abc"), "full-size-kana", QStringLiteral("abc")},
        {QStringLiteral("abc"), "none", QStringLiteral("abc")},
        {QString(), "uppercase", QString()},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(AnimatedSvgPainter::applyTextTransform(testCase.text,
                                                         QLatin1String(testCase.transform)),
                  testCase.result)
            << testCase.transform;
    }
}

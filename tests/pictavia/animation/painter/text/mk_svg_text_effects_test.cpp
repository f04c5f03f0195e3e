#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include <gtest/gtest.h>

TEST(SvgTextEffectsTest, EmphasisStylesResolveToTheirMarks)
{
    struct Case
    {
        const char *value;
        QString mark;
    };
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

/*
 * Checks how the SVG text painter handles Unicode before drawing: composing letters with marks,
 * cutting text into grapheme clusters, picking a script and adding bidi controls. The functions
 * under test are static members of AnimatedSvgPainter, so no painter or document is built and the
 * tests share no state. Most tests walk a table of inputs and expected results. Strings are built
 * from code points by codePoints, and hex turns them back into numbers, because marks, joiners and
 * bidi controls can't be told apart in a failure message.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds text from code points rather than UTF-16 units. A value above 0xFFFF becomes a surrogate
// pair, so 0x1F600 adds two QChars while 0x301 adds one.
QString codePoints(std::initializer_list<char32_t> points)
{
    QString text;
    for (char32_t point : points) {
        text.append(QString::fromUcs4(&point, 1));
    }
    return text;
}

// The code points in hexadecimal, for messages.
std::string hex(const QString &text)
{
    // toUcs4 joins surrogate pairs, so an emoji prints as 1F600 and not as its two halves D83D
    // DE00.
    QStringList units;
    for (const char32_t point : text.toUcs4()) {
        units.append(QString::number(uint(point), 16).toUpper());
    }
    return units.join(u' ').toStdString();
}

} // namespace

// Runs the same input through both composition functions, whose results differ only when a letter
// carries more than one mark. For e, 0x301, 0x323 the short pass leaves all three code points
// alone, while the pairwise pass composes the first two into 0xE9 and keeps 0x323. A with 0x30A
// stays apart in both, although Unicode has a composite for it, so neither is a full NFC.
TEST(SvgUnicodeTest, TheTwoCompositionPasses)
{
    struct Case
    {
        QString text;
        QString shortPass;
        QString pairwisePass;
    };
    const Case cases[] = {
        {codePoints({'e', 0x301}), codePoints({0xE9}), codePoints({0xE9})},
        {codePoints({'e', 0x301, 0x323}), codePoints({'e', 0x301, 0x323}),
         codePoints({0xE9, 0x323})},
        {codePoints({'A', 0x30A}), codePoints({'A', 0x30A}), codePoints({'A', 0x30A})},
        {codePoints({0x301, 'e'}), codePoints({0x301, 'e'}), codePoints({0x301, 'e'})},
        {codePoints({'n', 0x303, 'C', 0x327, 'y', 0x308}), codePoints({0xF1, 0xC7, 0xFF}),
         codePoints({0xF1, 0xC7, 0xFF})},
        // A mark after a mark is left alone by the pairwise pass.
        {codePoints({'a', 0x301, 0x301}), codePoints({'a', 0x301, 0x301}),
         codePoints({0xE1, 0x301})},
        // Devanagari signs are cluster marks but compose with nothing.
        {codePoints({0x915, 0x941}), codePoints({0x915, 0x941}), codePoints({0x915, 0x941})},
        {codePoints({0x1F600, 'o', 0x302}), codePoints({0x1F600, 0xF4}),
         codePoints({0x1F600, 0xF4})},
        {QStringLiteral("plain"), QStringLiteral("plain"), QStringLiteral("plain")},
        {QString(), QString(), QString()},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(hex(AnimatedSvgPainter::normalizeTextNfc(testCase.text)), hex(testCase.shortPass))
            << hex(testCase.text);
        EXPECT_EQ(hex(AnimatedSvgPainter::normalizeTextToNFC(testCase.text)),
                  hex(testCase.pairwisePass))
            << hex(testCase.text);
    }
}

// Tries six marks against the characters from 'A' to 'z' and expects a composite only for the
// bases listed in the mark's row. A letter that is missing from a row must stay apart even where
// Unicode has a composite, as with N and 0x300.
TEST(SvgUnicodeTest, CompositionTableGivesTheCanonicalCompositesOnly)
{
    // Each pair the table composes is Unicode's composite; every other letter stays apart.
    const struct
    {
        char32_t mark;
        const char *bases;
    } rows[] = {
        {0x300, "AEIOUaeiou"}, {0x301, "ACEINOSUYZaceinosuyz"}, {0x302, "AEIOUaeiou"},
        {0x303, "ANOano"},     {0x308, "AEIOUYaeiouy"},         {0x327, "CScs"},
    };
    int composed = 0;
    for (const auto &row : rows) {
        // The range also takes in the six punctuation characters between 'Z' and 'a', which must
        // not compose either. It never reaches zero, which strchr would match against the string's
        // terminator.
        for (char32_t base = 'A'; base <= 'z'; ++base) {
            const QString pair = codePoints({base, row.mark});
            const QString result = AnimatedSvgPainter::normalizeTextToNFC(pair);
            if (std::strchr(row.bases, char(base))) {
                ++composed;
                // Qt's own NFC is the reference here, so the expected composites need not be
                // written out.
                EXPECT_EQ(hex(result), hex(pair.normalized(QString::NormalizationForm_C)))
                    << hex(pair);
                // Equality with Qt would also hold if both left the pair apart; a single UTF-16
                // unit proves that it was composed.
                EXPECT_EQ(result.size(), 1) << hex(pair);
            } else {
                EXPECT_EQ(result, pair) << hex(pair);
            }
        }
    }
    // The rows hold 10 + 20 + 10 + 6 + 12 + 4 = 62 bases. The total catches a base that the loop
    // never reached, so change it together with the rows.
    EXPECT_EQ(composed, 62);
}

TEST(SvgUnicodeTest, GraphemeClustersKeepMarksJoinersFlagsAndModifiers)
{
    struct Case
    {
        QString text;
        int clusters;
    };
    // Regional indicators pair up from the left, so three of them give a flag and a single one. A
    // joiner directly after an emoji fuses its neighbours into one cluster, but after the
    // variation selector 0xFE0F it stands alone, which makes three. Of the Devanagari vowel signs,
    // 0x941 stays with its consonant and 0x93F starts a cluster of its own.
    const Case cases[] = {
        {codePoints({0x1F1E9, 0x1F1EA}), 1},
        {codePoints({0x1F1E9, 0x1F1EA, 0x1F1EB}), 2},
        {codePoints({0x1F44D, 0x1F3FD}), 1},
        {codePoints({0x1F468, 0x200D, 0x1F469}), 1},
        {codePoints({0x2764, 0xFE0F, 0x200D, 0x1F525}), 3},
        {codePoints({0x915, 0x941}), 1},
        {codePoints({0x915, 0x93F}), 2},
        {codePoints({'e', 0x301, 0x323, 'x'}), 2},
        // A joiner at the very end joins nothing.
        {codePoints({'a', 0x200D}), 2},
        {codePoints({0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467, 0x1F3FB}), 1},
        {QStringLiteral("abc"), 3},
        {QString(), 0},
    };
    for (const Case &testCase : cases) {
        const QStringList clusters = AnimatedSvgPainter::segmentIntoGraphemeClusters(testCase.text);
        EXPECT_EQ(clusters.size(), testCase.clusters) << hex(testCase.text);
        // Joining the clusters must give back the input, so no code point may be lost, doubled or
        // moved, which the count alone would not show.
        EXPECT_EQ(clusters.join(QString()), testCase.text) << hex(testCase.text);
    }
    const QStringList heart = AnimatedSvgPainter::segmentIntoGraphemeClusters(
        codePoints({0x2764, 0xFE0F, 0x200D, 0x1F525}));
    // Stops the test on a wrong count, because at() below needs those indexes to exist.
    ASSERT_EQ(heart.size(), 3);
    EXPECT_EQ(heart.at(0), codePoints({0x2764, 0xFE0F}));
    EXPECT_EQ(heart.at(1), codePoints({0x200D}));
    // An unpaired surrogate is a code point of its own.
    const QString lone = QString(QChar(0xD83D)) + u'a';
    EXPECT_EQ(AnimatedSvgPainter::segmentIntoGraphemeClusters(lone).size(), 2);
    // The first and last regional indicators, then a value just past the block, pin both ends of
    // the range.
    EXPECT_TRUE(AnimatedSvgPainter::isRegionalIndicator(0x1F1E6));
    EXPECT_TRUE(AnimatedSvgPainter::isRegionalIndicator(0x1F1FF));
    EXPECT_FALSE(AnimatedSvgPainter::isRegionalIndicator(0x1F200));
}

TEST(SvgUnicodeTest, TheFirstClassifiedCodePointNamesTheScript)
{
    struct Case
    {
        QString text;
        ScriptType script;
    };
    // Digits, spaces and hyphens carry no script and are skipped, so "12 " before Hebrew still
    // gives hebrew. The first character that has one decides: a before Hebrew gives latin. Text
    // with nothing to classify falls back to latin, and Cyrillic is reported as latin too.
    const Case cases[] = {
        {QStringLiteral("12 ") + codePoints({0x5D0, 0x5D1}), ScriptType::hebrew},
        {QStringLiteral("123"), ScriptType::latin},
        {codePoints({0x41F, 0x440, 0x438}), ScriptType::latin},
        {codePoints({0x3042, 0x30A2}), ScriptType::cjk},
        {codePoints({0xAC00}), ScriptType::cjk},
        {codePoints({0x20000}), ScriptType::cjk},
        {QStringLiteral("- ") + codePoints({0x627}), ScriptType::arabic},
        {codePoints({0xE01}), ScriptType::thai},
        {codePoints({0x915}), ScriptType::devanagari},
        {codePoints({0x995}), ScriptType::bengali},
        {codePoints({0xB95}), ScriptType::tamil},
        {QStringLiteral("a") + codePoints({0x5D0}), ScriptType::latin},
        {QString(), ScriptType::latin},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(scriptTypeText(AnimatedSvgPainter::detectScriptType(testCase.text)),
                  scriptTypeText(testCase.script))
            << hex(testCase.text);
    }
}

TEST(SvgUnicodeTest, BidiValuesWrapTheTextInControls)
{
    struct Case
    {
        std::optional<QString> value;
        Qt::LayoutDirection direction;
        QString wrapped;
    };
    const QString text = QStringLiteral("ab");
    // An embedding opens with 0x202A or 0x202B and an override with 0x202D or 0x202E, and 0x202C
    // closes both. An isolate opens with 0x2066 or 0x2067 and closes with 0x2069. isolate-override
    // nests an override inside 0x2068, so its closers come in reverse order: 0x202C, then 0x2069.
    // Unknown or absent values leave the text as it is.
    const Case cases[] = {
        {QStringLiteral("isolate-override"), Qt::LeftToRight,
         codePoints({0x2068, 0x202D, 'a', 'b', 0x202C, 0x2069})},
        {QStringLiteral("isolate-override"), Qt::RightToLeft,
         codePoints({0x2068, 0x202E, 'a', 'b', 0x202C, 0x2069})},
        {QStringLiteral("embed"), Qt::LeftToRight, codePoints({0x202A, 'a', 'b', 0x202C})},
        {QStringLiteral("embed"), Qt::RightToLeft, codePoints({0x202B, 'a', 'b', 0x202C})},
        {QStringLiteral("bidi-override"), Qt::RightToLeft, codePoints({0x202E, 'a', 'b', 0x202C})},
        {QStringLiteral("bidi-override"), Qt::LeftToRight, codePoints({0x202D, 'a', 'b', 0x202C})},
        {QStringLiteral("isolate"), Qt::LeftToRight, codePoints({0x2066, 'a', 'b', 0x2069})},
        {QStringLiteral("isolate"), Qt::RightToLeft, codePoints({0x2067, 'a', 'b', 0x2069})},
        {QStringLiteral("plaintext"), Qt::RightToLeft, codePoints({0x2068, 'a', 'b', 0x2069})},
        // Compared exactly: the style hands over lower case.
        {QStringLiteral("Embed"), Qt::LeftToRight, text},
        {QStringLiteral("bogus"), Qt::RightToLeft, text},
        {std::nullopt, Qt::RightToLeft, text},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(
            hex(AnimatedSvgPainter::applyUnicodeBidi(text, testCase.value, testCase.direction)),
            hex(testCase.wrapped))
            << testCase.value.value_or(QStringLiteral("(none)")).toStdString();
    }
}

/*
 * Pins the text an unsupported-glyph error builds from its code points: visible characters appear
 * with their code, private-use characters and noncharacters as the code alone, and a long list is
 * cut after eight.
 */
#include "editor/note_export/pdf/mk_pdf_unsupported_glyphs_exception.h"

#include <gtest/gtest.h>

TEST(PdfUnsupportedGlyphsExceptionTest, CharactersAreListedWithTheirCodes)
{
    struct Case
    {
        QList<char32_t> codePoints;
        QString formatted;
    };
    const Case cases[] = {
        {{0x1F600}, QStringLiteral("😀 (U+1F600)")},
        {{0xE000}, QStringLiteral("U+E000")},
        {{0x41, 0x10FFFD}, QStringLiteral("A (U+0041), U+10FFFD")},
        {{0xFDD0, 0x1FFFE, 0xF0000, 0xFFFF}, QStringLiteral("U+FDD0, U+1FFFE, U+F0000, U+FFFF")},
        {{0x2603}, QStringLiteral("☃ (U+2603)")},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PdfUnsupportedGlyphsException(c.codePoints).formattedCharacters(), c.formatted);
    }
}

TEST(PdfUnsupportedGlyphsExceptionTest, MoreThanEightListTheFirstEightAndCountTheOthers)
{
    QList<char32_t> codePoints;
    // The range excludes its end, which gives ten code points, 0xE000 to 0xE009: eight are listed
    // and the other two become "(+2)", while codePoints() still returns all ten.
    for (char32_t codePoint = 0xE000; codePoint < 0xE00A; ++codePoint) {
        codePoints.append(codePoint);
    }
    const PdfUnsupportedGlyphsException error(codePoints);
    EXPECT_EQ(error.formattedCharacters(),
              QStringLiteral("U+E000, U+E001, U+E002, U+E003, U+E004, U+E005, U+E006, U+E007, "
                             "... (+2)"));
    EXPECT_EQ(error.message(),
              QStringLiteral("Unsupported PDF glyphs: ") + error.formattedCharacters());
    EXPECT_EQ(error.codePoints(), codePoints);
}

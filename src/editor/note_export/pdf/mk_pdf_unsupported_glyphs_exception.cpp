/*
 * Turns a list of code points into readable text. The exception's message and
 * formattedCharacters() go through the same formatter, which calls formatRune() for a code point's
 * text, so both list the same characters.
 */
#include "editor/note_export/pdf/mk_pdf_unsupported_glyphs_exception.h"

#include <QStringList>

namespace {

QString formatCodePoints(const QList<char32_t> &codePoints)
{
    constexpr qsizetype shown = 8;
    QStringList parts;
    for (qsizetype index = 0; index < codePoints.size() && index < shown; ++index) {
        parts.append(PdfUnsupportedGlyphsException::formatRune(codePoints.at(index)));
    }
    QString text = parts.join(QStringLiteral(", "));
    // With ten code points, eight are written and the text ends in ", ... (+2)".
    if (codePoints.size() > shown) {
        text += QStringLiteral(", ... (+") + QString::number(codePoints.size() - shown)
                + QLatin1Char(')');
    }
    return text;
}

bool isDisplayable(char32_t codePoint)
{
    // U+FDD0 to U+FDEF are noncharacters, reserved by Unicode and never given a glyph.
    if (codePoint >= 0xFDD0 && codePoint <= 0xFDEF) {
        return false;
    }
    // The last two code points of a plane are noncharacters too: 0x1FFFE masked with 0xFFFF gives
    // 0xFFFE.
    if ((codePoint & 0xFFFF) >= 0xFFFE) {
        return false;
    }
    const bool privateUse = (codePoint >= 0xE000 && codePoint <= 0xF8FF)
                            || (codePoint >= 0xF0000 && codePoint <= 0xFFFFD)
                            || (codePoint >= 0x100000 && codePoint <= 0x10FFFD);
    // A lone surrogate has no character to show either.
    return !privateUse && !(codePoint >= 0xD800 && codePoint <= 0xDFFF);
}

} // namespace

// The base is initialised before the member, so the message is built before the list is moved
// from.
PdfUnsupportedGlyphsException::PdfUnsupportedGlyphsException(QList<char32_t> codePoints)
    : MkException(QStringLiteral("Unsupported PDF glyphs: ") + formatCodePoints(codePoints)),
      m_codePoints(std::move(codePoints))
{
}

QString PdfUnsupportedGlyphsException::formattedCharacters() const
{
    return formatCodePoints(m_codePoints);
}

QString PdfUnsupportedGlyphsException::formatRune(char32_t codePoint)
{
    const QString hex = QString::number(codePoint, 16).toUpper();
    // Pads to at least four digits: 0x41 gives "U+0041", while 0x1F600 keeps its five.
    const QString code = QStringLiteral("U+") + hex.rightJustified(4, QLatin1Char('0'));
    if (!isDisplayable(codePoint)) {
        return code;
    }
    return QString::fromUcs4(&codePoint, 1) + QStringLiteral(" (") + code + QLatin1Char(')');
}

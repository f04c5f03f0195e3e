#pragma once

#include "foundation/mk_exceptions.h"

#include <QList>
#include <QString>

// The characters of a note that none of the PDF export's embedded fonts can draw, in the order
// first met. The export refuses such a note rather than print empty boxes.
class PdfUnsupportedGlyphsException : public MkException
{
public:
    explicit PdfUnsupportedGlyphsException(QList<char32_t> codePoints);

    const QList<char32_t> &codePoints() const { return m_codePoints; }
    // The first eight as "😀 (U+1F600)" (a code alone where the character cannot be shown),
    // joined by ", ", then ", ... (+N)" for the others.
    QString formattedCharacters() const;

    static QString formatRune(char32_t codePoint);

private:
    QList<char32_t> m_codePoints;
};

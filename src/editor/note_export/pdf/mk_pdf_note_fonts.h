#pragma once

#include <QFont>
#include <QList>
#include <QRawFont>
#include <QString>
#include <QStringList>

#include <memory>

// The fonts that the PDF export embeds: Roboto's four faces for the text, then the fallbacks
// tried in order for a character that the face lacks (CJK and other scripts, mathematical
// symbols, other symbols among them the task boxes), then a monospace face for code. They come
// from the application's assets, so an export looks the same on every machine.
class PdfNoteFonts
{
public:
    // "Roboto-Regular.ttf" … "NotoSansSymbols2-Regular.ttf", in the order they are read.
    static const QStringList &assetNames();
    // The code face's files, read after those.
    static const QStringList &monospaceAssetNames();
    // Where the application keeps them.
    static QString assetDirectory();

    // Reads the fonts of a folder, one after the other, and makes them known to the text layout.
    // Fails with a file-system error for a font that cannot be read or is not a font. The
    // application's own set is read once and kept.
    static std::shared_ptr<const PdfNoteFonts> load(const QString &directory = assetDirectory());

    // Families in fallback order: the text face first.
    const QStringList &families() const { return m_families; }
    // A font of the text face with the fallbacks, at a size in points.
    QFont font(double pointSize, bool bold = false, bool italic = false) const;
    // The code face, then the text fallbacks for what it lacks.
    const QString &monospaceFamily() const { return m_monospaceFamily; }
    QFont monospaceFont(double pointSize, bool bold = false, bool italic = false) const;
    // True when one of the text fonts has a glyph for the code point.
    bool covers(char32_t codePoint) const;

    // Controls, zero-width and direction marks, variation selectors and the byte-order mark:
    // characters without a picture of their own, which the coverage check never reports.
    static bool isInvisibleFormatting(char32_t codePoint);
    // The text without the invisible characters that none of the fonts has, tabs and line
    // breaks kept; the text layout would otherwise take a font of the system for them.
    QString drawableText(const QString &text) const;

private:
    QList<QRawFont> m_rawFonts;
    QStringList m_families;
    QString m_monospaceFamily;
};

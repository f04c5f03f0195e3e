/*
 * Keeps one set of embedded fonts per folder, registers their data with Qt's font database and
 * hands out QFonts whose family list carries the fallback order. load() comes first: it fills the
 * family names that font() and monospaceFont() use and the raw fonts that covers() asks for
 * glyphs. drawableText() combines covers() with isInvisibleFormatting() to strip characters before
 * layout. Loaded sets are shared as const and stay in a static table behind a mutex.
 */
#include "editor/note_export/pdf/mk_pdf_note_fonts.h"

#include "foundation/mk_exceptions.h"

#include <QFile>
#include <QFontDatabase>
#include <QHash>
#include <QMutex>

const QStringList &PdfNoteFonts::assetNames()
{
    static const QStringList names{
        QStringLiteral("Roboto-Regular.ttf"),      QStringLiteral("Roboto-Bold.ttf"),
        QStringLiteral("Roboto-Italic.ttf"),       QStringLiteral("Roboto-BoldItalic.ttf"),
        QStringLiteral("DroidSansFallback.ttf"),   QStringLiteral("NotoSansMath-Regular.ttf"),
        QStringLiteral("NotoSansSymbols2-Regular.ttf"),
    };
    return names;
}

const QStringList &PdfNoteFonts::monospaceAssetNames()
{
    static const QStringList names{
        QStringLiteral("DejaVuSansMono.ttf"),
        QStringLiteral("DejaVuSansMono-Bold.ttf"),
        QStringLiteral("DejaVuSansMono-Oblique.ttf"),
    };
    return names;
}

QString PdfNoteFonts::assetDirectory()
{
    return QStringLiteral(":/assets/fonts");
}

std::shared_ptr<const PdfNoteFonts> PdfNoteFonts::load(const QString &directory)
{
    // The font database keeps every font it was given for the life of the process, so each
    // folder is read and registered once.
    static QMutex mutex;
    static QHash<QString, std::shared_ptr<const PdfNoteFonts>> loaded;
    // Held through the whole load, so a second thread asking for the same folder waits and then
    // finds the entry instead of registering the files again.
    const QMutexLocker locker(&mutex);
    if (const auto found = loaded.constFind(directory); found != loaded.constEnd()) {
        return *found;
    }
    // Enters the table only after the last file is read: when addFont throws, no entry remains and
    // the next call for this folder starts over.
    auto fonts = std::make_shared<PdfNoteFonts>();
    // The family a font file adds to the font database.
    const auto addFont = [&directory](const QString &name) -> std::pair<QRawFont, QString> {
        const QString path = directory + QLatin1Char('/') + name;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw MkFileSystemException(QStringLiteral("Could not read a font of the PDF export"),
                                        path, file.errorString());
        }
        const QByteArray data = file.readAll();
        // Text faces keep this raw font for covers() alone, which asks about glyphs and not about
        // measures, so the size given here does not affect the layout.
        QRawFont raw(data, 12);
        const int id = QFontDatabase::addApplicationFontFromData(data);
        // A negative id means the database refused the data; the empty list then leads to the
        // exception below.
        const QStringList families =
            id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
        if (!raw.isValid() || families.isEmpty()) {
            throw MkFileSystemException(QStringLiteral("A font of the PDF export is not a font"),
                                        path);
        }
        return {raw, families.first()};
    };
    // The order of assetNames() becomes the fallback order. Faces of one family, such as regular
    // and bold, add its name once, at the place of the first.
    for (const QString &name : assetNames()) {
        auto [raw, family] = addFont(name);
        fonts->m_rawFonts.append(raw);
        if (!fonts->m_families.contains(family)) {
            fonts->m_families.append(family);
        }
    }
    // Each file overwrites the family, so the last one's name stays; the files have to be faces of
    // one family. Their raw fonts are not kept, so covers() speaks for the text fonts only.
    for (const QString &name : monospaceAssetNames()) {
        fonts->m_monospaceFamily = addFont(name).second;
    }
    loaded.insert(directory, fonts);
    return fonts;
}

QFont PdfNoteFonts::font(double pointSize, bool bold, bool italic) const
{
    QFont font;
    font.setFamilies(m_families);
    font.setPointSizeF(pointSize);
    font.setBold(bold);
    font.setItalic(italic);
    // Unhinted outlines: the metrics of the layout stay those of the embedded glyphs.
    font.setStyleStrategy(QFont::PreferOutline);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setKerning(true);
    font.setWordSpacing(1);
    return font;
}

QFont PdfNoteFonts::monospaceFont(double pointSize, bool bold, bool italic) const
{
    QFont mono = font(pointSize, bold, italic);
    // The code family goes in front of the text families, so a character it lacks is still looked
    // up in the embedded fallbacks.
    mono.setFamilies(QStringList{m_monospaceFamily} + m_families);
    mono.setStyleHint(QFont::Monospace);
    // Kerning and the extra word spacing set by font() would shift characters off the fixed
    // columns of code.
    mono.setKerning(false);
    mono.setWordSpacing(0);
    return mono;
}

bool PdfNoteFonts::covers(char32_t codePoint) const
{
    for (const QRawFont &font : m_rawFonts) {
        if (font.supportsCharacter(static_cast<uint>(codePoint))) {
            return true;
        }
    }
    return false;
}

bool PdfNoteFonts::isInvisibleFormatting(char32_t codePoint)
{
    return codePoint <= 0x1F || (codePoint >= 0x7F && codePoint <= 0x9F)
           || (codePoint >= 0x200B && codePoint <= 0x200F)
           || (codePoint >= 0x202A && codePoint <= 0x202E)
           || (codePoint >= 0x2060 && codePoint <= 0x206F)
           || (codePoint >= 0xFE00 && codePoint <= 0xFE0F)
           || (codePoint >= 0xE0100 && codePoint <= 0xE01EF) || codePoint == 0xFEFF;
}

QString PdfNoteFonts::drawableText(const QString &text) const
{
    // A character goes only if it is invisible and no text font has it. A visible character
    // without a glyph stays in the text.
    const auto dropped = [this](char32_t codePoint) {
        return codePoint != u'\t' && codePoint != u'\n' && codePoint != QChar::LineSeparator
               && isInvisibleFormatting(codePoint) && !covers(codePoint);
    };
    QString result;
    // Everything before this index is either already in the result or dropped. For "a", U+200B,
    // "b" with U+200B uncovered, the drop at index 1 appends "a" and moves this to 2, and the tail
    // adds "b".
    qsizetype copied = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        char32_t codePoint = text.at(at).unicode();
        qsizetype length = 1;
        // A surrogate pair is judged as one code point and dropped whole: U+E0100 takes two units.
        // An unpaired surrogate is tested by itself and kept.
        if (QChar::isHighSurrogate(codePoint) && at + 1 < text.size()
            && text.at(at + 1).isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
            length = 2;
        }
        if (dropped(codePoint)) {
            result += QStringView(text).mid(copied, at - copied);
            copied = at + length;
        }
        at += length - 1;
    }
    // Any drop moves the index to at least 1, so zero means that nothing was removed and the text
    // returns unchanged.
    if (copied == 0) {
        return text;
    }
    result += QStringView(text).mid(copied);
    return result;
}

/*
 * Trims text by one fixed white-space table, fills named slots in patterns, and converts between
 * UTF-16 text and strict UTF-8 bytes. The trims share two scanners, one from each end, that ask
 * mkIsWhiteSpace about one unit at a time. Reading a file decodes its bytes strictly, while
 * comparing a file goes the other way and encodes the text in pieces against the bytes read. Bad
 * input comes back as nullopt or false, except in mkReadUtf8FileStrict, which throws.
 */
#include "foundation/mk_text.h"

#include "foundation/mk_exceptions.h"

#include <QFile>
#include <QList>
#include <QStringDecoder>

#include <algorithm>

bool mkIsWhiteSpace(char16_t unit)
{
    if (unit >= 0x09 && unit <= 0x0D) {
        return true;
    }
    switch (unit) {
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        // U+200B, the zero-width space, lies just past this range and counts as ordinary text.
        return unit >= 0x2000 && unit <= 0x200A;
    }
}

namespace {

// Gives text.size() when the text is empty or all white space.
qsizetype firstNonWhiteSpace(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && mkIsWhiteSpace(text.at(start).unicode())) {
        ++start;
    }
    return start;
}

// The floor stops the backward scan where the forward one ended. For three spaces the start is 3
// and the end stays 3, a length of 0; without the floor the end would be 0 and the length -3.
qsizetype endOfNonWhiteSpace(QStringView text, qsizetype floor)
{
    qsizetype end = text.size();
    while (end > floor && mkIsWhiteSpace(text.at(end - 1).unicode())) {
        --end;
    }
    return end;
}

} // namespace

QString mkTrim(const QString &text)
{
    const qsizetype start = firstNonWhiteSpace(text);
    const qsizetype end = endOfNonWhiteSpace(text, start);
    return text.mid(start, end - start);
}

QStringView mkTrimView(QStringView text)
{
    const qsizetype start = firstNonWhiteSpace(text);
    // sliced demands a range inside the text, which the floor guarantees. The view points into the
    // caller's characters and must not outlive them.
    return text.sliced(start, endOfNonWhiteSpace(text, start) - start);
}

QString mkTrimLeft(const QString &text)
{
    return text.mid(firstNonWhiteSpace(text));
}

QString mkTrimRight(const QString &text)
{
    return text.left(endOfNonWhiteSpace(text, 0));
}

// Empty text counts as blank.
bool mkIsBlank(QStringView text)
{
    for (const QChar character : text) {
        if (!mkIsWhiteSpace(character.unicode())) {
            return false;
        }
    }
    return true;
}

QString mkFillPlaceholders(const QString &pattern,
                           const QList<std::pair<QString, QString>> &values)
{
    QString result;
    result.reserve(pattern.size());
    qsizetype index = 0;
    while (index < pattern.size()) {
        const QChar unit = pattern.at(index);
        if (unit == u'{') {
            const qsizetype close = pattern.indexOf(u'}', index + 1);
            // With no closing brace indexOf gives -1 and the "{" is copied as ordinary text.
            if (close > index) {
                const QStringView name = QStringView(pattern).mid(index + 1, close - index - 1);
                bool replaced = false;
                // The first entry wins when a key is listed twice.
                for (const auto &[key, value] : values) {
                    if (key == name) {
                        result += value;
                        replaced = true;
                        break;
                    }
                }
                if (replaced) {
                    // Continues after the slot in the pattern; the inserted value is never
                    // scanned.
                    index = close + 1;
                    continue;
                }
            }
        }
        // An unknown name costs only its "{", and the scan resumes at the next unit: "{{a}" with a
        // = 1 gives "{1", since "{a" matches no key but "a" does.
        result += unit;
        ++index;
    }
    return result;
}

bool mkForEachUtf8Piece(QStringView text, qsizetype pieceUnits,
                        const std::function<bool(QByteArrayView)> &piece)
{
    // With one unit per piece, a leading high surrogate would shrink the piece to length 0 and the
    // loop would never advance.
    pieceUnits = std::max<qsizetype>(pieceUnits, 2);
    for (qsizetype start = 0; start < text.size();) {
        qsizetype length = std::min(pieceUnits, text.size() - start);
        // With pieces of 4 units, three letters followed by a surrogate pair split into 3 and 2
        // units. A high surrogate that ends the whole text has no partner to wait for and stays in
        // its piece.
        if (start + length < text.size() && text.at(start + length - 1).isHighSurrogate()) {
            --length; // a pair stays in one piece
        }
        // toUtf8 itself, which writes a lone surrogate as "?" (QStringEncoder would not).
        if (!piece(text.sliced(start, length).toUtf8())) {
            return false;
        }
        start += length;
    }
    return true;
}

std::optional<QString> mkDecodeUtf8Strict(QByteArrayView bytes)
{
    // Checking first and then decoding unchecked is faster on a large note than the decoder
    // that reports errors; fromUtf8 would drop a leading mark, so such a text takes the decoder.
    if (!bytes.startsWith("\xEF\xBB\xBF")) {
        if (!bytes.isValidUtf8()) {
            return std::nullopt;
        }
        return QString::fromUtf8(bytes);
    }
    // Stateless: a sequence cut off at the end is an error, not left waiting for more input
    // (which would drop the last bytes silently).
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom
                                                     | QStringConverter::Flag::Stateless);
    // decode returns a lazy object, and turning it into a QString does the work, so hasError has
    // meaning only after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

QString mkReadUtf8FileStrict(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw MkFileSystemException(QStringLiteral("Could not read the file"), path,
                                    file.errorString());
    }
    const QByteArray bytes = file.readAll();
    // readAll has no failure result of its own; without this test a partly read file would pass
    // for the whole.
    if (file.error() != QFileDevice::NoError) {
        throw MkFileSystemException(QStringLiteral("Could not read the file"), path,
                                    file.errorString());
    }
    std::optional<QString> text = mkDecodeUtf8Strict(bytes);
    if (!text) {
        throw MkFormatException(QStringLiteral("Failed to decode data using encoding 'utf-8'"));
    }
    return *std::move(text);
}

bool mkFileHoldsUtf8Of(const QString &path, QStringView text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    qint64 remaining = file.size();
    QByteArray stored;
    const bool same = mkForEachUtf8Piece(text, 128 * 1024, [&](QByteArrayView expected) {
        // A piece longer than what is left of the file settles the answer without a read.
        if (expected.size() > remaining) {
            return false;
        }
        stored.resize(expected.size());
        if (file.read(stored.data(), stored.size()) != stored.size() || stored != expected) {
            return false;
        }
        remaining -= expected.size();
        return true;
    });
    char extra = 0;
    // A remainder above 0 means the file is longer than the text. The extra read must give 0, the
    // end of the file: 1 means it grew after its size was taken, and -1 is a read error. Empty
    // text matches only an empty file.
    return same && remaining == 0 && file.read(&extra, 1) == 0;
}

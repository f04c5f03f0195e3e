#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// White space as the program's text rules define it: U+0009..U+000D, U+0020, U+0085, U+00A0,
// U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and U+FEFF.
// QString::trimmed() keeps U+FEFF (a byte-order mark at the start of a pasted name), so every
// trim in the program goes through these helpers.
bool mkIsWhiteSpace(char16_t unit);
QString mkTrim(const QString &text);
// The same without a copy.
QStringView mkTrimView(QStringView text);
QString mkTrimLeft(const QString &text);
QString mkTrimRight(const QString &text);
bool mkIsBlank(QStringView text);

// Regular expressions in the program keep ECMAScript's meaning on QRegularExpression (PCRE2):
// - `\s` in ECMAScript is Unicode white space plus U+FEFF; PCRE's is ASCII unless told otherwise,
//   so write the class out as kMkEcmaWhiteSpaceClass.
// - `.` excludes \n, \r, U+2028 and U+2029; PCRE's excludes \n only: use kMkEcmaDot.
// - `$` without the m flag is the end of the text in ECMAScript; PCRE's also matches before a
//   final newline: use `\z`.
// - `\d`, `\w` and `\b` stay ASCII: never set UseUnicodePropertiesOption.
inline constexpr const char16_t *kMkEcmaWhiteSpaceClass =
    u"[\\t\\n\\v\\f\\r \\x{00A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}"
    u"\\x{3000}\\x{FEFF}]";
inline constexpr const char16_t *kMkEcmaDot = u"[^\\n\\r\\x{2028}\\x{2029}]";

// Fills "{name}" slots in one left-to-right pass, so a value that itself looks like a slot
// ("{provider}", "%2") appears verbatim.
QString mkFillPlaceholders(const QString &pattern,
                           const QList<std::pair<QString, QString>> &values);

// Strict UTF-8: none when the bytes hold a malformed sequence. A byte-order mark stays in the
// text as U+FEFF, so the same bytes always give the same text and writing the text back as UTF-8
// gives the same bytes; a note that starts with a mark then never looks changed after opening.
std::optional<QString> mkDecodeUtf8Strict(QByteArrayView bytes);

// A whole file read as strict UTF-8: MkFileSystemException ("Could not read the file") when it
// cannot be read, MkFormatException when its bytes are not UTF-8.
QString mkReadUtf8FileStrict(const QString &path);

// Calls `piece` with the UTF-8 form of `text` in consecutive pieces of at most about
// `pieceUnits` UTF-16 units, never splitting a surrogate pair, so a large text is hashed or
// compared without encoding it whole. The pieces joined are text.toUtf8() (a lone surrogate
// becomes "?"). Stops early, giving false, when `piece` gives false.
bool mkForEachUtf8Piece(QStringView text, qsizetype pieceUnits,
                        const std::function<bool(QByteArrayView)> &piece);

// Whether the file holds exactly the UTF-8 form of `text`, read and compared piece by piece, so a
// large note is neither read whole nor decoded. For text without unpaired surrogates that is the
// same as the file decoding strictly to `text`: strict UTF-8 and such text map one to one, a
// byte-order mark included. False when the file cannot be opened or read.
bool mkFileHoldsUtf8Of(const QString &path, QStringView text);

// The first position in [from, end) of `data` holding one of `Units`, or `end` when none does.
// Eight units are compared at a time where SSE2 is there: the scanners of long lines of words
// look for a few punctuation marks that most characters are not.
template <char16_t... Units>
inline qsizetype mkIndexOfAnyUnit(const char16_t *data, qsizetype from, qsizetype end)
{
    qsizetype index = from;
#if defined(__SSE2__)
    for (; index + 8 <= end; index += 8) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + index));
        const __m128i found =
            (_mm_cmpeq_epi16(chunk, _mm_set1_epi16(static_cast<short>(Units))) | ...);
        if (const int mask = _mm_movemask_epi8(found)) {
            return index + __builtin_ctz(static_cast<unsigned>(mask)) / 2;
        }
    }
#endif
    for (; index < end; ++index) {
        const char16_t unit = data[index];
        if (((unit == Units) || ...)) {
            return index;
        }
    }
    return end;
}

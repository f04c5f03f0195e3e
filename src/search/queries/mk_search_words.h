#pragma once

#include <QChar>
#include <QStringView>

// The words of both searches: maximal runs of Unicode letters, Unicode numbers and "_", read by
// code point so that a surrogate pair stays one character. The same runs as the pattern
// [\p{L}\p{N}_]+, without a regular expression per text.
inline bool isSearchWordCharacter(char32_t codePoint)
{
    return codePoint == U'_' || QChar::isLetterOrNumber(codePoint);
}

// Calls `visit(start, end)` for every word of `text`, left to right, while it returns true;
// offsets in UTF-16 units.
template<typename Visit>
void forEachSearchWord(QStringView text, Visit visit)
{
    const qsizetype length = text.size();
    qsizetype wordStart = -1;
    qsizetype index = 0;
    while (index < length) {
        char32_t codePoint = text[index].unicode();
        qsizetype width = 1;
        if (QChar::isHighSurrogate(codePoint) && index + 1 < length
            && text[index + 1].isLowSurrogate()) {
            codePoint = QChar::surrogateToUcs4(text[index], text[index + 1]);
            width = 2;
        }
        if (isSearchWordCharacter(codePoint)) {
            if (wordStart < 0) {
                wordStart = index;
            }
        } else if (wordStart >= 0) {
            if (!visit(wordStart, index)) {
                return;
            }
            wordStart = -1;
        }
        index += width;
    }
    if (wordStart >= 0) {
        visit(wordStart, length);
    }
}

#include "editor/mk_editor/document/markdown/mk_markdown_block_lines.h"

#include "foundation/mk_text.h"

#include <algorithm>

namespace {

bool isEcmaLineTerminator(char16_t unit)
{
    return unit == u'\n' || unit == u'\r' || unit == 0x2028 || unit == 0x2029;
}

// `(.*)$` from `start`: ECMAScript's dot matches no line terminator.
bool dotStarReachesEnd(QStringView line, qsizetype start)
{
    for (qsizetype index = start; index < line.size(); ++index) {
        if (isEcmaLineTerminator(line[index].unicode())) {
            return false;
        }
    }
    return true;
}

} // namespace

QStringView mkTrimmedLine(QStringView line)
{
    qsizetype start = 0;
    qsizetype end = line.size();
    while (start < end && mkIsWhiteSpace(line[start].unicode())) {
        ++start;
    }
    while (end > start && mkIsWhiteSpace(line[end - 1].unicode())) {
        --end;
    }
    return line.mid(start, end - start);
}

bool mkIsEcmaWhiteSpace(char16_t unit)
{
    return unit != 0x0085 && mkIsWhiteSpace(unit);
}

bool mkIsTocLine(QStringView line)
{
    return mkTrimmedLine(line).compare(QLatin1String("[toc]"), Qt::CaseInsensitive) == 0;
}

bool mkIsHorizontalRuleLine(QStringView line)
{
    return mkTrimmedLine(line) == QLatin1String("---");
}

std::optional<qsizetype> mkQuoteLineContentStart(QStringView line)
{
    qsizetype index = 0;
    while (index < 3 && index < line.size() && line[index] == u' ') {
        ++index;
    }
    if (index >= line.size() || line[index] != u'>') {
        return std::nullopt;
    }
    ++index;
    if (index < line.size() && (line[index] == u' ' || line[index] == u'\t')) {
        ++index;
    }
    if (!dotStarReachesEnd(line, index)) {
        return std::nullopt;
    }
    return index;
}

std::optional<MkHeadingLine> mkMatchHeadingLine(QStringView line)
{
    qsizetype hashes = 0;
    while (hashes < line.size() && line[hashes] == u'#') {
        ++hashes;
    }
    // With seven or more hashes, a hash follows every shorter run where `\s` must be.
    if (hashes < 1 || hashes > 6) {
        return std::nullopt;
    }
    qsizetype textStart = hashes;
    while (textStart < line.size() && mkIsEcmaWhiteSpace(line[textStart].unicode())) {
        ++textStart;
    }
    if (textStart == hashes) {
        return std::nullopt;
    }
    // Giving white space back to group 2 cannot help: a terminator after it stays in group 2.
    if (!dotStarReachesEnd(line, textStart)) {
        return std::nullopt;
    }
    return MkHeadingLine{static_cast<int>(hashes), textStart};
}

std::optional<QStringView> mkOpeningFenceInfo(QStringView line)
{
    if (!line.startsWith(QLatin1String("```"))) {
        return std::nullopt;
    }
    const QStringView info = line.mid(3);
    if (info.contains(u'`')) {
        return std::nullopt;
    }
    return info;
}

bool mkIsListItemLine(QStringView line)
{
    // The indentation is ECMAScript white space: the reader never took a line that starts with
    // U+0085 for a list item.
    qsizetype index = 0;
    while (index < line.size() && mkIsEcmaWhiteSpace(line[index].unicode())) {
        ++index;
    }
    if (index >= line.size()) {
        return false;
    }
    const std::optional<qsizetype> markerEnd = mkListMarkerEnd(line, index);
    if (!markerEnd) {
        return false;
    }
    index = *markerEnd;
    const qsizetype spaceStart = index;
    // The pattern's class spells `\v`, which PCRE reads as vertical space, U+0085 included.
    while (index < line.size()
           && (mkIsEcmaWhiteSpace(line[index].unicode()) || line[index] == QChar(0x0085))) {
        ++index;
    }
    // Giving white space back to group 6 cannot help: a terminator after it stays in group 6.
    return index > spaceStart && dotStarReachesEnd(line, index);
}

std::optional<qsizetype> mkListMarkerEnd(QStringView line, qsizetype index)
{
    if (index >= line.size()) {
        return std::nullopt;
    }
    const char16_t marker = line[index].unicode();
    if (marker == u'-' || marker == u'+' || marker == u'*') {
        return index + 1;
    }
    const qsizetype digitsStart = index;
    while (index < line.size() && line[index] >= u'0' && line[index] <= u'9') {
        ++index;
    }
    const qsizetype digits = index - digitsStart;
    if (digits < 1 || digits > 9 || index >= line.size()
        || (line[index] != u'.' && line[index] != u')')) {
        return std::nullopt;
    }
    return index + 1;
}

qsizetype mkColumnAfter(QStringView text, qsizetype column)
{
    for (const QChar character : text) {
        column = character == u'\t' ? column + 4 - column % 4 : column + 1;
    }
    return column;
}

qsizetype mkListItemContentColumn(QStringView line)
{
    qsizetype index = 0;
    while (index < line.size() && mkIsEcmaWhiteSpace(line[index].unicode())) {
        ++index;
    }
    while (index < line.size() && line[index] >= u'0' && line[index] <= u'9') {
        ++index;
    }
    index = std::min(index + 1, line.size()); // the bullet or the number's delimiter
    while (index < line.size() && (line[index] == u' ' || line[index] == u'\t')) {
        ++index;
    }
    return mkColumnAfter(line.left(index));
}

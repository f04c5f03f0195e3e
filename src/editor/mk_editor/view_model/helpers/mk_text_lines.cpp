/*
 * Finds line starts and leading indentation, with "\n" as the only line break. The functions keep
 * no state and leave the text unchanged, so the starts that selectedLineStarts returns go stale
 * once the text before them is edited.
 */
#include "editor/mk_editor/view_model/helpers/mk_text_lines.h"

#include <algorithm>
#include <utility>

qsizetype lineStartBeforeOffset(const QString &text, qsizetype offset)
{
    // Offset 0 must return here, because lastIndexOf would take the resulting -1 as the last
    // character.
    if (offset <= 0 || text.isEmpty()) {
        return 0;
    }
    const qsizetype clamped = std::min(offset, text.size());
    return text.lastIndexOf(QLatin1Char('\n'), clamped - 1) + 1;
}

qsizetype indentRemovalLength(const QString &text, qsizetype lineStart, qsizetype maximumSpaces)
{
    const qsizetype start = std::max<qsizetype>(lineStart, 0);
    if (start >= text.size()) {
        return 0;
    }
    // A leading tab counts as one character whatever `maximumSpaces` is; a tab that follows spaces
    // is not counted.
    if (text.at(start) == QLatin1Char('\t')) {
        return 1;
    }
    qsizetype count = 0;
    while (count < maximumSpaces && start + count < text.size()
           && text.at(start + count) == QLatin1Char(' ')) {
        ++count;
    }
    return count;
}

QList<qsizetype> selectedLineStarts(const QString &text, qsizetype start, qsizetype end)
{
    if (text.isEmpty()) {
        return {0};
    }
    qsizetype first = std::clamp<qsizetype>(start, 0, text.size());
    qsizetype last = std::clamp<qsizetype>(end, 0, text.size());
    if (first > last) {
        std::swap(first, last);
    }
    if (first < last && text.at(last - 1) == QLatin1Char('\n')) {
        --last;
    }
    QList<qsizetype> starts{lineStartBeforeOffset(text, first)};
    for (qsizetype lineBreak = text.indexOf(QLatin1Char('\n'), starts.constFirst());
         lineBreak >= 0 && lineBreak < last;
         lineBreak = text.indexOf(QLatin1Char('\n'), lineBreak + 1)) {
        starts.append(lineBreak + 1);
    }
    return starts;
}

QString lineIndentBeforeOffset(const QString &text, qsizetype offset)
{
    const qsizetype lineStart = lineStartBeforeOffset(text, offset);
    qsizetype indentEnd = lineStart;
    while (indentEnd < text.size()
           && (text.at(indentEnd) == QLatin1Char(' ') || text.at(indentEnd) == QLatin1Char('\t'))) {
        ++indentEnd;
    }
    return text.mid(lineStart, indentEnd - lineStart);
}

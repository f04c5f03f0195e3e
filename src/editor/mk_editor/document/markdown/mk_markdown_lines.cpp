/*
 * Walks the text once and copies out the stretch before each line end; what follows the last one
 * is added after the loop, so the list is never empty.
 */
#include "editor/mk_editor/document/markdown/mk_markdown_lines.h"

QStringList mkMarkdownLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype index = 0; index < size; ++index) {
        const QChar character = text.at(index);
        if (character != u'\n' && character != u'\r') {
            continue;
        }
        lines.append(text.mid(start, index - start));
        // Stepping over the LF of a CRLF pair keeps it from ending a second, empty line.
        if (character == u'\r' && index + 1 < size && text.at(index + 1) == u'\n') {
            ++index;
        }
        start = index + 1;
    }
    lines.append(text.mid(start));
    return lines;
}

/*
 * Numbered blocks are gathered until the limit is reached, the target paragraph goes in at the
 * middle, and blank lines join them all.
 */
#include "bench/support/mk_editing_note.h"

#include <QStringList>

namespace {

QString blockAt(qsizetype index)
{
    switch (index % 10) {
    case 0:
        return QStringLiteral("## Heading %1").arg(index);
    case 3:
        return QStringLiteral("- item %1 with *some* text\n- second item\n  - nested").arg(index);
    case 6:
        return QStringLiteral("```cpp\nint value%1 = %1;\nreturn value%1;\n```").arg(index);
    default:
        return QStringLiteral("Paragraph %1 has **bold** words, a [link](https://x.org) and "
                              "`code` between plain text.")
            .arg(index);
    }
}

} // namespace

QString mkGenerateEditingNote(qsizetype bytes, qsizetype blocks)
{
    QStringList lines;
    qsizetype size = 0;
    for (qsizetype index = 0; blocks > 0 ? index < blocks : size < bytes; ++index) {
        lines.append(blockAt(index));
        // The 2 stands for the blank line that the join puts in.
        size += lines.last().size() + 2;
    }
    QString target = kMkEditingNoteTargetWord + QLatin1Char(' ');
    // "Target " has 7 units and each round adds 12, so 25 rounds give 307, which the cut brings
    // down to 300.
    while (target.size() < 300) {
        target += QStringLiteral("plain words ");
    }
    target.truncate(300);
    lines.insert(lines.size() / 2, target);
    return lines.join(QStringLiteral("\n\n"));
}

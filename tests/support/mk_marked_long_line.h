#pragma once

#include <QString>

// One line of `words` words: every tenth a bold run, a link or a code span (and, with
// `escapes`, an escaped star), so that constructs stand at and across any cut of the line.
// Without escapes it runs about 90 characters per 10 words.
inline QString mkMarkedLongLine(int words, bool escapes = false)
{
    QString line;
    for (int index = 0; index < words; ++index) {
        if (index > 0) {
            line += u' ';
        }
        const QString word = QStringLiteral("w") + QString::number(index);
        switch (index % 10) {
        case 3:
            line += QStringLiteral("**") + word + QStringLiteral(" bold**");
            break;
        case 5:
            line += u'[' + word + QStringLiteral("](https://example.com/") + word + u')';
            break;
        case 7:
            line += u'`' + word + QStringLiteral(" code`");
            break;
        case 8:
            if (escapes) {
                line += QStringLiteral("\\*") + word;
                break;
            }
            [[fallthrough]];
        default:
            line += word;
        }
    }
    return line;
}

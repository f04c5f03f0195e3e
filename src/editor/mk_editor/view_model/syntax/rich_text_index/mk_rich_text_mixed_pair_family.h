#pragma once

#include <QChar>
#include <QList>
#include <QString>

// A delimiter family whose opening and closing characters differ: brackets and parentheses.
struct MkRichTextMixedPairFamily
{
    QString family;
    QChar open;
    QChar close;

    static const MkRichTextMixedPairFamily &brackets();
    static const MkRichTextMixedPairFamily &parentheses();
    // Brackets, then parentheses: the order the rules visit them in.
    static const QList<MkRichTextMixedPairFamily> &all();
};

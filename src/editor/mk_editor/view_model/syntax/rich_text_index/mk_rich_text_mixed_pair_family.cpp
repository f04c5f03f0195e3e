/*
 * Builds the two families with differing open and close characters once, on first use, and hands
 * out shared references to them.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_mixed_pair_family.h"

const MkRichTextMixedPairFamily &MkRichTextMixedPairFamily::brackets()
{
    static const MkRichTextMixedPairFamily family{QStringLiteral("[]"), QLatin1Char('['),
                                                  QLatin1Char(']')};
    return family;
}

const MkRichTextMixedPairFamily &MkRichTextMixedPairFamily::parentheses()
{
    static const MkRichTextMixedPairFamily family{QStringLiteral("()"), QLatin1Char('('),
                                                  QLatin1Char(')')};
    return family;
}

const QList<MkRichTextMixedPairFamily> &MkRichTextMixedPairFamily::all()
{
    // The order matters: the family numbering puts the first entry at 11 and the second at 12.
    static const QList<MkRichTextMixedPairFamily> families{brackets(), parentheses()};
    return families;
}

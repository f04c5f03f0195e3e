/*
 * Keeps one closure list per marker family in an array whose slots follow the order of the family
 * keys, same-kind markers first and mixed pairs after them. A lookup finds a key's position in
 * that key list and reads the slot with the same number, so key order and array order must change
 * together.
 */
#include "editor/mk_editor/view_model/syntax/mk_rich_text_closures_by_family.h"

const QStringList &MkRichTextClosuresByFamily::sameKindFamilyKeys()
{
    static const QStringList keys{
        QStringLiteral("`"),   QStringLiteral("$"),  QStringLiteral("*"),  QStringLiteral("**"),
        QStringLiteral("***"), QStringLiteral("_"),  QStringLiteral("__"), QStringLiteral("___"),
        QStringLiteral("~"),   QStringLiteral("~~"), QStringLiteral("=="),
    };
    return keys;
}

const QStringList &MkRichTextClosuresByFamily::familyKeys()
{
    static const QStringList keys = [] {
        QStringList all = sameKindFamilyKeys();
        for (const MkRichTextMixedPairFamily &family : MkRichTextMixedPairFamily::all()) {
            all.append(family.family);
        }
        return all;
    }();
    return keys;
}

MkRichTextClosuresByFamily::MkRichTextClosuresByFamily()
{
    const QStringList &keys = familyKeys();
    for (qsizetype index = 0; index < kFamilyCount; ++index) {
        if (index < sameKindFamilyKeys().size()) {
            m_lists[index] = MkRichTextClosureList::sameKind(keys.at(index), {});
        } else {
            // Mixed families count from 0 again behind the 11 same-kind keys, so slot 11 takes
            // mixed family 0.
            m_lists[index] = MkRichTextClosureList::mixed(
                MkRichTextMixedPairFamily::all().at(index - sameKindFamilyKeys().size()), {});
        }
    }
}

MkRichTextClosuresByFamily::MkRichTextClosuresByFamily(
    std::array<MkRichTextClosureList, kFamilyCount> lists)
    : m_lists(std::move(lists))
{
}

const MkRichTextClosureList &MkRichTextClosuresByFamily::forFamily(QStringView key) const
{
    // Static, because the returned reference must outlive the call when the key is unknown.
    static const MkRichTextClosureList none;
    const qsizetype index = familyKeys().indexOf(key);
    return index >= 0 ? m_lists[index] : none;
}

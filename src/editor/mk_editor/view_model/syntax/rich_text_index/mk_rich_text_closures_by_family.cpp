/*
 * Fixes one numbering of the delimiter families and answers lookups by it. The key lists, the
 * default constructor and the arithmetic in familyIndexOf must agree on it: positions 0 to 10 are
 * the same-kind keys, 11 is brackets and 12 is parentheses. Adding or moving a key means changing
 * them together with kFamilyCount.
 */
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_closures_by_family.h"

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
            // Positions past the same-kind keys count from zero again: 11 - 11 gives brackets and
            // 12 - 11 gives parentheses.
            m_lists[index] = MkRichTextClosureList::mixed(
                MkRichTextMixedPairFamily::all().at(index - sameKindFamilyKeys().size()), {});
        }
    }
}

// Takes the lists unchecked; they must follow the order of familyKeys(), since forFamily picks by
// position alone.
MkRichTextClosuresByFamily::MkRichTextClosuresByFamily(
    std::array<MkRichTextClosureList, kFamilyCount> lists)
    : m_lists(std::move(lists))
{
}

const MkRichTextClosureList &MkRichTextClosuresByFamily::forFamily(QStringView key) const
{
    // Static, so the reference returned for an unknown key stays valid after the call.
    static const MkRichTextClosureList none;
    const qsizetype index = familyIndexOf(key);
    return index >= 0 ? m_lists[index] : none;
}

qsizetype MkRichTextClosuresByFamily::familyIndexOf(QStringView key)
{
    // The planner asks for families many times per keystroke, so the key is read directly
    // instead of searched for among the key strings.
    if (key.isEmpty() || key.size() > 3) {
        return -1;
    }
    const QChar first = key.front();
    for (const QChar character : key) {
        if (character != first) {
            // Only the two mixed-pair keys have different characters.
            if (key == u"[]") {
                return kFamilyCount - 2;
            }
            if (key == u"()") {
                return kFamilyCount - 1;
            }
            return -1;
        }
    }
    const qsizetype size = key.size();
    switch (first.unicode()) {
    case u'`':
        return size == 1 ? 0 : -1;
    case u'$':
        return size == 1 ? 1 : -1;
    case u'*':
        // The length, one to three here, picks the slot: "*" gives 2, "**" gives 3 and "***" gives
        // 4.
        return 2 + size - 1;
    case u'_':
        return 5 + size - 1;
    case u'~':
        // Without the length test, three tildes would give 10, the slot of "==".
        return size <= 2 ? 8 + size - 1 : -1;
    case u'=':
        return size == 2 ? 10 : -1;
    default:
        return -1;
    }
}

#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_closure_list.h"

#include <QStringList>
#include <QStringView>

#include <array>

// The closures of a block's Markdown for each of the thirteen delimiter families: the eleven
// same-kind families (identical markers pair) in their fixed order, then brackets and
// parentheses. Every family has a list, possibly empty.
class MkRichTextClosuresByFamily
{
public:
    static constexpr qsizetype kFamilyCount = 13;

    // "`", "$", "*", "**", "***", "_", "__", "___", "~", "~~", "==".
    static const QStringList &sameKindFamilyKeys();
    // The same-kind keys, then "[]" and "()".
    static const QStringList &familyKeys();

    // Empty lists of every family.
    MkRichTextClosuresByFamily();
    explicit MkRichTextClosuresByFamily(std::array<MkRichTextClosureList, kFamilyCount> lists);

    // An empty list for a key that names no family.
    const MkRichTextClosureList &forFamily(QStringView key) const;
    // The key's position in familyKeys(), -1 for a key that names no family.
    static qsizetype familyIndexOf(QStringView key);
    // In the order of familyKeys().
    const std::array<MkRichTextClosureList, kFamilyCount> &lists() const { return m_lists; }

    bool operator==(const MkRichTextClosuresByFamily &other) const = default;

private:
    std::array<MkRichTextClosureList, kFamilyCount> m_lists;
};

#pragma once

#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_mixed_pair_family.h"
#include "editor/mk_editor/view_model/syntax/rich_text_index/mk_rich_text_syntax_closure.h"

#include <QList>

#include <iterator>
#include <optional>
#include <utility>
#include <vector>

// The closures of one delimiter family in ascending start order, read-only. They are kept as
// offsets and made as values on access, so a long block costs a few integers per closure; beside
// them the list keeps the orderings that let every lookup be a binary search instead of a walk.
//
// Same-kind closures pair their boundaries strictly in order, so they never overlap. Complete
// closures of a mixed family nest; each knows the nearest and the outermost complete closure
// around it.
// One character of a mixed family packed into one integer, so a long block's list of them takes
// half the memory of pairs.
constexpr qsizetype mixedPairCharacter(qsizetype offset, bool isOpening)
{
    return offset * 2 + (isOpening ? 1 : 0);
}
constexpr qsizetype mixedPairCharacterOffset(qsizetype character)
{
    return character / 2;
}
constexpr bool isMixedPairOpening(qsizetype character)
{
    return character % 2 == 1;
}

class MkRichTextClosureList
{
public:
    // Index-based, yielding closures by value.
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = MkRichTextSyntaxClosure;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = MkRichTextSyntaxClosure;

        const_iterator() = default;
        const_iterator(const MkRichTextClosureList *list, qsizetype index)
            : m_list(list), m_index(index)
        {
        }
        MkRichTextSyntaxClosure operator*() const { return m_list->at(m_index); }
        const_iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            const_iterator old = *this;
            ++m_index;
            return old;
        }
        const_iterator &operator--()
        {
            --m_index;
            return *this;
        }
        const_iterator &operator+=(difference_type delta)
        {
            m_index += delta;
            return *this;
        }
        const_iterator operator+(difference_type delta) const
        {
            return const_iterator(m_list, m_index + delta);
        }
        difference_type operator-(const const_iterator &other) const
        {
            return m_index - other.m_index;
        }
        bool operator==(const const_iterator &other) const { return m_index == other.m_index; }

    private:
        const MkRichTextClosureList *m_list = nullptr;
        qsizetype m_index = 0;
    };

    // An empty list of no family.
    MkRichTextClosureList() = default;

    // Boundaries of a same-kind family in ascending offset order, each `family.size()` long;
    // they pair as (first, second), (third, fourth), ... and an odd last one is open-only.
    static MkRichTextClosureList sameKind(const QString &family,
                                          std::vector<qsizetype> boundaryOffsets);
    // The family's eligible characters in ascending offset order, each as
    // mixedPairCharacter(offset, isOpening): an opening pairs with the nearest later closing that
    // nothing else took.
    static MkRichTextClosureList mixed(const MkRichTextMixedPairFamily &family,
                                       const std::vector<qsizetype> &characters);

    const QString &family() const { return m_family; }
    bool isSameKind() const { return m_sameKind; }

    qsizetype size() const { return qsizetype(m_openings.size()); }
    bool isEmpty() const { return m_openings.empty(); }
    MkRichTextSyntaxClosure at(qsizetype index) const;
    MkRichTextSyntaxClosure operator[](qsizetype index) const { return at(index); }
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, size()); }
    QList<MkRichTextSyntaxClosure> toList() const;

    // Offsets of closure `index`, without making the closure.
    std::optional<qsizetype> openingOffsetAt(qsizetype index) const;
    std::optional<qsizetype> closingOffsetAt(qsizetype index) const;
    qsizetype startAt(qsizetype index) const;
    bool isCompleteAt(qsizetype index) const
    {
        return m_openings[index] >= 0 && m_closings[index] >= 0;
    }

    // The first closure whose start is at or after `offset`; size() when there is none.
    qsizetype firstIndexStartingAtOrAfter(qsizetype offset) const;
    // The closure whose closing boundary lies at `offset` (at most one does).
    std::optional<qsizetype> indexClosingAt(qsizetype offset) const;
    // The innermost complete closure whose content, from just after the opening marker to the
    // closing boundary, holds `offset`; the closing offset itself counts when
    // `includeClosingOffset`.
    std::optional<qsizetype> innermostCompleteIndexContaining(qsizetype offset,
                                                              bool includeClosingOffset) const;
    // The outermost complete closure around complete closure `index` (itself when none is).
    qsizetype outermostCompleteIndexAround(qsizetype index) const;
    // The open-only closures in start order; a same-kind family has at most one, its last.
    const std::vector<qsizetype> &openOnlyIndexes() const { return m_openOnly; }
    // Of the closures that start before `offset`, the last one that is open-only.
    std::optional<qsizetype> lastOpenOnlyIndexBefore(qsizetype offset) const;
    // The closure whose opening boundary lies at `offset` (at most one does).
    std::optional<qsizetype> indexOpeningAt(qsizetype offset) const;
    // The complete closure whose closing marker ends at `offset` (at most one does).
    std::optional<qsizetype> completeIndexEndingAt(qsizetype offset) const;

    // The boundaries closure by closure, each opening before its closing.
    qsizetype boundaryCount() const { return m_boundaryCount; }
    std::optional<MkRichTextClosureBoundary> boundaryAt(qsizetype index) const;
    // How many boundaries of that sequence come before the first one at or after `offset`.
    qsizetype boundaryLowerBound(qsizetype offset) const;

    bool operator==(const MkRichTextClosureList &other) const;

private:
    MkRichTextClosureBoundary openingBoundary(qsizetype offset) const;
    MkRichTextClosureBoundary closingBoundary(qsizetype offset) const;

    QString m_family;
    QString m_openMarker;
    QString m_closeMarker;
    QChar m_openCharacter;
    QChar m_closeCharacter;
    qsizetype m_markerLength = 0;
    bool m_sameKind = true;
    qsizetype m_boundaryCount = 0;
    // Per closure in start order; -1 where the boundary is absent.
    std::vector<qsizetype> m_openings;
    std::vector<qsizetype> m_closings;
    // Mixed families only. Closures that have a closing, by closing offset.
    std::vector<qsizetype> m_byClosing;
    // The nearest and the outermost complete closure around each complete closure (-1 and the
    // closure itself at the top level); -1 for the others.
    std::vector<qsizetype> m_parents;
    std::vector<qsizetype> m_outermost;
    // The open-only closures in start order.
    std::vector<qsizetype> m_openOnly;
    // The boundaries of complete closures in offset order, as closure index * 2 + 1 for a
    // closing and closure index * 2 for an opening.
    std::vector<qsizetype> m_completeBoundaries;
    // How many boundaries the closures before each one have.
    std::vector<qsizetype> m_boundariesBefore;
};

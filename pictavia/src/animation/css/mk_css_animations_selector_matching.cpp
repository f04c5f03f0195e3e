#include "pictavia/src/animation/css/mk_css_animations_selector_matching.h"

#include "pictavia/src/animation/css/mk_css_cascade.h"
#include "pictavia/src/animation/mk_svg_dom.h"

#include <QSet>

#include <vector>

namespace {

// Backtracking over ancestors and siblings could try every combination of candidates. The
// outcome of a search for a part depends only on the part and the node it starts from, so each
// (part, node) pair that failed is remembered and never searched again: the work stays within
// parts × nodes. A chain joined only by descendant (or only by general-sibling) combinators needs
// no backtracking at all: the nearest fitting candidate leaves every farther one still
// reachable, so one walk decides it.
class ChainMatcher
{
public:
    explicit ChainMatcher(const QList<CssSelectorPart> &parts)
        : m_parts(parts), m_failedSearches(size_t(parts.size()))
    {
    }

    // Whether parts 0..index fit to the left of `current`.
    bool matchCombinatorChain(const SvgNode &current, qsizetype index)
    {
        if (index < 0) {
            return true;
        }
        const CssSimpleSelector &compound = m_parts.at(index).compound;
        const CssCombinator combinator = m_parts.at(index + 1).combinator;
        if ((combinator == CssCombinator::descendant || combinator == CssCombinator::generalSibling)
            && joinedOnlyBy(combinator, index)) {
            return walkNearestFirst(current, index, combinator);
        }
        switch (combinator) {
        case CssCombinator::none:
            return true;
        case CssCombinator::descendant:
            return searchFrom(index, [ancestor = &current]() mutable {
                ancestor = ancestor ? ancestor->parent() : nullptr;
                return ancestor;
            });
        case CssCombinator::child:
            return current.parent() && fitsAt(*current.parent(), compound, index);
        case CssCombinator::adjacentSibling: {
            const SvgNode *previous = css_tree::previousSibling(current);
            return previous && fitsAt(*previous, compound, index);
        }
        case CssCombinator::generalSibling:
            return searchFrom(index, [&current, at = css_tree::indexInParent(current)]() mutable {
                return at > 0 ? current.parent()->children().at(--at).get() : nullptr;
            });
        }
        return false;
    }

private:
    // Whether every combinator joining parts 0..index+1 is `combinator`.
    bool joinedOnlyBy(CssCombinator combinator, qsizetype index) const
    {
        for (qsizetype part = 1; part <= index + 1; ++part) {
            if (m_parts.at(part).combinator != combinator) {
                return false;
            }
        }
        return true;
    }

    bool walkNearestFirst(const SvgNode &start, qsizetype index, CssCombinator combinator) const
    {
        const bool upward = combinator == CssCombinator::descendant;
        const SvgNode *current = &start;
        qsizetype at = upward ? 0 : css_tree::indexInParent(start);
        for (qsizetype part = index; part >= 0; --part) {
            const CssSimpleSelector &compound = m_parts.at(part).compound;
            const SvgNode *found = nullptr;
            while (!found) {
                if (upward) {
                    current = current->parent();
                } else {
                    current = at > 0 ? current->parent()->children().at(--at).get() : nullptr;
                }
                if (!current) {
                    return false;
                }
                if (matchesSimpleSelector(*current, compound)) {
                    found = current;
                }
            }
        }
        return true;
    }

    bool fitsAt(const SvgNode &candidate, const CssSimpleSelector &compound, qsizetype index)
    {
        return matchesSimpleSelector(candidate, compound)
               && (index == 0 || matchCombinatorChain(candidate, index - 1));
    }

    // Tries the candidates that `next` yields, nearest first; a candidate from which a search
    // for this part already failed ends it, since the rest of its walk failed too. Candidates
    // are marked as they fail: a later success makes the whole selector match, so a mark that
    // turns out wrong is never read.
    template <typename Next>
    bool searchFrom(qsizetype index, Next next)
    {
        const CssSimpleSelector &compound = m_parts.at(index).compound;
        QSet<const SvgNode *> &failed = m_failedSearches[size_t(index)];
        for (const SvgNode *candidate = next(); candidate; candidate = next()) {
            if (failed.contains(candidate)) {
                return false;
            }
            if (fitsAt(*candidate, compound, index)) {
                return true;
            }
            failed.insert(candidate);
        }
        return false;
    }

    const QList<CssSelectorPart> &m_parts;
    std::vector<QSet<const SvgNode *>> m_failedSearches;
};

bool simpleMatch(const SvgNode &node, const CssSelectorRule &rule)
{
    if (rule.isIdSelector()) {
        return node.id() && node.id() == rule.targetId();
    }
    if (rule.isClassSelector()) {
        return node.className() && rule.targetClass()
               && cssSplitAtWhiteSpace(*node.className()).contains(*rule.targetClass());
    }
    return node.tag() == rule.selectorText();
}

} // namespace

bool matchesCssRule(const SvgNode &node, const CssSelectorRule &rule)
{
    const std::shared_ptr<const CssSelector> selector = rule.parsedSelector();
    return selector ? matchesSelector(node, *selector) : simpleMatch(node, rule);
}

bool matchesSelector(const SvgNode &node, const CssSelector &selector)
{
    if (selector.parts.isEmpty() || !matchesSimpleSelector(node, selector.subject().compound)) {
        return false;
    }
    return selector.parts.size() == 1
           || ChainMatcher(selector.parts).matchCombinatorChain(node, selector.parts.size() - 2);
}

bool matchesSimpleSelector(const SvgNode &node, const CssSimpleSelector &compound)
{
    if (compound.tagName && *compound.tagName != u"*" && *compound.tagName != node.tag()) {
        return false;
    }
    if (compound.id && compound.id != node.id()) {
        return false;
    }
    if (!compound.classes.isEmpty()) {
        const QStringList classes = CssCascadeResolver::classNames(node.className());
        for (const QString &name : compound.classes) {
            if (!classes.contains(name)) {
                return false;
            }
        }
    }
    if (!CssCascadeResolver::matchAttributesAndPositions(compound, node)) {
        return false;
    }
    for (const CssPseudoClass pseudoClass : compound.pseudoClasses) {
        if (!matchesPseudoClass(pseudoClass, node)) {
            return false;
        }
    }
    for (const CssSimpleSelector &negated : compound.notSelectors) {
        if (matchesSimpleSelector(node, negated)) {
            return false;
        }
    }
    return true;
}

bool matchesPseudoClass(CssPseudoClass pseudoClass, const SvgNode &node)
{
    return CssCascadeResolver::isDynamicPseudoClass(pseudoClass)
           || CssCascadeResolver::matchPseudoClass(pseudoClass, node);
}

QList<const SvgNode *> previousSiblings(const SvgNode &node)
{
    QList<const SvgNode *> siblings;
    for (qsizetype at = css_tree::indexInParent(node) - 1; at >= 0; --at) {
        siblings.append(node.parent()->children().at(at).get());
    }
    return siblings;
}

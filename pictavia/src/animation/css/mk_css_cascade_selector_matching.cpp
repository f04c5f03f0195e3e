/*
 * Finds the stylesheet rules that apply to one SVG node and remembers the answer.
 * getMatchingRules() goes through matchEntry(), which reuses an entry while the node's tag, id and
 * class text are unchanged; otherwise matchEntryOfRules() takes candidate rules from an index,
 * drops some by a bit set of ancestor features and runs the full selector test on the rest. The
 * index is built by the first candidate lookup, so candidateRules() has to run before
 * m_index.facts is read. Rules are known by their position in m_rules and nodes by their address,
 * so both must stay put while the caches are in use.
 */
#include "pictavia/src/animation/css/mk_css_cascade.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

// The cascade gives up on a descendant combinator after this many ancestors.
constexpr int kMaxAncestorWalk = 100;

// A compound without a single condition, which matchSimpleSelector() refuses; it would otherwise
// pass every test there and fit any node. A written "*" is not empty, since the parser stores it
// as a tag name.
bool isEmptyCompound(const CssSimpleSelector &compound)
{
    return !compound.tagName && !compound.id && compound.classes.isEmpty()
           && compound.attributeSelectors.isEmpty() && compound.pseudoClasses.isEmpty()
           && compound.nthPseudoClasses.isEmpty() && compound.notSelectors.isEmpty();
}

// Equal once both are lower-cased; ASCII tags, nearly all of them, compare without copies.
bool cssCascadeIsLowerAsciiName(QStringView tag)
{
    // An empty name passes too. A tag that passes can be hashed or looked up as it stands, which
    // spares addTagFeature() and candidateRules() a lower-cased copy.
    for (const QChar character : tag) {
        const char16_t code = character.unicode();
        if (code >= 0x80 || (code >= u'A' && code <= u'Z')) {
            return false;
        }
    }
    return true;
}

bool cssCascadeIsAscii(const QString &text)
{
    for (const QChar character : text) {
        if (character.unicode() >= 0x80) {
            return false;
        }
    }
    return true;
}

bool sameLowerCase(const QString &left, const QString &right)
{
    // Tries to settle the question without allocating; the toLower() calls at the end are reached
    // only when a character outside ASCII is involved.
    if (left.size() != right.size()) {
        // Lower-casing keeps the length of ASCII text; other text may grow or shrink.
        if (cssCascadeIsAscii(left) && cssCascadeIsAscii(right)) {
            return false;
        }
    } else {
        bool ascii = true;
        for (qsizetype at = 0; at < left.size() && ascii; ++at) {
            // Setting bit 0x20 below folds ASCII letters to lower case, but it also joins pairs
            // such as "[" and "{" (0x5B and 0x7B), so two characters that differ must be letters
            // as well.
            const char16_t a = left.at(at).unicode();
            const char16_t b = right.at(at).unicode();
            if (a >= 0x80 || b >= 0x80) {
                ascii = false;
            } else if ((a | 0x20) != (b | 0x20) || (a != b && !QChar::isLetter(a))) {
                // This is final even if text outside ASCII follows: the characters compared so far
                // are ASCII and keep their places when lower-cased.
                return false;
            }
        }
        if (ascii) {
            return true;
        }
    }
    return left.toLower() == right.toLower();
}

bool sameTagIgnoringCase(const SvgNode &left, const SvgNode &right)
{
    return sameLowerCase(left.tag(), right.tag());
}

// Position counted from 1 among the children the filter keeps, from the front or the back.
template <typename Keep>
qint64 positionAmong(const SvgNode &node, bool fromLast, Keep &&keep)
{
    // The node must have a parent here, which matchNthPseudoClass() checks first. Among rect,
    // circle, rect with a filter for the same tag, the last rect is at 2 from the front and at 1
    // from the back. A result of 0 means that the parent does not list the node.
    const QList<std::shared_ptr<SvgNode>> &siblings = node.parent()->children();
    qint64 position = 0;
    for (qsizetype step = 0; step < siblings.size(); ++step) {
        const SvgNode *sibling = siblings.at(fromLast ? siblings.size() - 1 - step : step).get();
        if (keep(*sibling)) {
            ++position;
        }
        if (sibling == &node) {
            return position;
        }
    }
    return 0;
}

// Whether an+b reaches p for some n >= 0; 128 bits keep p - b and -a exact at the 64-bit ends.
bool nthAccepts(qint64 step, qint64 offset, qint64 position)
{
    // The sign of the step decides on which side of the offset a position may lie. For 2n+1,
    // position 5 gives a difference of 4, a multiple of 2, and is accepted. For -n+3, position 2
    // gives -1 and is accepted, while position 4 gives 1 and is not.
    const __int128 difference = __int128(position) - __int128(offset);
    // Handled apart because the remainders below would divide by zero; only the offset itself fits
    // then.
    if (step == 0) {
        return difference == 0;
    }
    if (step > 0) {
        return difference >= 0 && difference % __int128(step) == 0;
    }
    return difference <= 0 && difference % (-__int128(step)) == 0;
}

int countOfTag(const SvgNode &node)
{
    // The node itself is counted, so :only-of-type asks for exactly 1. The node must have a
    // parent, which matchPseudoClass() tests before calling.
    int count = 0;
    for (const std::shared_ptr<SvgNode> &sibling : node.parent()->children()) {
        count += sameTagIgnoringCase(*sibling, node) ? 1 : 0;
    }
    return count;
}

const SvgNode *firstOfTag(const SvgNode &node, bool fromLast)
{
    // Stops at the first sibling with the node's tag, seen from the chosen end. The caller
    // compares the result with the node's address: if they are the same, nothing of that type
    // comes before it from that end.
    const QList<std::shared_ptr<SvgNode>> &siblings = node.parent()->children();
    for (qsizetype step = 0; step < siblings.size(); ++step) {
        const SvgNode *sibling = siblings.at(fromLast ? siblings.size() - 1 - step : step).get();
        if (sameTagIgnoringCase(*sibling, node)) {
            return sibling;
        }
    }
    return nullptr;
}

} // namespace

namespace css_tree {

qsizetype indexInParent(const SvgNode &node)
{
    // Siblings are told apart by address, not by content. -1 covers both a node without a parent
    // and one its parent does not list, so callers take a negative result as the sign not to read
    // node.parent().
    if (!node.parent()) {
        return -1;
    }
    const QList<std::shared_ptr<SvgNode>> &siblings = node.parent()->children();
    for (qsizetype index = 0; index < siblings.size(); ++index) {
        if (siblings.at(index).get() == &node) {
            return index;
        }
    }
    return -1;
}

const SvgNode *previousSibling(const SvgNode &node)
{
    const qsizetype index = indexInParent(node);
    // Index 0 has nothing before it and -1 has no place in a list; the test for a positive index
    // covers both.
    return index > 0 ? node.parent()->children().at(index - 1).get() : nullptr;
}

bool isShadowBoundary(const SvgNode &node)
{
    // findMatchingAncestor() stops at such an element before testing it, so a descendant
    // combinator reaches neither the element nor anything above it. The child combinator compares
    // the direct parent without asking this.
    return sameLowerCase(node.tag(), QStringLiteral("use")) || sameLowerCase(node.tag(), QStringLiteral("symbol"));
}

} // namespace css_tree

CssCascadeResolver::ClassSet CssCascadeResolver::classSetOf(const std::optional<QString> &classText)
{
    // The words are views into classText, not copies, so the set holds only while that text is
    // alive and unmodified. A missing class text and one of white space alone both give an empty
    // set.
    return classText ? cssWordsOf(*classText) : ClassSet();
}

QStringList CssCascadeResolver::classNames(const std::optional<QString> &classText)
{
    // Unlike classSetOf(), this copies the names, so the list may outlive the text.
    return classText ? cssSplitAtWhiteSpace(*classText) : QStringList();
}

const QList<CssCascadeResolver::MatchedRule> &CssCascadeResolver::getMatchingRules(const SvgNode &node)
{
    return matchEntry(node).matched;
}

bool CssCascadeResolver::sameTexts(const NodeShortcut &texts, const SvgNode &node)
{
    // The same buffer, or else equal text (literals share no buffer Qt would report).
    const auto same = [](const QString &left, const QString &right) {
        // The length test is the cheapest and comes first; the pointer test then settles
        // unchanged, implicitly shared strings without reading their characters.
        return left.size() == right.size() && (left.constData() == right.constData() || left == right);
    };
    const auto sameOptional = [&same](const std::optional<QString> &left,
                                      const std::optional<QString> &right) {
        return left.has_value() == right.has_value() && (!left || same(*left, *right));
    };
    // Tag, id and class text are what is compared, and an id that is missing differs from one that
    // is empty.
    return same(texts.tag, node.tag()) && sameOptional(texts.id, node.id())
           && sameOptional(texts.classText, node.className());
}

CssCascadeResolver::MatchEntry &CssCascadeResolver::matchEntry(const SvgNode &node)
{
    // Repeated questions about the same node skip even the lookup. m_lastShortcut points at a
    // value inside m_byNode, so it is fetched again on each change of node, which is also where
    // that map grows.
    if (m_lastNode != &node) {
        m_lastShortcut = &m_byNode[&node];
        m_lastNode = &node;
    }
    NodeShortcut &shortcut = *m_lastShortcut;
    if (shortcut.entry && sameTexts(shortcut, node)) {
        return *shortcut.entry;
    }
    // A new node, or one whose texts changed: match it again.
    MatchEntry &entry = matchEntryOfRules(node);
    // Keeps the texts that sameTexts() compares next time. The entry pointer does not own
    // anything: m_matchedRulesCache keeps the entry alive, so the two containers have to be
    // cleared together.
    shortcut = {node.tag(), node.id(), node.className(), &entry};
    return entry;
}

CssCascadeResolver::MatchEntry &CssCascadeResolver::matchEntryOfRules(const SvgNode &node)
{
    const std::optional<QString> &id = node.id();
    const ClassSet classes = classSetOf(node.className());
    Candidates candidates;
    // Has to come before the loop, because the first call builds m_index and the loop reads
    // m_index.facts. The candidates arrive in ascending order without duplicates, so matched is in
    // rule order too and can serve as a cache key.
    candidateRules(node, classes, candidates);
    QList<qsizetype> matched;
    std::optional<AncestorFeatures> ancestors;
    for (const qsizetype index : candidates) {
        const RuleFacts &facts = m_index.facts[size_t(index)];
        // The bit test is only a cheap way to refuse. The ancestors' features are collected at
        // most once per call, and not at all if no candidate asks for them.
        if (facts.hasAncestorNeeds) {
            if (!ancestors) {
                ancestors = ancestorFeaturesOf(node);
            }
            if (!hasAllFeatures(*ancestors, facts.ancestorNeeds)) {
                continue;
            }
        }
        if (selectorMatchesWithPseudo(index, node, node.tag(), id, classes)) {
            matched.append(index);
        }
    }
    // Nodes that match the same rules share one entry, whatever their tags and ids. If rules 2 and
    // 7 match two different nodes, both get the entry stored under the list 2, 7; nodes that match
    // nothing share the one under the empty list.
    const auto cached = m_matchedRulesCache.constFind(matched);
    if (cached != m_matchedRulesCache.constEnd()) {
        return **cached;
    }
    auto entry = std::make_shared<MatchEntry>();
    entry->matched.reserve(matched.size());
    for (const qsizetype index : std::as_const(matched)) {
        // The entry points into m_rules, so that list must not be modified or reallocated while
        // entries are in use.
        entry->matched.append({&m_rules->at(index), m_index.facts[size_t(index)].specificity});
    }
    // The cache holds entries by shared pointer, so the returned reference stays valid when the
    // cache grows.
    return **m_matchedRulesCache.insert(matched, std::move(entry));
}

void CssCascadeResolver::addAncestorFeature(AncestorFeatures &features, char16_t kind, QStringView name)
{
    // The kind goes into the seed so that a tag, an id and a class of the same name are told
    // apart.
    const size_t hash = qHash(name, size_t(kind) * 0x9E3779B97F4A7C15ULL);
    // Two bits of the 256 a feature.
    for (const size_t bit : {hash & 255, (hash >> 8) & 255}) {
        // The two lowest bytes of the hash name the two bits, which may happen to be the same one.
        // Bit 130, for example, is bit 2 of word 2.
        features[bit / 64] |= quint64(1) << (bit % 64);
    }
}

void CssCascadeResolver::addTagFeature(AncestorFeatures &features, QStringView tag)
{
    // Any ancestor fits "*", so it must add no bit: as a need it would ask for an element called
    // "*", and rules that match would be dropped.
    if (tag == u"*") {
        return;
    }
    if (cssCascadeIsLowerAsciiName(tag)) {
        addAncestorFeature(features, u't', tag);
        return;
    }
    // Tags are nearly always ASCII: lower-cased on the stack, the same text toLower() gives.
    QVarLengthArray<char16_t, 32> lower;
    // Selector tags and node tags both pass through here and must fold case just as
    // sameLowerCase() does; otherwise the filter would drop rules that match. A character outside
    // ASCII abandons the buffer and lower-cases the whole tag.
    for (const QChar character : tag) {
        const char16_t code = character.unicode();
        if (code >= 0x80) {
            addAncestorFeature(features, u't', QStringView(tag.toString().toLower()));
            return;
        }
        lower.append(code >= u'A' && code <= u'Z' ? char16_t(code + 32) : code);
    }
    addAncestorFeature(features, u't', QStringView(lower.constData(), lower.size()));
}

bool CssCascadeResolver::hasAllFeatures(const AncestorFeatures &have, const AncestorFeatures &need)
{
    // A missing bit proves that a needed ancestor is absent. Having all the bits proves nothing,
    // since different names can share bits, so the caller goes on to the full match.
    for (std::size_t word = 0; word < need.size(); ++word) {
        if ((have[word] & need[word]) != need[word]) {
            return false;
        }
    }
    return true;
}

CssCascadeResolver::AncestorFeatures CssCascadeResolver::ancestorNeedsOf(const CssSelector &selector)
{
    AncestorFeatures needs{};
    // Left of a chain of descendant and child combinators from the subject, every compound is an
    // ancestor of it; a sibling combinator ends the chain.
    for (qsizetype index = selector.parts.size() - 2; index >= 0; --index) {
        // A part stores the combinator that joins it to the part on its left, hence index + 1. "g
        // > .a rect" needs both .a and g; "g + .a rect" needs only .a, because g is a sibling of
        // .a there.
        const CssCombinator combinator = selector.parts.at(index + 1).combinator;
        if (combinator != CssCombinator::descendant && combinator != CssCombinator::child) {
            break;
        }
        const CssSimpleSelector &compound = selector.parts.at(index).compound;
        if (compound.tagName) {
            addTagFeature(needs, *compound.tagName);
        }
        if (compound.id) {
            addAncestorFeature(needs, u'#', *compound.id);
        }
        for (const QString &name : compound.classes) {
            addAncestorFeature(needs, u'.', name);
        }
    }
    return needs;
}

CssCascadeResolver::AncestorFeatures CssCascadeResolver::ancestorFeaturesOf(const SvgNode &node)
{
    // Returns a copy, so later insertions into m_featuresBelow do not disturb the caller. Without
    // a parent no bit is set, and any rule with ancestor needs is refused.
    return node.parent() ? featuresBelow(*node.parent()) : AncestorFeatures{};
}

const CssCascadeResolver::AncestorFeatures &CssCascadeResolver::featuresBelow(const SvgNode &node)
{
    // The stored set covers the node and everything above it, which is what a child of the node
    // has as ancestors. The boundaries and the walk limit of findMatchingAncestor() are ignored,
    // so the set can only be too large, and that drops no rule that would match.
    if (const auto known = m_featuresBelow.constFind(&node); known != m_featuresBelow.cend()) {
        return *known;
    }
    // The nodes not yet known, nearest first, then each filled from the one above it. Only nodes
    // with children are kept: most nodes asked about are leaves.
    QVarLengthArray<const SvgNode *, 32> unknown{&node};
    const AncestorFeatures *above = nullptr;
    for (const SvgNode *ancestor = node.parent(); ancestor; ancestor = ancestor->parent()) {
        if (const auto known = m_featuresBelow.constFind(ancestor); known != m_featuresBelow.cend()) {
            above = &*known;
            break;
        }
        unknown.append(ancestor);
    }
    // Copied before the loop inserts anything, since an insertion may move the value that above
    // points to.
    AncestorFeatures features = above ? *above : AncestorFeatures{};
    if (m_featuresBelow.isEmpty()) {
        m_featuresBelow.reserve(256);
    }
    const AncestorFeatures *filled = nullptr;
    // Goes from the topmost unknown node down, so that each set extends the one of its parent. For
    // svg > g.a > rect, asked through g, svg is stored first with its own tag, then g with svg, g
    // and .a.
    for (qsizetype at = unknown.size() - 1; at >= 0; --at) {
        const SvgNode *current = unknown.at(at);
        addTagFeature(features, current->tag());
        if (current->id()) {
            addAncestorFeature(features, u'#', *current->id());
        }
        for (const QStringView name : classSetOf(current->className())) {
            addAncestorFeature(features, u'.', name);
        }
        // The node asked about is first in unknown and so inserted last; no insertion follows that
        // could move the value returned below.
        filled = &*m_featuresBelow.insert(current, features);
    }
    return *filled;
}

void CssCascadeResolver::buildRuleIndex()
{
    // Keeps candidateRules() from building again, so positions in m_rules must keep their meaning
    // from here on.
    m_index.built = true;
    m_index.facts.resize(size_t(m_rules->size()));
    for (qsizetype index = 0; index < m_rules->size(); ++index) {
        const CssSelectorRule &rule = m_rules->at(index);
        RuleFacts &facts = m_index.facts[size_t(index)];
        // Holding the parsed selector also keeps its strings alive; the keys of byId and byClass
        // are views into them.
        facts.selector = rule.parsedSelector();
        facts.specificity = CssSpecificityCalculator::calculate(rule.selectorText());
        if (!facts.selector) {
            facts.text = textSelectorOf(rule.selectorText());
            // A rule known only by its text is offered to every node and decided by
            // matchTextSelector().
            m_index.always.append(index);
            continue;
        }
        const CssSelector &selector = *facts.selector;
        const CssSimpleSelector &subject = selector.subject().compound;
        // Marks a rule whose result can depend on more than the node's own tag, id and classes,
        // that is, on attributes, position or other nodes. "rect.a" is not contextual; "g rect"
        // and "rect:first-child" are.
        facts.contextual = selector.parts.size() != 1 || !subject.attributeSelectors.isEmpty()
                           || !subject.pseudoClasses.isEmpty() || !subject.nthPseudoClasses.isEmpty()
                           || !subject.notSelectors.isEmpty();
        if (selector.parts.size() > 1) {
            facts.ancestorNeeds = ancestorNeedsOf(selector);
            // Needs can be empty even with several parts, as in "* rect" or "g + rect"; the flag
            // then spares the rule the bit test.
            facts.hasAncestorNeeds = facts.ancestorNeeds != AncestorFeatures{};
        }
        // A rule goes into one list only: under its id, else its first class, else its tag.
        // "rect#a.b" is filed under a alone, because a node without that id cannot match; the tag
        // and class are left to the full match.
        if (subject.id) {
            m_index.byId[QStringView(*subject.id)].append(index);
        } else if (!subject.classes.isEmpty()) {
            m_index.byClass[QStringView(subject.classes.first())].append(index);
        } else if (subject.tagName && *subject.tagName != u"*") {
            // Tags match without regard to case, so the key is lower-cased here and the node's tag
            // in candidateRules(). Ids and classes are compared as written.
            m_index.byTag[subject.tagName->toLower()].append(index);
        } else {
            m_index.always.append(index);
        }
    }
}

void CssCascadeResolver::candidateRules(const SvgNode &node, const ClassSet &classes, Candidates &candidates)
{
    if (!m_index.built) {
        buildRuleIndex();
    }
    int lists = 0;
    const auto add = [&candidates, &lists](const QList<qsizetype> *rules) {
        if (rules && !rules->isEmpty()) {
            candidates.append(rules->constData(), rules->size());
            ++lists;
        }
    };
    add(&m_index.always);
    if (node.id() && !m_index.byId.isEmpty()) {
        const auto found = m_index.byId.constFind(QStringView(*node.id()));
        add(found == m_index.byId.cend() ? nullptr : &*found);
    }
    if (!m_index.byClass.isEmpty()) {
        for (const QStringView name : classes) {
            const auto found = m_index.byClass.constFind(name);
            add(found == m_index.byClass.cend() ? nullptr : &*found);
        }
    }
    if (!m_index.byTag.isEmpty()) {
        const QString &tag = node.tag();
        const auto found = m_index.byTag.constFind(cssCascadeIsLowerAsciiName(tag) ? tag : tag.toLower());
        add(found == m_index.byTag.cend() ? nullptr : &*found);
    }
    // Each list is in rule order; only a merge of several needs sorting (and a class written
    // twice gives its rules twice).
    if (lists > 1) {
        // With rules 3 and 5 under class a, a node of class "a a" has the candidates 3, 5, 3, 5
        // before this and 3, 5 after. std::unique drops only equal neighbours, so the sort must
        // come first.
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    }
}

bool CssCascadeResolver::selectorMatchesWithPseudo(qsizetype index, const SvgNode &node, const QString &tag,
                                                   const std::optional<QString> &id,
                                                   const ClassSet &classes) const
{
    const RuleFacts &facts = m_index.facts[size_t(index)];
    // buildRuleIndex() fills facts.text exactly when the selector is missing, so the dereference
    // below holds.
    if (!facts.selector) {
        return matchTextSelector(*facts.text, tag, id, classes);
    }
    if (facts.selector->parts.size() == 1) {
        return matchSimpleSelector(facts.selector->parts.first().compound, node, tag, id, classes);
    }
    return matchComplexSelector(*facts.selector, node, tag, id, classes);
}

// Right to left and greedy: the first ancestor or sibling that fits is kept, never a farther one.
bool CssCascadeResolver::matchComplexSelector(const CssSelector &selector, const SvgNode &node,
                                              const QString &tag, const std::optional<QString> &id,
                                              const ClassSet &classes) const
{
    // The last compound must fit the node itself; other nodes are visited only if it does.
    if (!matchSimpleSelector(selector.subject().compound, node, tag, id, classes)) {
        return false;
    }
    const SvgNode *current = &node;
    for (qsizetype index = selector.parts.size() - 2; index >= 0; --index) {
        const CssSimpleSelector &compound = selector.parts.at(index).compound;
        const SvgNode *found = nullptr;
        // In "svg > g rect", the combinator of rect (descendant) first looks for g above the node.
        // That g becomes current, and the combinator of g (child) then tests its parent against
        // svg.
        switch (selector.parts.at(index + 1).combinator) {
        case CssCombinator::descendant:
            found = findMatchingAncestor(*current, compound);
            break;
        case CssCombinator::child:
            found = current->parent() && matchNodeSelector(*current->parent(), compound)
                        ? current->parent()
                        : nullptr;
            break;
        case CssCombinator::adjacentSibling: {
            const SvgNode *previous = css_tree::previousSibling(*current);
            found = previous && matchNodeSelector(*previous, compound) ? previous : nullptr;
            break;
        }
        case CssCombinator::generalSibling:
            found = findMatchingPrecedingSibling(*current, compound);
            break;
        case CssCombinator::none:
            // The parser leaves none between two compounds that touch, as in "rect*"; found stays
            // null and the selector fails.
            break;
        }
        if (!found) {
            return false;
        }
        current = found;
    }
    return true;
}

bool CssCascadeResolver::matchSimpleSelector(const CssSimpleSelector &compound, const SvgNode &node,
                                             const QString &tag, const std::optional<QString> &id,
                                             const ClassSet &classes)
{
    if (isEmptyCompound(compound)) {
        return false;
    }
    if (compound.tagName && *compound.tagName != u"*" && !sameLowerCase(*compound.tagName, tag)) {
        return false;
    }
    // A node without an id compares unequal to any wanted id and is refused here.
    if (compound.id && compound.id != id) {
        return false;
    }
    for (const QString &name : compound.classes) {
        if (!classes.contains(name)) {
            return false;
        }
    }
    if (!matchAttributesAndPositions(compound, node)) {
        return false;
    }
    for (const CssPseudoClass pseudoClass : compound.pseudoClasses) {
        if (!matchPseudoClass(pseudoClass, node)) {
            return false;
        }
    }
    for (const CssSimpleSelector &negated : compound.notSelectors) {
        // One negation that matches is enough to refuse: "rect:not([x]):not(:root)" needs both
        // inner compounds to fail. The recursion is bounded by the nesting limit of the parser.
        if (matchSimpleSelector(negated, node, tag, id, classes)) {
            return false;
        }
    }
    return true;
}

bool CssCascadeResolver::matchAttributesAndPositions(const CssSimpleSelector &compound, const SvgNode &node)
{
    for (const CssAttributeSelector &attribute : compound.attributeSelectors) {
        if (!attribute.matches(node.getRawAttributeValue(attribute.name))) {
            return false;
        }
    }
    for (const CssNthPseudoClass &nth : compound.nthPseudoClasses) {
        if (!matchNthPseudoClass(nth, node)) {
            return false;
        }
    }
    return true;
}

bool CssCascadeResolver::matchNodeSelector(const SvgNode &node, const CssSimpleSelector &compound)
{
    // Most compounds met on the way up name no class, so the list is split only when needed.
    return matchSimpleSelector(compound, node, node.tag(), node.id(),
                               compound.classes.isEmpty() ? ClassSet() : classSetOf(node.className()));
}

const SvgNode *CssCascadeResolver::findMatchingAncestor(const SvgNode &node,
                                                        const CssSimpleSelector &compound)
{
    // Counts the ancestors passed, the parent being the first, so the hundredth is still tested
    // and the next one is not.
    int tested = 0;
    for (const SvgNode *ancestor = node.parent(); ancestor && tested < kMaxAncestorWalk;
         ancestor = ancestor->parent(), ++tested) {
        if (css_tree::isShadowBoundary(*ancestor)) {
            return nullptr;
        }
        if (matchNodeSelector(*ancestor, compound)) {
            return ancestor;
        }
    }
    return nullptr;
}

const SvgNode *CssCascadeResolver::findMatchingPrecedingSibling(const SvgNode &node,
                                                                const CssSimpleSelector &compound)
{
    // An index of 0 or -1 skips the loop, so node.parent() is read only when it exists. The walk
    // goes outward from the node, nearest sibling first.
    const qsizetype index = css_tree::indexInParent(node);
    for (qsizetype at = index - 1; at >= 0; --at) {
        const SvgNode *sibling = node.parent()->children().at(at).get();
        if (matchNodeSelector(*sibling, compound)) {
            return sibling;
        }
    }
    return nullptr;
}

bool CssCascadeResolver::matchPseudoClass(CssPseudoClass pseudoClass, const SvgNode &node)
{
    const SvgNode *parent = node.parent();
    switch (pseudoClass) {
    case CssPseudoClass::hover:
    case CssPseudoClass::active:
    case CssPseudoClass::focus:
    case CssPseudoClass::visited:
    case CssPseudoClass::link:
        // No interaction state is consulted, so these never match. Inside a negation the result
        // turns round: "rect:not(:hover)" fits a rect.
        return false;
    case CssPseudoClass::firstChild:
        // A node without a parent counts as first, last and only child, whereas
        // matchNthPseudoClass() refuses it. first() needs a list that is not empty, which holds as
        // long as a parent lists its children.
        return !parent || parent->children().first().get() == &node;
    case CssPseudoClass::lastChild:
        return !parent || parent->children().last().get() == &node;
    case CssPseudoClass::onlyChild:
        return !parent || (parent->children().size() == 1 && parent->children().first().get() == &node);
    case CssPseudoClass::empty:
        return node.children().isEmpty();
    case CssPseudoClass::root:
        return !parent || parent->tag() == u"svg";
    case CssPseudoClass::firstOfType:
        return !parent || firstOfTag(node, false) == &node;
    case CssPseudoClass::lastOfType:
        return !parent || firstOfTag(node, true) == &node;
    case CssPseudoClass::onlyOfType:
        return !parent || countOfTag(node) == 1;
    }
    return false;
}

bool CssCascadeResolver::isDynamicPseudoClass(CssPseudoClass pseudoClass)
{
    // The same five that matchPseudoClass() answers with false; another state of this kind belongs
    // in both places.
    return pseudoClass == CssPseudoClass::hover || pseudoClass == CssPseudoClass::active
           || pseudoClass == CssPseudoClass::focus || pseudoClass == CssPseudoClass::visited
           || pseudoClass == CssPseudoClass::link;
}

bool CssCascadeResolver::matchNthPseudoClass(const CssNthPseudoClass &nth, const SvgNode &node)
{
    // Rules out a missing parent, which positionAmong() would dereference, and a node that its
    // parent does not list.
    if (css_tree::indexInParent(node) < 0) {
        return false;
    }
    const auto everyChild = [](const SvgNode &) { return true; };
    const auto sameTag = [&node](const SvgNode &sibling) { return sameTagIgnoringCase(sibling, node); };
    qint64 position = 0;
    switch (nth.nthType) {
    case CssNthType::nthChild:
        position = positionAmong(node, false, everyChild);
        break;
    case CssNthType::nthLastChild:
        position = positionAmong(node, true, everyChild);
        break;
    case CssNthType::nthOfType:
        position = positionAmong(node, false, sameTag);
        break;
    case CssNthType::nthLastOfType:
        position = positionAmong(node, true, sameTag);
        break;
    }
    return nthAccepts(nth.step, nth.offset, position);
}

// For rules whose selector does not parse: the id, classes and leading tag found in the text.
CssCascadeResolver::TextSelector CssCascadeResolver::textSelectorOf(const QString &selectorText)
{
    static const QRegularExpression idPattern(QStringLiteral("#([A-Za-z0-9_-]+)"));
    static const QRegularExpression classPattern(QStringLiteral("\\.([A-Za-z0-9_-]+)"));
    static const QRegularExpression leadingName(QStringLiteral("\\A([a-zA-Z][A-Za-z0-9_-]*)"));
    // "5.a", for example, does not parse because a compound cannot start with a digit; here it
    // yields the class a and no leading name. Of several ids the first is taken, while the classes
    // are all collected.
    const QString text = mkTrim(selectorText);
    TextSelector selector;
    if (const QRegularExpressionMatch idMatch = idPattern.match(text); idMatch.hasMatch()) {
        selector.id = idMatch.captured(1);
    }
    QRegularExpressionMatchIterator classMatches = classPattern.globalMatch(text);
    while (classMatches.hasNext()) {
        selector.classes.append(classMatches.next().captured(1));
    }
    if (const QRegularExpressionMatch nameMatch = leadingName.match(text); nameMatch.hasMatch()) {
        selector.leadingName = nameMatch.captured(1);
    }
    selector.universal = text == u"*";
    return selector;
}

bool CssCascadeResolver::matchTextSelector(const TextSelector &selector, const QString &tag,
                                           const std::optional<QString> &id, const ClassSet &classes)
{
    if (selector.id && selector.id != id) {
        return false;
    }
    for (const QString &name : selector.classes) {
        if (!classes.contains(name)) {
            return false;
        }
    }
    if (selector.leadingName && !sameLowerCase(*selector.leadingName, tag)) {
        return false;
    }
    // A text that yielded nothing, such as "5", must match no node; after the tests above,
    // returning true would let it match every one.
    return selector.id || !selector.classes.isEmpty() || selector.leadingName || selector.universal;
}

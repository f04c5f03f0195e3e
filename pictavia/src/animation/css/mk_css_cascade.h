#pragma once

#include "pictavia/src/animation/css/mk_css_selectors.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class SvgNode;

// How strongly a selector binds: ids, then classes (with attribute selectors and
// pseudo-classes), then types (with pseudo-elements).
class CssSpecificity
{
public:
    constexpr CssSpecificity() = default;
    constexpr CssSpecificity(int idCount, int classCount, int typeCount)
        : m_idCount(idCount), m_classCount(classCount), m_typeCount(typeCount)
    {
    }

    int idCount() const { return m_idCount; }
    int classCount() const { return m_classCount; }
    int typeCount() const { return m_typeCount; }

    // Negative, zero or positive, comparing ids, then classes, then types.
    int compareTo(const CssSpecificity &other) const;
    bool operator==(const CssSpecificity &) const = default;
    // "CssSpecificity(0, 1, 1, 1)".
    QString toString() const;

private:
    int m_idCount = 0;
    int m_classCount = 0;
    int m_typeCount = 0;
};

size_t qHash(const CssSpecificity &specificity, size_t seed = 0);

// Counted on the selector's text rather than its parsed form, so rules that do not parse still
// rank: every "#" is an id, every "." a class (also one inside an attribute value).
class CssSpecificityCalculator
{
public:
    static CssSpecificity calculate(const QString &selectorText);
    // The compounds of the text, split at combinators and white space; "~" splits also inside
    // an attribute selector.
    static QStringList splitByCombinators(const QString &selectorText);
};

// One candidate value of a property while the cascade ranks the matching rules.
struct CssResolvedValue
{
    QString text;
    CssSpecificity specificity;
    int sourceOrder = 0;
    bool isImportant = false;

    // Importance first, then specificity, then source order.
    int compareCascade(const CssResolvedValue &other) const;
};

// Answers which value the style sheet gives a property on a node. One resolver lives for one
// paint: its memo of matched rules is never invalidated, so a new paint needs a new resolver.
// The memo is keyed by the list of rules that match a node: the winner of every property depends
// on that list alone, so nodes that match the same rules share their ranked values.
class CssCascadeResolver
{
public:
    struct MatchedRule
    {
        const CssSelectorRule *rule = nullptr;
        CssSpecificity specificity;
    };

    // The rules stay owned by the caller (the document) and must outlive the resolver.
    explicit CssCascadeResolver(const QList<CssSelectorRule> &rules) : m_rules(&rules) {}
    // It keeps a pointer into its own node table.
    CssCascadeResolver(const CssCascadeResolver &) = delete;
    CssCascadeResolver &operator=(const CssCascadeResolver &) = delete;

    // The winning value of the property among the style-sheet rules, or none.
    std::optional<QString> resolveFromStyleRulesOnly(const SvgNode &node, const QString &property);
    // The rules that match the node, in rule order; valid until the next call.
    const QList<MatchedRule> &getMatchingRules(const SvgNode &node);
    qsizetype memoSize() const { return m_matchedRulesCache.size(); }
    // Whether there are no rules at all, so nothing need be asked.
    bool hasNoRules() const { return m_rules->isEmpty(); }

    // The static tests the animation-target matcher shares.
    static bool matchPseudoClass(CssPseudoClass pseudoClass, const SvgNode &node);
    // Hover, active, focus, visited and link: states of the pointer and focus, not of the tree.
    static bool isDynamicPseudoClass(CssPseudoClass pseudoClass);
    static bool matchNthPseudoClass(const CssNthPseudoClass &nth, const SvgNode &node);
    // The attribute selectors and nth pseudo-classes of a compound, which both matchers test alike.
    static bool matchAttributesAndPositions(const CssSimpleSelector &compound, const SvgNode &node);
    // The node's class text split at runs of white space, empty pieces dropped.
    static QStringList classNames(const std::optional<QString> &classText);

private:
    // Class lists are short, so a list searched in order beats building a hash set per node; the
    // names are views into the node's class text, so matching copies no text.
    using ClassSet = QVarLengthArray<QStringView, 8>;
    static ClassSet classSetOf(const std::optional<QString> &classText);

    // The id, classes and leading tag written in a rule whose selector does not parse: it is
    // matched on those alone.
    struct TextSelector
    {
        std::optional<QString> id;
        QStringList classes;
        std::optional<QString> leadingName;
        bool universal = false;
    };
    static TextSelector textSelectorOf(const QString &selectorText);
    static bool matchTextSelector(const TextSelector &selector, const QString &tag,
                                  const std::optional<QString> &id, const ClassSet &classes);

    bool selectorMatchesWithPseudo(qsizetype index, const SvgNode &node, const QString &tag,
                                   const std::optional<QString> &id, const ClassSet &classes) const;
    bool matchComplexSelector(const CssSelector &selector, const SvgNode &node, const QString &tag,
                              const std::optional<QString> &id, const ClassSet &classes) const;
    static bool matchSimpleSelector(const CssSimpleSelector &compound, const SvgNode &node,
                                    const QString &tag, const std::optional<QString> &id,
                                    const ClassSet &classes);
    static bool matchNodeSelector(const SvgNode &node, const CssSimpleSelector &compound);
    static const SvgNode *findMatchingAncestor(const SvgNode &node,
                                               const CssSimpleSelector &compound);
    static const SvgNode *findMatchingPrecedingSibling(const SvgNode &node,
                                                       const CssSimpleSelector &compound);

    // The indexes of the rules that can match the node, in rule order.
    using Candidates = QVarLengthArray<qsizetype, 64>;
    void candidateRules(const SvgNode &node, const ClassSet &classes, Candidates &candidates);
    void buildRuleIndex();

    // What the memo keeps per list of matched rules: the rules and, filled as they are asked for,
    // the winning value of each property among them.
    struct RankedValue
    {
        bool ranked = false;
        std::optional<QString> value;
    };
    struct MatchEntry
    {
        QList<MatchedRule> matched;
        // By property number; a slot not yet ranked says so.
        QList<RankedValue> winners;
    };
    MatchEntry &matchEntry(const SvgNode &node);
    MatchEntry &matchEntryOfRules(const SvgNode &node);
    std::optional<QString> winningValue(const QList<MatchedRule> &matched, const QString &property) const;

    const QList<CssSelectorRule> *m_rules;
    // Entries by the indexes of their matched rules; held by pointer so the nodes' shortcuts below
    // stay valid as the memo grows.
    QHash<QList<qsizetype>, std::shared_ptr<MatchEntry>> m_matchedRulesCache;
    // The painter asks for properties of the same nodes over and over (every ancestor of every
    // element): each node keeps the texts its entry was matched with and its entry, reused while
    // they are still the same strings.
    struct NodeShortcut
    {
        QString tag;
        std::optional<QString> id;
        std::optional<QString> classText;
        MatchEntry *entry = nullptr;
    };
    QHash<const SvgNode *, NodeShortcut> m_byNode;
    // Each property name gets a small number, so an entry's winners are an array rather than a
    // hash per entry. Keyed by the text as asked and by its lower-cased form.
    int propertyNumber(const QString &property);
    int numberOfName(const QString &property);
    QHash<QString, int> m_propertyNumbers;
    QStringList m_propertyNames;
    // Callers ask by the same few string objects: a slot chosen by the buffer's address finds the
    // number without hashing text. A slot holds its text, so no buffer seen here is freed and
    // reused for another name while a slot still names it.
    struct NumberedBuffer
    {
        QString property;
        int number = -1;
    };
    static constexpr std::size_t kBufferSlots = 256;
    std::array<NumberedBuffer, kBufferSlots> m_numbersByBuffer;
    // The node asked last and its shortcut: the walk asks every property of one node in a row.
    // Valid until the next insert into m_byNode, which only happens with another node.
    const SvgNode *m_lastNode = nullptr;
    NodeShortcut *m_lastShortcut = nullptr;
    static bool sameTexts(const NodeShortcut &texts, const SvgNode &node);
    // The ids, classes and lower-cased tags of a node's ancestors, as bits of a small Bloom
    // filter: a rule whose ancestor compounds name something no ancestor has cannot match, so
    // its ancestors are not walked. Bits that are set may lie; bits that are clear never do.
    using AncestorFeatures = std::array<quint64, 4>;
    static void addAncestorFeature(AncestorFeatures &features, char16_t kind, QStringView name);
    static void addTagFeature(AncestorFeatures &features, QStringView tag);
    static bool hasAllFeatures(const AncestorFeatures &have, const AncestorFeatures &need);
    // What the compounds of a selector that must be ancestors of its subject name.
    static AncestorFeatures ancestorNeedsOf(const CssSelector &selector);
    AncestorFeatures ancestorFeaturesOf(const SvgNode &node);
    // What a node and its ancestors name, for its descendants: filled from the root down and kept
    // for the resolver's life, as the matched rules are.
    const AncestorFeatures &featuresBelow(const SvgNode &node);
    QHash<const SvgNode *, AncestorFeatures> m_featuresBelow;
    // What the resolver works out once about each rule, by the rule's index.
    struct RuleFacts
    {
        // Null while the selector does not parse; then `text` is what it is matched on.
        std::shared_ptr<const CssSelector> selector;
        std::optional<TextSelector> text;
        CssSpecificity specificity;
        // Whether the match depends on more than the node's tag, id and class text.
        bool contextual = false;
        // For rules with ancestor compounds: what those name.
        bool hasAncestorNeeds = false;
        AncestorFeatures ancestorNeeds{};
    };
    // Rules filed by one part of their subject compound (its id, else its first class, else its
    // tag lower-cased), so a node is tested only against rules that can match it; the others,
    // and rules that do not parse, are tested against every node. Built on first use.
    struct RuleIndex
    {
        bool built = false;
        std::vector<RuleFacts> facts;
        // Keys view the names in the parsed selectors that `facts` holds.
        QHash<QStringView, QList<qsizetype>> byId;
        QHash<QStringView, QList<qsizetype>> byClass;
        QHash<QString, QList<qsizetype>> byTag;
        QList<qsizetype> always;
    };
    RuleIndex m_index;
};

// Tree steps both selector matchers use.
namespace css_tree {
// The node's index among its parent's children, or -1 (also without a parent).
qsizetype indexInParent(const SvgNode &node);
// The child of the node's parent just before it, or nullptr.
const SvgNode *previousSibling(const SvgNode &node);
bool isShadowBoundary(const SvgNode &node);
} // namespace css_tree

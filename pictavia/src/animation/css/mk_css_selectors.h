#pragma once

#include "pictavia/src/animation/mk_svg_ordered_map.h"

#include <QList>
#include <QString>
#include <QStringView>
#include <QVarLengthArray>
#include <QStringList>

#include <memory>
#include <optional>

// Selectors and rules of the style sheets of SVG pictures: a subset of CSS Selectors (type,
// universal, id, class, attribute, thirteen pseudo-classes, the nth family, one-compound
// negation, the four combinators). What falls outside is dropped at the smallest unit that can
// be dropped; nothing here fails.

enum class CssCombinator { none, descendant, child, adjacentSibling, generalSibling };
enum class CssPseudoClass {
    hover,
    active,
    focus,
    visited,
    link,
    firstChild,
    lastChild,
    onlyChild,
    empty,
    root,
    firstOfType,
    lastOfType,
    onlyOfType
};
enum class CssNthType { nthChild, nthLastChild, nthOfType, nthLastOfType };
enum class CssAttributeMatch { exists, exact, includes, dashPrefix, prefix, suffix, substring };

// "CssCombinator.child" and so on.
QString toString(CssCombinator value);
QString toString(CssPseudoClass value);
QString toString(CssNthType value);
QString toString(CssAttributeMatch value);

// The program's white space (ECMAScript's \s).
bool isCssWhiteSpace(char16_t character);
// The text split at runs of white space, empty pieces dropped.
QStringList cssSplitAtWhiteSpace(const QString &text);
// The same pieces as views into the text, which must outlive them; a few stay off the heap.
QVarLengthArray<QStringView, 8> cssWordsOf(QStringView text);

struct CssAttributeSelector
{
    QString name;
    CssAttributeMatch match = CssAttributeMatch::exists;
    // None for `exists`.
    std::optional<QString> value;
    bool caseInsensitive = false;

    // "[title="a b" i]".
    QString toString() const;
    // Whether an attribute whose text is `actual` (none when absent) satisfies the selector. An
    // empty expected text satisfies prefix, suffix and substring for every present attribute.
    bool matches(const std::optional<QString> &actual) const;
    bool operator==(const CssAttributeSelector &) const = default;
};

// One of ":nth-child(an+b)", ":nth-last-child", ":nth-of-type", ":nth-last-of-type".
struct CssNthPseudoClass
{
    CssNthType nthType = CssNthType::nthChild;
    qint64 step = 0;
    qint64 offset = 0;

    // "odd", "even", "an+b" or an integer (no spaces inside); none for anything else.
    static std::optional<CssNthPseudoClass> parse(CssNthType type, const QString &argument);
    // ":nth-child(-1n+3)", ":nth-of-type(5)".
    QString toString() const;
    bool operator==(const CssNthPseudoClass &) const = default;
};

// One compound selector; at least one of its parts is set.
struct CssSimpleSelector
{
    // "*" for the universal selector.
    std::optional<QString> tagName;
    std::optional<QString> id;
    QList<QString> classes;
    QList<CssAttributeSelector> attributeSelectors;
    QList<CssPseudoClass> pseudoClasses;
    QList<CssNthPseudoClass> nthPseudoClasses;
    QList<CssSimpleSelector> notSelectors;

    // "rect#a.b[x]:hover:not(g)"; "*" when empty.
    QString toString() const;
    bool operator==(const CssSimpleSelector &) const = default;
};

struct CssSelectorPart
{
    CssSimpleSelector compound;
    // How the compound relates to the part before it; `none` for the first part.
    CssCombinator combinator = CssCombinator::none;

    QString toString() const;
    bool operator==(const CssSelectorPart &) const = default;
};

// A chain of compounds, leftmost first; never empty.
struct CssSelector
{
    QList<CssSelectorPart> parts;

    const CssSelectorPart &subject() const { return parts.last(); }
    QString toString() const;
    bool operator==(const CssSelector &) const = default;
};

using CssDeclarations = SvgOrderedMap<QString>;

// One selector of a rule block with the block's declarations, which every rule of the block
// shares. The selector is parsed on first use and kept, since the cascade asks every rule about
// every node while painting.
class CssSelectorRule
{
public:
    CssSelectorRule(QString selectorText, std::shared_ptr<const CssDeclarations> declarations);

    const QString &selectorText() const { return m_selectorText; }
    const CssDeclarations &declarations() const { return *m_declarations; }
    const std::shared_ptr<const CssDeclarations> &sharedDeclarations() const
    {
        return m_declarations;
    }

    // Null while the text does not parse (then every read tries again).
    std::shared_ptr<const CssSelector> parsedSelector() const;

    // Shortcuts on the raw text: "#a.b" has the target id "a.b".
    bool isIdSelector() const;
    std::optional<QString> targetId() const;
    bool isClassSelector() const;
    std::optional<QString> targetClass() const;

private:
    QString m_selectorText;
    std::shared_ptr<const CssDeclarations> m_declarations;
    mutable std::shared_ptr<const CssSelector> m_parsedSelector;
};

class CssParser
{
public:
    // The selector rules of a style-sheet text, in text order. At-rules are blanked out first.
    static QList<CssSelectorRule> parseSelectorRules(const QString &text);
    // The text with every at-rule (and its block) replaced by as many spaces.
    static QString stripAtRuleBlocks(const QString &text);
    // The declarations of the text between "{" and "}".
    static CssDeclarations parseProperties(QStringView block);
    // Null when the text holds no readable compound at its start.
    static std::optional<CssSelector> parseCssSelector(const QString &text);

    // Negations nest at most this deep; a deeper one makes the rest of the selector unreadable.
    static constexpr int kMaxNotDepth = 32;
};

/*
 * Turns CSS animations into SMIL ones, for inline styles and for style-sheet rules. Both passes
 * walk the whole tree, bring their declarations into the form of a style text, parse that into
 * CssAnimation entries and share one step that finds the keyframes by name and appends the
 * converted result. Both also store custom properties on the node before converting. The
 * style-sheet pass changes the nodes as it goes, even for rules that start no animation.
 */
#include "pictavia/src/animation/smil/mk_smil_parser.h"

#include "pictavia/src/animation/css/mk_css_animations.h"
#include "pictavia/src/animation/css/mk_css_animations_selector_matching.h"
#include "pictavia/src/animation/css/mk_css_selectors.h"
#include "pictavia/src/animation/css/mk_css_variables_calc.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/smil/mk_css_to_smil_converter.h"
#include "foundation/mk_text.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace {

// The declarations that start animations; a rule writes every other one onto the node.
bool smilCssIsAnimationLonghand(const QString &name)
{
    static const QSet<QString> longhands = {
        QStringLiteral("animation"),
        QStringLiteral("animation-name"),
        QStringLiteral("animation-duration"),
        QStringLiteral("animation-timing-function"),
        QStringLiteral("animation-delay"),
        QStringLiteral("animation-iteration-count"),
        QStringLiteral("animation-direction"),
        QStringLiteral("animation-fill-mode"),
        QStringLiteral("animation-play-state"),
    };
    // Trimmed and lowered first, so the spelling of a declaration does not let it slip through as
    // an attribute.
    return longhands.contains(mkTrim(name).toLower());
}

} // namespace

void SmilParser::extractCssAnimations(const SvgDocument &document, Animations &out)
{
    for (const auto &[node, parent] : preOrder(document.root())) {
        Q_UNUSED(parent);
        const std::optional<QString> style = attributeText(*node, QStringLiteral("style"));
        if (!style || style->isEmpty()) {
            continue;
        }
        // Done for each non-empty style, animated or not, and ahead of the conversion that
        // receives the same node.
        SvgNodeCssVariablesExtension::parseAndSetCustomProperties(*node, *style);
        convertCssAnimations(parseMultipleAnimationsFromStyle(*style), node, document, out);
    }
}

void SmilParser::extractCssSelectorAnimations(const SvgDocument &document, Animations &out)
{
    const QList<CssSelectorRule> &rules = document.selectorRules();
    if (rules.isEmpty()) {
        return;
    }
    for (const auto &[node, parent] : preOrder(document.root())) {
        Q_UNUSED(parent);
        // Rules run in list order within each node, so the last matching rule's value stands, and
        // the animations come out grouped by node, then by rule.
        for (const CssSelectorRule &rule : rules) {
            if (matchesCssRule(*node, rule)) {
                applySelectorRule(node, rule, document, out);
            }
        }
    }
}

void SmilParser::applySelectorRule(const std::shared_ptr<SvgNode> &node, const CssSelectorRule &rule,
                                   const SvgDocument &document, Animations &out)
{
    const CssDeclarations &declarations = rule.declarations();
    bool namesAnimation = false;
    QStringList joined;
    for (const auto &[name, value] : declarations) {
        joined.append(name + QStringLiteral(": ") + value);
        if (name == u"animation" || name == u"animation-name") {
            namesAnimation = true;
        }
        if (name.startsWith(u"--")) {
            // Custom properties go to the node's store and not among its attributes; an earlier
            // value of the same name is replaced.
            SvgNodeCssVariablesExtension::cssCustomProperties(*node).properties.insertOrAssign(name, value);
        } else if (!smilCssIsAnimationLonghand(name)) {
            // Replaces what the markup wrote; a later rule replaces an earlier one.
            node->setAttribute(name, value, value, SvgAttributeType::string);
        }
    }
    // A rule needs a name to start anything: `animation-duration: 2s` alone converts nothing. The
    // declarations are joined back into one text, such as "animation-name: a; animation-duration:
    // 2s", so that the inline style parser can serve here too. By now all the rule's other
    // declarations are on the node.
    if (namesAnimation) {
        convertCssAnimations(parseMultipleAnimationsFromStyle(joined.join(QStringLiteral("; "))), node, document,
                             out);
    }
}

void SmilParser::convertCssAnimations(const QList<CssAnimation> &animations, const std::shared_ptr<SvgNode> &node,
                                      const SvgDocument &document, Animations &out)
{
    for (const CssAnimation &animation : animations) {
        const QList<CssKeyframes> &rules = document.keyframes();
        const auto keyframes = std::find_if(rules.cbegin(), rules.cend(),
                                            [&](const CssKeyframes &rule) { return rule.name == animation.name; });
        // A name without keyframes adds nothing and leaves the node unflagged; the remaining
        // animations of the list still get their turn.
        if (keyframes == rules.cend()) {
            continue;
        }
        out.append(CssToSmilConverter::convert(*keyframes, animation, node));
        node->setHasAnimations(true);
    }
}

#include "pictavia/src/animation/mk_svg_theme_apply.h"

#include "pictavia/src/animation/css/mk_css_cascade.h"
#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_number.h"
#include "pictavia/src/animation/mk_svg_parser.h"

#include <utility>
#include <vector>

namespace {

constexpr double kThemeRootFontSize = 14;

// One measured text: its size in user units when it reads, and whether it was in em or ex.
struct ThemeLength
{
    std::optional<double> value;
    bool converted = false;
};

ThemeLength measureThemeLength(const QString &text, double fontSize)
{
    const QString lower = svgTrimmed(text).toString().toLower();
    if (lower.isEmpty()) {
        return {};
    }
    const QStringView view(lower);
    if (view.endsWith(u"ex")) {
        const std::optional<double> number = svgReadDouble(view.chopped(2));
        // Half the font size, as the text painters take it.
        return number ? ThemeLength{*number * fontSize / 2, true} : ThemeLength{};
    }
    if (view.endsWith(u"em") && !view.endsWith(u"rem")) {
        const std::optional<double> number = svgReadDouble(view.chopped(2));
        return number ? ThemeLength{*number * fontSize, true} : ThemeLength{};
    }
    // Plain numbers and pixels keep their value; "rem", percentages and other units give none.
    return {svgReadDouble(view.endsWith(u"px") ? view.chopped(2) : view), false};
}

void storeThemeNumber(SvgNode &node, const QString &name, double value)
{
    node.setAttribute(name, value, svgNumberText(value), SvgAttributeType::number);
}

// The font size the node declares in its style attribute or the style sheet, which win over
// its presentation attribute.
std::optional<QString> styledFontSize(const SvgNode &node, CssCascadeResolver &rules)
{
    static const QString fontSizeName = QStringLiteral("font-size");
    if (const std::optional<QString> style = node.getRawAttributeValue(QStringLiteral("style"))) {
        const SvgOrderedMap<QString> declarations = SvgParser::parseInlineStyleDeclarations(style);
        if (const QString *value = declarations.find(fontSizeName)) {
            return *value;
        }
    }
    return rules.resolveFromStyleRulesOnly(node, fontSizeName);
}

// The node's own font size governs its own em lengths, so it is measured first.
double resolveNodeFontRelativeUnits(SvgNode &node, double inheritedFontSize, CssCascadeResolver &rules)
{
    static const QString fontSizeName = QStringLiteral("font-size");
    static const QString names[] = {
        QStringLiteral("x"),  QStringLiteral("y"),  QStringLiteral("width"), QStringLiteral("height"),
        QStringLiteral("cx"), QStringLiteral("cy"), QStringLiteral("r"),     QStringLiteral("rx"),
        QStringLiteral("ry"), QStringLiteral("x1"), QStringLiteral("y1"),    QStringLiteral("x2"),
        QStringLiteral("y2"), QStringLiteral("dx"), QStringLiteral("dy"),    QStringLiteral("stroke-width")};
    double fontSize = inheritedFontSize;
    if (const std::optional<QString> styled = styledFontSize(node, rules)) {
        if (const std::optional<double> size = measureThemeLength(*styled, inheritedFontSize).value) {
            fontSize = *size;
        }
    } else if (const std::optional<QString> raw = node.getRawAttributeValue(fontSizeName)) {
        const ThemeLength length = measureThemeLength(*raw, inheritedFontSize);
        if (length.value) {
            if (length.converted) {
                storeThemeNumber(node, fontSizeName, *length.value);
            }
            fontSize = *length.value;
        }
    }
    for (const QString &name : names) {
        if (const std::optional<QString> raw = node.getRawAttributeValue(name)) {
            const ThemeLength length = measureThemeLength(*raw, fontSize);
            if (length.converted && length.value) {
                storeThemeNumber(node, name, *length.value);
            }
        }
    }
    return fontSize;
}

} // namespace

void applySvgTheme(SvgDocument &document)
{
    // A stack instead of recursion: a script may nest nodes deeper than the parser allows.
    if (!document.root()) {
        return;
    }
    CssCascadeResolver rules(document.selectorRules());
    std::vector<std::pair<SvgNode *, double>> pending{{document.root().get(), kThemeRootFontSize}};
    while (!pending.empty()) {
        const auto [node, inherited] = pending.back();
        pending.pop_back();
        const double fontSize = resolveNodeFontRelativeUnits(*node, inherited, rules);
        const auto &children = node->children();
        // Pushed in reverse so that children are visited in document order.
        for (auto child = children.crbegin(); child != children.crend(); ++child) {
            pending.emplace_back(child->get(), fontSize);
        }
    }
}

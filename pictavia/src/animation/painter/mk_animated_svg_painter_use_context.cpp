/*
 * Answers, for content drawn through a use element, which property values come down from the place
 * where the use stands. A lookup starts at the use element's inline style and attributes, goes up
 * its ancestors and then passes to the context of the enclosing use, so nested uses form a linked
 * chain. Style sheet matching is separate and goes through a cascade resolver made on demand. The
 * resolver and the inherited answers sit in mutable members that const calls fill. The scope class
 * at the end relinks a target's parent for as long as the scope object lives.
 */
#include "pictavia/src/animation/painter/mk_animated_svg_painter_use_context.h"

#include "foundation/mk_text.h"
#include "pictavia/src/animation/css/mk_css_cascade.h"
#include "pictavia/src/animation/css/mk_css_variables_calc.h"
#include "pictavia/src/animation/mk_svg_dom.h"

#include <QRegularExpression>
#include <QSet>

namespace {

// Acts as a gate for getInheritedValue: a property outside the set, such as opacity, is not handed
// down by a use. The names are lower case, so a key must be lower-cased before it is looked up.
const QSet<QString> &useInheritableProperties()
{
    static const QSet<QString> names = {
        QStringLiteral("color"), QStringLiteral("font"), QStringLiteral("font-family"),
        QStringLiteral("font-size"), QStringLiteral("font-size-adjust"),
        QStringLiteral("font-stretch"), QStringLiteral("font-style"),
        QStringLiteral("font-variant"), QStringLiteral("font-variant-caps"),
        QStringLiteral("font-variant-ligatures"), QStringLiteral("font-variant-numeric"),
        QStringLiteral("font-weight"), QStringLiteral("font-feature-settings"),
        QStringLiteral("font-variation-settings"), QStringLiteral("letter-spacing"),
        QStringLiteral("line-height"), QStringLiteral("text-align"),
        QStringLiteral("text-indent"), QStringLiteral("text-transform"),
        QStringLiteral("white-space"), QStringLiteral("word-spacing"),
        QStringLiteral("word-break"), QStringLiteral("word-wrap"),
        QStringLiteral("overflow-wrap"), QStringLiteral("direction"),
        QStringLiteral("writing-mode"), QStringLiteral("text-orientation"),
        QStringLiteral("dominant-baseline"), QStringLiteral("alignment-baseline"),
        QStringLiteral("baseline-shift"), QStringLiteral("fill"), QStringLiteral("fill-opacity"),
        QStringLiteral("fill-rule"), QStringLiteral("stroke"), QStringLiteral("stroke-opacity"),
        QStringLiteral("stroke-width"), QStringLiteral("stroke-linecap"),
        QStringLiteral("stroke-linejoin"), QStringLiteral("stroke-miterlimit"),
        QStringLiteral("stroke-dasharray"), QStringLiteral("stroke-dashoffset"),
        QStringLiteral("marker"), QStringLiteral("marker-start"), QStringLiteral("marker-mid"),
        QStringLiteral("marker-end"), QStringLiteral("paint-order"),
        QStringLiteral("color-interpolation"), QStringLiteral("color-interpolation-filters"),
        QStringLiteral("color-rendering"), QStringLiteral("shape-rendering"),
        QStringLiteral("text-rendering"), QStringLiteral("image-rendering"),
        QStringLiteral("visibility"), QStringLiteral("pointer-events"), QStringLiteral("cursor"),
        QStringLiteral("text-decoration"), QStringLiteral("text-decoration-line"),
        QStringLiteral("text-decoration-style"), QStringLiteral("text-decoration-color"),
        QStringLiteral("text-emphasis"), QStringLiteral("text-emphasis-color"),
        QStringLiteral("text-emphasis-position"), QStringLiteral("text-emphasis-style"),
    };
    return names;
}

// An ancestor chain of a use element is read at most this far for inherited values.
constexpr int kMaxInheritedAncestors = 100;

// The inline style wins over the attribute, as in CSS, where a presentation attribute ranks below
// a style declaration. The attribute's variant is passed on as it is, so the caller has to test
// isValid().
QVariant styleOrAttribute(const SvgNode &element, const QString &name)
{
    if (const std::optional<QString> style =
            UseInheritanceContext::extractStyleValueFromNode(element, name)) {
        return *style;
    }
    return element.getAttributeValue(name);
}

} // namespace

// Only the declaration's side is lower-cased before the comparison, so the name must be passed in
// lower case. For "fill: ; fill: red !important" the first declaration is skipped as empty and the
// second gives "red".
std::optional<QString> UseInheritanceContext::extractStyleValueFromNode(const SvgNode &element,
                                                                        const QString &name)
{
    const QVariant style = element.getAttributeValue(QStringLiteral("style"));
    const QString text = style.isValid() ? style.toString() : QString();
    if (mkTrim(text).isEmpty()) {
        return std::nullopt;
    }
    static const QRegularExpression important(QStringLiteral("\\s*!important\\s*$"),
                                              QRegularExpression::CaseInsensitiveOption);
    for (const QString &declaration : text.split(u';')) {
        const qsizetype colon = declaration.indexOf(u':');
        if (colon < 0 || mkTrim(declaration.left(colon)).toLower() != name) {
            continue;
        }
        QString value = mkTrim(declaration.mid(colon + 1));
        // The priority mark goes, so callers can compare or parse the plain value. A declaration
        // holding nothing but "!important" becomes empty here and is passed over.
        value = mkTrim(value.remove(important));
        if (!value.isEmpty()) {
            return value;
        }
    }
    return std::nullopt;
}

std::optional<QString> UseInheritanceContext::getUseDisplayValue() const
{
    if (std::optional<QString> style =
            extractStyleValueFromNode(*m_useElement, QStringLiteral("display"))) {
        return style;
    }
    const QVariant attribute = m_useElement->getAttributeValue(QStringLiteral("display"));
    const QString text = attribute.isValid() ? attribute.toString() : QString();
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

bool UseInheritanceContext::isDisplayNone() const
{
    // Looks at the use element alone, not at its ancestors; trimming and lower-casing let " None "
    // count as well.
    const std::optional<QString> display = getUseDisplayValue();
    return display && mkTrim(*display).toLower() == QLatin1String("none");
}

bool UseInheritanceContext::hasCircularReference(const QString &id) const
{
    // The walk runs from this use outward. With "b" referenced inside "a", asking the inner
    // context for "a" misses at the first step and is found at the second.
    for (const UseInheritanceContext *context = this; context; context = context->m_parent.get()) {
        if (context->m_referencedId == id) {
            return true;
        }
    }
    return false;
}

QString UseInheritanceContext::generateInstanceId()
{
    static quint64 counter = 0;
    return QStringLiteral("__use_") + QString::number(++counter) + QStringLiteral("__");
}

QVariant UseInheritanceContext::getInheritedValue(const QString &name) const
{
    const QString key = mkTrim(name).toLower();
    // Custom properties inherit whatever their name, so they pass without being in the set.
    if (!key.startsWith(QLatin1String("--")) && !useInheritableProperties().contains(key)) {
        return {};
    }
    if (const auto known = m_inheritedValues.constFind(key); known != m_inheritedValues.cend()) {
        return *known;
    }
    QVariant value = styleOrAttribute(*m_useElement, key);
    int visited = 0;
    for (const SvgNode *ancestor = m_useElement->parent();
         !value.isValid() && ancestor && visited < kMaxInheritedAncestors;
         ancestor = ancestor->parent(), ++visited) {
        // An outer use answers through its own context below, which has its own stored answers, so
        // the walk stops before reading that element here.
        if (ancestor->tag().toLower() == QLatin1String("use")) {
            break;
        }
        value = styleOrAttribute(*ancestor, key);
    }
    if (!value.isValid() && m_parent) {
        value = m_parent->getInheritedValue(key);
    }
    // An invalid answer is stored too, so a property that nobody sets costs the walk only once per
    // context.
    m_inheritedValues.insert(key, value);
    return value;
}

std::optional<QString> UseInheritanceContext::resolveCssRuleValue(const SvgNode &element,
                                                                  const QString &name) const
{
    // Without rules no resolver is made, and the caller goes on to its next source.
    if (!m_styleRules || m_styleRules->isEmpty()) {
        return std::nullopt;
    }
    if (!m_resolver) {
        m_resolver = std::make_shared<CssCascadeResolver>(*m_styleRules);
    }
    return m_resolver->resolveFromStyleRulesOnly(element, mkTrim(name).toLower());
}

std::optional<QString> UseInheritanceContext::getCustomProperty(const QString &name) const
{
    const QString key = mkTrim(name);
    if (!key.startsWith(QLatin1String("--"))) {
        return std::nullopt;
    }
    if (std::optional<QString> own = extractStyleValueFromNode(*m_useElement, key)) {
        return own;
    }
    // At each level the inline style comes before the node's stored custom properties, and a
    // nearer ancestor before a farther one. The outer use is asked only once this chain has run
    // out.
    for (SvgNode *ancestor = m_useElement->parent(); ancestor; ancestor = ancestor->parent()) {
        if (std::optional<QString> style = extractStyleValueFromNode(*ancestor, key)) {
            return style;
        }
        const CssCustomProperties &store = SvgNodeCssVariablesExtension::cssCustomProperties(*ancestor);
        if (const QString *value = store.properties.find(key)) {
            return *value;
        }
    }
    return m_parent ? m_parent->getCustomProperty(name) : std::nullopt;
}

// The old parent is read in the initializer list, before the body relinks the target; the other
// way round the use itself would be remembered as the original. The target is held by reference
// and must outlive the scope.
UseTargetParentScope::UseTargetParentScope(SvgNode &target, SvgNode *use)
    : m_target(target), m_original(target.parent())
{
    m_target.setParentLink(use);
}

UseTargetParentScope::~UseTargetParentScope()
{
    // Scopes opened on the same target must close in reverse order, as nested local objects do, or
    // an inner use would be left as its parent.
    m_target.setParentLink(m_original);
}

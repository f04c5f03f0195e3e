#include "pictavia/src/animation/css/mk_css_variables_calc.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>

#include <memory>

using CssCustomPropertiesHandle = std::shared_ptr<CssCustomProperties>;

QString CssCustomProperties::toString() const
{
    QStringList entries;
    for (const auto &[name, value] : properties) {
        entries.append(name + QLatin1String(": ") + value);
    }
    return QLatin1String("CssCustomProperties({") + entries.join(QLatin1String(", ")) + QLatin1String("})");
}

CssCustomProperties &SvgNodeCssVariablesExtension::cssCustomProperties(SvgNode &node)
{
    const QVariant stored = node.getAttributeValue(kStoreAttribute);
    if (stored.metaType() == QMetaType::fromType<CssCustomPropertiesHandle>()) {
        if (const CssCustomPropertiesHandle store = stored.value<CssCustomPropertiesHandle>()) {
            return *store;
        }
    }
    auto store = std::make_shared<CssCustomProperties>();
    node.setAttribute(kStoreAttribute, QVariant::fromValue(store), store->toString(), SvgAttributeType::string);
    return *store;
}

void SvgNodeCssVariablesExtension::parseAndSetCustomProperties(SvgNode &node, const QString &declarations)
{
    const QString space = QString::fromUtf16(kMkEcmaWhiteSpaceClass);
    static const QRegularExpression declaration(
        QStringLiteral("(--[A-Za-z0-9_-]+)%1*:%1*([^;]+)").arg(space));
    QRegularExpressionMatchIterator matches = declaration.globalMatch(declarations);
    if (!matches.hasNext()) {
        return;
    }
    CssCustomProperties &store = cssCustomProperties(node);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        store.properties.insertOrAssign(mkTrim(match.captured(1)), mkTrim(match.captured(2)));
    }
}

CssCustomPropertyLookup &activeCustomPropertyLookup()
{
    static CssCustomPropertyLookup lookup;
    return lookup;
}

CssCustomPropertyLookupScope::CssCustomPropertyLookupScope(CssCustomPropertyLookup lookup)
    : m_previous(std::exchange(activeCustomPropertyLookup(), std::move(lookup)))
{
}

CssCustomPropertyLookupScope::~CssCustomPropertyLookupScope()
{
    activeCustomPropertyLookup() = std::move(m_previous);
}

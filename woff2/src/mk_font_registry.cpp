#include "woff2/src/mk_font_registry.h"

QCoro::Task<void> WoffFontRegistry::registerFonts(QList<CssFontFaceRule> rules)
{
    Q_UNUSED(rules);
    co_return;
}

bool WoffFontRegistry::isRegistered(const QString &family) const
{
    return m_registeredFamilies.contains(family);
}

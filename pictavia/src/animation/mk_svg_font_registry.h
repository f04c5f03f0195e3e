#pragma once

#include "woff2/src/mk_font_registry.h"

// The font registry of one SVG document; it forwards to the web-font registry it wraps.
class SvgFontRegistry
{
public:
    QCoro::Task<void> registerFonts(QList<CssFontFaceRule> rules);
    QStringList errors() const { return m_registry.errors(); }
    QStringList registeredFontFamilies() const { return m_registry.registeredFontFamilies(); }
    bool isRegistered(const QString &family) const { return m_registry.isRegistered(family); }

private:
    WoffFontRegistry m_registry;
};

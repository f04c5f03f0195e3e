#pragma once

#include "woff2/src/mk_font_registry.h"

// The font registry of one SVG document; it forwards to the web-font registry it wraps.
class SvgFontRegistry
{
public:
    SvgFontRegistry() = default;
    explicit SvgFontRegistry(std::shared_ptr<MkWebFontLoader> loader) : m_registry(std::move(loader))
    {
    }

    QCoro::Task<void> registerFonts(QList<CssFontFaceRule> rules);
    QStringList errors() const { return m_registry.errors(); }
    QStringList registeredFontFamilies() const { return m_registry.registeredFontFamilies(); }
    bool isRegistered(const QString &family) const { return m_registry.isRegistered(family); }
    // The toolkit's name of a registered family: the document's text maps its family to it.
    std::optional<QString> loadedFamilyName(const QString &family) const
    {
        return m_registry.loadedFamilyName(family);
    }

private:
    WoffFontRegistry m_registry;
};

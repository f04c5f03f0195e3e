/*
 * Moves the rules into the wrapped registry and awaits its completion.
 */
#include "pictavia/src/animation/mk_svg_font_registry.h"

QCoro::Task<void> SvgFontRegistry::registerFonts(QList<CssFontFaceRule> rules)
{
    co_await m_registry.registerFonts(std::move(rules));
}

/*
 * Compares themes by dynamic type and values but hashes the values alone, so equal themes still
 * hash alike.
 */
#include "pictavia/src/mk_svg_theme.h"

#include <typeinfo>

bool SvgTheme::operator==(const SvgTheme &other) const
{
    return typeid(*this) == typeid(other) && m_currentColor == other.m_currentColor
        && m_fontSize == other.m_fontSize && m_xHeight == other.m_xHeight;
}

size_t qHash(const SvgTheme &theme, size_t seed)
{
    return qHashMulti(seed, theme.currentColor().rgba(), theme.fontSize(), theme.xHeight());
}

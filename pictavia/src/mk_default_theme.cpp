/*
 * Finds a theme by walking from the context up through its parents, looking only at direct
 * children, so the nearest level wins.
 */
#include "pictavia/src/mk_default_theme.h"

DefaultSvgTheme::DefaultSvgTheme(SvgTheme theme, QObject *host) : QObject(host), m_theme(std::move(theme))
{
}

const DefaultSvgTheme *DefaultSvgTheme::of(const QObject *context)
{
    for (const QObject *object = context; object; object = object->parent()) {
        if (const auto *theme = object->findChild<DefaultSvgTheme *>(QString(), Qt::FindDirectChildrenOnly)) {
            return theme;
        }
    }
    return nullptr;
}

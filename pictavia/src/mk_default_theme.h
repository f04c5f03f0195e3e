#pragma once

#include "pictavia/src/mk_svg_theme.h"

#include <QObject>

// Makes a theme available to the pictures below a host: installed as a child of an object, it
// holds for every picture whose context is that object or lies below it.
class DefaultSvgTheme : public QObject
{
    Q_OBJECT

public:
    explicit DefaultSvgTheme(SvgTheme theme, QObject *host);

    const SvgTheme &theme() const { return m_theme; }

    // The nearest theme installed on the context or one of its ancestors; nullptr when none.
    static const DefaultSvgTheme *of(const QObject *context);

private:
    SvgTheme m_theme;
};

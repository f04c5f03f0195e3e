#pragma once

#include "theme/mk_argb.h"
#include "theme/mk_theme_data.h"

#include <QColor>
#include <QPalette>

class QWidget;

inline QColor mkColor(MkArgb argb)
{
    return QColor::fromRgba(argb);
}

// The Qt palette that lets stock widgets (menus, buttons, line edits, scroll bars) match the
// theme's colour roles.
QPalette mkPaletteFromTheme(const MkThemeData &theme);

// Gives a window (or any widget subtree) the theme's palette and its body font. The palette
// goes on the widget, never on the application: the platform's own palette stays readable
// for its light or dark preference.
void mkApplyTheme(QWidget *widget, const MkThemeData &theme);

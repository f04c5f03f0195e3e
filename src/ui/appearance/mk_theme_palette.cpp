/*
 * Translates the theme's colour scheme into Qt palette roles and applies the result to a widget
 * together with the body font. The palette is built in two passes: the first gives each listed
 * role one colour for all states, and the second replaces some of them for the disabled state. The
 * order matters, because the first pass writes the disabled group too.
 */
#include "ui/appearance/mk_theme_palette.h"

#include "theme/mk_theme_font.h"

#include <QApplication>
#include <QWidget>

QPalette mkPaletteFromTheme(const MkThemeData &theme)
{
    const MkColorScheme &scheme = theme.colorScheme;
    QPalette palette;
    // QPalette::All covers the active, inactive and disabled groups, so a window keeps its colours
    // when it loses focus.
    const auto set = [&palette](QPalette::ColorRole role, MkArgb argb) {
        palette.setColor(QPalette::All, role, mkColor(argb));
    };
    set(QPalette::Window, theme.pageBackground);
    set(QPalette::WindowText, scheme.onSurface);
    set(QPalette::Base, scheme.surface);
    set(QPalette::AlternateBase, scheme.surfaceContainerLow);
    set(QPalette::Text, scheme.onSurface);
    set(QPalette::PlaceholderText, scheme.onSurfaceVariant);
    set(QPalette::Button, scheme.surfaceContainerHigh);
    set(QPalette::ButtonText, scheme.onSurface);
    set(QPalette::BrightText, scheme.error);
    set(QPalette::Highlight, scheme.primary);
    set(QPalette::HighlightedText, scheme.onPrimary);
    set(QPalette::ToolTipBase, scheme.inverseSurface);
    set(QPalette::ToolTipText, scheme.inverseOnSurface);
    set(QPalette::Link, scheme.primary);
    set(QPalette::LinkVisited, scheme.tertiary);
    // The bevel roles that some styles draw frames and separators with.
    set(QPalette::Light, scheme.surfaceContainerHighest);
    set(QPalette::Midlight, scheme.outlineVariant);
    set(QPalette::Mid, theme.dividerColor);
    set(QPalette::Dark, scheme.outline);
    set(QPalette::Shadow, scheme.shadow);

    const QColor disabled = mkColor(theme.disabledColor());
    // These are the text roles. HighlightedText belongs here because the disabled highlight below
    // is faint, and text in onPrimary is meant for the solid primary colour.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
             QPalette::PlaceholderText, QPalette::HighlightedText}) {
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    // Alpha 0x1F is 31 of 255, about 12 %, so the background shows through disabled buttons and
    // selections.
    palette.setColor(QPalette::Disabled, QPalette::Button, mkColor(mkArgbWithAlpha(scheme.onSurface, 0x1F)));
    palette.setColor(QPalette::Disabled, QPalette::Highlight, mkColor(mkArgbWithAlpha(scheme.onSurface, 0x1F)));
    return palette;
}

void mkApplyTheme(QWidget *widget, const MkThemeData &theme)
{
    widget->setPalette(mkPaletteFromTheme(theme));
    // Starts from the application's font, not the widget's, so applying a theme again does not
    // build on the font set by the previous call.
    widget->setFont(mkFontFromTextStyle(theme.textTheme.bodyMedium, QApplication::font()));
}

/*
 * Title bar buttons whose look follows entirely from stored inputs. setInputs() replaces them as a
 * whole and refreshes the enabled state, icon size, tooltip and tint, and a palette change repeats
 * that refresh. The maximise button keeps its own flag and callback, turns them into such inputs,
 * and does so again on a language change because its tooltip is localised.
 */
#include "workspace/widgets/floating_window/mk_floating_window_title_button.h"

#include "l10n/mk_app_localizations.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/appearance/mk_shell_style.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QEvent>

MkFloatingWindowTitleButton::MkFloatingWindowTitleButton(QWidget *parent) : QToolButton(parent)
{
    setAutoRaise(true);
    setFixedSize(kSide, kSide);
    setFocusPolicy(Qt::TabFocus);
    setStyle(MkShellStyle::instance());
    setCursor(Qt::PointingHandCursor);
    // Connected once: the action is looked up at each click, so later inputs take effect without
    // reconnecting.
    connect(this, &QToolButton::clicked, this, [this] {
        // Copied: the action may close the window and so delete this button.
        if (std::function<void()> action = m_inputs.onPressed) {
            action();
        }
    });
    setEnabled(false);
}

void MkFloatingWindowTitleButton::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    refreshLook();
}

void MkFloatingWindowTitleButton::refreshLook()
{
    // An empty function converts to false, which disables the button.
    setEnabled(static_cast<bool>(m_inputs.onPressed));
    setIconSize(QSize(m_inputs.iconSize, m_inputs.iconSize));
    setToolTip(mkPlainToolTip(m_inputs.tooltip));
    if (m_inputs.icon.isEmpty()) {
        setIcon(QIcon());
        return;
    }
    const MkColorScheme &scheme = MkViewContext::themeOf(this).colorScheme;
    setIcon(mkMaterialIcon(m_inputs.icon, mkColor(scheme.onSurface)));
}

void MkFloatingWindowTitleButton::changeEvent(QEvent *event)
{
    QToolButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        refreshLook();
    }
}

MkFloatingWindowMaximizeButton::MkFloatingWindowMaximizeButton(QWidget *parent)
    : MkFloatingWindowTitleButton(parent)
{
    // Sets the glyph and tooltip at once; the button stays disabled until setState() brings a
    // callback.
    refreshState();
}

void MkFloatingWindowMaximizeButton::setState(bool isMaximized, std::function<void()> onToggle)
{
    m_isMaximized = isMaximized;
    m_onToggle = std::move(onToggle);
    refreshState();
}

void MkFloatingWindowMaximizeButton::refreshState()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    // Two overlapping squares restore, one square maximises.
    setInputs({m_isMaximized ? QStringLiteral("filter_none") : QStringLiteral("crop_square"),
               m_isMaximized ? texts.actionRestore() : texts.actionMaximize(), m_onToggle,
               kIconSize});
}

void MkFloatingWindowMaximizeButton::changeEvent(QEvent *event)
{
    // The base class handles the palette change, so only the language is left to check here.
    MkFloatingWindowTitleButton::changeEvent(event);
    if (event->type() == QEvent::LanguageChange) {
        refreshState();
    }
}

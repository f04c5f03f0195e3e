/*
 * Overrides one style hint, the tooltip delay, and passes the others on to the proxied style. One
 * shared instance is created on demand.
 */
#include "ui/appearance/mk_shell_style.h"

#include <QApplication>
#include <QPointer>

MkShellStyle::MkShellStyle() = default;

MkShellStyle *MkShellStyle::instance()
{
    static QPointer<MkShellStyle> style;
    // The application deletes the style as its child, which nulls this pointer, so a later
    // application object gets a new instance instead of a dangling one.
    if (!style) {
        style = new MkShellStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

int MkShellStyle::styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                            QStyleHintReturn *returnData) const
{
    if (hint == SH_ToolTip_WakeUpDelay) {
        return kToolTipWakeUpDelay;
    }
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

/*
 * Escapes the text first and only then adds the paragraph tag, which must stay markup.
 */
#include "ui/controls/mk_plain_tool_tip.h"

QString mkPlainToolTip(const QString &text)
{
    if (text.isEmpty()) {
        return {};
    }
    return QStringLiteral("<p style='white-space:pre'>") + text.toHtmlEscaped()
        + QStringLiteral("</p>");
}

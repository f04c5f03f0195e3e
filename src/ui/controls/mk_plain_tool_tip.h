#pragma once

#include <QString>

// A tooltip that shows `text` as it is. Qt renders a tooltip as markup whenever it looks like
// markup, so a file named "<b>x</b>.md" would otherwise lose its tags; the text is escaped and
// kept on one line. Empty stays empty (no tooltip).
QString mkPlainToolTip(const QString &text);

#pragma once

#include "editor/note_export/html/mk_html_export_node.h"

#include <QList>

// The additions of the web set to a converted tree, in this order: emoji shortcodes in text
// outside code, a colour swatch after inline code that names a colour, alert blocks from quotes
// that open with "[!NOTE]" and the like, and the generated ids of headings.
void mkApplyMarkdownHtmlWebPasses(MkHtmlExportTree &tree);

// A heading's generated id from its text: lower-cased and trimmed, every character but "a" to
// "z", "0" to "9", space, "_" and "-" removed, then each white space character made "-".
QString mkGeneratedHeadingId(const QString &text);

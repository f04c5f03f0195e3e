#include "editor/mk_editor/document/daily_notes/mk_append_markdown.h"

#include "foundation/mk_text.h"

QString mkAppendMarkdown(const QString &existing, const QString &markdown)
{
    QString result = existing;
    if (!result.isEmpty() && !result.endsWith(u'\n')) {
        result += u'\n';
    }
    // White space alone keeps its own line end and no more: nothing there to set apart.
    if (!mkIsBlank(result) && !result.endsWith(QLatin1String("\n\n"))) {
        result += u'\n';
    }
    result += markdown;
    if (!result.endsWith(u'\n')) {
        result += u'\n';
    }
    return result;
}

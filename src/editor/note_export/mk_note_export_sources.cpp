/*
 * Helpers that read a code block's language, classify and shorten image or link sources, and
 * shield an export from a visual task that throws.
 */
#include "editor/note_export/mk_note_export_sources.h"

#include "foundation/mk_text.h"

#include <QRegularExpression>
#include <QStringList>

std::optional<QString> noteExportCodeLanguage(const MkHtmlExportNode &pre)
{
    if (!pre.children) {
        return std::nullopt;
    }
    for (const MkHtmlExportNode::Ptr &child : *pre.children) {
        if (child->isText) {
            continue;
        }
        static const QRegularExpression whiteSpace(QStringLiteral("\\s+"));
        const QStringList tokens =
            child->attribute(u"class").value_or(QString()).split(whiteSpace, Qt::SkipEmptyParts);
        for (const QString &token : tokens) {
            if (token.startsWith(QLatin1String("language-"))) {
                // Skips the 9 characters of "language-", so "language-CPP" gives "cpp"; a bare
                // "language-" gives an empty string, not none.
                return mkTrim(token.mid(9)).toLower();
            }
        }
        // The first element child decides alone; later siblings are not searched.
        return std::nullopt;
    }
    return std::nullopt;
}

bool noteExportHasUriScheme(const QString &source)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    // "img/a:b.png" has no scheme, as the slash precedes the colon.
    return scheme.match(source).hasMatch();
}

QString noteExportSourceWithoutSizeFragment(const QString &source)
{
    if (!source.contains(QLatin1Char('#'))) {
        return source;
    }
    static const QRegularExpression sizeFragment(QStringLiteral("#(?:width|height)="));
    const qsizetype fragment = source.indexOf(sizeFragment);
    // "a.png#width=300" becomes "a.png", while "a.svg#layer" stays whole.
    return fragment < 0 ? source : source.left(fragment);
}

QCoro::Task<std::optional<NoteExportVisual>>
noteExportGuardedVisual(QCoro::Task<std::optional<NoteExportVisual>> visual)
{
    try {
        // Awaiting inside the try makes the task's exception surface here, where it becomes an
        // empty result.
        co_return co_await std::move(visual);
    } catch (...) {
        co_return std::nullopt;
    }
}

#include "editor/note_export/mk_note_export_link_filters.h"

#include "editor/mk_editor/document/links/mk_todo_tag_metadata.h"
#include "foundation/mk_text.h"
#include "srs/cards/mk_srs_card_tag_codec.h"

#include <QRegularExpression>
#include <QStringList>

#include <functional>

namespace {

// Whether the text holds "mk:". Found through a vectorised search of its rare colon: the general
// substring search costs many times more on a long note.
bool containsMkScheme(QStringView text)
{
    for (qsizetype at = text.indexOf(u':', 2); at >= 0; at = text.indexOf(u':', at + 1)) {
        if (text.at(at - 2) == u'm' && text.at(at - 1) == u'k') {
            return true;
        }
    }
    return false;
}

// Applies `filterLine` to every line outside fences. A line that begins with "```" opens or
// closes a fence and is kept.
QString filterLinesOutsideFences(const QString &text,
                                 const std::function<QString(const QString &)> &filterLine)
{
    // Both kinds of link have a target that begins with "mk:"; a text without one only needs
    // its line ends made line feeds.
    if (!containsMkScheme(text)) {
        if (!text.contains(QLatin1Char('\r'))) {
            return text;
        }
        QString normalized = text;
        normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        normalized.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        return normalized;
    }
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\n|\r"));
    QStringList lines = text.split(lineEnd);
    bool insideFence = false;
    for (QString &line : lines) {
        if (line.startsWith(QLatin1String("```"))) {
            insideFence = !insideFence;
            continue;
        }
        if (!insideFence && containsMkScheme(line)) {
            line = filterLine(line);
        }
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace

QString filterRecallCardLinksForExport(const QString &text)
{
    return filterLinesOutsideFences(text, [](const QString &line) {
        const auto match = SrsCardTagCodec::matchQuestionLine(line);
        if (!match) {
            return line;
        }
        if (match->syntax == SrsCardTagSyntax::typed) {
            return line.left(match->start) + match->label + line.mid(match->end);
        }
        return mkTrimRight(line.left(match->start));
    });
}

QString filterTodoLinksForExport(const QString &text)
{
    return filterLinesOutsideFences(text, [](const QString &line) {
        const auto match = TodoTagMetadata::matchLine(line);
        if (!match) {
            return line;
        }
        return line.left(match->start) + match->labelSource + line.mid(match->end);
    });
}

#include "todo/mk_todo_parser.h"

#include "editor/mk_editor/document/links/mk_todo_tag_metadata.h"
#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_code_block_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_lines.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>

namespace {

const QString kFence = QStringLiteral("```");

bool opensFence(const QString &line)
{
    // A backtick after the first three, as in "```a```", makes the line inline code rather than a
    // fence. The fence has to start in the first column.
    return line.startsWith(kFence) && !QStringView(line).mid(3).contains(u'`');
}

// Every line of a closed fenced block, fence lines included. An opening fence that is never
// closed marks nothing, so it hides no todos after it.
QList<bool> fencedLines(const QStringList &lines)
{
    QList<bool> marked(lines.size(), false);
    qsizetype index = 0;
    while (index < lines.size()) {
        if (!opensFence(lines.at(index))) {
            ++index;
            continue;
        }
        qsizetype closing = index + 1;
        while (closing < lines.size() && !MkMarkdownCodeBlockCodec::isClosingFenceLine(lines.at(closing))) {
            ++closing;
        }
        // The search ran off the end, so the opening line stays unmarked and the scan goes on with
        // the line after it.
        if (closing == lines.size()) {
            ++index;
            continue;
        }
        for (qsizetype line = index; line <= closing; ++line) {
            marked[line] = true;
        }
        // Resuming on the closing line itself would take its "```" for a new opening fence.
        index = closing + 1;
    }
    return marked;
}

QRegularExpression leadingMarker(const QString &pattern)
{
    // Swaps the pattern's \s for the shared white-space class, so a marker is followed by the
    // characters of that class and not by what QRegularExpression counts as space.
    QString expanded = pattern;
    expanded.replace(QStringLiteral("\\s"), QStringView(kMkEcmaWhiteSpaceClass).toString());
    return QRegularExpression(expanded);
}

// Removes one heading marker, then one bullet, then one ordered-list number, each at most once.
QString titleOf(const QString &line, const TodoTagMatch &match)
{
    static const QRegularExpression heading = leadingMarker(QStringLiteral("^#{1,6}\\s+"));
    static const QRegularExpression bullet = leadingMarker(QStringLiteral("^[-*+]\\s+"));
    static const QRegularExpression ordered = leadingMarker(QStringLiteral("^[0-9]+\\.\\s+"));
    // "## - 1. Buy milk" becomes "Buy milk", but "- ## Buy milk" only loses its bullet, as
    // headings are tried first. A marker needs white space after it, so a title that is just "-"
    // stays.
    QString title = mkTrim(match.unwrapFrom(line));
    for (const QRegularExpression *marker : {&heading, &bullet, &ordered}) {
        const QRegularExpressionMatch found = marker->match(title);
        if (found.hasMatch()) {
            title.remove(0, found.capturedLength());
        }
    }
    return mkTrim(title);
}

bool isBlank(const QString &line)
{
    return mkTrim(line).isEmpty();
}

bool isTodoLine(const QString &line)
{
    return TodoTagMetadata::matchLine(line).has_value();
}

} // namespace

QList<TodoItem> TodoParser::parseMarkdown(const QString &markdown, const QString &path)
{
    return parseLines(mkMarkdownLines(MkMarkdownAssetCodec::extractAssetBlock(markdown).body),
                      path);
}

QList<TodoItem> TodoParser::parseLines(const QStringList &lines, const QString &path)
{
    const QList<bool> marked = fencedLines(lines);
    QList<TodoItem> todos;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        if (marked.at(index)) {
            continue;
        }
        const QString &line = lines.at(index);
        const std::optional<TodoTagMatch> match = TodoTagMetadata::matchLine(line);
        if (!match) {
            continue;
        }
        const TodoTagMetadata metadata =
            TodoTagMetadata::fromFields(TodoTagMetadata::parseFields(match->metadataSource()));
        todos.append(TodoItem(path, index, titleOf(line, *match),
                              parseDetails(lines, index + 1, marked), metadata.due(),
                              metadata.remind(), metadata.status()));
    }
    return todos;
}

QString TodoParser::parseDetails(const QStringList &lines, qsizetype start,
                                 const QList<bool> &marked)
{
    qsizetype index = start;
    while (index < lines.size() && !marked.at(index) && isBlank(lines.at(index))) {
        ++index;
    }
    if (index == lines.size() || (!marked.at(index) && isTodoLine(lines.at(index)))) {
        return {};
    }
    QStringList collected;
    for (; index < lines.size(); ++index) {
        const QString &line = lines.at(index);
        if (!marked.at(index) && (isBlank(line) || isTodoLine(line))) {
            break;
        }
        collected.append(line);
    }
    return collected.join(u'\n');
}

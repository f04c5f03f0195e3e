/*
 * Converts between a fenced block's Markdown and a code block node's language and text. Reading
 * parses the whole text before the node is touched, so a refused text leaves it as it was.
 * isClosingFenceLine decides what closes a block, both for that parse and for the search through a
 * list of lines.
 */
#include "editor/mk_editor/document/markdown/mk_markdown_code_block_codec.h"

#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "foundation/mk_text.h"

#include <QRegularExpression>

namespace {

const QString kFence = QStringLiteral("```");

struct ParsedCodeBlock
{
    std::optional<QString> language;
    QString text;
};

std::optional<ParsedCodeBlock> parseClosedCodeBlockMarkdown(const QString &markdown)
{
    // CR LF is split off whole, so no CR is left to spoil the fence comparison; a lone CR does not
    // split.
    static const QRegularExpression lineBreak(QStringLiteral("\\r?\\n"));
    static const QRegularExpression openingFence(QStringLiteral("^```([^`]*)\\z"));
    const QStringList lines = markdown.split(lineBreak);
    // A lone "```" would pass as both opening and closing fence, hence the minimum of two lines.
    if (lines.size() < 2 || !MkMarkdownCodeBlockCodec::isClosingFenceLine(lines.last())) {
        return std::nullopt;
    }
    const QRegularExpressionMatch opening = openingFence.match(lines.first());
    if (!opening.hasMatch()) {
        return std::nullopt;
    }
    const QString language = mkTrim(opening.captured(1));
    // For "```cpp", "a", "b", "```" the middle two lines give "a\nb"; with the fences alone the
    // text is empty. A fence line in between is kept as code.
    return ParsedCodeBlock{
        .language = language.isEmpty() ? std::nullopt : std::optional<QString>(language),
        .text = lines.mid(1, lines.size() - 2).join(QLatin1Char('\n')),
    };
}

} // namespace

bool MkMarkdownCodeBlockCodec::isClosingFenceLine(QStringView line)
{
    return line == kFence || closingFenceHasCaretSentinel(line);
}

std::optional<qsizetype> MkMarkdownCodeBlockCodec::findClosingFenceIndex(const QStringList &lines,
                                                                         qsizetype start)
{
    // A negative start counts as 0; one past the end finds nothing.
    for (qsizetype index = std::max<qsizetype>(start, 0); index < lines.size(); ++index) {
        if (isClosingFenceLine(lines.at(index))) {
            return index;
        }
    }
    return std::nullopt;
}

bool MkMarkdownCodeBlockCodec::closingFenceHasCaretSentinel(QStringView line)
{
    // Exactly four units, the sentinel last: "```" followed by a space is no closing fence.
    return line.size() == kFence.size() + 1 && line.startsWith(kFence)
        && line.back() == kCaretSentinel;
}

QString MkMarkdownCodeBlockCodec::buildRawMarkdown(const MkCodeBlockNode &block)
{
    // Empty code still gets its own line, "```\n\n```", which parses back to empty text.
    return kFence + block.language().value_or(QString()) + QLatin1Char('\n') + block.text()
        + QLatin1Char('\n') + kFence;
}

bool MkMarkdownCodeBlockCodec::updateFromRawMarkdown(MkCodeBlockNode &block,
                                                     const QString &markdown)
{
    const std::optional<ParsedCodeBlock> parsed = parseClosedCodeBlockMarkdown(markdown);
    if (!parsed) {
        return false;
    }
    block.setLanguage(parsed->language);
    block.setText(parsed->text);
    // Comes after both setters because the children are rebuilt from the fields they set.
    block.resetChildrenFromFields();
    return true;
}

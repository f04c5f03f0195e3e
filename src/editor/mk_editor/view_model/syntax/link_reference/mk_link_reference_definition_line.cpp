#include "editor/mk_editor/view_model/syntax/link_reference/mk_link_reference_definition_line.h"

#include "editor/mk_editor/document/markdown/mk_cmark_document.h"

#include <cmark-gfm.h>

namespace {

// Up to three spaces or tabs, then "[": a cheap test before any parse. Gives the bracket's index.
std::optional<qsizetype> openingBracketIndex(const QString &text)
{
    qsizetype index = 0;
    while (index < text.size() && index < 3
           && (text[index] == QLatin1Char(' ') || text[index] == QLatin1Char('\t'))) {
        ++index;
    }
    if (index < text.size() && text[index] == QLatin1Char('[')) {
        return index;
    }
    return std::nullopt;
}

// The raw label between the brackets; a definition's label holds no unescaped bracket.
QString rawLabel(const QString &text, qsizetype openingBracket)
{
    for (qsizetype index = openingBracket + 1; index < text.size(); ++index) {
        if (text[index] == QLatin1Char('\\')) {
            ++index;
        } else if (text[index] == QLatin1Char(']')) {
            return text.mid(openingBracket + 1, index - openingBracket - 1);
        }
    }
    return {};
}

} // namespace

std::optional<QString> MkLinkReferenceDefinitionLine::definitionLabel(const QString &text)
{
    if (text.contains(QLatin1Char('\n'))) {
        return std::nullopt;
    }
    const std::optional<qsizetype> bracket = openingBracketIndex(text);
    if (!bracket) {
        return std::nullopt;
    }
    // A line that the parser takes whole as a definition leaves a document without blocks;
    // left-over text would have become a paragraph.
    if (MkCmarkDocument::parse(text).hasBlocks()) {
        return std::nullopt;
    }
    return MkCmarkDocument::normalizedLinkLabel(rawLabel(text, *bracket));
}

std::optional<QString> MkLinkReferenceDefinitionLine::normalizedIdentifier(const QString &identifier)
{
    if (identifier.contains(QLatin1Char('\n'))) {
        return std::nullopt;
    }
    return definitionLabel(QLatin1Char('[') + identifier + QStringLiteral("]: mk:reference"));
}

std::optional<QString> MkLinkReferenceDefinitionLine::resolveHref(const QString &definitionLine,
                                                                  const QString &identifier)
{
    const MkCmarkDocument document = MkCmarkDocument::parse(
        definitionLine + QStringLiteral("\n\n[reference][") + identifier + QLatin1Char(']'));
    cmark_node *paragraph = document.lastBlock();
    if (!paragraph || cmark_node_get_type(paragraph) != CMARK_NODE_PARAGRAPH) {
        return std::nullopt;
    }
    cmark_node *link = cmark_node_first_child(paragraph);
    if (!link || link != cmark_node_last_child(paragraph)) {
        return std::nullopt;
    }
    return MkCmarkDocument::linkUrl(link);
}

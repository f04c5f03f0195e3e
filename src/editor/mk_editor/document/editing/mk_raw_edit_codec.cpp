/*
 * Splits text into paragraph nodes at each line break and joins nodes back with the one line
 * ending it was built with. Parsing folds CRLF, lone CR and LF into the same break, so a text with
 * mixed endings comes back with uniform ones.
 */
#include "editor/mk_editor/document/editing/mk_raw_edit_codec.h"

#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/content/mk_raw_text_content.h"
#include "foundation/mk_exceptions.h"

MkRawEditCodec::MkRawEditCodec(std::shared_ptr<const MkRawContents> contents, QString lineEnding)
    : m_contents(std::move(contents)), m_lineEnding(std::move(lineEnding))
{
    requireSupportedLineEnding(m_lineEnding);
}

void MkRawEditCodec::requireSupportedLineEnding(const QString &lineEnding)
{
    if (lineEnding != QLatin1String("\n") && lineEnding != QLatin1String("\r\n")) {
        throw MkArgumentException(
            QStringLiteral("Raw documents support only LF or CRLF line endings."));
    }
}

QList<MkNode::Ptr> MkRawEditCodec::parseBlocks(const QString &text) const
{
    QString normalized = text;
    // CRLF must be folded before lone CR. In the other order "\r\n" would become two breaks and
    // add an empty paragraph after each line.
    normalized.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    normalized.replace(u'\r', u'\n');
    QList<MkNode::Ptr> blocks;
    // The split keeps empty parts: "a\n" gives "a" and an empty paragraph, and an empty text gives
    // one empty paragraph, so the result has at least one block.
    for (const QString &line : normalized.split(u'\n')) {
        blocks.append(parseParagraph(line));
    }
    return blocks;
}

std::shared_ptr<MkParagraphNode> MkRawEditCodec::parseParagraph(const QString &line) const
{
    return std::make_shared<MkParagraphNode>(
        createNodeId(), line, MkParagraphNode::Options{.nodeContent = m_contents->paragraph()});
}

// The text stays in one node whatever it contains, even when it is empty.
QList<MkNode::Ptr> MkRawEditCodec::parseInline(const QString &text) const
{
    return {std::make_shared<MkInlineTextNode>(
        createNodeId(), text,
        MkInlineTextNode::Options{.nodeContent = MkRawTextContent::shared()})};
}

QString MkRawEditCodec::serializeNodes(const QList<MkNode::Ptr> &nodes) const
{
    QString text;
    // A flag is used instead of testing whether text is empty, because the first line may itself
    // be empty: "" and "a" must give a break followed by "a".
    bool first = true;
    for (const MkNode::Ptr &node : nodes) {
        if (!first) {
            text.append(m_lineEnding);
        }
        first = false;
        text.append(node->markdownText());
    }
    return text;
}

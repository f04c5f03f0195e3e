/*
 * Translates pieces of Markdown into nodes and back for editing, leaving the parsing and writing
 * to the document codec and adding fallbacks so that a single line gives a paragraph and empty
 * text gives a text node.
 */
#include "editor/mk_editor/document/editing/mk_md_edit_codec.h"

#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/content/mk_md_paragraph_content.h"
#include "editor/mk_editor/document/content/mk_md_text_content.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"

const std::shared_ptr<const MkMdEditCodec> &MkMdEditCodec::shared()
{
    static const auto codec = std::make_shared<const MkMdEditCodec>();
    return codec;
}

// Just a reference is kept, so the contents must outlive the codec.
MkMdEditCodec::MkMdEditCodec(const MkContents &contents) : m_contents(contents) {}

QList<MkNode::Ptr> MkMdEditCodec::parseBlocks(const QString &text) const
{
    return MkMarkdownDocumentCodec::parseNodes(text, m_contents);
}

bool MkMdEditCodec::endsInTable(const QString &text) const
{
    // Never empty.
    return MkMarkdownDocumentCodec::parseNodesLazy(text).constLast()->nodeKind()
        == MkNodeKind::Table;
}

std::shared_ptr<MkParagraphNode> MkMdEditCodec::parseParagraph(const QString &line) const
{
    if (!line.isEmpty()) {
        auto paragraph = std::dynamic_pointer_cast<MkParagraphNode>(
            MkMarkdownDocumentCodec::parseSingleLine(line));
        if (paragraph) {
            return paragraph;
        }
    }
    // Reached for an empty line and for a line that parsed as another kind of block. For "- a" the
    // paragraph's text is "- a", marker included, and its children come from parsing that whole
    // line as inline content.
    const QString id = createNodeId();
    return std::make_shared<MkParagraphNode>(
        id, line,
        MkParagraphNode::Options{.children = parseInline(line),
                                 .nodeContent = MkMdParagraphContent::shared()});
}

QList<MkNode::Ptr> MkMdEditCodec::parseInline(const QString &text) const
{
    if (text.isEmpty()) {
        // Empty text gives one empty run, not an empty list, so a paragraph made from an empty
        // line still has a child.
        return {std::make_shared<MkInlineTextNode>(
            createNodeId(), QString(),
            MkInlineTextNode::Options{.nodeContent = MkMdTextContent::shared()})};
    }
    return MkMarkdownDocumentCodec::parseParagraphInlineNodes(text);
}

QString MkMdEditCodec::serializeNodes(const QList<MkNode::Ptr> &nodes) const
{
    return MkMarkdownDocumentCodec::exportNodes(QList<MkNode::Ptr>(nodes));
}

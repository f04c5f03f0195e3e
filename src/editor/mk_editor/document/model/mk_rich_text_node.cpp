/*
 * Ties a text block to the rich-text content object that interprets its Markdown, and measures
 * positions among its inline children.
 */
#include "editor/mk_editor/document/model/mk_rich_text_node.h"

#include "editor/mk_editor/document/content/mk_md_rich_text_content.h"
#include "foundation/mk_exceptions.h"

// The trailing nullptr selects the protected MkTextNode constructor, which takes the general
// content type. Without given content, the shared Markdown rich-text content is used.
MkRichTextNode::MkRichTextNode(QList<Ptr> children, QString id, QString text,
                               std::shared_ptr<const MkRichTextContent> nodeContent)
    : MkTextNode(std::move(children), std::move(id), std::move(text),
                 nodeContent ? std::shared_ptr<const MkNodeContent>(std::move(nodeContent))
                             : MkMdRichTextContent::shared(),
                 nullptr)
{
}

const MkRichTextContent &MkRichTextNode::richTextContent() const
{
    return static_cast<const MkRichTextContent &>(*nodeContent());
}

qsizetype MkRichTextNode::contentOffsetBeforeChild(const MkNode &child) const
{
    // Without this check, a foreign node would never match in the loop and the total length would
    // be returned as its offset.
    if (child.parent() != this) {
        throw MkArgumentException(
            QStringLiteral("Invalid argument (child): Child must belong to this rich-text node.: \"")
            + child.id() + QStringLiteral("\""));
    }
    // With children of lengths 3, 5 and 2, the third child gets offset 8.
    qsizetype offset = 0;
    for (const auto &sibling : children()) {
        if (sibling.get() == &child) {
            break;
        }
        offset += sibling->contentLength();
    }
    return offset;
}

QString MkRichTextNode::inlineMarkdown(const QString &markdown) const
{
    return richTextContent().inlineSource(*this, markdown);
}

#include "search/content/mk_plain_text_extractor.h"

#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "foundation/mk_text.h"

#include <QFileInfo>
#include <QStringList>

MkPlainTextExtraction MkPlainTextExtractor::extractMarkdown(const QString &markdown,
                                                            const QString &path)
{
    const std::unique_ptr<MkDocument> document = MkDocument::fromMarkdown(markdown, path);
    return extractDocument(*document, QFileInfo(path).completeBaseName());
}

MkPlainTextExtraction MkPlainTextExtractor::extractDocument(MkDocument &document,
                                                            const QString &fallbackTitle)
{
    MkPlainTextExtraction extraction;
    std::optional<QString> title;
    QString heading;
    QStringList bodyLines;
    const auto flush = [&] {
        if (heading.isEmpty() && bodyLines.isEmpty()) {
            return;
        }
        extraction.blocks.append(
            MkPlainTextBlock{extraction.blocks.size(), heading, bodyLines.join(u'\n')});
        bodyLines.clear();
    };
    for (MkNode::Ptr node = firstTopBlockNodeIn(*document.root()); node;
         node = nextTopBlockNode(*node)) {
        // A pending block is read from a parse of its own, dropped at once: parsing it in place
        // would keep every table of a huge note in memory until the extraction ends.
        const MkNode::Ptr detached = MkMarkdownDocumentCodec::parseDetachedMarkdownBlock(*node);
        if (!detached) {
            MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(*node);
        }
        const QString text = mkTrim(textForBlock(detached ? *detached : *node));
        if (text.isEmpty()) {
            continue;
        }
        const bool isHeading = node->nodeKind() == MkNodeKind::Paragraph
                            && static_cast<const MkParagraphNode &>(*node).headingLevel();
        if (isHeading) {
            flush();
            heading = text;
            if (!title) {
                title = text;
            }
        } else {
            bodyLines.append(text);
        }
    }
    flush();
    extraction.title = title.value_or(fallbackTitle);
    return extraction;
}

QString MkPlainTextExtractor::textForBlock(const MkNode &node)
{
    if (node.nodeKind() == MkNodeKind::CodeBlock) {
        return static_cast<const MkCodeBlockNode &>(node).text();
    }
    // Every class with text of its own derives from MkTextNode; the outermost one speaks for
    // the runs inside it.
    const auto *textNode = dynamic_cast<const MkTextNode *>(&node);
    if (textNode && !dynamic_cast<const MkTextNode *>(node.parent())) {
        return textNode->text();
    }
    QStringList parts;
    for (const MkNode::Ptr &child : node.children()) {
        const QString part = mkTrim(textForBlock(*child));
        if (!part.isEmpty()) {
            parts.append(part);
        }
    }
    return parts.join(u' ');
}

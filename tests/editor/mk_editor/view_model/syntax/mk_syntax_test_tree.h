#pragma once

#include "editor/mk_editor/document/content/mk_md_paragraph_content.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/document/model/mk_section_packing.h"
#include "editor/mk_editor/view_model/syntax/mk_syntax_node_lookup.h"

#include <memory>

// Small trees for the syntax index tests: paragraphs are built from their text, so a fence line
// stays a paragraph instead of opening a code block as the Markdown reader would.

inline MkNode::Ptr mkSyntaxParagraph(const QString &id, const QString &text,
                                     std::optional<int> headingLevel = std::nullopt)
{
    return std::make_shared<MkParagraphNode>(
        id, text, MkParagraphNode::Options{.headingLevel = headingLevel});
}

inline MkNode::Ptr mkSyntaxCodeBlock(const QString &id, const QString &markdown)
{
    return std::make_shared<MkCodeBlockNode>(id, std::nullopt, QString(), markdown);
}

inline std::shared_ptr<MkDocumentRootNode> mkSyntaxRoot(const QList<MkNode::Ptr> &blocks,
                                                        const QString &id = QStringLiteral("root"))
{
    QList<MkNode::Ptr> sections;
    for (const auto &section : packTopBlockNodesIntoSections(blocks)) {
        sections.append(section);
    }
    auto root = MkDocumentRootNode::create(sections, id);
    root->clearRecordedChanges();
    return root;
}

inline MkSyntaxNodeLookup mkSyntaxLookup(const MkDocumentRootNode &root)
{
    return [&root](const QString &id) { return root.nodeById(id); };
}

// Paragraph content that counts how often a block's Markdown is read.
class MkCountingParagraphContent : public MkMdParagraphContent
{
public:
    QString sourceText(const MkNode &node) const override
    {
        ++readCount;
        return MkMdParagraphContent::sourceText(node);
    }

    mutable int readCount = 0;
};

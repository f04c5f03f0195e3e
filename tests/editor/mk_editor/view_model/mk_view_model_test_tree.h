/*
 * Builds paragraphs and sections with ids chosen by the caller, so that tests can look nodes up
 * and compare them by name. Ids are passed on as given, and keeping them unique within a tree is
 * up to the test.
 */
#pragma once

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"

#include <QStringList>

// Small trees for the view model tests: sections and paragraphs with readable ids.
inline std::shared_ptr<MkParagraphNode> mkTestParagraph(const QString &id,
                                                        const QString &text = QStringLiteral("text"))
{
    return std::make_shared<MkParagraphNode>(id, text);
}

inline std::shared_ptr<MkSectionNode> mkTestSectionOf(const QString &id,
                                                      const QList<MkNode::Ptr> &blocks)
{
    return std::make_shared<MkSectionNode>(id, blocks);
}

// Keeps the order of the list and any duplicates.
inline QStringList mkIdsOf(const QList<MkNode::Ptr> &nodes)
{
    QStringList ids;
    for (const auto &node : nodes) {
        ids.append(node->id());
    }
    return ids;
}

/*
 * Small builders give tree tests nodes with chosen ids, and mkChildIds reads a parent's direct
 * children back as an ordered id list, so a test can build a tree, change it and compare ids.
 */
#pragma once

#include "editor/mk_editor/document/model/mk_lazy_markdown_block.h"
#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"

#include <memory>

// A block with the lazy-Markdown part, standing in for the block classes in tree tests.
class MkTestLazyBlock : public MkNode, public MkLazyMarkdownBlock
{
public:
    explicit MkTestLazyBlock(QString id, QList<Ptr> children = {})
        : MkNode(std::move(id), std::move(children))
    {
    }
    // Both overloads hand out this same object, so the pointer owns nothing and lasts only as long
    // as the block.
    MkLazyMarkdownBlock *lazyMarkdownBlock() override { return this; }
    const MkLazyMarkdownBlock *lazyMarkdownBlock() const override { return this; }
};

inline std::shared_ptr<MkNode> mkTestSection(const QString &id, QList<MkNode::Ptr> children = {})
{
    return std::make_shared<MkSectionNode>(id, std::move(children));
}

inline std::shared_ptr<MkNode> mkTestNode(const QString &id, QList<MkNode::Ptr> children = {})
{
    return std::make_shared<MkNode>(id, std::move(children));
}

inline std::shared_ptr<MkTextNode> mkTestText(const QString &id, const QString &text)
{
    // The typed empty list is the child list: this node is built without children.
    return std::make_shared<MkTextNode>(QList<MkNode::Ptr>{}, id, text);
}

inline QStringList mkChildIds(const MkNode &node)
{
    QStringList ids;
    for (const auto &child : node.children()) {
        ids.append(child->id());
    }
    return ids;
}

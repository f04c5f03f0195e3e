#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

// A group of about a hundred top blocks directly under the root; the document view shows a
// document section by section.
class MkSectionNode : public MkNode
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::Section; }
    explicit MkSectionNode(QString id, QList<Ptr> children = {},
                           std::shared_ptr<const MkNodeContent> nodeContent = nullptr)
        : MkNode(std::move(id), std::move(children), std::move(nodeContent))
    {
    }

    bool isSectionNode() const override { return true; }
};

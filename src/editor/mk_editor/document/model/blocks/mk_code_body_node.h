#pragma once

#include "editor/mk_editor/document/model/mk_text_node.h"

// The code between a code block's fences.
class MkCodeBodyNode : public MkTextNode
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::CodeBody; }
    MkCodeBodyNode(QList<Ptr> children, QString id, QString text);
};

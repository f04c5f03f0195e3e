#pragma once

#include "editor/mk_editor/document/model/mk_rich_text_node.h"

// A code block's fence line; it holds one inline run with the same text, id "<id>-text".
class MkCodeFenceNode : public MkRichTextNode
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::CodeFence; }
    MkCodeFenceNode(QString id, QString text);
};

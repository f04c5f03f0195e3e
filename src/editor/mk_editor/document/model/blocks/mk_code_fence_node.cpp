#include "editor/mk_editor/document/model/blocks/mk_code_fence_node.h"

#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"

MkCodeFenceNode::MkCodeFenceNode(QString id, QString text)
    : MkRichTextNode({}, id, text)
{
    // The fence is not under a root yet, so adding its run reports nothing.
    addChild(std::make_shared<MkInlineTextNode>(id + QStringLiteral("-text"), text));
}

#include "editor/mk_editor/document/markdown/mk_inline_plain_text.h"

#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"

QString plainTextForInlineChildren(const QList<MkNode::Ptr> &nodes)
{
    QString text;
    for (const MkNode::Ptr &node : nodes) {
        if (isMkInlineObjectKind(node->nodeKind())) {
            text += QChar(0xFFFC);
        } else if (const auto *run = dynamic_cast<const MkTextNode *>(node.get())) {
            // A cast, not a kind: callers pass any node's children, and every text node of
            // whatever class answers its text.
            text += run->text();
        }
    }
    return text;
}

#include "editor/mk_editor/document/markdown/mk_inline_plain_text.h"

#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"

QString plainTextForInlineChildren(const QList<MkNode::Ptr> &nodes)
{
    QString text;
    for (const MkNode::Ptr &node : nodes) {
        if (const auto *run = dynamic_cast<const MkTextNode *>(node.get())) {
            text += run->text();
        } else if (dynamic_cast<const MkInlineImageNode *>(node.get())
                   || dynamic_cast<const MkInlineMathNode *>(node.get())) {
            text += QChar(0xFFFC);
        }
    }
    return text;
}

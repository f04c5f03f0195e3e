#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

// The plain text of a block's inline nodes: each text run's displayed text (an incomplete link
// or a reference link without label shows its Markdown) and U+FFFC for each image, media item or
// formula; other nodes add nothing. Paragraph breaks use it to set a new block's text.
QString plainTextForInlineChildren(const QList<MkNode::Ptr> &nodes);

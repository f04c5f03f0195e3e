#pragma once

#include "editor/mk_editor/document/content/mk_contents.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"

// Empty nodes for commands that create blocks; Markdown strategies unless told otherwise.
std::shared_ptr<MkInlineTextNode>
emptyInlineTextNode(const MkContents &contents = MkMdContents::instance());
QList<MkNode::Ptr> emptyInlineChildren(const MkContents &contents = MkMdContents::instance());
// A paragraph holding one empty run; the paragraph's id is drawn before the run's.
std::shared_ptr<MkParagraphNode>
emptyParagraphNode(const MkContents &contents = MkMdContents::instance());

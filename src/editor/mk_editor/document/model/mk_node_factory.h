#pragma once

#include "editor/mk_editor/document/content/mk_contents.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_row_node.h"

// Empty nodes for commands that create blocks; Markdown strategies unless told otherwise.
std::shared_ptr<MkInlineTextNode>
emptyInlineTextNode(const MkContents &contents = MkMdContents::instance());
QList<MkNode::Ptr> emptyInlineChildren(const MkContents &contents = MkMdContents::instance());
// A paragraph holding one empty run; the paragraph's id is drawn before the run's.
std::shared_ptr<MkParagraphNode>
emptyParagraphNode(const MkContents &contents = MkMdContents::instance());
// A table cell holding one empty run, the cell's id drawn first.
std::shared_ptr<MkTableCellNode>
emptyTableCellNode(const MkContents &contents = MkMdContents::instance());
// A table row of that many empty cells.
std::shared_ptr<MkTableRowNode>
emptyTableRowNode(qsizetype cells, const MkContents &contents = MkMdContents::instance());

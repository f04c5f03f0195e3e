#pragma once

#include "editor/mk_editor/view_model/commands/insert/mk_insert_paragraph_result.h"

class MkDocumentView;
class MkTextNode;

// Enter in code: a line break that keeps the line's indent of spaces and tabs; on a blank last
// line the caret leaves the code block for a new paragraph below it, unless a body paragraph
// follows the block already (then the line break goes in as usual).
InsertParagraphResult insertNewlineInCodeBody(MkDocumentView &view, MkTextNode &body,
                                              qsizetype offset);
// A code block addressed as one text (its body not yet apart from it).
InsertParagraphResult insertNewlineInCodeBlock(MkDocumentView &view, MkTextNode &codeBlock,
                                               qsizetype offset);
// An empty body paragraph after the code block, with the caret in it.
InsertParagraphResult exitCodeBlock(MkDocumentView &view, MkNode &codeBlock);

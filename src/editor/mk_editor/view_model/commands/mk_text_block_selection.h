#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"

class MkRichTextNode;

// The two ends of a rich-text block's full Markdown: inline-Markdown offset 0 and the end of its
// source, a list item's marker prefix counted.
DocumentPosition startOfTextBlockMarkdown(const std::shared_ptr<MkRichTextNode> &block);
DocumentPosition endOfTextBlockMarkdown(const std::shared_ptr<MkRichTextNode> &block);

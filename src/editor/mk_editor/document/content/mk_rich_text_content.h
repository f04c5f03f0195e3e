#pragma once

#include "editor/mk_editor/document/content/mk_text_content.h"

class MkRichTextNode;

// The content strategy of text nodes whose children are inline nodes; it also knows which part
// of the block's Markdown holds the inline content.
class MkRichTextContent : public MkTextContent
{
public:
    virtual QString inlineSource(const MkRichTextNode &node, const QString &markdown) const = 0;
};

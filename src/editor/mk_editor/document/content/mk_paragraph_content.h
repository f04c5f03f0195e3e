#pragma once

#include "editor/mk_editor/document/content/mk_paragraph_display.h"
#include "editor/mk_editor/document/content/mk_rich_text_content.h"

#include <functional>

class MkParagraphNode;

// A paragraph's heading level, or none; plain-text notes compute it from outline rules.
using MkHeadingLevelOf = std::function<std::optional<int>(const MkParagraphNode &paragraph)>;

// The content strategy of paragraphs: also says what the paragraph shows before its content.
class MkParagraphContent : public MkRichTextContent
{
public:
    virtual MkParagraphDisplay display(const MkParagraphNode &paragraph) const = 0;
    // What display() gives as the heading level, for callers that need nothing else (height
    // estimates of every block of a huge note).
    virtual std::optional<int> displayedHeadingLevel(const MkParagraphNode &paragraph) const
    {
        return display(paragraph).headingLevel;
    }
};

/*
 * Decides which Markdown paragraphs are headings and what the outline shows for them; the
 * paragraph overload only unpacks the node, so the rule itself exists once.
 */
#include "editor/outline/mk_md_outline.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "foundation/mk_text.h"

#include <algorithm>

std::optional<MkOutlineHeading> MkMdOutline::headingOf(std::optional<int> headingLevel,
                                                       const QString &text) const
{
    if (!headingLevel) {
        return std::nullopt;
    }
    // A level of 0 becomes 1 and 9 becomes 6.
    return MkOutlineHeading(std::clamp(*headingLevel, 1, 6),
                            mkIsBlank(text) ? mkUntitledHeadingText() : text);
}

const MkMdOutline &MkMdOutline::instance()
{
    static const MkMdOutline outline;
    return outline;
}

std::optional<MkOutlineHeading> MkMdOutline::headingOf(const MkParagraphNode &paragraph) const
{
    return headingOf(paragraph.headingLevel(), paragraph.text());
}

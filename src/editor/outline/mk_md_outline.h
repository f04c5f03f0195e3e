#pragma once

#include "editor/outline/mk_doc_outline.h"

#include <QString>

#include <optional>

// The outline of Markdown notes: a paragraph is a heading when it carries a heading level.
// Stateless; the document model asks it with a paragraph's heading level and text.
class MkMdOutline : public MkDocOutline
{
public:
    // The one outline every Markdown document shares.
    static const MkMdOutline &instance();

    std::optional<MkOutlineHeading> headingOf(const MkParagraphNode &paragraph) const override;
    // None for a body paragraph (no level). The level is clamped to 1..6; a paragraph holding
    // only white space is listed as "Untitled heading".
    std::optional<MkOutlineHeading> headingOf(std::optional<int> headingLevel,
                                              const QString &text) const;
};

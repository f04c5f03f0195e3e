#pragma once

#include "editor/mk_editor/document/content/mk_contents.h"
#include "editor/mk_editor/document/content/mk_paragraph_content.h"

// The strategies of plain-text notes: no markup anywhere; the paragraph strategy asks the
// note's outline for a paragraph's heading level.
class MkRawContents : public MkContents
{
public:
    explicit MkRawContents(MkHeadingLevelOf headingLevelOf);
};

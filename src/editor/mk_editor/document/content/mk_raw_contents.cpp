/*
 * Assembles the plain-text strategies: node and text are shared, while the paragraph strategy is
 * created anew for each set because it holds that note's heading function.
 */
#include "editor/mk_editor/document/content/mk_raw_contents.h"

#include "editor/mk_editor/document/content/mk_raw_node_content.h"
#include "editor/mk_editor/document/content/mk_raw_paragraph_content.h"
#include "editor/mk_editor/document/content/mk_raw_text_content.h"

MkRawContents::MkRawContents(MkHeadingLevelOf headingLevelOf)
    : MkContents(MkRawNodeContent::shared(),
                 std::make_shared<const MkRawParagraphContent>(std::move(headingLevelOf)),
                 MkRawTextContent::shared())
{
}

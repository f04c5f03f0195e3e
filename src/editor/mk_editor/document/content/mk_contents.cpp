/*
 * Fills the Markdown strategy set with the process-wide shared strategies.
 */
#include "editor/mk_editor/document/content/mk_contents.h"

#include "editor/mk_editor/document/content/mk_md_node_content.h"
#include "editor/mk_editor/document/content/mk_md_paragraph_content.h"
#include "editor/mk_editor/document/content/mk_md_text_content.h"

MkMdContents::MkMdContents()
    : MkContents(MkMdNodeContent::shared(), MkMdParagraphContent::shared(),
                 MkMdTextContent::shared())
{
}

const MkMdContents &MkMdContents::instance()
{
    // Built on the first call; C++ makes this initialization thread-safe, and later calls return
    // the same object.
    static const MkMdContents contents;
    return contents;
}

/*
 * Parses Markdown into nodes, wraps them in a section and a document root, and collects the
 * outline from that root. The items must carry the ids of the parsed heading nodes.
 */
#include "editor/outline/mk_doc_outline.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/outline/mk_md_outline.h"

#include <gtest/gtest.h>

TEST(MkDocOutlineTest, CollectsMarkdownHeadingsInDocumentOrderAtAnyDepth)
{
    const QList<MkNode::Ptr> blocks = MkMarkdownDocumentCodec::parseNodes(
        QStringLiteral("# First\nbody\n> ## Quoted\n#   \n### Third"));
    auto root = MkDocumentRootNode::create({std::make_shared<MkSectionNode>("s", blocks)}, "root");
    const QList<NoteOutlineItem> items = MkMdOutline::instance().collect(*root);
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0], NoteOutlineItem(blocks[0]->id(), 1, QStringLiteral("First")));
    // The paragraph is blocks[1], so the quote is blocks[2] and the heading its first child.
    EXPECT_EQ(items[1], NoteOutlineItem(blocks[2]->childAt(0)->id(), 2, QStringLiteral("Quoted")));
    EXPECT_EQ(items[2].title(), QStringLiteral("Untitled heading"));
    EXPECT_EQ(items[3].level(), 3);
}

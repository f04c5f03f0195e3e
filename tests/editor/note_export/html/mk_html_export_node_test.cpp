/*
 * Builds export nodes inside and outside pool scopes and checks their lifetime. While a PoolScope
 * is alive, makeElement and makeText take memory from its pool, and shared pointers may keep those
 * nodes after the scope has ended. Freed chunks are reused within the scope, and very deep trees
 * must still be readable and destructible.
 */
#include "editor/note_export/html/mk_html_export_node.h"

#include "editor/note_export/html/mk_html_export_writer.h"

#include <gtest/gtest.h>

namespace {

using Node = MkHtmlExportNode;
using Ptr = MkHtmlExportNode::Ptr;

TEST(MkHtmlExportNodeTest, PooledNodesOutliveTheirScopeAndFreedOnesAreReused)
{
    Ptr kept;
    const Node *freedAddress = nullptr;
    {
        const Node::PoolScope scope;
        kept = Node::makeElement(QStringLiteral("p"), {},
                                 QList<Ptr>{Node::makeText(QStringLiteral("kept"))},
                                 Node::Layout::block);
        Ptr dropped = Node::makeText(QStringLiteral("dropped"));
        // Only compared as an address later, never dereferenced, since the node is gone after the
        // reset.
        freedAddress = dropped.get();
        dropped.reset();
        // The chunk the dropped node left is the next one given out.
        const Ptr next = Node::makeText(QStringLiteral("next"));
        EXPECT_EQ(next.get(), freedAddress);
        kept->children->append(next);
    }
    {
        // Another scope has a pool of its own, and nodes outside any scope are plain.
        const Node::PoolScope other;
        // No child list at all, unlike an empty one, which is why the writer gives "<br />"
        // without an end tag.
        kept->children->append(Node::makeElement(QStringLiteral("br"), {}, std::nullopt));
    }
    kept->children->append(Node::makeText(QStringLiteral("!")));
    // The tree now mixes nodes of two ended scopes with a plain one.
    EXPECT_EQ(MkHtmlExportWriter::write({kept}), QStringLiteral("<p>keptnext<br />!</p>\n"));
    kept.reset();
}

TEST(MkHtmlExportNodeTest, ADeepPooledTreeIsFreedAfterItsScopeWithoutRecursion)
{
    Ptr root;
    {
        const Node::PoolScope scope;
        root = Node::makeElement(QStringLiteral("blockquote"));
        // A raw pointer is enough, because each child is held by its parent's list before the
        // local pointer goes away.
        Node *innermost = root.get();
        for (int depth = 0; depth < 20000; ++depth) {
            const Ptr child = Node::makeElement(QStringLiteral("blockquote"));
            innermost->children->append(child);
            innermost = child.get();
        }
        innermost->children->append(Node::makeText(QStringLiteral("deep")));
    }
    EXPECT_EQ(root->textContent(), QStringLiteral("deep"));
    root.reset();
}

} // namespace

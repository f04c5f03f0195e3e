#include "editor/mk_editor/view/node_view/mk_node_render_state.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"

#include <gtest/gtest.h>

namespace {

// Keys are made on first use, so what matters is that a view always gets the same box back:
// the box is its identity across rebuilds.
TEST(NodeRenderState, KeysAreMadeOnceAndKept)
{
    const MkNodeRenderState plain;
    const std::shared_ptr<MkNodeBox> key = plain.key();
    ASSERT_TRUE(key);
    EXPECT_EQ(plain.key(), key);

    const MkTextNodeRenderState text;
    const std::shared_ptr<MkTextNodeBox> textBox = text.textLayoutKey();
    ASSERT_TRUE(textBox);
    EXPECT_EQ(text.textLayoutKey(), textBox);
    EXPECT_NE(static_cast<const void *>(text.key().get()),
              static_cast<const void *>(textBox.get()));
}

TEST(NodeRenderState, TheTextLayoutIsShownByTheTextKey)
{
    MkTextNodeRenderState state;
    EXPECT_FALSE(state.textLayout());
    const auto node = std::make_shared<MkParagraphNode>(QStringLiteral("p"), QStringLiteral("x"));
    MkTextStyle style;
    style.fontSize = 14;
    state.updateTextLayoutFields(nullptr, node, MkEdgeInsets{}, QStringLiteral("x"), style, 20);
    ASSERT_TRUE(state.textLayout());
    EXPECT_EQ(state.textLayoutKey()->textLayout(), state.textLayout());

    // A later update keeps the layout and the box showing it.
    const std::shared_ptr<MkTextNodeLayout> layout = state.textLayout();
    state.updateTextLayoutFields(nullptr, node, MkEdgeInsets{}, QStringLiteral("xy"), style, 20);
    EXPECT_EQ(state.textLayout(), layout);
    EXPECT_EQ(state.textLayoutKey()->textLayout(), layout);
    EXPECT_EQ(layout->text(), QStringLiteral("xy"));
}

} // namespace

/*
 * Exercises the helpers that edit the text and inline children of a text node. The fixture loads
 * one block from markdown, a test edits it by content offsets, which do not count markup
 * characters, and then compares the described children, the plain text and the markdown, since an
 * edit must keep them in step. The rich path splits runs at the range ends and keeps their
 * formatting, the plain path rebuilds a single run, and replaceTextNodeRange takes one or the
 * other. The last tests cover code block fields and undoing a whole transaction.
 */
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"

#include "editor/mk_editor/document/editing/mk_md_edit_codec.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/mk_inline_node_description.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"

#include <gtest/gtest.h>

namespace {

// A document of one top block, read, with the block and its inline children at hand.
class TextNodeEditingTest : public testing::Test
{
protected:
    // Leaves paragraph null when the first top block is of another kind, such as a code block; a
    // test then works through block. A second call within a test replaces the document and both
    // pointers.
    void load(const QString &markdown)
    {
        document = MkDocument::fromMarkdown(markdown, std::nullopt);
        block = firstTopBlockNodeIn(*document->root());
        // Blocks are read lazily, so without this call the inline children that the tests inspect
        // might not exist yet.
        document->ensureNodeMaterialized(*block);
        paragraph = std::dynamic_pointer_cast<MkParagraphNode>(block);
    }

    // Valid only after load() has found a paragraph, as the pointer is dereferenced directly.
    QString children() const { return mkDescribeInlineNodes(paragraph->children()); }
    // Unlike the description from children(), ids tell whether a run was kept or replaced by an
    // equal one.
    QStringList childIds() const
    {
        QStringList ids;
        for (const auto &child : paragraph->children()) {
            ids.append(child->id());
        }
        return ids;
    }

    std::unique_ptr<MkDocument> document;
    MkNode::Ptr block;
    std::shared_ptr<MkParagraphNode> paragraph;
};

TEST_F(TextNodeEditingTest, RichRangeReplacementSplitsTheCutRunsAndKeepsTheirFormatting)
{
    load(QStringLiteral("Hello **world** end"));
    ASSERT_TRUE(paragraph);
    const QStringList before = childIds();

    // The text is "Hello world end" and the bold run covers 6 to 11. The range 3 to 8 cuts the
    // first run and the bold one: "Hel" and "rld" remain, and X goes between them without
    // formatting.
    replaceRichTextRange(*paragraph, 3, 8, QStringLiteral("X"));

    EXPECT_EQ(children(), QStringLiteral("\"Hel\" + \"X\" + B\"rld\" + \" end\""));
    EXPECT_EQ(paragraph->text(), QStringLiteral("HelXrld end"));
    EXPECT_EQ(paragraph->markdownText(), QStringLiteral("HelX**rld** end"));
    // Both parts of a cut run are new nodes; the untouched last run stays.
    const QStringList after = childIds();
    EXPECT_FALSE(before.contains(after.at(0)));
    EXPECT_FALSE(before.contains(after.at(2)));
    EXPECT_EQ(after.at(3), before.at(2));
}

TEST_F(TextNodeEditingTest, ReplacingTheWholeTextLeavesOneEmptyRun)
{
    load(QStringLiteral("Hello **world** end"));
    // The 15 characters are counted without the asterisks. One empty run is left behind, so the
    // paragraph does not end up childless.
    replaceRichTextRange(*paragraph, 0, 15, QString());

    EXPECT_EQ(children(), QStringLiteral("\"\""));
    EXPECT_EQ(paragraph->text(), QString());
    EXPECT_EQ(paragraph->markdownText(), QString());
}

TEST_F(TextNodeEditingTest, RangePastTheTextIsClamped)
{
    load(QStringLiteral("ab **cd**"));
    // The text "ab cd" has five characters, so the end 99 becomes 5 and only the d is replaced. Z
    // does not take over the bold of the run it was cut into.
    replaceRichTextRange(*paragraph, 4, 99, QStringLiteral("Z"));
    EXPECT_EQ(paragraph->markdownText(), QStringLiteral("ab **c**Z"));
}

TEST_F(TextNodeEditingTest, InsertionAtACaretGoesAtTheCaretNotToTheEnd)
{
    load(QStringLiteral("a **b** c"));
    // Offset 2 is the border between the plain run and the bold one. Nothing is removed, so the
    // new run has to be placed by the offset alone.
    replaceRichTextRange(*paragraph, 2, 2, QStringLiteral("Z"));
    EXPECT_EQ(paragraph->markdownText(), QStringLiteral("a Z**b** c"));
    // The text is now "a Zb c", which puts offset 4 at the end of the bold run. Y lands behind the
    // closing asterisks and stays plain.
    replaceRichTextRange(*paragraph, 4, 4, QStringLiteral("Y"));
    EXPECT_EQ(paragraph->markdownText(), QStringLiteral("a Z**b**Y c"));
}

TEST_F(TextNodeEditingTest, ACutLinkKeepsItsDestinationOnBothParts)
{
    load(QStringLiteral("[abcd](https://x.org) tail"));
    // The link text covers 0 to 4, so the range takes "cd" from the link and the space from the
    // run behind it.
    replaceRichTextRange(*paragraph, 2, 5, QStringLiteral("Z"));
    EXPECT_EQ(children(), QStringLiteral("link[ab|https://x.org] + \"Z\" + \"tail\""));

    load(QStringLiteral("[abcd](https://x.org)"));
    // Here the range lies inside one link, and each remaining half becomes a link of its own with
    // the same destination.
    replaceRichTextRange(*paragraph, 1, 3, QStringLiteral("Z"));
    EXPECT_EQ(paragraph->markdownText(),
              QStringLiteral("[a](https://x.org)Z[d](https://x.org)"));
}

TEST_F(TextNodeEditingTest, ACutReferenceLinkKeepsItsIdentifierOnBothParts)
{
    load(QStringLiteral("[abcd][ref]\n\n[ref]: https://x.org"));
    // Both parts stay reference links by identifier, so they still rely on the definition in the
    // document.
    replaceRichTextRange(*paragraph, 1, 3, QStringLiteral("Z"));
    EXPECT_EQ(children(), QStringLiteral("ref[a|ref] + \"Z\" + ref[d|ref]"));
}

TEST_F(TextNodeEditingTest, AnImageInsideTheRangeIsRemovedAsOneCharacter)
{
    load(QStringLiteral("a ![i](p.png) b"));
    // An image takes one place in the text, the object replacement character U+FFFC, so the range
    // 2 to 3 covers all of it.
    ASSERT_EQ(paragraph->text(), QStringLiteral("a \uFFFC b"));
    replaceRichTextRange(*paragraph, 2, 3, QStringLiteral("x"));
    EXPECT_EQ(paragraph->text(), QStringLiteral("a x b"));
    EXPECT_EQ(paragraph->markdownText(), QStringLiteral("a x b"));
}

struct PlainEditCase
{
    const char *markdown;
    bool expected;
};

class CanEditAsPlainTextTest : public TextNodeEditingTest,
                               public testing::WithParamInterface<PlainEditCase>
{
};

TEST_P(CanEditAsPlainTextTest, OnlyUnformattedRunsWithoutEscapesQualify)
{
    load(QString::fromUtf8(GetParam().markdown));
    ASSERT_TRUE(paragraph);
    EXPECT_EQ(canEditAsPlainText(*paragraph), GetParam().expected);
}

// A plain rebuild makes one unformatted run from the text alone. The rows are false where that
// would lose something the markdown holds, such as emphasis, a link, an image or the backslash of
// an escape, whose text shows just the asterisk.
INSTANTIATE_TEST_SUITE_P(Cases, CanEditAsPlainTextTest,
                         testing::Values(PlainEditCase{"plain words", true},
                                         PlainEditCase{"a \\* b", false},
                                         PlainEditCase{"a **b**", false},
                                         PlainEditCase{"a *b*", false},
                                         PlainEditCase{"a `b`", false},
                                         PlainEditCase{"a ~~b~~", false},
                                         PlainEditCase{"a ==b==", false},
                                         PlainEditCase{"a [b](c)", false},
                                         PlainEditCase{"a ![b](c.png)", false},
                                         PlainEditCase{"a $x$", false}));

TEST(CanEditAsPlainTextNodeTest, ANodeWithoutInlineChildrenAlwaysQualifies)
{
    // The node is built directly, without parsing, so its asterisks are ordinary characters and
    // there is no formatting to lose.
    const MkTextNode node({}, createNodeId(), QStringLiteral("**not parsed**"));
    EXPECT_TRUE(canEditAsPlainText(node));
}

TEST_F(TextNodeEditingTest, PlainReplacementRebuildsOneRunAndReturnsTheOffsetAfterTheText)
{
    load(QStringLiteral("hello world"));
    const QStringList before = childIds();

    // The returned offset is the start plus the inserted length: 6 + 5 = 11.
    EXPECT_EQ(replacePlainTextRange(*paragraph, 6, 11, QStringLiteral("there")), 11);
    EXPECT_EQ(paragraph->text(), QStringLiteral("hello there"));
    EXPECT_EQ(children(), QStringLiteral("\"hello there\""));
    // A fresh id shows that the run was replaced and not changed in place.
    EXPECT_NE(childIds(), before);
    EXPECT_EQ(paragraph->childAt(0)->nodeContent(),
              MkMdEditCodec::shared()->contents().text());

    // Offsets are clamped: start to the text, end to start .. length.
    EXPECT_EQ(replacePlainTextRange(*paragraph, -4, 2, QStringLiteral(">")), 1);
    // The range -4 to 2 became 0 to 2, so "he" was replaced.
    EXPECT_EQ(paragraph->text(), QStringLiteral(">llo there"));
    // The text has 10 characters here. The start 99 becomes 10, the end 3 is raised to the start,
    // and the insertion returns 10 + 1 = 11.
    EXPECT_EQ(replacePlainTextRange(*paragraph, 99, 3, QStringLiteral("!")), 11);
    EXPECT_EQ(paragraph->text(), QStringLiteral(">llo there!"));
}

TEST_F(TextNodeEditingTest, TextNodeRangeReplacementKeepsFormattingOnlyWhereThereIsSome)
{
    load(QStringLiteral("a **bold** c"));
    // The bold run rules out a plain rebuild, so the rich path cuts out the word at 2 to 6. The
    // result 4 is the start 2 plus the two inserted characters.
    EXPECT_EQ(replaceTextNodeRange(*paragraph, 2, 6, QStringLiteral("xy"),
                                   *MkMdEditCodec::shared()),
              4);
    EXPECT_EQ(paragraph->markdownText(), QStringLiteral("a xy c"));
    // The runs left are plain now, so the next edit rebuilds one run.
    EXPECT_EQ(replaceTextNodeRange(*paragraph, 0, 1, QStringLiteral("A"),
                                   *MkMdEditCodec::shared()),
              1);
    EXPECT_EQ(children(), QStringLiteral("\"A xy c\""));
}

TEST_F(TextNodeEditingTest, ChildrenFromMarkdownReplaceAllChildrenAndTheText)
{
    load(QStringLiteral("old"));
    replaceRichTextChildrenFromMarkdown(*paragraph, QStringLiteral("new *it* [l](u)"));
    EXPECT_EQ(children(), QStringLiteral("\"new \" + I\"it\" + \" \" + link[l|u]"));
    // The text is recomputed from the new children, so neither the asterisks nor the link
    // destination appear in it.
    EXPECT_EQ(paragraph->text(), QStringLiteral("new it l"));
}

TEST_F(TextNodeEditingTest, ChildRangeReplacementClampsIndicesAndCanKeepANonEmptyNode)
{
    load(QStringLiteral("a **b** c"));
    const auto inserted = std::make_shared<MkInlineTextNode>(createNodeId(), QStringLiteral("N"));
    // These indices count children, not characters. The end 99 becomes the child count 3, so
    // everything behind the first run goes.
    replaceRichTextChildRange(*paragraph, 1, 99, {inserted});
    EXPECT_EQ(children(), QStringLiteral("\"a \" + \"N\""));
    EXPECT_EQ(paragraph->text(), QStringLiteral("a N"));

    // With the flag set, removing the last child puts an empty run in its place. The next call,
    // without it, leaves the paragraph childless.
    replaceRichTextChildRange(*paragraph, -3, 99, {}, true);
    EXPECT_EQ(children(), QStringLiteral("\"\""));
    EXPECT_EQ(paragraph->text(), QString());

    replaceRichTextChildRange(*paragraph, 0, 1, {}, false);
    EXPECT_FALSE(paragraph->hasChildren());

    // Without the refresh the node's text is left for the caller.
    replaceRichTextChildRange(
        *paragraph, 0, 0, {std::make_shared<MkInlineTextNode>(createNodeId(), QStringLiteral("Q"))},
        false, false);
    EXPECT_EQ(paragraph->text(), QString());
}

TEST(MergeAdjacentInlineTextChildrenTest, JoinsRunsOfEqualFormattingButNeverLinks)
{
    const auto run = [](const QString &text, MkInlineTextNode::Options options = {}) {
        return std::make_shared<MkInlineTextNode>(createNodeId(), text, std::move(options));
    };
    const auto link = [](const QString &text) {
        return std::make_shared<MkInlineLinkNode>(createNodeId(), text, QStringLiteral("u"), true);
    };
    // This run's text is an asterisk, but its markdown source is a backslash and an asterisk. The
    // merge has to join the sources as well as the texts, or the escape would be lost and the
    // asterisk could be read as markup.
    const auto escaped = run(QStringLiteral("*"),
                             {.textSource = MkInlineTextSource(QStringLiteral("*"),
                                                               QStringLiteral("\\*"), {0})});
    const auto first = run(QStringLiteral("a"));
    const QList<MkNode::Ptr> children{first,
                                      escaped,
                                      link(QStringLiteral("l")),
                                      link(QStringLiteral("m")),
                                      run(QStringLiteral("c")),
                                      run(QStringLiteral("d"), {.isBold = true}),
                                      run(QStringLiteral("e"), {.isBold = true}),
                                      run(QStringLiteral("f"), {.isItalic = true})};
    MkParagraphNode paragraph(createNodeId(), QString(), {.children = children});

    // Eight children become six: a joins the escaped asterisk, and d joins e. The two links stay
    // apart although their destination is equal, and c, "de" and f stay apart because their
    // formatting differs.
    mergeAdjacentInlineTextChildren(paragraph);

    EXPECT_EQ(mkDescribeInlineNodes(paragraph.children()),
              QStringLiteral("\"a*\"{a\\*} + link[l|u] + link[m|u] + \"c\" + B\"de\" + I\"f\""));
    // A merged run is a new node, so ids taken before the merge no longer name it.
    EXPECT_NE(paragraph.childAt(0)->id(), first->id());
    EXPECT_EQ(paragraph.text(), QStringLiteral("a*lmcdef"));
    EXPECT_EQ(paragraph.markdownText(), QStringLiteral("a\\*[l](u)[m](u)c**de***f*"));
}

TEST_F(TextNodeEditingTest, CodeBlockFieldsFollowItsFenceAndBody)
{
    load(QStringLiteral("```js\nlet x;\n```"));
    const auto codeBlock = std::dynamic_pointer_cast<MkCodeBlockNode>(block);
    ASSERT_TRUE(codeBlock);
    // The order is opening fence, body, closing fence; the casts below rely on these positions.
    ASSERT_EQ(codeBlock->childCount(), 3);
    const auto fence = std::dynamic_pointer_cast<MkRichTextNode>(codeBlock->childAt(0));
    const auto body = std::dynamic_pointer_cast<MkTextNode>(codeBlock->childAt(1));
    ASSERT_TRUE(fence);
    ASSERT_TRUE(body);

    body->setText(QStringLiteral("let y = 2;"));
    // The body was changed on its own. This call brings its text to the block and leaves the
    // language alone.
    syncCodeBlockFieldsForBody(*body);
    EXPECT_EQ(codeBlock->text(), QStringLiteral("let y = 2;"));
    EXPECT_EQ(codeBlock->language(), QStringLiteral("js"));

    // A fence edit refreshed through its text updates the language and the text.
    body->setText(QStringLiteral("print(1)"));
    // The fence's text is derived from its child run, so the edit goes to the run, and the refresh
    // carries it up to the fence and the block.
    static_cast<MkTextNode &>(*fence->childAt(0)).setText(QStringLiteral("```python"));
    refreshRichTextText(*fence);
    EXPECT_EQ(fence->text(), QStringLiteral("```python"));
    EXPECT_EQ(codeBlock->language(), QStringLiteral("python"));
    EXPECT_EQ(codeBlock->text(), QStringLiteral("print(1)"));
    EXPECT_EQ(codeBlock->markdownText(), QStringLiteral("```python\nprint(1)\n```"));
}

TEST_F(TextNodeEditingTest, EditsInOneTransactionUndoToTheOriginalTree)
{
    const QString original = QStringLiteral("Hello **world** end ![i](p.png)");
    load(original);
    const QStringList originalIds = childIds();
    const QString originalChildren = children();
    MkDocumentHistory &history = document->history();

    // The edits up to finishTransaction() are recorded together, so five calls end up as one undo
    // step.
    history.beginTransaction(std::nullopt);
    replaceRichTextRange(*paragraph, 3, 8, QStringLiteral("X"));
    mergeAdjacentInlineTextChildren(*paragraph);
    replaceRichTextChildRange(*paragraph, 0, 1, {}, true);
    // Replaces whatever the earlier calls left, so the text is "new text" from here, and the next
    // call turns its first three characters into "plain".
    replaceRichTextChildrenFromMarkdown(*paragraph, QStringLiteral("*new* text"));
    replacePlainTextRange(*paragraph, 0, 3, QStringLiteral("plain"));
    history.finishTransaction(true, document->root()->takeChanges(), std::nullopt);
    ASSERT_EQ(history.undoStack().size(), 1);
    // The last edit is a plain rebuild over an italic run, so the export holds no asterisks.
    EXPECT_EQ(document->exportSource(), QStringLiteral("plain text"));

    ASSERT_TRUE(history.takeUndo());
    EXPECT_EQ(document->exportSource(), original);
    EXPECT_EQ(children(), originalChildren);
    // Undo brings back the same ids, not just equal content, so whatever refers to a node by its
    // id can still find it.
    EXPECT_EQ(childIds(), originalIds);
    EXPECT_EQ(paragraph->text(), QStringLiteral("Hello world end \uFFFC"));
}

} // namespace

/*
 * Checks the structural edits of the Markdown and raw operations: typed shortcuts, heading levels
 * and list types. The fixture loads a note into a root with undo history, and a test may put a
 * paragraph in it whose text looks freshly typed. An edit run through step becomes one history
 * transaction; the test then compares the exported Markdown and the returned caret, and takes one
 * undo to get the earlier text back. Pending changes on the root must be taken before a step, or
 * the step would record the setup as part of the edit.
 */
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/history/mk_document_history.h"
#include "editor/mk_editor/document/history/mk_document_history_recorders.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/markdown/mk_inline_plain_text.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/editing/mk_md_edit_codec.h"
#include "editor/mk_editor/document/editing/mk_md_ops.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_quote_node.h"
#include "editor/mk_editor/document/editing/mk_raw_document_processor.h"
#include "editor/mk_editor/document/editing/mk_raw_ops.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "foundation/mk_time.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// A body paragraph as it stands after the user typed at its start: its inline nodes read from
// the line, its text their displayed text.
std::shared_ptr<MkParagraphNode> typedParagraph(const QString &line)
{
    // Inline parsing leaves a leading "- ", "> " or "# " in the text, which is the state a
    // shortcut starts from.
    const QList<MkNode::Ptr> children = MkMdEditCodec::shared()->parseInline(line);
    return std::make_shared<MkParagraphNode>(
        createNodeId(), plainTextForInlineChildren(children),
        MkParagraphNode::Options {.children = children});
}

// A Markdown note under a root with its undo history; each operation runs as one history step
// the way the editor runs a command.
class MkMdOpsTest : public ::testing::Test
{
protected:
    // The blocks are added and their changes discarded before the recorders are installed, so
    // loading is no undo step. The note must be written the way the exporter writes it, because
    // undo is checked against this very string.
    void load(const QString &markdown)
    {
        root = MkDocumentRootNode::create({}, QStringLiteral("root"));
        appendTopBlockNodes(*root, MkMarkdownDocumentCodec::parseNodes(markdown));
        root->takeChanges();
        history = std::make_shared<MkDocumentHistory>(clock);
        installDocumentHistoryRecorders(*root, history);
        original = markdown;
    }

    // Loads the note and puts a typed paragraph in place of the top block `index`.
    std::shared_ptr<MkParagraphNode> loadWithTypedParagraph(const QString &markdown, int index,
                                                            const QString &line)
    {
        // The replacement runs outside a transaction and its changes are discarded, so one undo
        // after an edit leads back to the typed paragraph and not to the loaded block. The
        // original text is therefore exported again afterwards.
        load(markdown);
        auto paragraph = typedParagraph(line);
        replaceTopBlockNode(*block(index), paragraph);
        root->takeChanges();
        original = exported();
        return paragraph;
    }

    // Counts top-level blocks from 0, a whole list being one block; an index past the end gives
    // null.
    MkNode::Ptr block(int index) const
    {
        MkNode::Ptr node = firstTopBlockNodeIn(*root);
        for (int step = 0; step < index && node; ++step) {
            node = nextTopBlockNode(*node);
        }
        return node;
    }

    // Gives null both for a missing block and for one of another type, so tests assert the result
    // where an edit decides the type.
    template <typename Node>
    std::shared_ptr<Node> blockAs(int index) const
    {
        return std::dynamic_pointer_cast<Node>(block(index));
    }

    QString exported() const
    {
        return MkMarkdownDocumentCodec::exportNodes(root->children());
    }

    // Runs the edit between the start and end of one transaction. The changes are taken after the
    // edit has run and go into that transaction, which also leaves the root clean for the next
    // step.
    template <typename Edit>
    auto step(Edit edit)
    {
        history->beginTransaction(std::nullopt);
        auto result = edit();
        history->finishTransaction(true, root->takeChanges(), std::nullopt);
        return result;
    }

    // The step is one undo away from the text before it.
    void expectUndoRestoresOriginal()
    {
        // A failed assertion leaves just this helper; the calling test goes on.
        ASSERT_TRUE(history->takeUndo());
        EXPECT_EQ(exported(), original);
    }

    MkManualClock clock;
    std::shared_ptr<MkDocumentRootNode> root;
    std::shared_ptr<MkDocumentHistory> history;
    QString original;
};

// Offsets are compared together with their space, since 3 in the content and 3 in the Markdown of
// "## body" are different places: the second is right behind "## ". The first assertion guards the
// dereferences below it.
void expectCaret(const std::optional<DocumentPosition> &caret, const MkNode::Ptr &node,
                 qsizetype offset, OffsetSpace space = OffsetSpace::content)
{
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->node(), node);
    EXPECT_EQ(caret->offset(), offset);
    EXPECT_EQ(caret->offsetSpace(), space);
    EXPECT_EQ(caret->affinity(), MkPositionAffinity::downstream);
}

TEST(MkDocOpsPairTest, MarkdownPairsAndRawPairsNothing)
{
    struct Case
    {
        QString typed;
        // Symmetric marks such as "*" name themselves on both sides. An opening bracket has just a
        // closer, a closing bracket just an opener, and longer or other text has neither: "**" is
        // no pair although "*" is one.
        std::optional<QString> opener;
        std::optional<QString> closer;
    };
    const QList<Case> cases {
        {"*", "*", "*"}, {"_", "_", "_"}, {"~", "~", "~"}, {"=", "=", "="},
        {"$", "$", "$"}, {"`", "`", "`"}, {"[", std::nullopt, "]"}, {"(", std::nullopt, ")"},
        {"{", std::nullopt, "}"}, {"]", "[", std::nullopt}, {")", "(", std::nullopt},
        {"}", "{", std::nullopt}, {"a", std::nullopt, std::nullopt},
        {"**", std::nullopt, std::nullopt}, {"", std::nullopt, std::nullopt},
        {"<", std::nullopt, std::nullopt},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(MkMdOps::instance().textPairEdit(testCase.typed),
                  (MkTextPairEdit {testCase.opener, testCase.closer}))
            << testCase.typed.toStdString();
        EXPECT_EQ(MkRawOps::instance().textPairEdit(testCase.typed), MkTextPairEdit {});
    }
}

TEST(MkDocOpsDocumentTest, DocumentsHandOutTheOpsOfTheirKind)
{
    const auto markdown = MkDocument::fromMarkdown(QStringLiteral("# - x"), std::nullopt);
    // Compares addresses, so the operations have to be the shared instance and not an equal copy.
    EXPECT_EQ(&markdown->ops(), &MkMdOps::instance());

    const auto plain = MkDocument::fromSource(QStringLiteral("# x\n- y"),
                                              std::make_shared<MkRawDocumentProcessor>(),
                                              std::nullopt);
    EXPECT_EQ(&plain->ops(), &MkRawOps::instance());
    auto line = std::dynamic_pointer_cast<MkParagraphNode>(firstTopBlockNodeIn(*plain->root()));
    ASSERT_TRUE(line);
    // In a Markdown note "# x" with the caret at 2 would turn into a heading; here the line is
    // plain text and the call must refuse it.
    EXPECT_FALSE(plain->ops().applyBlockShortcut(*line, 2).applied);
    EXPECT_FALSE(plain->ops().setHeadingLevel(0, 1, *line).applied);
    EXPECT_EQ(plain->exportSource(), QStringLiteral("# x\n- y"));
}

TEST_F(MkMdOpsTest, RawOpsRefuseEveryStructuralEdit)
{
    // The tree is a Markdown one and "- a" is a line the Markdown operations would convert, so a
    // refusal can come from the raw operations alone.
    auto paragraph = loadWithTypedParagraph(QStringLiteral("x"), 0, QStringLiteral("- a"));
    const MkRawOps &ops = MkRawOps::instance();
    EXPECT_FALSE(ops.applyBlockShortcut(*paragraph, 2).applied);
    EXPECT_FALSE(ops.setHeadingLevel(0, 2, *paragraph).applied);
    EXPECT_FALSE(ops.setListType(MkListType::ordered, {.paragraphs = {paragraph}}).applied);
    EXPECT_EQ(exported(), original);
    // The loading helper has already emptied the change list, so this shows that the three refused
    // calls did not even touch a node.
    EXPECT_FALSE(root->takeChanges().hasChanges());
}

TEST_F(MkMdOpsTest, HeadingLevelTogglesAndPlacesTheCaret)
{
    load(QStringLiteral("## Title\n\nbody"));
    auto heading = blockAs<MkParagraphNode>(0);
    // Asking for the level a heading already has turns it back into body text. The caret at 3
    // keeps its place in "Title".
    const MkDocEditResult toBody =
        step([&] { return MkMdOps::instance().setHeadingLevel(3, 2, *heading); });
    EXPECT_TRUE(toBody.applied);
    EXPECT_FALSE(heading->headingLevel());
    expectCaret(toBody.caret, heading, 3);
    expectUndoRestoresOriginal();

    auto body = blockAs<MkParagraphNode>(1);
    const MkDocEditResult atStart =
        step([&] { return MkMdOps::instance().setHeadingLevel(0, 2, *body); });
    EXPECT_EQ(body->headingLevel(), 2);
    EXPECT_EQ(exported(), QStringLiteral("## Title\n\n## body"));
    // At the start of the text the caret is given in Markdown space, behind the new marker: two
    // marks and a space make 3. Inside the text, as in the next step, it stays a content offset.
    expectCaret(atStart.caret, body, 3, OffsetSpace::markdown);

    const MkDocEditResult inside =
        step([&] { return MkMdOps::instance().setHeadingLevel(2, 1, *body); });
    EXPECT_EQ(body->headingLevel(), 1);
    expectCaret(inside.caret, body, 2);

    // Level 0 removes the heading, and the caret offset 9 is held to the length of "body", 4.
    const MkDocEditResult none =
        step([&] { return MkMdOps::instance().setHeadingLevel(9, 0, *body); });
    EXPECT_FALSE(body->headingLevel());
    expectCaret(none.caret, body, 4);
}

TEST_F(MkMdOpsTest, CodeFenceShortcut)
{
    struct Case
    {
        QString line;
        // The conversion waits for a space after the fence: "```js" alone could still grow a
        // longer language. Two backticks, or a backtick within the language, are refused too.
        bool applies;
        // Holds the word between the fence and the first space, and nothing when the space follows
        // at once. Further spaces are dropped, so "```c++   int x;" gives the body "int x;".
        std::optional<QString> language;
        QString body;
    };
    const QList<Case> cases {
        {"```js console.log(1)", true, QString("js"), "console.log(1)"},
        {"```c++   int x;", true, QString("c++"), "int x;"},
        {"``` ", true, std::nullopt, ""},
        {"```js", false, std::nullopt, ""},
        {"`` js x", false, std::nullopt, ""},
        {"```j`s x", false, std::nullopt, ""},
    };
    for (const Case &testCase : cases) {
        auto paragraph = loadWithTypedParagraph(QStringLiteral("a\n\nb"), 1, testCase.line);
        const MkBlockShortcutResult result = step([&] {
            // The caret stands at the end of the line and must end up at the end of the code body.
            return MkMdOps::instance().applyBlockShortcut(*paragraph, testCase.line.size());
        });
        ASSERT_EQ(result.applied, testCase.applies) << testCase.line.toStdString();
        if (!testCase.applies) {
            EXPECT_EQ(exported(), original);
            continue;
        }
        auto code = blockAs<MkCodeBlockNode>(1);
        ASSERT_TRUE(code) << testCase.line.toStdString();
        // The code block is a new node and does not take over the id of the paragraph it replaces.
        EXPECT_NE(code->id(), paragraph->id());
        EXPECT_EQ(code->language(), testCase.language);
        EXPECT_EQ(code->text(), testCase.body);
        expectCaret(result.caret, code->childAt(1), testCase.body.size());
        EXPECT_FALSE(result.listItem);
        expectUndoRestoresOriginal();
    }
}

TEST_F(MkMdOpsTest, CodeFenceShortcutInsideAQuoteStaysInTheQuote)
{
    load(QStringLiteral("> a"));
    auto quote = blockAs<MkQuoteNode>(0);
    ASSERT_TRUE(quote);
    // The quote's own children must be read before one is added, so that the new paragraph becomes
    // the second child, behind "a".
    MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(*quote);
    auto paragraph = typedParagraph(QStringLiteral("```py x = 1"));
    quote->addChild(paragraph);
    root->takeChanges();
    // Offset 5 is right behind "```py", before the space. The shortcut still takes the whole line,
    // so the caret need not be at its end.
    EXPECT_TRUE(MkMdOps::instance().applyBlockShortcut(*paragraph, 5).applied);
    ASSERT_EQ(quote->childCount(), 2);
    auto code = std::dynamic_pointer_cast<MkCodeBlockNode>(quote->childAt(1));
    ASSERT_TRUE(code);
    EXPECT_EQ(code->text(), QStringLiteral("x = 1"));
}

TEST_F(MkMdOpsTest, ParagraphMarkerShortcutsMakeListItems)
{
    struct Case
    {
        QString note;      // the typed paragraph replaces the block "P"
        // A list counts as one top block: in "- a\n- b\n\nP" the paragraph has index 1.
        int index;
        QString line;
        // Stands right behind the marker and its space, 2 for "- " and 3 for "7. ".
        qsizetype caret;
        // A new ordered list starts at the typed number, but "7. c" joined behind items 1 and 2
        // becomes 3. Joined in front of "5. z" it keeps its 7, and z is renumbered to 8.
        QString expected;
    };
    const QList<Case> cases {
        // A new list of its own.
        {"a\n\nP", 1, "- x", 2, "a\n\n- x"},
        {"P", 0, "1) ", 3, "1. "},
        {"P", 0, "7. rest of text", 3, "7. rest of text"},
        {"P", 0, "* [a](http://x) ![i](mk:image:1)", 2, "- [a](http://x) ![i](mk:image:1)"},
        // Joined to the list before it, numbered on from it.
        {"- a\n- b\n\nP", 1, "- c", 2, "- a\n- b\n- c"},
        {"1. a\n2. b\n\nP", 1, "7. c", 3, "1. a\n2. b\n3. c"},
        // A list after it takes the item first, even when one stands before it too.
        {"- a\n\nP\n\n- z", 1, "+ c", 2, "- a\n\n- c\n- z"},
        {"P\n\n5. z", 0, "7. c", 3, "7. c\n8. z"},
    };
    for (const Case &testCase : cases) {
        auto paragraph = loadWithTypedParagraph(testCase.note, testCase.index, testCase.line);
        const MkBlockShortcutResult result = step(
            [&] { return MkMdOps::instance().applyBlockShortcut(*paragraph, testCase.caret); });
        ASSERT_TRUE(result.applied) << testCase.line.toStdString();
        EXPECT_EQ(exported(), testCase.expected) << testCase.line.toStdString();
        ASSERT_TRUE(result.caret);
        auto item = std::dynamic_pointer_cast<MkListItemNode>(result.caret->node());
        ASSERT_TRUE(item);
        // The item's text is the displayed rest of the line: a link counts as its label and an
        // image as the single character U+FFFC.
        EXPECT_EQ(item->text(), testCase.line.mid(testCase.caret).replace("[a](http://x)", "a")
                                    .replace("![i](mk:image:1)", QString(QChar(0xFFFC))));
        EXPECT_EQ(result.caret->offset(), 0);
        EXPECT_FALSE(result.listItem);
        expectUndoRestoresOriginal();
        EXPECT_EQ(exported(), original) << testCase.line.toStdString();
    }
}

TEST_F(MkMdOpsTest, ParagraphMarkersThatDoNotConvert)
{
    struct Case
    {
        QString line;
        qsizetype caret;
    };
    // Refused in turn: ten digits, no space after the dash, a caret between dash and space, two
    // spaces, a marker not at the start, and no space after "1.".
    const QList<Case> cases {
        {"1234567890. x", 12},
        {"-x", 2},
        {"- x", 1},
        {"-  x", 3},
        {"a- x", 3},
        {"1.x", 2},
    };
    for (const Case &testCase : cases) {
        auto paragraph = loadWithTypedParagraph(QStringLiteral("P"), 0, testCase.line);
        EXPECT_FALSE(MkMdOps::instance().applyBlockShortcut(*paragraph, testCase.caret).applied)
            << testCase.line.toStdString();
        EXPECT_EQ(exported(), original);
    }
    // Headings take no list marker.
    load(QStringLiteral("# - x"));
    // The heading's displayed text is "- x", so the offset 2 would fit; being a heading is what
    // rules it out.
    EXPECT_FALSE(MkMdOps::instance().applyBlockShortcut(*blockAs<MkParagraphNode>(0), 2).applied);
}

TEST_F(MkMdOpsTest, QuoteShortcutKeepsTheMarkdownOfTheRest)
{
    auto paragraph = loadWithTypedParagraph(QStringLiteral("a\n\nP"), 1,
                                            QStringLiteral("> see [a](http://x) \\*b\\*"));
    // The displayed line is "> see a *b*". Offset 6 is behind "see ", and taking away the two
    // characters of the marker gives the 4 expected below.
    const MkBlockShortcutResult result =
        step([&] { return MkMdOps::instance().applyBlockShortcut(*paragraph, 6); });
    ASSERT_TRUE(result.applied);
    auto quote = blockAs<MkQuoteNode>(1);
    ASSERT_TRUE(quote);
    ASSERT_EQ(quote->childCount(), 1);
    // The same paragraph node moves into the new quote, so references to it stay valid. Its inline
    // nodes are kept as well, which is why the link and the escaped stars survive the export.
    EXPECT_EQ(quote->childAt(0), paragraph);
    EXPECT_EQ(paragraph->text(), QStringLiteral("see a *b*"));
    EXPECT_TRUE(std::dynamic_pointer_cast<MkInlineLinkNode>(paragraph->childAt(1)));
    EXPECT_EQ(exported(), QStringLiteral("a\n\n> see [a](http://x) \\*b\\*"));
    expectCaret(result.caret, paragraph, 4);
    expectUndoRestoresOriginal();
}

TEST_F(MkMdOpsTest, HeadingShortcutKeepsTheMarkdownOfTheRest)
{
    struct Case
    {
        QString line;
        qsizetype caret;
        int level;
        QString expected;
        // A caret right behind the marker comes back in Markdown space as level + 1, so 3 for "##
        // " and 7 for six marks. In "# a\_b" the displayed text is "# a_b", so 5 is its end and
        // becomes 5 - 2 = 3 in the content.
        qsizetype caretOffset;
        OffsetSpace caretSpace;
    };
    const QList<Case> cases {
        {"## see [a](http://x) ![i](mk:image:1)", 3, 2, "## see [a](http://x) ![i](mk:image:1)", 3,
         OffsetSpace::markdown},
        {"# a\\_b", 5, 1, "# a\\_b", 3, OffsetSpace::content},
        {"###### x", 7, 6, "###### x", 7, OffsetSpace::markdown},
    };
    for (const Case &testCase : cases) {
        auto paragraph = loadWithTypedParagraph(QStringLiteral("P"), 0, testCase.line);
        const MkBlockShortcutResult result = step(
            [&] { return MkMdOps::instance().applyBlockShortcut(*paragraph, testCase.caret); });
        ASSERT_TRUE(result.applied) << testCase.line.toStdString();
        EXPECT_EQ(paragraph->headingLevel(), testCase.level);
        EXPECT_EQ(exported(), testCase.expected);
        expectCaret(result.caret, paragraph, testCase.caretOffset, testCase.caretSpace);
        expectUndoRestoresOriginal();
    }
    // Six is the deepest level; a seventh mark makes the line ordinary text.
    auto seven = loadWithTypedParagraph(QStringLiteral("P"), 0, QStringLiteral("####### x"));
    EXPECT_FALSE(MkMdOps::instance().applyBlockShortcut(*seven, 8).applied);
}

TEST_F(MkMdOpsTest, ShortcutsInsideAQuoteStayInTheQuote)
{
    struct Case
    {
        QString line;
        qsizetype caret;
        QString expected;
    };
    const QList<Case> cases {
        {"- x", 2, "> a\n>\n> - x"},
        {"> x", 2, "> a\n>\n> > x"},
    };
    for (const Case &testCase : cases) {
        load(QStringLiteral("> a"));
        auto quote = blockAs<MkQuoteNode>(0);
        ASSERT_TRUE(quote);
        // Reads the quote's existing child first, so the typed paragraph is added behind it.
        MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(*quote);
        auto paragraph = typedParagraph(testCase.line);
        quote->addChild(paragraph);
        root->takeChanges();
        // Exported once the typed paragraph is in place, since undo must return to that state and
        // not to the loaded "> a".
        original = exported();
        const MkBlockShortcutResult result = step(
            [&] { return MkMdOps::instance().applyBlockShortcut(*paragraph, testCase.caret); });
        ASSERT_TRUE(result.applied) << testCase.line.toStdString();
        EXPECT_EQ(root->childAt(0)->childCount(), 1) << "still one top block";
        EXPECT_EQ(exported(), testCase.expected);
        expectUndoRestoresOriginal();
    }
}

TEST_F(MkMdOpsTest, EscapedMarkersAreNoShortcuts)
{
    // The displayed text shows the marker, but the user escaped it in the Markdown.
    for (const QString &line : {QStringLiteral("\\# x"), QStringLiteral("\\> x"),
                                QStringLiteral("\\- x")}) {
        auto paragraph = loadWithTypedParagraph(QStringLiteral("P"), 0, line);
        // Confirms that the displayed text does look like a marker, so the refusal below must rest
        // on the escape in the Markdown.
        ASSERT_EQ(paragraph->text(), line.mid(1));
        EXPECT_FALSE(MkMdOps::instance().applyBlockShortcut(*paragraph, 2).applied)
            << line.toStdString();
        EXPECT_EQ(exported(), original);
    }
}

// Puts a typed marker in front of a list item's text, as typing at its start does.
void typeAtItemStart(MkListItemNode &item, const QString &marker)
{
    // The item must already be parsed and begin with a text run; the cast result is used
    // unchecked.
    auto *run = dynamic_cast<MkTextNode *>(item.childAt(0).get());
    run->setText(marker + run->text());
    // The item stores its text apart from its inline children, so it has to be rebuilt after the
    // run changes.
    item.setText(plainTextForInlineChildren(item.children()));
}

TEST_F(MkMdOpsTest, ListItemMarkerShortcuts)
{
    struct Case
    {
        QString note;
        int item;
        QString marker;
        // Between plain and task items just the one item changes, since both can stand in one run.
        // Going to or from numbers changes the whole run: "[X] " on the second of two numbered
        // items checks both, and "3) " on the first bullet numbers them 3 and 4. A nested numbered
        // item starts at 1 whatever number was typed.
        QString expected;
    };
    const QList<Case> cases {
        // Same kind again nests the item.
        {"- a\n- b", 1, "- ", "- a\n  - b"},
        {"1. a\n2. b", 1, "4. ", "1. a\n   1. b"},
        {"- [ ] a\n- [ ] b", 1, "[x] ", "- [ ] a\n  - [x] b"},
        // Another kind converts the item or its level run.
        {"- a\n- b", 1, "[x] ", "- a\n- [x] b"},
        {"- a\n- b", 1, "[ ] ", "- a\n- [ ] b"},
        {"1. a\n2. b", 1, "[X] ", "- [x] a\n- [x] b"},
        {"- [ ] a\n- [x] b", 1, "* ", "- [ ] a\n- b"},
        {"1. a\n2. b", 0, "+ ", "- a\n- b"},
        {"- a\n- b", 0, "3) ", "3. a\n4. b"},
    };
    for (const Case &testCase : cases) {
        load(testCase.note);
        auto list = blockAs<MkListNode>(0);
        MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(*list);
        auto item = std::dynamic_pointer_cast<MkListItemNode>(list->childAt(testCase.item));
        typeAtItemStart(*item, testCase.marker);
        root->takeChanges();
        original = exported();
        const MkBlockShortcutResult result = step([&] {
            return MkMdOps::instance().applyBlockShortcut(*item, testCase.marker.size());
        });
        ASSERT_TRUE(result.applied) << testCase.marker.toStdString();
        // The item is converted in place and returned, whereas the paragraph shortcuts above leave
        // this field empty.
        EXPECT_EQ(result.listItem, item);
        // Removing the marker puts the caret, which stood right behind it, at the start of the
        // text.
        expectCaret(result.caret, item, 0);
        EXPECT_EQ(exported(), testCase.expected)
            << testCase.note.toStdString() << " + " << testCase.marker.toStdString();
        expectUndoRestoresOriginal();
    }
}

TEST_F(MkMdOpsTest, NestingStopsAtLevelSixteen)
{
    load(QStringLiteral("- a"));
    auto list = blockAs<MkListNode>(0);
    MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(*list);
    auto item = std::dynamic_pointer_cast<MkListItemNode>(list->childAt(0));
    // Starts at the deepest level, where the marker would normally nest the item once more. The
    // shortcut still applies and removes the marker, but the level stays 16.
    item->setLevel(16);
    typeAtItemStart(*item, QStringLiteral("- "));
    EXPECT_TRUE(MkMdOps::instance().applyBlockShortcut(*item, 2).applied);
    EXPECT_EQ(item->level(), 16);
    EXPECT_EQ(item->text(), QStringLiteral("a"));
}

TEST_F(MkMdOpsTest, ListItemMarkerNeedsItInTheFirstRun)
{
    load(QStringLiteral("- [a](http://x)"));
    auto list = blockAs<MkListNode>(0);
    MkMarkdownDocumentCodec::ensureParsedMarkdownBlock(*list);
    auto item = std::dynamic_pointer_cast<MkListItemNode>(list->childAt(0));
    // The item's text starts with the marker, but its first child is the link.
    item->setText(QStringLiteral("- a"));
    // The stored text and the children disagree on purpose here. Removing the marker takes a first
    // text run that contains it, so the edit is refused and the item is not nested.
    EXPECT_FALSE(MkMdOps::instance().applyBlockShortcut(*item, 2).applied);
    EXPECT_EQ(item->level(), 0);
}

TEST_F(MkMdOpsTest, ParagraphsBecomeAListMergedWithItsNeighbours)
{
    load(QStringLiteral("3. a\n4. b\n\none\n\ntwo [l](http://x)\n\nthree\n\n- tail"));
    QList<std::shared_ptr<MkParagraphNode>> paragraphs {
        blockAs<MkParagraphNode>(1), blockAs<MkParagraphNode>(2), blockAs<MkParagraphNode>(3)};
    const MkDocEditResult result = step([&] {
        return MkMdOps::instance().setListType(
            MkListType::ordered,
            {.caretContentOffset = 99, .caretItemIndex = 1, .paragraphs = paragraphs});
    });
    ASSERT_TRUE(result.applied);
    // The new items continue the numbers of the list before them, 5 to 7. The list after them
    // joins too but keeps its own kind, so "- tail" stays a bullet in the same list.
    EXPECT_EQ(exported(),
              QStringLiteral("3. a\n4. b\n5. one\n6. two [l](http://x)\n7. three\n- tail"));
    auto list = blockAs<MkListNode>(0);
    ASSERT_EQ(list->childCount(), 6);
    ASSERT_TRUE(result.caret);
    // Two items stood in the list already, so the second paragraph is child 2 + 1 = 3.
    EXPECT_EQ(result.caret->node(), list->childAt(3));
    EXPECT_EQ(result.caret->offset(), QStringLiteral("two l").size());
    for (const auto &paragraph : paragraphs) {
        // The paragraphs leave the tree; their ids no longer find a node.
        EXPECT_FALSE(root->nodeById(paragraph->id()));
    }
    expectUndoRestoresOriginal();
}

TEST_F(MkMdOpsTest, ParagraphsBecomeTaskAndUnorderedLists)
{
    load(QStringLiteral("one\n\ntwo\n\nend"));
    const MkDocEditResult result = step([&] {
        return MkMdOps::instance().setListType(
            MkListType::task,
            {.caretContentOffset = -3, .caretItemIndex = 7,
             .paragraphs = {blockAs<MkParagraphNode>(0), blockAs<MkParagraphNode>(1)}});
    });
    EXPECT_EQ(exported(), QStringLiteral("- [ ] one\n- [ ] two\n\nend"));
    ASSERT_TRUE(result.caret);
    EXPECT_EQ(result.caret->node(), blockAs<MkListNode>(0)->childAt(1));
    EXPECT_EQ(result.caret->offset(), 0);

    auto item = std::dynamic_pointer_cast<MkListItemNode>(blockAs<MkListNode>(0)->childAt(0));
    const MkDocEditResult retyped = step([&] {
        // Given an item instead of paragraphs, the call retypes its run: both lines change though
        // one item is named. No caret is returned, as the item nodes stay where the caret already
        // is.
        return MkMdOps::instance().setListType(MkListType::unordered, {.listItem = item});
    });
    EXPECT_TRUE(retyped.applied);
    EXPECT_FALSE(retyped.caret);
    EXPECT_EQ(exported(), QStringLiteral("- one\n- two\n\nend"));
    step([&] {
        return MkMdOps::instance().setListType(MkListType::ordered, {.listItem = item});
    });
    EXPECT_EQ(exported(), QStringLiteral("1. one\n2. two\n\nend"));
}

TEST_F(MkMdOpsTest, SetListTypeRefusesParagraphsThatAreNotConsecutiveTopBlocks)
{
    load(QStringLiteral("one\n\ntwo\n\nthree"));
    // An empty selection has nothing to convert and is refused rather than treated as done.
    EXPECT_FALSE(MkMdOps::instance().setListType(MkListType::ordered, {}).applied);
    // Blocks 0 and 2 leave "two" between them. The check must come before the first change, as the
    // text has to be untouched afterwards.
    EXPECT_FALSE(MkMdOps::instance()
                     .setListType(MkListType::ordered,
                                  {.paragraphs = {blockAs<MkParagraphNode>(0),
                                                  blockAs<MkParagraphNode>(2)}})
                     .applied);
    EXPECT_EQ(exported(), original);
}

} // namespace

/*
 * Runs the inline image and code block commands on small notes and checks the resulting Markdown,
 * the asset store and the undo history. The helpers find the live nodes that the commands are
 * built with, and several tests keep using one node through a series of commands. A repeated theme
 * is that a command with nothing to change adds no undo step, while a real change can be undone
 * for text and assets together.
 */
#include "mk_command_harness.h"

#include "editor/mk_editor/document/assets/mk_asset_store.h"
#include "editor/mk_editor/document/model/blocks/mk_code_block_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/mk_document_focus_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_code_block_commands.h"
#include "editor/mk_editor/view_model/commands/mk_inline_media_commands.h"
#include "editor/mk_editor/view_model/helpers/mk_text_node_editing.h"

#include <gtest/gtest.h>

namespace {

// The images of the note in document order.
QList<std::shared_ptr<MkInlineImageNode>> imagesOf(MkCommandCase &note)
{
    QList<std::shared_ptr<MkInlineImageNode>> images;
    for (MkNode::Ptr block = firstTopBlockNodeIn(*note.document().root()); block;
         block = nextTopBlockNode(*block)) {
        // The block is materialized before the walk, so that its inline nodes are there to be
        // found.
        note.document().ensureNodeMaterialized(*block);
        block->forEachInSubtree([&](MkNode &node) {
            if (auto *image = dynamic_cast<MkInlineImageNode *>(&node)) {
                // The aliasing constructor shares ownership with the node while pointing at the
                // derived type already found by the cast, so the image stays alive as long as the
                // list does.
                images.append(std::shared_ptr<MkInlineImageNode>(node.shared_from_this(), image));
            }
        });
    }
    return images;
}

std::shared_ptr<MkCodeBlockNode> firstCodeBlockOf(MkCommandCase &note)
{
    const MkNode::Ptr block = firstTopBlockNodeIn(*note.document().root());
    note.document().ensureNodeMaterialized(*block);
    // Gives null when the first top block is not a code block; the note must have at least one
    // block.
    return std::dynamic_pointer_cast<MkCodeBlockNode>(block);
}

TEST(InlineMediaCommandsTest, SavingAsInternalTwiceChangesNothingTheSecondTime)
{
    MkCommandCase note(QStringLiteral("![a](pic.png)"));
    const auto image = imagesOf(note).constFirst();
    const SaveInlineImageAsInternalCommand save(image, QByteArray("png"),
                                                QStringLiteral("image/png"));
    note.run(save);
    EXPECT_EQ(note.text(), QStringLiteral("![a](mk:image:6835c29c)")) << qPrintable(note.text());
    // The stack size after the first save is the reference: equal text alone would not show that
    // the second run recorded no step.
    const qsizetype steps = note.document().history().undoStack().size();
    note.run(save);
    EXPECT_EQ(note.text(), QStringLiteral("![a](mk:image:6835c29c)")) << qPrintable(note.text());
    EXPECT_EQ(note.document().history().undoStack().size(), steps);
}

TEST(InlineMediaCommandsTest, IdenticalBytesShareOneAsset)
{
    MkCommandCase note(QStringLiteral("![a](one.png) ![b](two.png)"));
    // Both nodes are collected before the first save, and the same nodes are read afterwards to
    // compare their sources.
    const auto images = imagesOf(note);
    for (const auto &image : images) {
        note.run(SaveInlineImageAsInternalCommand(image, QByteArray("same"),
                                                  QStringLiteral("image/png")));
    }
    EXPECT_EQ(images.at(0)->source(), images.at(1)->source());
    // Two files with different names but equal bytes end up as one stored asset, to which both
    // images refer.
    EXPECT_EQ(note.document().root()->assetStore().size(), 1);
}

TEST(InlineMediaCommandsTest, AMoveWhoseSourceNoLongerMatchesDoesNothing)
{
    MkCommandCase note(QStringLiteral("![a](mk:image:1)"));
    note.document().root()->assetStore().addDataUri(QStringLiteral("image:1"),
                                                    QStringLiteral("data:image/png;base64,cG5n"));
    const auto image = imagesOf(note).constFirst();
    // The command names the source it expects to replace. Here the image holds "mk:image:1", not
    // "mk:image:2", so nothing is written.
    note.run(MoveInlineEmbeddedMediaCommand(image, QStringLiteral("mk:image:2"),
                                            QStringLiteral("pic.png")));
    EXPECT_EQ(note.text(), QStringLiteral("![a](mk:image:1)"));
    // The expected source matches this time, but a target that is itself an "mk:image:" source
    // leaves the text unchanged too.
    note.run(MoveInlineEmbeddedMediaCommand(image, QStringLiteral("mk:image:1"),
                                            QStringLiteral("mk:image:3")));
    EXPECT_EQ(note.text(), QStringLiteral("![a](mk:image:1)"));

    note.run(MoveInlineEmbeddedMediaCommand(image, QStringLiteral("mk:image:1"),
                                            QStringLiteral("pic.png")));
    EXPECT_EQ(note.text(), QStringLiteral("![a](pic.png)"));
    // Moving the image to a file changes only the reference; the embedded asset stays in the
    // store.
    EXPECT_TRUE(note.document().root()->assetStore().contains(QStringLiteral("image:1")));
}

TEST(InlineMediaCommandsTest, ResizingToTheCurrentWidthClearsAHeight)
{
    MkCommandCase note(QStringLiteral("![a](pic.png#width=20&height=10)"));
    const auto image = imagesOf(note).constFirst();
    // The width is already 20, yet this is a real edit because the height is removed. The next run
    // with 20 finds nothing left to change and must add no step.
    note.run(ResizeInlineImageCommand(image, 20.0));
    EXPECT_EQ(note.text(), QStringLiteral("![a](pic.png#width=20)"));
    const qsizetype steps = note.document().history().undoStack().size();
    note.run(ResizeInlineImageCommand(image, 20.0));
    EXPECT_EQ(note.document().history().undoStack().size(), steps);
    // No width at all removes the whole size suffix from the source.
    note.run(ResizeInlineImageCommand(image, std::nullopt));
    EXPECT_EQ(note.text(), QStringLiteral("![a](pic.png)"));
    // Three resizes ran but only the first and third were recorded, so two undos lead back to the
    // original width and height.
    ASSERT_TRUE(note.editor().undo());
    ASSERT_TRUE(note.editor().undo());
    EXPECT_EQ(note.text(), QStringLiteral("![a](pic.png#width=20&height=10)"));
}

TEST(InlineMediaCommandsTest, ActivatingAnImageWithEmptyAltPutsTheCaretAfterTheOpeningBracket)
{
    MkCommandCase note(QStringLiteral("x![](pic.png)"));
    int focusRequests = 0;
    // Counts the signal so the test can tell that activation asks for focus exactly once.
    QObject::connect(&note.editor().documentView().focusNode(),
                     &MkDocumentFocusNode::focusRequested, [&] { ++focusRequests; });
    note.run(ActivateInlineNodeCommand(imagesOf(note).constFirst()));
    EXPECT_EQ(focusRequests, 1);
    // With an empty alt text the caret has no text to land in, so it goes between the brackets,
    // after the three characters "x![".
    EXPECT_EQ(note.marked(), QStringLiteral("x![‸ᵐⁱ](pic.png)"));
}

// Store key of the drawing, shared by the scratch tests below.
const QString kScratchId = QStringLiteral("scratch:1");

TEST(CodeBlockCommandsTest, AnUnchangedScratchDrawingRecordsNoValueChange)
{
    MkCommandCase note(QStringLiteral("```mk-scratch\n{}\n```"));
    const auto block = firstCodeBlockOf(note);
    // The stored bytes and the block text both equal what the command is about to write, so
    // neither half of the update is a change.
    note.document().root()->assetStore().put(kScratchId, QByteArray("{\"a\":1}"));
    note.run(UpdateScratchBoardCommand(block, QStringLiteral("{}"), kScratchId,
                                       QStringLiteral("{\"a\":1}")));
    EXPECT_FALSE(note.editor().canUndo());
}

TEST(CodeBlockCommandsTest, AChangedScratchDrawingUndoesToTheOldDataUri)
{
    MkCommandCase note(QStringLiteral("```mk-scratch\n{}\n```"));
    const auto block = firstCodeBlockOf(note);
    MkAssetStore &store = note.document().root()->assetStore();
    store.put(kScratchId, QByteArray("{\"a\":1}"));
    // The data URI is copied before the command runs, because the store entry under this key is
    // about to be replaced.
    const QString before = store.asset(kScratchId)->dataUri();
    note.run(UpdateScratchBoardCommand(block, QStringLiteral("{\"board\":1}"), kScratchId,
                                       QStringLiteral("{\"a\":2}")));
    EXPECT_EQ(note.text(), QStringLiteral("```mk-scratch\n{\"board\":1}\n```"));
    const QString after = store.asset(kScratchId)->dataUri();
    EXPECT_NE(after, before);
    // One undo must restore both the block's text and the drawing in the store, and one redo must
    // bring the new drawing back.
    ASSERT_TRUE(note.editor().undo());
    EXPECT_EQ(store.asset(kScratchId)->dataUri(), before);
    EXPECT_EQ(note.text(), QStringLiteral("```mk-scratch\n{}\n```"));
    ASSERT_TRUE(note.editor().redo());
    EXPECT_EQ(store.asset(kScratchId)->dataUri(), after);
}

TEST(CodeBlockCommandsTest, AFirstScratchDrawingUndoesToNoAsset)
{
    MkCommandCase note(QStringLiteral("```mk-scratch\n{}\n```"));
    // The block text stays "{}", so the new asset is the only change, and it is enough to make the
    // command undoable.
    note.run(UpdateScratchBoardCommand(firstCodeBlockOf(note), QStringLiteral("{}"), kScratchId,
                                       QStringLiteral("{}")));
    EXPECT_TRUE(note.document().root()->assetStore().contains(kScratchId));
    ASSERT_TRUE(note.editor().undo());
    // Undo has to remove the key, not leave an entry with empty content behind.
    EXPECT_FALSE(note.document().root()->assetStore().contains(kScratchId));
}

// A language given to the command and the results expected from it: the note's text and the
// language the block then reports, none for a bare fence.
struct LanguageCase
{
    const char *name;
    const char *before;
    std::optional<QString> language;
    const char *after;
    std::optional<QString> blockLanguage;
};

class SetCodeLanguageCaseTest : public ::testing::TestWithParam<LanguageCase>
{
};

TEST_P(SetCodeLanguageCaseTest, WritesTheFence)
{
    const LanguageCase &language = GetParam();
    MkCommandCase note(QString::fromUtf8(language.before));
    const auto block = firstCodeBlockOf(note);
    note.run(SetCodeLanguageCommand(block, language.language));
    EXPECT_EQ(note.text(), QString::fromUtf8(language.after)) << qPrintable(note.text());
    EXPECT_EQ(block->language(), language.blockLanguage);
    // Undoes until nothing is left, so the test does not depend on how many steps the command
    // records.
    while (note.editor().undo()) {
    }
    EXPECT_EQ(note.text(), QString::fromUtf8(language.before));
}

// An empty language and no language end the same way, with the block reporting none instead of an
// empty string. In the last case the text is cut at the line break to "c`pp", and dropping the
// backtick gives "cpp".
INSTANTIATE_TEST_SUITE_P(
    Languages, SetCodeLanguageCaseTest,
    ::testing::Values(
        LanguageCase{"AnEmptyLanguageLeavesABareFence", "```py\ncode\n```", QStringLiteral(""),
                     "```\ncode\n```", std::nullopt},
        LanguageCase{"NoLanguageLeavesABareFence", "```py\ncode\n```", std::nullopt,
                     "```\ncode\n```", std::nullopt},
        LanguageCase{"OnlyTheFirstLineWithoutBackticksIsKept", "```\ncode\n```",
                     QStringLiteral("c`pp\nrest"), "```cpp\ncode\n```", QStringLiteral("cpp")}));

// The reader writes backtick fences; a fence line edited to tildes is one the command meets.
class SetOpeningFenceForTest : public MkRecordedHistoryCommand
{
public:
    SetOpeningFenceForTest(std::shared_ptr<MkCodeBlockNode> block, QString fence)
        : m_block(std::move(block)), m_fence(std::move(fence))
    {
    }

    // Writes the fence straight into the document, bypassing SetCodeLanguageCommand. The casts are
    // unchecked: the block's first child must be rich text whose own first child is a text node.
    void execute(MkDocumentView &) const override
    {
        auto &fence = static_cast<MkRichTextNode &>(*m_block->childAt(0));
        static_cast<MkTextNode &>(*fence.childAt(0)).setText(m_fence);
        // Has to follow setText, so that the rich text node takes up the changed text of its
        // child.
        refreshRichTextText(fence);
    }

private:
    std::shared_ptr<MkCodeBlockNode> m_block;
    QString m_fence;
};

TEST(CodeBlockCommandsTest, BlanksAreDroppedAndATildeFenceBecomesBackticks)
{
    MkCommandCase note(QStringLiteral("```\ncode\n```"));
    const auto block = firstCodeBlockOf(note);
    note.run(SetOpeningFenceForTest(block, QStringLiteral("~~~")));
    // Starts from "~~~" with blanks around the language, so one run shows both the trimming and
    // the change of fence characters.
    note.run(SetCodeLanguageCommand(block, QStringLiteral(" js ")));
    // The fence node is read directly as well as through the exported text, to show that the
    // document itself holds the backticks.
    EXPECT_EQ(static_cast<const MkTextNode &>(*block->childAt(0)).text(), QStringLiteral("```js"));
    EXPECT_EQ(block->language(), QStringLiteral("js"));
    EXPECT_EQ(note.text(), QStringLiteral("```js\ncode\n```"));
}

TEST(CodeBlockCommandsTest, TheSameLanguageOnTheSameFenceDoesNothing)
{
    MkCommandCase note(QStringLiteral("```js\ncode\n```"));
    note.run(SetCodeLanguageCommand(firstCodeBlockOf(note), QStringLiteral("js")));
    // The fence already reads "```js", so the command must leave the history empty.
    EXPECT_FALSE(note.editor().canUndo());
}

} // namespace

/*
 * Follows a note through its document: source text is parsed into a root holding sections of top
 * blocks, Markdown blocks stay unparsed until they are materialised, and export writes the text
 * back. Edits go through a fixed order: begin a transaction, change nodes, take the root's
 * changes, and hand them to the history when finishing. The root collects the changes, so reading
 * a block, or returning a table to its text, must leave nothing there. Other tests cover the asset
 * block, the packing of sections, resource paths, and what happens when the tree outlives its
 * document or parsing fails.
 */
#include "editor/mk_editor/document/mk_document.h"

#include "editor/mk_editor/document/model/inline/mk_inline_media_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_cell_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/editing/mk_raw_document_processor.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_time.h"

#include <gtest/gtest.h>

namespace {

// Joined by line feeds with none at the end, so the result can be compared directly with the end
// of an exported note.
QString assetBlock(const QStringList &entries)
{
    return (QStringList{MkMarkdownAssetCodec::kOpeningMarker, MkMarkdownAssetCodec::kCommentLine}
            + entries + QStringList{MkMarkdownAssetCodec::kClosingMarker})
        .join(QLatin1Char('\n'));
}

// Counts the top blocks directly under each section, not the nodes inside them.
QList<qsizetype> sectionSizes(const MkNode &root)
{
    QList<qsizetype> sizes;
    for (const auto &section : root.children()) {
        sizes.append(section->childCount());
    }
    return sizes;
}

// The divider has no spaces around its dashes, while a table written from its nodes gets "| --- |
// --- |". A block that was needlessly rewritten would therefore show up in the exported text.
const QString kNote = QStringLiteral("# Title\n\nSome *text* here.\n\n- one\n- two\n\n> quoted\n\n"
                                     "```cpp\nint x;\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |");

TEST(MkDocumentTest, UnchangedDocumentExportsWhatTheBlockCodecWrites)
{
    const auto document = MkDocument::fromMarkdown(kNote, std::nullopt);
    EXPECT_EQ(document->exportSource(),
              MkMarkdownDocumentCodec::exportNodesWithRawSegments(
                  MkMarkdownDocumentCodec::parseNodesLazy(kNote)));
    // Comparing with the codec alone would let both sides change the text in the same way.
    EXPECT_EQ(document->exportSource(), kNote);
    EXPECT_FALSE(document->isScoped());
}

TEST(MkDocumentTest, NewDocumentHasNoChangesAndAnEmptyHistory)
{
    const auto document = MkDocument::fromMarkdown(kNote, QStringLiteral("/n/x.md"));
    // Building the tree inserts nodes too, and none of that may be left over as a change for the
    // first transaction to pick up.
    EXPECT_FALSE(document->root()->takeChanges().hasChanges());
    EXPECT_TRUE(document->history().undoStack().isEmpty());
    EXPECT_TRUE(document->history().redoStack().isEmpty());
    EXPECT_EQ(document->sourcePath(), QStringLiteral("/n/x.md"));
}

TEST(MkDocumentTest, RootIdIsDrawnBeforeSectionIds)
{
    const auto document = MkDocument::fromMarkdown(kNote, std::nullopt);
    const QString rootId = document->root()->id();
    const QString sectionId = document->root()->childAt(0)->id();
    // The number in an id starts after seven characters. It is compared as a number because as
    // text "10" would sort before "9".
    EXPECT_LT(rootId.mid(7).toLongLong(), sectionId.mid(7).toLongLong());
}

TEST(MkDocumentTest, MediaBlockHoldsTheReferencedAssetsInFirstReferenceOrder)
{
    // The image b is referenced first and twice, a once in between, and the source lists a before
    // b, so the two orders can be told apart.
    const QString body = QStringLiteral("![b](mk:image:bbbbbbbb#width=20)\n\n"
                                        "![a](mk:image:aaaaaaaa) and ![b](mk:image:bbbbbbbb)");
    const QString source =
        body + QStringLiteral("\n\n")
        + assetBlock({"image:aaaaaaaa: data:image/png;base64,QQ==",
                      "unused: data:,u", "image:bbbbbbbb: data:image/png;base64,Qg=="});
    const auto document = MkDocument::fromMarkdown(source, std::nullopt);
    // Reading keeps the order of the source and the entry that nothing refers to.
    EXPECT_EQ(document->root()->assetStore().ids(),
              (QList<QString>{"image:aaaaaaaa", "unused", "image:bbbbbbbb"}));
    // Writing goes by the references: b comes first and only once, a second, and the unused entry
    // is left out. The width after the hash is not part of the id.
    EXPECT_EQ(document->exportSource(),
              body + QStringLiteral("\n\n")
                  + assetBlock({"image:bbbbbbbb: data:image/png;base64,Qg==",
                                "image:aaaaaaaa: data:image/png;base64,QQ=="}));
}

TEST(MkDocumentTest, ScopedDocumentWritesNoAssetBlock)
{
    const auto built = MkDocument::fromMarkdown(
        QStringLiteral("![a](mk:image:aaaaaaaa)\n\n") + assetBlock({"image:aaaaaaaa: data:,x"}),
        std::nullopt);
    const std::shared_ptr<MkDocumentRootNode> root = built->root();
    // Shares the root of the full document, so the missing asset block comes from the scoped flag
    // and not from a different tree.
    const MkDocument scoped(true, root, std::nullopt);
    EXPECT_EQ(scoped.exportSource(), QStringLiteral("![a](mk:image:aaaaaaaa)"));
}

TEST(MkDocumentTest, MaterialisingALazyBlockRecordsNothingAndKeepsItsText)
{
    const auto document = MkDocument::fromMarkdown(kNote, std::nullopt);
    MkDocumentHistory &history = document->history();
    // The title is the first top block, so this is the paragraph with the emphasised word.
    const MkNode::Ptr paragraph = nextTopBlockNode(*firstTopBlockNodeIn(*document->root()));
    ASSERT_TRUE(paragraph->lazyMarkdownBlock());
    ASSERT_FALSE(paragraph->lazyMarkdownBlock()->isMarkdownParsed());

    // With a transaction open, a node change reported by the parsing below would end up in an undo
    // step.
    history.beginTransaction(std::nullopt);
    for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block;
         block = nextTopBlockNode(*block)) {
        document->ensureNodeMaterialized(*block);
        // The second call meets a block that is already parsed and must leave it alone.
        document->ensureNodeMaterialized(*block);
    }
    // A section holds blocks but has no Markdown of its own to parse, and the call must accept it
    // as well.
    document->ensureNodeMaterialized(*document->root()->childAt(0));
    const MkDocumentChanges changes = document->root()->takeChanges();
    // Finishing with an empty set of changes must add no undo step.
    history.finishTransaction(true, changes, std::nullopt);

    EXPECT_TRUE(paragraph->lazyMarkdownBlock()->isMarkdownParsed());
    EXPECT_TRUE(paragraph->hasChildren());
    EXPECT_FALSE(changes.hasChanges());
    EXPECT_TRUE(history.undoStack().isEmpty());
    EXPECT_EQ(document->exportSource(), kNote);
}

// ---- parsed blocks going back to their text ----

const QString kTables = QStringLiteral("Intro\n\n| a | b |\n| :--- | ---: |\n| *1* | `2` |\n| 3 | 4 |"
                                       "\n\nBetween\n\n| c |\n| --- |\n| 5 |");

// Lists the tables in document order: index 0 is the aligned one with two body rows, index 1 the
// one with the single column c.
QList<MkNode::Ptr> tablesOf(const MkDocument &document)
{
    QList<MkNode::Ptr> tables;
    for (MkNode::Ptr block = firstTopBlockNodeIn(*document.root()); block;
         block = nextTopBlockNode(*block)) {
        if (block->nodeKind() == MkNodeKind::Table) {
            tables.append(block);
        }
    }
    return tables;
}

// Row 0 is the header and row 1 the first body row, since the divider is not a child. The result
// is null if the node there is not a table cell.
std::shared_ptr<MkTableCellNode> cellOf(const MkNode &table, int row, int column)
{
    return std::dynamic_pointer_cast<MkTableCellNode>(table.childAt(row)->childAt(column));
}

TEST(MkDocumentTest, AnUnmodifiedTableGoesBackToItsTextAndReadsTheSameAgain)
{
    const auto document = MkDocument::fromMarkdown(kTables, std::nullopt);
    const MkNode::Ptr table = tablesOf(*document).at(0);
    // Copied before the block is parsed, to compare with the text it holds after going back.
    const QString pending = *table->lazyMarkdownBlock()->lazyMarkdown();
    const std::optional<MkLazyMarkdownOutline> outline =
        table->lazyMarkdownBlock()->lazyMarkdownOutline();
    document->ensureNodeMaterialized(*table);
    ASSERT_EQ(table->childCount(), 3);
    // Only the id and the text are kept. A pointer to the cell would itself stop the table from
    // going back to its text.
    const QString cellId = cellOf(*table, 1, 0)->id();
    const QString alignedText = cellOf(*table, 1, 1)->text();
    ASSERT_TRUE(document->root()->nodeById(cellId));

    EXPECT_TRUE(document->returnUnreferencedBlockToPending(*table));
    EXPECT_FALSE(table->lazyMarkdownBlock()->isMarkdownParsed());
    EXPECT_FALSE(table->hasChildren());
    // The alignments were read from the divider, so they have to go together with the cells.
    EXPECT_TRUE(static_cast<const MkTableNode &>(*table).cellAlignments().isEmpty());
    EXPECT_EQ(table->lazyMarkdownBlock()->lazyMarkdown(), pending);
    ASSERT_TRUE(outline);
    ASSERT_TRUE(table->lazyMarkdownBlock()->lazyMarkdownOutline());
    EXPECT_EQ(table->lazyMarkdownBlock()->lazyMarkdownOutline()->lineFeeds, outline->lineFeeds);
    EXPECT_FALSE(document->root()->nodeById(cellId)) << "the dropped cells left the registry";
    EXPECT_FALSE(document->root()->takeChanges().hasChanges()) << "nothing is reported";
    EXPECT_TRUE(document->history().undoStack().isEmpty());
    EXPECT_EQ(document->exportSource(), kTables);
    EXPECT_FALSE(document->returnUnreferencedBlockToPending(*table)) << "pending already";

    document->ensureNodeMaterialized(*table);
    ASSERT_EQ(table->childCount(), 3);
    EXPECT_EQ(cellOf(*table, 1, 1)->text(), alignedText);
    // The second column's "---:" is read again, so the alignment dropped above is back.
    EXPECT_EQ(static_cast<const MkTableNode &>(*table).columnAlignment(1),
              MkTableColumnAlignment::right);
    EXPECT_EQ(document->exportSource(), kTables);
}

TEST(MkDocumentTest, AModifiedTableStaysParsedAndSavesItsEdit)
{
    const auto document = MkDocument::fromMarkdown(kTables, std::nullopt);
    const MkNode::Ptr table = tablesOf(*document).at(1);
    document->ensureNodeMaterialized(*table);
    MkDocumentHistory &history = document->history();
    history.beginTransaction(std::nullopt);
    // The cell holds the plain text 5, so its first child is the text run to edit.
    const auto run = std::dynamic_pointer_cast<MkTextNode>(cellOf(*table, 1, 0)->childAt(0));
    ASSERT_TRUE(run);
    run->setText(QStringLiteral("55"));
    history.finishTransaction(true, document->root()->takeChanges(), std::nullopt);
    // Undone, the table reads as it was read, but it was modified once: it is not read again.
    history.takeUndo();
    // Redo puts 55 back, which the saved text below must contain.
    history.takeRedo();

    EXPECT_FALSE(document->returnUnreferencedBlockToPending(*table));
    EXPECT_TRUE(table->lazyMarkdownBlock()->isMarkdownParsed());
    EXPECT_EQ(run->text(), QStringLiteral("55"));
    // The edited table is now written from its nodes, with the new value in its last row.
    EXPECT_TRUE(document->exportSource().endsWith(QStringLiteral("| c |\n| --- |\n| 55 |")))
        << qPrintable(document->exportSource());
    history.clear();
    EXPECT_FALSE(document->returnUnreferencedBlockToPending(*table)) << "modified, with no history";
}

// Whatever may still reach a node below the table keeps the table parsed.
TEST(MkDocumentTest, ATableWhoseNodesAreHeldOrNamedStaysParsed)
{
    const auto document = MkDocument::fromMarkdown(kTables, std::nullopt);
    const MkNode::Ptr table = tablesOf(*document).at(0);
    const MkNode::Ptr paragraph = firstTopBlockNodeIn(*document->root());
    document->ensureNodeMaterialized(*table);
    document->ensureNodeMaterialized(*paragraph);
    MkDocumentHistory &history = document->history();

    {
        // A position (a caret, an undo operation, a cache) holding a cell.
        const DocumentPosition held(cellOf(*table, 2, 1), TextNodePosition(0));
        EXPECT_FALSE(document->returnUnreferencedBlockToPending(*table));
        // An inline node below a cell counts as well.
        const MkNode::Ptr run = cellOf(*table, 1, 0)->childAt(0);
        EXPECT_FALSE(document->returnUnreferencedBlockToPending(*table));
    }
    // A refusal must leave the table whole, not drop the children first and then give up.
    ASSERT_TRUE(table->hasChildren());

    // An undo step whose selection lay in a cell when it began, kept by id alone.
    {
        // The position dies at the closing brace. From then on only the id in the open transaction
        // still names the cell, which a count of the pointers held would not notice.
        const DocumentPosition inCell(cellOf(*table, 2, 0), TextNodePosition(1));
        history.beginTransaction(DocumentSelection(inCell, inCell));
    }
    // The edit touches the paragraph alone, so the selection is the one thing in this step that
    // leads to the table.
    std::static_pointer_cast<MkParagraphNode>(paragraph)->setText(QStringLiteral("Intro!"));
    history.finishTransaction(true, document->root()->takeChanges(), std::nullopt);
    EXPECT_FALSE(document->returnUnreferencedBlockToPending(*table));
    history.takeUndo();
    EXPECT_FALSE(document->returnUnreferencedBlockToPending(*table)) << "the redo step names it";
    history.clear();
    // With the steps gone and no position left, nothing names a node of the table, and the same
    // call now succeeds.
    EXPECT_TRUE(document->returnUnreferencedBlockToPending(*table));

    // No recording step may lose a node it is about to name.
    document->ensureNodeMaterialized(*table);
    // The history was just cleared and no position is held, so the open transaction alone causes
    // the refusal.
    history.beginTransaction(std::nullopt);
    EXPECT_FALSE(document->returnUnreferencedBlockToPending(*table));
    history.cancelTransaction();

    // Only tables go back; an unmodified paragraph stays as it is.
    const MkNode::Ptr between = nextTopBlockNode(*table);
    document->ensureNodeMaterialized(*between);
    // The paragraph still has its original Markdown, so it is refused for its kind and not for
    // want of text to go back to.
    ASSERT_TRUE(between->lazyMarkdownBlock()->preservedMarkdown());
    EXPECT_FALSE(document->returnUnreferencedBlockToPending(*between));
    EXPECT_TRUE(between->lazyMarkdownBlock()->isMarkdownParsed());
}

TEST(MkDocumentTest, EmbeddedAudioBecomesAMediaNodeWhenItsBlockIsRead)
{
    const auto document = MkDocument::fromMarkdown(
        QStringLiteral("![clip](mk:audio:cccccccc)\n\n")
            + assetBlock({"audio:cccccccc: data:audio/mp4;base64,QQ=="}),
        std::nullopt);
    const MkNode::Ptr paragraph = firstTopBlockNodeIn(*document->root());
    // Goes through the callable the document hands out, which must parse the block just as a
    // direct call does.
    document->nodeMaterializer()(*paragraph);
    ASSERT_EQ(paragraph->childCount(), 1);
    // The image syntax with an audio id must give one media node and no text beside it.
    EXPECT_TRUE(dynamic_cast<const MkInlineMediaNode *>(paragraph->childAt(0).get()));
    EXPECT_FALSE(document->root()->takeChanges().hasChanges());
}

TEST(MkDocumentTest, EditsThroughTheTreeReachTheHistory)
{
    // Time moves only when the test says so, which makes the merging of the two edits repeatable.
    // The clock is declared before the document and so is destroyed after it.
    MkManualClock clock;
    const auto document = MkDocument::fromSource(QStringLiteral("abc"),
                                                 std::make_shared<MkRawDocumentProcessor>(),
                                                 std::nullopt, clock);
    const auto paragraph =
        std::dynamic_pointer_cast<MkParagraphNode>(firstTopBlockNodeIn(*document->root()));
    ASSERT_TRUE(paragraph);
    MkDocumentHistory &history = document->history();
    for (const QString &text : {QStringLiteral("abcd"), QStringLiteral("abcde")}) {
        // The caret moves with the text: 3 to 4 for "abcd", then 4 to 5 for "abcde". The second
        // edit starts where the first one ended.
        const DocumentPosition caretBefore(paragraph, TextNodePosition(text.size() - 1));
        const DocumentPosition caretAfter(paragraph, TextNodePosition(text.size()));
        const DocumentSelection before(caretBefore, caretBefore);
        const DocumentSelection after(caretAfter, caretAfter);
        history.beginTransaction(before, MkHistoryMergeKind::typing);
        paragraph->setText(text);
        history.finishTransaction(true, document->root()->takeChanges(), after);
        clock.advanceMilliseconds(300);
    }
    // Both edits are of the typing kind and 300 milliseconds apart, so they merge into one step,
    // and a single undo goes back over both to "abc".
    ASSERT_EQ(history.undoStack().size(), 1);
    const auto undone = history.takeUndo();
    EXPECT_EQ(paragraph->text(), QStringLiteral("abc"));
    EXPECT_EQ(document->exportSource(), QStringLiteral("abc"));
    const auto selection = undone->selectionBefore()->resolve(*document->root());
    ASSERT_TRUE(selection);
    // The merged step keeps the selection from before its first edit, at 3, not the 4 from before
    // the second.
    EXPECT_EQ(selection->base().offset(), 3);
}

TEST(MkDocumentTest, TreeOutlivingItsDocumentRecordsNothingAndLeaksNothing)
{
    // Observes the root without owning it, to tell at the end whether something else still does.
    std::weak_ptr<MkDocumentRootNode> weakRoot;
    std::shared_ptr<MkDocumentRootNode> kept;
    {
        const auto document = MkDocument::fromMarkdown(QStringLiteral("a\n\nb"), std::nullopt);
        weakRoot = document->root();
        MkDocumentHistory &history = document->history();
        history.beginTransaction(std::nullopt);
        // Gives the history a step about a removed block, so the document goes away with a history
        // that is not empty.
        removeTopBlockNode(*firstTopBlockNodeIn(*document->root()));
        history.finishTransaction(true, document->root()->takeChanges(), std::nullopt);
        ASSERT_EQ(history.undoStack().size(), 1);
        kept = document->root();
    }
    // The recorders connect the tree to the history of its document. Left in place, a later change
    // to the kept tree would call into an object that is gone.
    EXPECT_FALSE(kept->textChangeRecorder());
    EXPECT_FALSE(kept->childInsertedRecorder());
    kept.reset();
    // The last known owner has just let go, so a root still alive here would mean that nodes or
    // history hold each other in a cycle.
    EXPECT_TRUE(weakRoot.expired());
}

TEST(MkDocumentTest, EmptyPlainTextIsOneEmptyParagraph)
{
    const auto document = MkDocument::fromSource(
        QString(), std::make_shared<MkRawDocumentProcessor>(), std::nullopt);
    // Empty text still gives one section with one block, so code that asks for the first top block
    // finds one. Export must not turn that paragraph into a line end.
    ASSERT_EQ(sectionSizes(*document->root()), (QList<qsizetype>{1}));
    const auto paragraph =
        std::dynamic_pointer_cast<MkParagraphNode>(firstTopBlockNodeIn(*document->root()));
    ASSERT_TRUE(paragraph);
    EXPECT_EQ(paragraph->text(), QString());
    EXPECT_EQ(document->exportSource(), QString());
}

struct PackingCase
{
    int lines;
    QList<qsizetype> sections;
};

class MkDocumentPackingTest : public ::testing::TestWithParam<PackingCase>
{
};

TEST_P(MkDocumentPackingTest, PacksTopBlocksIntoSections)
{
    QStringList lines;
    // The raw processor makes a top block of each line, so the number of lines is the number of
    // blocks to pack.
    for (int index = 0; index < GetParam().lines; ++index) {
        lines.append(QString::number(index));
    }
    const QString source = lines.join(QLatin1Char('\n'));
    const auto document = MkDocument::fromSource(
        source, std::make_shared<MkRawDocumentProcessor>(), std::nullopt);
    EXPECT_EQ(sectionSizes(*document->root()), GetParam().sections);
    EXPECT_EQ(document->exportSource(), source);
}

// Sections take 100 blocks each, and a small remainder joins the last one instead of standing
// alone. 101 lines stay together, and 220 become 100 and 120, while the 30 left over from 130 are
// enough for a section of their own.
INSTANTIATE_TEST_SUITE_P(Sizes, MkDocumentPackingTest,
                         ::testing::Values(PackingCase{100, {100}}, PackingCase{101, {101}},
                                           PackingCase{130, {100, 30}},
                                           PackingCase{250, {100, 100, 50}},
                                           PackingCase{220, {100, 120}}));

TEST(MkDocumentTest, ResourcePathsFollowTheNotesCurrentPath)
{
    const auto document = MkDocument::fromMarkdown(QStringLiteral("x"),
                                                   QStringLiteral("/notes/day/n.md"));
    // The path is relative to the folder of the note, not to the note itself: from /notes/day,
    // ".." leads to /notes.
    EXPECT_EQ(document->resolveResourcePath(QStringLiteral("../img/a.png")),
              QStringLiteral("/notes/img/a.png"));
    const auto resolver = document->resourcePathResolver();
    document->setSourcePath(QStringLiteral("/other/n.md"));
    // The resolver was fetched before the path changed and still uses the new one, so it must look
    // the path up at each call. The size after the hash is cut off.
    EXPECT_EQ(resolver(QStringLiteral("img/a.png#width=3")), QStringLiteral("/other/img/a.png"));
    document->setSourcePath(std::nullopt);
    // Without a source path there is no folder to start from, and the path comes back as given.
    EXPECT_EQ(document->resolveResourcePath(QStringLiteral("a.png")), QStringLiteral("a.png"));
}

// Fails to read anything, to show that no document is built then.
class MkFailingProcessor : public MkRawDocumentProcessor
{
public:
    MkDocumentParseResult parse(const QString &) override
    {
        throw MkFormatException(QStringLiteral("unreadable"));
    }
};

TEST(MkDocumentTest, ParseErrorsReachTheCaller)
{
    // The exception must arrive with its own type, so that a caller can tell unreadable text from
    // other failures.
    EXPECT_THROW(MkDocument::fromSource(QStringLiteral("x"), std::make_shared<MkFailingProcessor>(),
                                        std::nullopt),
                 MkFormatException);
}

} // namespace

// An edit changes only the edited block: where a table or a list ends, and every level of a list,
// stay what other Markdown readers (libcmark-gfm here) make of the note.

#include "editor/mk_editor/document/markdown/mk_gfm_html.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/mk_markdown_test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Writing a note keeps no final line end.
QString extentAsWritten(QString text)
{
    // Chops each final line end, so a fixture that ends in several newlines still compares equal
    // to what the exporter writes.
    while (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

qsizetype extentCountOf(const QString &text, const QString &part)
{
    return text.count(part);
}

// Recurses through the children, so a table nested inside another block counts as well as one at
// the top. That makes the number comparable with the count of table tags in rendered HTML.
qsizetype extentTablesIn(const QList<MkNode::Ptr> &blocks)
{
    qsizetype count = 0;
    for (const auto &block : blocks) {
        count += dynamic_cast<const MkTableNode *>(block.get()) ? 1 : 0;
        count += extentTablesIn(block->children());
    }
    return count;
}

// The root's children are sections, and the blocks sit one step below them. Joining the sections'
// children gives the blocks in document order, which the search for the first match relies on.
QList<MkNode::Ptr> extentTopBlocks(const MkDocument &document)
{
    QList<MkNode::Ptr> blocks;
    for (const auto &section : document.root()->children()) {
        blocks.append(section->children());
    }
    return blocks;
}

// Opens the note, lets `edit` change the first top block that `isEdited` picks, and saves.
QString extentSavedAfter(const QString &markdown,
                         const std::function<bool(const MkNode::Ptr &)> &isEdited,
                         const std::function<void(const MkNode::Ptr &)> &edit)
{
    const auto document = MkDocument::fromMarkdown(markdown, std::nullopt);
    bool edited = false;
    for (const MkNode::Ptr &block : extentTopBlocks(*document)) {
        // Stops at the first match, because a predicate such as extentIsTable would hold again for
        // later blocks.
        if (edited) {
            break;
        }
        // Has to come before the predicate, since both the predicate and the edit look at the
        // block's children and text runs.
        document->ensureNodeMaterialized(*block);
        if (isEdited(block)) {
            edit(block);
            edited = true;
        }
    }
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // When nothing matched, the failure is recorded and the unedited document is still exported.
    EXPECT_TRUE(edited) << "no block to edit";
    return document->exportSource();
}

// The first text run depends on the block: in a table it is the first header cell, so "| a | b |"
// becomes "| aX | b |", while in a plain paragraph the X follows the run's whole text.
void extentAppendX(const MkNode::Ptr &block)
{
    const auto run = mkFirstInlineTextRun(block);
    // A failed ASSERT returns only from this helper, so the calling test goes on to its own
    // comparisons.
    ASSERT_NE(run, nullptr);
    run->setText(run->text() + QLatin1Char('X'));
}

bool extentIsTable(const MkNode::Ptr &block)
{
    return dynamic_cast<const MkTableNode *>(block.get()) != nullptr;
}

#ifdef MK_HAVE_CMARK_GFM
// A constant instead of #ifdef around the tests lets their bodies compile in both builds.
constexpr bool kExtentHasCmarkGfm = true;
#else
constexpr bool kExtentHasCmarkGfm = false;
#endif

// A macro, not a function, because GTEST_SKIP returns from the function it stands in. It goes
// first in a test, before any result of mkRenderGfmHtml is dereferenced.
#define MK_EXTENT_NEEDS_CMARK_GFM()                                                              \
    if (!kExtentHasCmarkGfm) {                                                                   \
        GTEST_SKIP() << "built without libcmark-gfm (libcmark-gfm-dev, see scripts/setup)";      \
    }

struct TableExtentCase
{
    // Becomes part of the test's name, so it must be unique and hold only letters and digits.
    const char *name;
    const char *markdown;
    const char *edited; // the original with "X" after the first table's first cell
    // Expected from libcmark-gfm and from both parsers on the original, and from parseNodes again
    // after the edit.
    qsizetype tables;
};

class MkTableExtentTest : public testing::TestWithParam<TableExtentCase>
{
};

TEST_P(MkTableExtentTest, EditedTableEndsWhereOtherReadersEndIt)
{
    MK_EXTENT_NEEDS_CMARK_GFM();
    const TableExtentCase &testCase = GetParam();
    const QString markdown = QString::fromUtf8(testCase.markdown);
    const QString originalHtml = *mkRenderGfmHtml(markdown);
    // Checks the case's own number against libcmark-gfm first; with a wrong number the later
    // checks would mean nothing.
    ASSERT_EQ(extentCountOf(originalHtml, QStringLiteral("<table>")), testCase.tables);
    EXPECT_EQ(extentTablesIn(MkMarkdownDocumentCodec::parseNodes(markdown)), testCase.tables);
    EXPECT_EQ(extentTablesIn(MkMarkdownDocumentCodec::parseNodesLazy(markdown)), testCase.tables);

    const QString written = extentSavedAfter(markdown, extentIsTable, extentAppendX);
    // Compares rendered HTML, not source, so the writer may lay a table out differently as long as
    // readers see the same content.
    EXPECT_EQ(mkStd(*mkRenderGfmHtml(written)),
              mkStd(*mkRenderGfmHtml(QString::fromUtf8(testCase.edited))))
        << "written: " << mkStd(mkVisibleText(written));
    EXPECT_EQ(extentTablesIn(MkMarkdownDocumentCodec::parseNodes(written)), testCase.tables);
}

// The pipe in [[Page|the page]] makes a line look like a two-cell row. A blank line still ends the
// table, and so does a quote, list item or heading straight after the last row. The last case is
// the opposite: rows without outer pipes, even indented by two spaces, belong to the table.
INSTANTIATE_TEST_SUITE_P(
    Cases, MkTableExtentTest,
    testing::Values(
        TableExtentCase{"TwoTablesOneBlankLineApart",
                        "| a | b |\n| --- | --- |\n| 1 | 2 |\n\n| c | d |\n| --- | --- |\n| 3 | 4 |",
                        "| aX | b |\n| --- | --- |\n| 1 | 2 |\n\n| c | d |\n| --- | --- |\n| 3 | 4 |",
                        2},
        TableExtentCase{"CalloutWithAnAliasedLinkAfterABlankLine",
                        "| a | b |\n| --- | --- |\n| 1 | 2 |\n\n> [!note] See [[Page|the page]].",
                        "| aX | b |\n| --- | --- |\n| 1 | 2 |\n\n> [!note] See [[Page|the page]].",
                        1},
        TableExtentCase{"ParagraphWithAsManyCellsAfterABlankLine",
                        "| a | b |\n| --- | --- |\n| 1 | 2 |\n\nSee [[Page|the page]] too.",
                        "| aX | b |\n| --- | --- |\n| 1 | 2 |\n\nSee [[Page|the page]] too.", 1},
        TableExtentCase{"CalloutRightAfterTheLastRow",
                        "| a | b |\n| --- | --- |\n| 1 | 2 |\n> [!note] See [[Page|the page]].",
                        "| aX | b |\n| --- | --- |\n| 1 | 2 |\n> [!note] See [[Page|the page]].", 1},
        TableExtentCase{"ListItemRightAfterTheLastRow",
                        "| a | b |\n| --- | --- |\n| 1 | 2 |\n- x | y",
                        "| aX | b |\n| --- | --- |\n| 1 | 2 |\n- x | y", 1},
        TableExtentCase{"HeadingRightAfterTheLastRow",
                        "| a | b |\n| --- | --- |\n| 1 | 2 |\n## x | y",
                        "| aX | b |\n| --- | --- |\n| 1 | 2 |\n## x | y", 1},
        TableExtentCase{"RowsWithoutOuterPipesStayRows",
                        "a | b\n--- | ---\n1 | 2\n  3 | 4",
                        "aX | b\n--- | ---\n1 | 2\n  3 | 4", 1}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(MkTableApartEditTest, HeaderAndDividerApartAreTwoParagraphsAfterAnEdit)
{
    MK_EXTENT_NEEDS_CMARK_GFM();
    const QString markdown = QStringLiteral("| a | b |\n\n| --- | --- |\n| 1 | 2 |");
    // The blank line leaves the divider with no header above it, so neither part is a table. The
    // edit therefore lands at the end of the first paragraph, not in a cell.
    EXPECT_EQ(extentTablesIn(MkMarkdownDocumentCodec::parseNodes(markdown)), 0);
    const QString written = extentSavedAfter(
        markdown, [](const MkNode::Ptr &) { return true; }, extentAppendX);
    EXPECT_EQ(mkStd(written), "| a | b |X\n\n| --- | --- |\n| 1 | 2 |");
    EXPECT_EQ(mkStd(*mkRenderGfmHtml(written)),
              mkStd(*mkRenderGfmHtml(QStringLiteral("| a | b |X\n\n| --- | --- |\n| 1 | 2 |"))));
}

QString extentFixture(const char *name)
{
    QFile file(QStringLiteral(MK_FIXTURES_DIR "/markdown/") + QLatin1String(name));
    // If the file can't be opened, the result is an empty string, and the caller's minimum table
    // count then stops the test.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(file.readAll());
}

class MkTableNoteEditTest : public testing::TestWithParam<const char *>
{
};

// A table-heavy note and a note of callouts after tables: an edit of another block changes no
// byte outside it, and an edit of any table keeps what every block means.
TEST_P(MkTableNoteEditTest, EditsKeepTheOtherBlocksAndTheMeaning)
{
    MK_EXTENT_NEEDS_CMARK_GFM();
    const QString markdown = extentFixture(GetParam());
    const QString originalHtml = *mkRenderGfmHtml(markdown);
    const qsizetype tables = extentCountOf(originalHtml, QStringLiteral("<table>"));
    ASSERT_GE(tables, 4);
    EXPECT_EQ(extentTablesIn(MkMarkdownDocumentCodec::parseNodes(markdown)), tables);

    const QString line = QStringLiteral("Edit this line.");
    ASSERT_TRUE(markdown.contains(line));
    const QString written = extentSavedAfter(
        markdown,
        [&line](const MkNode::Ptr &block) {
            // A block may have no text run, hence the null check. The run must equal the line
            // exactly, so the line has to stand alone in its block.
            const auto run = mkFirstInlineTextRun(block);
            return run && run->text() == line;
        },
        extentAppendX);
    QString edited = markdown;
    // This replaces every occurrence while the document edit touches one block, so the line may
    // appear only once in a fixture.
    edited.replace(line, line + QLatin1Char('X'));
    EXPECT_EQ(mkStd(mkVisibleText(written)), mkStd(mkVisibleText(extentAsWritten(edited))));
    EXPECT_EQ(mkStd(*mkRenderGfmHtml(written)), mkStd(*mkRenderGfmHtml(edited)));

    for (qsizetype table = 0; table < tables; ++table) {
        SCOPED_TRACE(table);
        qsizetype seen = 0;
        const QString fromNodes = extentSavedAfter(
            markdown,
            [&seen, table](const MkNode::Ptr &block) {
                // The counter moves only on blocks that hold a table: for table 2, the first two
                // such blocks yield 0 and 1, and the third matches. It counts top blocks, so each
                // table in a fixture needs a top block of its own, or the last index finds nothing
                // to edit.
                return extentTablesIn({block}) > 0 && seen++ == table;
            },
            [](const MkNode::Ptr &block) { block->markModified(); });
        // markModified changes no content, so the expected HTML is that of the untouched note.
        EXPECT_EQ(mkStd(*mkRenderGfmHtml(fromNodes)), mkStd(originalHtml))
            << "written: " << mkStd(mkVisibleText(fromNodes));
    }
}

INSTANTIATE_TEST_SUITE_P(Notes, MkTableNoteEditTest,
                         testing::Values("tables_one_blank_line_apart.md",
                                         "callouts_after_tables.md"),
                         [](const auto &info) {
                             // Drops the extension, since a test name can't contain a dot:
                             // "callouts_after_tables.md" gives "callouts_after_tables".
                             return QString::fromUtf8(info.param)
                                 .section(QLatin1Char('.'), 0, 0)
                                 .toStdString();
                         });

// Items at levels 0 to depth − 1, each indented two spaces deeper than the one before.
QString extentDeepList(int depth)
{
    QStringList lines;
    for (int level = 0; level < depth; ++level) {
        // Level 2, for example, gives four spaces and then "- level 2".
        lines.append(QString(2 * level, QLatin1Char(' ')) + QStringLiteral("- level ")
                     + QString::number(level));
    }
    return lines.join(QLatin1Char('\n'));
}

bool extentIsList(const MkNode::Ptr &block)
{
    return dynamic_cast<const MkListNode *>(block.get()) != nullptr;
}

// Compares source only, so it also runs in builds without libcmark-gfm.
TEST(MkDeepListEditTest, AnEditOfOneItemKeepsEveryLevelAndEveryOtherByte)
{
    const int depth = 3000;
    const int editedLevel = 2500;
    const QString markdown =
        QStringLiteral("Before.\n\n") + extentDeepList(depth) + QStringLiteral("\n\nAfter.");
    QList<int> levels;
    const QString written = extentSavedAfter(
        markdown, extentIsList, [&levels, editedLevel](const MkNode::Ptr &list) {
            for (const auto &child : list->children()) {
                // The items of all levels are direct children of one list, and each carries its
                // depth as a number. The cast is unchecked and relies on a list holding nothing
                // but items.
                levels.append(static_cast<const MkListItemNode &>(*child).level());
            }
            ASSERT_GT(list->children().size(), editedLevel);
            extentAppendX(list->children().at(editedLevel));
        });
    ASSERT_EQ(levels.size(), depth);
    for (int level = 0; level < depth; ++level) {
        // ASSERT stops at the first wrong level instead of reporting up to 3000 failures.
        ASSERT_EQ(levels.at(level), level);
    }
    QString edited = markdown;
    const QString item = QStringLiteral("- level ") + QString::number(editedLevel);
    // The search includes the newline but the offset doesn't, so the X lands before it, as "-
    // level 2500X".
    edited.insert(edited.indexOf(item + QLatin1Char('\n')) + item.size(), QLatin1Char('X'));
    // Equal sizes must be certain first, because std::mismatch below reads as many characters from
    // edited as written has.
    ASSERT_EQ(written.size(), edited.size());
    // The indents alone come to about nine million characters, so a failure prints the first
    // differing position and not both texts.
    EXPECT_TRUE(written == edited) << "first difference at "
                                   << std::mismatch(written.cbegin(), written.cend(),
                                                    edited.cbegin())
                                          .first
                                      - written.cbegin();
}

TEST(MkDeepListEditTest, OtherReadersSeeTheSameNestingAfterAnEdit)
{
    MK_EXTENT_NEEDS_CMARK_GFM();
    const QString markdown = extentDeepList(40);
    // Each level opens a list of its own, so 40 nested items give 40 tags.
    ASSERT_EQ(extentCountOf(*mkRenderGfmHtml(markdown), QStringLiteral("<ul>")), 40);
    const QString written = extentSavedAfter(
        markdown, extentIsList,
        [](const MkNode::Ptr &list) { extentAppendX(list->children().constFirst()); });
    QString edited = markdown;
    // The list starts the text, so the length of its first line is also the offset where the X
    // belongs.
    edited.insert(QStringLiteral("- level 0").size(), QLatin1Char('X'));
    EXPECT_EQ(mkStd(*mkRenderGfmHtml(written)), mkStd(*mkRenderGfmHtml(edited)));
}

} // namespace

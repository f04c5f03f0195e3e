// Notes written back, unedited or from their nodes, must keep what other Markdown readers make of
// them: the HTML that libcmark-gfm renders of the written text equals that of the original.

#include "editor/mk_editor/document/markdown/mk_gfm_html.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/markdown/mk_markdown_table_codec.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_table_row_node.h"
#include "editor/mk_editor/document/model/mk_node_id.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/mk_markdown_test_support.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QString withCrLf(QString text)
{
    return text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
}

// What writing a note keeps of its text: LF line ends and no final line end.
QString asWritten(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    while (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

int countOf(const QList<MkNode::Ptr> &blocks, const std::type_info &kind)
{
    int count = 0;
    for (const auto &block : blocks) {
        const MkNode &node = *block;
        count += typeid(node) == kind ? 1 : 0;
        count += countOf(block->children(), kind);
    }
    return count;
}

void expectSameHtml(const QString &original, const QString &written)
{
    if (const auto before = mkRenderGfmHtml(original)) {
        EXPECT_EQ(mkStd(*before), mkStd(*mkRenderGfmHtml(written)))
            << "written: " << mkStd(mkVisibleText(written));
    }
}

struct LineEnds
{
    const char *name;
    QString (*apply)(QString);
};

const LineEnds kLineEnds[] = {{"Lf", [](QString text) { return text; }}, {"CrLf", withCrLf}};

struct ListCodeCase
{
    const char *name;
    const char *markdown;
    int rules; // rules that other readers see as well
};

class MkListItemCodeTest
    : public testing::TestWithParam<std::tuple<ListCodeCase, LineEnds>>
{
};

TEST_P(MkListItemCodeTest, LinesOfAnItemsFencedCodeStayInTheItem)
{
    const auto &[testCase, lineEnds] = GetParam();
    const QString markdown = lineEnds.apply(QString::fromUtf8(testCase.markdown));

    const auto document = MkDocument::fromMarkdown(markdown, std::nullopt);
    EXPECT_EQ(mkStd(mkVisibleText(document->exportSource())),
              mkStd(mkVisibleText(asWritten(markdown))));

    const QList<MkNode::Ptr> full = MkMarkdownDocumentCodec::parseNodes(markdown);
    EXPECT_EQ(countOf(full, typeid(MkHorizontalRuleNode)), testCase.rules);
    EXPECT_EQ(countOf(full, typeid(MkTocNode)), 0);
    expectSameHtml(markdown, document->exportSource());
    // Written from its nodes, as after an edit.
    expectSameHtml(markdown, MkMarkdownDocumentCodec::exportNodes(full));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MkListItemCodeTest,
    testing::Combine(
        testing::Values(
            ListCodeCase{"OrderedItem",
                         "1. Step one\n\n   ```text\n   a\n   ---\n   b\n   ```\n\n2. Two\n", 0},
            ListCodeCase{"NestedItem",
                         "- outer\n  - inner\n\n    ```\n    ---\n    [toc]\n    - x\n    ```\n"
                         "  - next\n",
                         0},
            ListCodeCase{"FenceOfTheOuterItemAfterANestedOne",
                         "- a\n  - b\n\n  ```\n  - c\n  ---\n  ```\n- d\n", 0},
            ListCodeCase{"TildeFence", "- a\n\n  ~~~\n  ---\n  ```\n  ---\n  ~~~\n- b\n", 0},
            ListCodeCase{"UnclosedFenceEndsWithTheItem", "- a\n\n  ```\n  ---\n\n---\n", 1},
            ListCodeCase{"ListInAQuote", "> 1. a\n>\n>    ```\n>    ---\n>    ```\n", 0},
            ListCodeCase{"RuleIndentedIntoAnItem", "- Bar\n  ---\n  baz\n", 0},
            ListCodeCase{"RuleIndentedAsCode", "Foo\n    ---\n\n    [toc]\n", 0},
            ListCodeCase{"RuleAfterTheList", "- a\n\n  text\n\n---\n", 1}),
        testing::ValuesIn(kLineEnds)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

struct MediaNoteCase
{
    const char *name;
    const char *markdown;
};

class MkMediaBlockNoteTest
    : public testing::TestWithParam<std::tuple<MediaNoteCase, LineEnds>>
{
};

TEST_P(MkMediaBlockNoteTest, FirstAndSecondSaveWriteTheSameText)
{
    const auto &[testCase, lineEnds] = GetParam();
    const QString markdown = lineEnds.apply(QString::fromUtf8(testCase.markdown));

    const QString firstSave = MkDocument::fromMarkdown(markdown, std::nullopt)->exportSource();
    EXPECT_EQ(mkStd(mkVisibleText(firstSave)), mkStd(mkVisibleText(asWritten(markdown))));
    const QString secondSave = MkDocument::fromMarkdown(firstSave, std::nullopt)->exportSource();
    EXPECT_EQ(mkStd(mkVisibleText(secondSave)), mkStd(mkVisibleText(firstSave)));
    expectSameHtml(markdown, firstSave);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MkMediaBlockNoteTest,
    testing::Combine(
        testing::Values(
            MediaNoteCase{"ParagraphThenBlock",
                          "Look: ![dot](mk:image:0a1b2c3d)\n\n<!-- mk-assets -->\n"
                          "<!-- Auto-generated by Mnemark. Do not edit or delete this block; "
                          "embedded media data is stored here. -->\n"
                          "image:0a1b2c3d: data:image/png;base64,iVBORw0KGgo=\n"
                          "<!-- /mk-assets -->\n"},
            MediaNoteCase{"ListThenBlock",
                          "- one ![a](mk:image:0a1b2c3d)\n- two\n\n<!-- mk-assets -->\n"
                          "<!-- Auto-generated by Mnemark. Do not edit or delete this block; "
                          "embedded media data is stored here. -->\n"
                          "image:0a1b2c3d: data:image/png;base64,iVBORw0KGgo=\n"
                          "<!-- /mk-assets -->"}),
        testing::ValuesIn(kLineEnds)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

// Opens the note, appends "X" to the first text run of its first block, and saves.
QString savedAfterEditingTheFirstBlock(const QString &markdown)
{
    const auto document = MkDocument::fromMarkdown(markdown, std::nullopt);
    const MkNode::Ptr block = document->root()->children().constFirst()->children().constFirst();
    document->ensureNodeMaterialized(*block);
    const auto run = mkFirstInlineTextRun(block);
    run->setText(run->text() + QLatin1Char('X'));
    return document->exportSource();
}

struct EditCase
{
    const char *name;
    const char *markdown;
    const char *written; // after "X" is appended to the first block's first run
    const char *edited;  // the same edit made to the original text, for the rendered HTML
};

class MkEditedBlockTest : public testing::TestWithParam<std::tuple<EditCase, LineEnds>>
{
};

TEST_P(MkEditedBlockTest, EditedBlockKeepsWhatItsTextMeant)
{
    const auto &[testCase, lineEnds] = GetParam();
    const QString written =
        savedAfterEditingTheFirstBlock(lineEnds.apply(QString::fromUtf8(testCase.markdown)));
    EXPECT_EQ(mkStd(mkVisibleText(written)), testCase.written);
    expectSameHtml(QString::fromUtf8(testCase.edited), written);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MkEditedBlockTest,
    testing::Combine(
        testing::Values(
            EditCase{"TableLeftAndRight", "| a | b |\n|:--|--:|\n| 1 | 2 |\n",
                     "| aX | b |\\n| :--- | ---: |\\n| 1 | 2 |",
                     "| aX | b |\n|:--|--:|\n| 1 | 2 |\n"},
            EditCase{"TableCentreAndNone", "|a|b|c|\n|:-:|---|-:|\n|1|2|3|",
                     "| aX | b | c |\\n| :---: | --- | ---: |\\n| 1 | 2 | 3 |",
                     "|aX|b|c|\n|:-:|---|-:|\n|1|2|3|"},
            EditCase{"LooseList", "- a\n\n- b\n\n- c\n", "- aX\\n\\n- b\\n\\n- c",
                     "- aX\n\n- b\n\n- c\n"},
            EditCase{"LooseListWithTwoBlankLines", "1. a\n\n\n2. b", "1. aX\\n\\n2. b",
                     "1. aX\n\n\n2. b"},
            EditCase{"TightListStaysTight", "- a\n- b", "- aX\\n- b", "- aX\n- b"},
            EditCase{"LooseNestedItemsOnly", "- a\n  - b\n\n  - c\n- d",
                     "- aX\\n  - b\\n\\n  - c\\n- d", "- aX\n  - b\n\n  - c\n- d"},
            EditCase{"BulletsStillNormalised", "* a\n\n* b", "- aX\\n\\n- b", "* aX\n\n* b"},
            EditCase{"NumbersStillNormalised", "3) a\n\n4) b", "3. aX\\n\\n4. b",
                     "3) aX\n\n4) b"},
            // Items nest at the column where their parent item's text starts.
            EditCase{"NestedOrdered", "1. a\n   1. b\n   2. c\n2. d",
                     "1. aX\\n   1. b\\n   2. c\\n2. d", "1. aX\n   1. b\n   2. c\n2. d"},
            EditCase{"NestedUnderAWideNumber", "9. a\n10. b\n    1. c\n       1. d\n11. e",
                     "9. aX\\n10. b\\n    1. c\\n       1. d\\n11. e",
                     "9. aX\n10. b\n    1. c\n       1. d\n11. e"},
            EditCase{"MixedKinds", "- a\n  1. b\n     - c\n       1. d\n- e",
                     "- aX\\n  1. b\\n     - c\\n       1. d\\n- e",
                     "- aX\n  1. b\n     - c\n       1. d\n- e"},
            EditCase{"TasksUnderANumber", "1. [ ] a\n   - [x] b\n     1. c",
                     "1. [ ] aX\\n   - [x] b\\n     1. c", "1. [ ] aX\n   - [x] b\n     1. c"},
            EditCase{"LooseNestedOrdered", "1. a\n\n   1. b\n\n2. c",
                     "1. aX\\n\\n   1. b\\n\\n2. c", "1. aX\n\n   1. b\n\n2. c"},
            EditCase{"OtherBulletsNestAtTheirWidth", "* a\n  + b\n    * c",
                     "- aX\\n  - b\\n    - c", "* aX\n  + b\n    * c"},
            // Short of the parent's text an item is its sibling, for every reader.
            EditCase{"TwoSpacesUnderANumberIsNoNesting", "1. a\n  1. b", "1. aX\\n1. b",
                     "1. aX\n  1. b"},
            // A list read from the middle of a note keeps the column that nests it there.
            EditCase{"OddFirstColumn", "   1. a\n   2. b\n      - c",
                     "   1. aX\\n   2. b\\n      - c", "   1. aX\n   2. b\n      - c"},
            EditCase{"DeeperThanTheParentsTextKeepsItsColumns", "1. a\n     1. b\n   2. c",
                     "1. aX\\n     1. b\\n   2. c", "1. aX\n     1. b\n   2. c"}),
        testing::ValuesIn(kLineEnds)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

// Each item one level deeper than the one before, under a marker of its own width.
QString deepListOf(int depth, const QStringList &markers)
{
    QStringList lines;
    qsizetype column = 0;
    for (int level = 0; level < depth; ++level) {
        const QString &marker = markers.at(level % markers.size());
        lines.append(QString(column, u' ') + marker + QStringLiteral(" level ")
                     + QString::number(level));
        column += marker.size() + 1;
    }
    return lines.join(u'\n');
}

TEST(MkEditedListTest, DeepNestingOfEveryMarkerWidthStaysWhatOtherReadersSee)
{
    // A nested ordered list starts at 1: CommonMark lets no other number interrupt the text of
    // the item above.
    const QString markdown = deepListOf(30, {QStringLiteral("1."), QStringLiteral("-"),
                                             QStringLiteral("1."), QStringLiteral("*")});
    const QString written = savedAfterEditingTheFirstBlock(markdown);
    QString edited = markdown;
    edited.insert(QStringLiteral("1. level 0").size(), u'X');
    EXPECT_EQ(mkStd(mkVisibleText(written)), mkStd(mkVisibleText(edited.replace(u'*', u'-'))));
    if (const auto html = mkRenderGfmHtml(written)) {
        EXPECT_EQ(mkStd(*html), mkStd(*mkRenderGfmHtml(QString(edited))));
        EXPECT_EQ(html->count(QStringLiteral("<li>")), 30);
        EXPECT_EQ(html->count(QStringLiteral("<ol")) + html->count(QStringLiteral("<ul>")), 30);
    }
}

TEST(MkEditedListTest, AnItemIndentedByAnEditNestsUnderItsNumberedParent)
{
    const auto document =
        MkDocument::fromMarkdown(QStringLiteral("1. a\n1. b\n10. c\n1. d"), std::nullopt);
    const MkNode::Ptr list = document->root()->children().constFirst()->children().constFirst();
    document->ensureNodeMaterialized(*list);
    static_cast<MkListItemNode &>(*list->childAt(1)).setLevel(1);
    static_cast<MkListItemNode &>(*list->childAt(3)).setLevel(1);
    const QString written = document->exportSource();
    EXPECT_EQ(mkStd(mkVisibleText(written)), "1. a\\n   1. b\\n10. c\\n    1. d");
    if (const auto html = mkRenderGfmHtml(written)) {
        EXPECT_EQ(html->count(QStringLiteral("<ol")), 3) << mkStd(*html);
    }
    // Read back, the levels are the ones the edit gave.
    const auto reread = MkDocument::fromMarkdown(written, std::nullopt);
    const MkNode::Ptr again = reread->root()->children().constFirst()->children().constFirst();
    reread->ensureNodeMaterialized(*again);
    QList<int> levels;
    for (const auto &item : again->children()) {
        levels.append(static_cast<const MkListItemNode &>(*item).level());
    }
    EXPECT_EQ(levels, (QList<int>{0, 1, 0, 1}));
}

TEST(MkEditedTableTest, NewColumnGetsNoAlignment)
{
    const auto document =
        MkDocument::fromMarkdown(QStringLiteral("| a | b |\n|--:|:-:|\n| 1 | 2 |"), std::nullopt);
    const MkNode::Ptr table = document->root()->children().constFirst()->children().constFirst();
    document->ensureNodeMaterialized(*table);
    for (const auto &row : table->children()) {
        row->insertChildAt(0, std::make_shared<MkTableCellNode>(
                                  QList<MkNode::Ptr>{}, createNodeId(), QStringLiteral("n")));
    }
    EXPECT_EQ(mkStd(mkVisibleText(document->exportSource())),
              "| n | a | b |\\n| --- | ---: | :---: |\\n| n | 1 | 2 |");
}

// The fixtures and the program's own Markdown Reference, whose examples hold aligned tables and
// nested lists.
QStringList fixtureNotes()
{
    QStringList paths;
    const QList<std::pair<QString, QString>> folders{
        {QStringLiteral(MK_FIXTURES_DIR "/markdown"), QStringLiteral("*.md")},
        {QStringLiteral(MK_SOURCE_DIR "/assets/help"), QStringLiteral("markdown_reference_*.md")}};
    for (const auto &[path, pattern] : folders) {
        const QDir folder(path);
        for (const QString &name : folder.entryList({pattern}, QDir::Files)) {
            paths.append(folder.filePath(name));
        }
    }
    return paths;
}

bool keepsHtml(const QString &original, const QString &written)
{
    const auto html = mkRenderGfmHtml(written);
    // Writing empties lines of white space on purpose.
    return !html || *html == *mkRenderGfmHtml(original)
        || *html == *mkRenderGfmHtml(mkWithBlankLinesEmptied(original));
}

// Realistic notes: nested lists with code, tables with alignment, CR LF line ends, media blocks.
TEST(MkRealisticNotesTest, SavedUneditedOrFromTheirNodesTheNotesMeanTheSame)
{
    const QStringList paths = fixtureNotes();
    ASSERT_GE(paths.size(), 7);
    for (const QString &path : paths) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << mkStd(path);
        const QString markdown = QString::fromUtf8(file.readAll());

        const QString saved = MkDocument::fromMarkdown(markdown, std::nullopt)->exportSource();
        EXPECT_TRUE(keepsHtml(markdown, saved)) << mkStd(path) << ": " << mkStd(saved);
        EXPECT_EQ(mkStd(MkDocument::fromMarkdown(saved, std::nullopt)->exportSource()),
                  mkStd(saved))
            << mkStd(path);

        // Every block edited: written from its nodes.
        const auto document = MkDocument::fromMarkdown(markdown, std::nullopt);
        for (const auto &section : document->root()->children()) {
            for (const auto &block : section->children()) {
                document->ensureNodeMaterialized(*block);
                block->markModified();
            }
        }
        const QString fromNodes = document->exportSource();
        EXPECT_TRUE(keepsHtml(markdown, fromNodes)) << mkStd(path) << ": " << mkStd(fromNodes);
        EXPECT_TRUE(fromNodes.contains(QLatin1String("<!-- /mk-assets -->"))
                    == markdown.contains(QLatin1String("<!-- /mk-assets -->")))
            << mkStd(path);
    }
}

} // namespace

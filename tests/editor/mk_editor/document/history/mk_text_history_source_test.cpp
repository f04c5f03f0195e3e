// Undo and redo of a text step bring an inline run back with its whole Markdown source, so
// escaped characters are written escaped again and the note reopens with the same meaning.

#include "editor/mk_editor/document/history/mk_document_history.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/mk_markdown_test_support.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Checks that undoing an edit to a text run gives back the note's exact Markdown source, escapes
// included, and that redo gives back the edited source. A depth-first walk picks the run to edit:
// the first text run, or the first link when asked for, or null if there is none. Each edit sits
// between beginTransaction and finishTransaction, which is handed the changes taken from the
// document root. Results are compared as written Markdown through exportSource, not as display
// text.
std::shared_ptr<MkInlineTextNode> firstRunIn(const MkNode::Ptr &node, bool linksOnly)
{
    if (auto run = std::dynamic_pointer_cast<MkInlineTextNode>(node);
        run && (!linksOnly || std::dynamic_pointer_cast<MkInlineLinkNode>(node))) {
        return run;
    }
    for (const auto &child : node->children()) {
        if (auto run = firstRunIn(child, linksOnly)) {
            return run;
        }
    }
    return nullptr;
}

struct SourceCase
{
    const char *name;
    const char *markdown;
    bool link;           // edit the first link rather than the first run
    const char *edited;  // the run's display text after the edit
    const char *written; // the note after the edit
};

class MkTextHistorySourceTest : public testing::TestWithParam<std::tuple<SourceCase, bool>>
{
};

TEST_P(MkTextHistorySourceTest, UndoAndRedoRestoreTheRunsEscapedSource)
{
    const auto &[testCase, crLf] = GetParam();
    QString markdown = QString::fromUtf8(testCase.markdown);
    // Only the input gets CRLF line ends. The expected strings keep LF, so the CrLf variant also
    // shows that exportSource writes LF for a note read with CRLF.
    if (crLf) {
        markdown.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    }
    const QString original = QString::fromUtf8(testCase.markdown);
    const auto document = MkDocument::fromMarkdown(markdown, std::nullopt);
    // constFirst needs a non-empty list, so a new case must parse to a root whose first child has
    // a child itself.
    const MkNode::Ptr block = document->root()->children().constFirst()->children().constFirst();
    document->ensureNodeMaterialized(*block);
    const auto run = firstRunIn(block, testCase.link);
    ASSERT_TRUE(run);

    MkDocumentHistory &history = document->history();
    history.beginTransaction(std::nullopt);
    run->setText(QString::fromUtf8(testCase.edited));
    history.finishTransaction(true, document->root()->takeChanges(), std::nullopt);
    EXPECT_EQ(mkStd(document->exportSource()), testCase.written);

    ASSERT_TRUE(history.takeUndo());
    // Restoring just the display text would not be enough: for EscapedEmphasisDeleted that is a
    // *b* c, which written bare would read back as emphasis instead of literal asterisks.
    EXPECT_EQ(mkStd(document->exportSource()), mkStd(original));
    // Read again, the restored text means what it meant before.
    EXPECT_EQ(mkStd(MkDocument::fromMarkdown(document->exportSource(), std::nullopt)
                        ->exportSource()),
              mkStd(original));

    // The second undo after the redo shows that the escaped source lasts a full round and is not
    // used up by the first undo.
    ASSERT_TRUE(history.takeRedo());
    EXPECT_EQ(mkStd(document->exportSource()), testCase.written);
    ASSERT_TRUE(history.takeUndo());
    EXPECT_EQ(mkStd(document->exportSource()), mkStd(original));
}

// Four cases times two line endings give eight tests. Every note holds a line break, so the CrLf
// variant has something to replace.
INSTANTIATE_TEST_SUITE_P(
    Cases, MkTextHistorySourceTest,
    testing::Combine(
        testing::Values(
            SourceCase{"EscapedEmphasisDeleted", "a \\*b\\* c\nnext", false, "a  c",
                       "a  c\nnext"},
            SourceCase{"TextAfterTheEscapesDeleted", "a \\*b\\* c\nnext", false, "a *b*",
                       "a \\*b\\*\nnext"},
            SourceCase{"EscapedLinkLabel", "see [x \\_y\\_](http://e.org) now\nnext", true, "x ",
                       "see [x ](http://e.org) now\nnext"},
            SourceCase{"ListItem", "- a \\*b\\* \\[c\\]\n- d", false, "a *b*",
                       "- a \\*b\\*\n- d"}),
        testing::Bool()),
    [](const auto &info) {
        // googletest wants each suffix unique and without spaces or punctuation, so the line
        // ending is appended to the name, as in ListItemCrLf.
        return std::string(std::get<0>(info.param).name)
            + (std::get<1>(info.param) ? "CrLf" : "Lf");
    });

// Typing steps merge into one undo step; undone, the run gets the source from before the first.
TEST(MkTextHistorySourceMergeTest, MergedTypingStepsUndoToTheEscapedSource)
{
    const QString original = QStringLiteral("a \\*b\\*");
    const auto document = MkDocument::fromMarkdown(original, std::nullopt);
    const MkNode::Ptr block = document->root()->children().constFirst()->children().constFirst();
    document->ensureNodeMaterialized(*block);
    const auto run = firstRunIn(block, false);
    ASSERT_TRUE(run);
    MkDocumentHistory &history = document->history();
    const auto caret = [&](qsizetype offset) {
        return DocumentSelection(DocumentPosition(run, TextNodePosition(offset)),
                                 DocumentPosition(run, TextNodePosition(offset)));
    };
    for (const QString &typed : {QStringLiteral("x"), QStringLiteral("y")}) {
        // The display text a *b* has 5 characters, so x goes in at offset 5 and leaves the caret
        // at 6, which is where y starts. The carets of the two steps therefore join up.
        const qsizetype offset = run->text().size();
        history.beginTransaction(caret(offset), MkHistoryMergeKind::typing);
        run->setText(run->text() + typed);
        history.finishTransaction(true, document->root()->takeChanges(), caret(offset + 1));
    }
    ASSERT_EQ(history.undoStack().size(), 1);
    EXPECT_EQ(mkStd(document->exportSource()), "a \\*b\\*xy");
    ASSERT_TRUE(history.takeUndo());
    EXPECT_EQ(mkStd(document->exportSource()), mkStd(original));
    ASSERT_TRUE(history.takeRedo());
    EXPECT_EQ(mkStd(document->exportSource()), "a \\*b\\*xy");
}

} // namespace

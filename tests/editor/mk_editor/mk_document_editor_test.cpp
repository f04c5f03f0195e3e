/*
 * Drives the document editor through whole commands and checks what they leave behind: the
 * exported Markdown, the undo steps, the revision number, the caret and the signals sent. The
 * fixture opens a document, and its helpers place the caret and type by executing commands, so the
 * history and the view are involved as in real editing. Small commands defined here move the
 * caret, change text, fail halfway or nest, to reach states that are hard to produce otherwise.
 * Later tests open a window of a larger source, where the text around it is kept in hidden blocks,
 * and check who owns the diagram engine.
 */
#include "editor/mk_editor/mk_document_editor.h"

#include "editor/mk_editor/document/history/mk_document_history.h"
#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_horizontal_rule_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/blocks/mk_raw_markdown_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_engine.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_controller.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "foundation/mk_exceptions.h"
#include "foundation/mk_time.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

// Moves the caret silently, as the caret movement commands do.
class PlaceCaretCommand : public MkViewOnlyCommand
{
public:
    explicit PlaceCaretCommand(DocumentPosition position) : m_position(std::move(position)) {}

    void execute(MkDocumentView &view) const override
    {
        // The silent setter sends no notice of its own, so a signal seen after this command comes
        // from the editor that ran it.
        view.documentViewModel().setCaretPositionAtPositionSilently(m_position);
    }

private:
    DocumentPosition m_position;
};

// Sets a text run's text through the recorded setter, as a recorded command.
class SetRunTextCommand : public MkRecordedHistoryCommand
{
public:
    SetRunTextCommand(std::shared_ptr<MkTextNode> run, QString text)
        : m_run(std::move(run)), m_text(std::move(text))
    {
    }

    void execute(MkDocumentView &view) const override
    {
        // The text changes before the caret is set, and the caret goes to offset 0, which is valid
        // even when the new text is empty.
        m_run->setText(m_text);
        view.documentViewModel().setCaretPositionAtPositionSilently(
            DocumentPosition(m_run, TextNodePosition(0)));
    }

private:
    std::shared_ptr<MkTextNode> m_run;
    QString m_text;
};

// Removes a top block, then fails.
class DetachThenThrowCommand : public MkRecordedHistoryCommand
{
public:
    explicit DetachThenThrowCommand(MkNode::Ptr block) : m_block(std::move(block)) {}

    void execute(MkDocumentView &) const override
    {
        // The block must leave the tree before the throw, so that the failing command has already
        // changed the document.
        removeTopBlockNode(*m_block);
        throw MkStateException(QStringLiteral("command failed"));
    }

private:
    MkNode::Ptr m_block;
};

// Runs another command from inside its own.
class NestedCommand : public MkRecordedHistoryCommand
{
public:
    void execute(MkDocumentView &view) const override
    {
        // This call arrives while the outer command is still running, so its history transaction
        // is still open.
        view.execute(InsertTextCommand(QStringLiteral("x")));
    }
};

// Members are destroyed in reverse order, so the editor goes first, before the document, services
// and clock it was built on.
class DocumentEditorTest : public ::testing::Test
{
protected:
    // Run this before the other helpers, which dereference the document and the editor. Editing is
    // switched on here so that the commands may change the text.
    void open(const QString &markdown)
    {
        document = MkDocument::fromMarkdown(markdown, std::nullopt, clock);
        editor = std::make_unique<MkDocumentEditor>(*document, services);
        editor->setEditable(true);
    }

    QList<MkNode::Ptr> topBlocks() const
    {
        QList<MkNode::Ptr> blocks;
        // The walk follows the top blocks across the document, so indexes in the tests count
        // blocks and not sections.
        for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block;
             block = nextTopBlockNode(*block)) {
            blocks.append(block);
        }
        return blocks;
    }

    // The index must name a paragraph: the cast gives null for another kind of block, and the next
    // line dereferences it. The block is materialized before it is handed out.
    std::shared_ptr<MkParagraphNode> paragraph(int index) const
    {
        auto block = std::dynamic_pointer_cast<MkParagraphNode>(topBlocks().at(index));
        document->ensureNodeMaterialized(*block);
        return block;
    }

    // The caret at the end of the paragraph, without notifying anyone.
    DocumentPosition endOf(int index) const
    {
        const auto block = paragraph(index);
        return DocumentPosition(block, TextNodePosition(block->text().size()));
    }

    // Placing the caret is itself a command, so it ends a typing group and can turn a rule line
    // into a rule.
    void placeCaret(const DocumentPosition &position)
    {
        editor->execute(PlaceCaretCommand(position));
    }

    // One command runs per character, as with key presses, so whether letters share an undo step
    // is up to the history.
    void type(const QString &text)
    {
        for (const QChar character : text) {
            editor->execute(InsertTextCommand(QString(character)));
        }
    }

    QString exported() const { return document->exportSource(); }
    MkDocumentHistory &history() const { return document->history(); }

    // Time stands still unless a test advances it, so commands run one after another have a gap of
    // zero and fall inside the merge window.
    MkManualClock clock;
    MkEditorServices services;
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentEditor> editor;
};

TEST_F(DocumentEditorTest, CaretOnlyCommandChangesNoRevisionRefreshesNothingAndNotifiesOnce)
{
    open(QStringLiteral("one\n\ntwo"));
    placeCaret(endOf(0));
    type(QStringLiteral("a"));
    ASSERT_EQ(history().undoStack().size(), 1);
    // Read after the typing, so the comparison below covers the caret move alone.
    const int revision = editor->revision();

    QSignalSpy editorSpy(editor.get(), &MkDocumentEditor::changed);
    QSignalSpy viewSpy(&editor->documentView(), &MkDocumentView::changed);
    placeCaret(DocumentPosition(paragraph(0), TextNodePosition(1)));
    EXPECT_EQ(editor->revision(), revision);
    EXPECT_EQ(viewSpy.count(), 0);
    EXPECT_EQ(editorSpy.count(), 1);

    // The caret move ended the typing group even though the next letter continues nothing.
    placeCaret(endOf(0));
    type(QStringLiteral("b"));
    // Without the caret moves, the two letters would have shared a step, since no time passes
    // between them.
    EXPECT_EQ(history().undoStack().size(), 2);
    EXPECT_EQ(exported(), QStringLiteral("oneab\n\ntwo"));
}

struct MergeCase
{
    qint64 gapMicroseconds;
    // The number of undo steps expected after both inserts: 1 when they merge, 2 when they do not.
    qsizetype steps;
};

class DocumentEditorMergeTest : public DocumentEditorTest,
                                public ::testing::WithParamInterface<MergeCase>
{
};

TEST_P(DocumentEditorMergeTest, TypingThatContinuesTheSelectionMergesWithinTheWindow)
{
    open(QStringLiteral("one"));
    placeCaret(endOf(0));
    editor->execute(InsertTextCommand(QStringLiteral("a")));
    // The gap is the one thing that varies. At 1,000,000 microseconds the inserts still merge, and
    // one microsecond more gives two steps.
    clock.advanceMicroseconds(GetParam().gapMicroseconds);
    editor->execute(InsertTextCommand(QStringLiteral("b")));
    EXPECT_EQ(history().undoStack().size(), GetParam().steps);
    EXPECT_EQ(exported(), QStringLiteral("oneab"));
}

// The history merges a step finished at most one second after the previous one.
INSTANTIATE_TEST_SUITE_P(Gaps, DocumentEditorMergeTest,
                         ::testing::Values(MergeCase{999'999, 1}, MergeCase{1'000'000, 1},
                                           MergeCase{1'000'001, 2}));

TEST_F(DocumentEditorTest, WordBackwardDeletionNeverMerges)
{
    open(QStringLiteral("alpha beta gamma"));
    placeCaret(endOf(0));
    // The first deletion leaves "alpha beta " and the second "alpha ". The clock does not move, so
    // it is the kind of deletion and not the time that keeps the steps apart.
    editor->execute(DeleteTextCommand(DeleteDirection::wordBackward));
    editor->execute(DeleteTextCommand(DeleteDirection::wordBackward));
    EXPECT_EQ(exported(), QStringLiteral("alpha "));
    EXPECT_EQ(history().undoStack().size(), 2);
}

TEST_F(DocumentEditorTest, BackspacesMergeIntoOneStep)
{
    open(QStringLiteral("alpha"));
    placeCaret(endOf(0));
    editor->execute(DeleteTextCommand(DeleteDirection::backward));
    editor->execute(DeleteTextCommand(DeleteDirection::backward));
    EXPECT_EQ(exported(), QStringLiteral("alp"));
    EXPECT_EQ(history().undoStack().size(), 1);
    // One undo brings back both letters, since the two deletions form a single step.
    EXPECT_TRUE(editor->undo());
    EXPECT_EQ(exported(), QStringLiteral("alpha"));
}

TEST_F(DocumentEditorTest, RuleLineBecomesARuleWhenACommandMovesTheCaretAway)
{
    // The extra blank lines open as an empty paragraph at index 1, between the two texts.
    open(QStringLiteral("one\n\n\n\ntwo"));
    placeCaret(DocumentPosition(paragraph(1), TextNodePosition(0)));
    type(QStringLiteral("---"));
    // While the caret is still in the line it stays a paragraph, although its text already reads
    // as a rule. The change waits until the caret leaves.
    EXPECT_FALSE(dynamic_cast<MkHorizontalRuleNode *>(topBlocks().at(1).get()));

    const int revision = editor->revision();
    placeCaret(endOf(2));
    EXPECT_TRUE(dynamic_cast<MkHorizontalRuleNode *>(topBlocks().at(1).get()));
    // A caret move alone leaves the revision as it is, so the single increase comes from replacing
    // the paragraph.
    EXPECT_EQ(editor->revision(), revision + 1);
    // The replacement must already have its view model when the command returns, so the view does
    // not meet a block it has no model for.
    EXPECT_TRUE(editor->documentViewModel().rootNodeViewModel().hasNodeViewModel(
        topBlocks().at(1)->id()));

    ASSERT_TRUE(editor->undo());
    const auto restored = std::dynamic_pointer_cast<MkParagraphNode>(topBlocks().at(1));
    ASSERT_TRUE(restored);
    // The undo goes back to the typed line and not to the empty paragraph that was there before
    // the typing.
    EXPECT_EQ(restored->text(), QStringLiteral("---"));
}

TEST_F(DocumentEditorTest, RuleLineBecomesARuleOnAClickAsAStepOfItsOwn)
{
    open(QStringLiteral("one\n\n\n\ntwo"));
    placeCaret(DocumentPosition(paragraph(1), TextNodePosition(0)));
    type(QStringLiteral("---"));
    // Taken after the typing, so the extra step counted below is the replacement itself.
    const qsizetype stepsBefore = history().undoStack().size();
    const int revision = editor->revision();

    QSignalSpy editorSpy(editor.get(), &MkDocumentEditor::changed);
    // A click moves the caret through the view model, which notifies.
    editor->documentViewModel().moveCaretToPosition(endOf(2));
    EXPECT_TRUE(dynamic_cast<MkHorizontalRuleNode *>(topBlocks().at(1).get()));
    EXPECT_EQ(history().undoStack().size(), stepsBefore + 1);
    EXPECT_EQ(editor->revision(), revision + 1);
    // The caret move and the replacement it sets off reach listeners as one notification.
    EXPECT_EQ(editorSpy.count(), 1);

    ASSERT_TRUE(editor->undo());
    EXPECT_TRUE(std::dynamic_pointer_cast<MkParagraphNode>(topBlocks().at(1)));
    // The export shows the same characters for a rule and for a paragraph holding them, so the
    // block type is checked separately above.
    EXPECT_EQ(exported(), QStringLiteral("one\n\n---\n\ntwo"));
}

TEST_F(DocumentEditorTest, HeadingThatReadsAsARuleStays)
{
    open(QStringLiteral("# ---\n\ntwo"));
    placeCaret(endOf(0));
    // The heading's text becomes "----", which would read as a rule in a plain paragraph. Leaving
    // the block must not convert it, because the heading mark would be lost.
    type(QStringLiteral("-"));
    placeCaret(endOf(1));
    EXPECT_TRUE(std::dynamic_pointer_cast<MkParagraphNode>(topBlocks().at(0)));
    EXPECT_EQ(exported(), QStringLiteral("# ----\n\ntwo"));
}

TEST_F(DocumentEditorTest, UndoWithAnEmptyHistoryReturnsFalseAndNotifiesNobody)
{
    open(QStringLiteral("one"));
    QSignalSpy editorSpy(editor.get(), &MkDocumentEditor::changed);
    QSignalSpy viewSpy(&editor->documentView(), &MkDocumentView::changed);
    EXPECT_FALSE(editor->undo());
    EXPECT_FALSE(editor->redo());
    EXPECT_EQ(editorSpy.count(), 0);
    EXPECT_EQ(viewSpy.count(), 0);
    // Opening a document counts as no change, so the revision is still 0, and the refused undo and
    // redo leave it there.
    EXPECT_EQ(editor->revision(), 0);
}

TEST_F(DocumentEditorTest, UndoAndRedoRestoreTheStoredSelection)
{
    open(QStringLiteral("one\n\ntwo"));
    placeCaret(endOf(1));
    type(QStringLiteral("s"));
    // The caret is moved to the other paragraph before the undo, so finding it in the second one
    // afterwards proves that it came from the history.
    placeCaret(DocumentPosition(paragraph(0), TextNodePosition(0)));

    QSignalSpy editorSpy(editor.get(), &MkDocumentEditor::changed);
    QSignalSpy viewModelSpy(&editor->documentViewModel(), &MkDocumentViewModel::changed);
    ASSERT_TRUE(editor->undo());
    EXPECT_EQ(exported(), QStringLiteral("one\n\ntwo"));
    EXPECT_EQ(editorSpy.count(), 1);
    // Only the refresh notifies; restoring the selection does not.
    EXPECT_EQ(viewModelSpy.count(), 1);
    const std::optional<DocumentPosition> caret =
        editor->documentViewModel().rootNodeViewModel().caretPosition();
    ASSERT_TRUE(caret);
    // The caret may sit on a node inside the paragraph, so both sides are compared by their top
    // block.
    EXPECT_EQ(topBlockNodeOf(*caret->node())->id(), paragraph(1)->id());
    EXPECT_TRUE(editor->canRedo());

    ASSERT_TRUE(editor->redo());
    EXPECT_EQ(exported(), QStringLiteral("one\n\ntwos"));
    // The typing, the undo and the redo each add one revision; the two caret placements add none.
    EXPECT_EQ(editor->revision(), 3);
}

TEST_F(DocumentEditorTest, NestedExecuteFailsAndTheOuterCommandThrows)
{
    open(QStringLiteral("one"));
    placeCaret(endOf(0));
    QSignalSpy editorSpy(editor.get(), &MkDocumentEditor::changed);
    // The exception is caught by hand because its message is checked, which shows that it was the
    // open transaction that refused the inner command.
    try {
        editor->execute(NestedCommand());
        FAIL() << "the nested command ran";
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("A document history transaction is already active."));
    }
    EXPECT_EQ(editorSpy.count(), 0);
    EXPECT_EQ(exported(), QStringLiteral("one"));
    // The history is usable again.
    type(QStringLiteral("!"));
    EXPECT_EQ(exported(), QStringLiteral("one!"));
}

TEST_F(DocumentEditorTest, ThrowingCommandKeepsItsDetachForTheNextChangeSet)
{
    open(QStringLiteral("one\n\ntwo\n\nthree"));
    placeCaret(endOf(0));
    // This gives the history a step to lose, so the later check that nothing can be undone has a
    // meaning.
    type(QStringLiteral("a"));
    ASSERT_TRUE(editor->canUndo());
    const MkNode::Ptr second = topBlocks().at(1);
    const int revision = editor->revision();
    MkDocumentViewModel &viewModel = editor->documentViewModel();
    // The block needs a view model first; otherwise its absence at the end would prove nothing.
    viewModel.realizeTopBlock(second);
    ASSERT_TRUE(viewModel.rootNodeViewModel().hasNodeViewModel(second->id()));

    QSignalSpy editorSpy(editor.get(), &MkDocumentEditor::changed);
    EXPECT_THROW(editor->execute(DetachThenThrowCommand(second)), MkStateException);
    EXPECT_EQ(editor->revision(), revision);
    EXPECT_EQ(editorSpy.count(), 0);
    // The failed command changed the tree without completing a step, and the earlier undo steps
    // are gone afterwards as well.
    EXPECT_FALSE(editor->canUndo());
    // The tree has lost the block, but no refresh has run, so its view model is still there.
    EXPECT_TRUE(viewModel.rootNodeViewModel().hasNodeViewModel(second->id()));

    // The next successful command also picks up the earlier removal. The stale view model goes,
    // and one new revision covers both changes.
    type(QStringLiteral("b"));
    EXPECT_FALSE(viewModel.rootNodeViewModel().hasNodeViewModel(second->id()));
    EXPECT_EQ(exported(), QStringLiteral("oneab\n\nthree"));
    EXPECT_EQ(editor->revision(), revision + 1);
}

TEST_F(DocumentEditorTest, SettersStoreTrimmedTemplatesAndRestoreTheBuiltInOnes)
{
    open(QStringLiteral("one"));
    MkDocumentView &view = editor->documentView();
    const QString builtInLookup = view.lookupUrlTemplate();
    const QString builtInSearch = view.onlineSearchUrlTemplate();
    EXPECT_TRUE(builtInLookup.contains(QStringLiteral("{word}")));
    EXPECT_TRUE(builtInSearch.contains(QStringLiteral("{query}")));

    QSignalSpy editorSpy(editor.get(), &MkDocumentEditor::changed);
    editor->setLookupUrlTemplate(QStringLiteral(" x "));
    EXPECT_EQ(view.lookupUrlTemplate(), QStringLiteral("x"));
    // This text trims to nothing, which counts as having no template and brings the built-in one
    // back, as the empty string does for the search template below.
    editor->setLookupUrlTemplate(QStringLiteral(" \t "));
    EXPECT_EQ(view.lookupUrlTemplate(), builtInLookup);
    editor->setOnlineSearchUrlTemplate(QStringLiteral("  https://s.example/?q={query} "));
    EXPECT_EQ(view.onlineSearchUrlTemplate(), QStringLiteral("https://s.example/?q={query}"));
    editor->setOnlineSearchUrlTemplate(QString());
    EXPECT_EQ(view.onlineSearchUrlTemplate(), builtInSearch);

    EXPECT_TRUE(view.autoCorrectTypingEnabled());
    editor->setAutoCorrectTypingEnabled(false);
    EXPECT_FALSE(view.autoCorrectTypingEnabled());
    EXPECT_EQ(view.autoPairMarkdownSyntaxSymbols(), MkDocumentView::defaultAutoPairMarkdownSyntaxSymbols());
    editor->setAutoPairMarkdownSyntaxSymbols({QStringLiteral("_")});
    EXPECT_EQ(view.autoPairMarkdownSyntaxSymbols(), QSet<QString>{QStringLiteral("_")});
    editor->setAutoPairMarkdownSyntaxEnabled(false);
    EXPECT_FALSE(view.autoPairMarkdownSyntaxEnabled());
    // These settings go straight to the view, and the editor's own signal stays silent.
    EXPECT_EQ(editorSpy.count(), 0);
}

TEST_F(DocumentEditorTest, EnablingSpellCheckQueuesTheVisibleBlocksAtOnce)
{
    QString markdown;
    // The document has to be long enough for block 300 to lie far from the start, where it is not
    // realized on opening.
    for (int index = 0; index < 400; ++index) {
        markdown += QStringLiteral("Paragraph %1\n\n").arg(index);
    }
    open(markdown);
    MkDocumentView &view = editor->documentView();
    MkScrollPosition &position = view.scrollController();
    // The test supplies the viewport and content heights itself, before the jump, so that the
    // scroll position has a range to move in.
    position.applyViewportDimension(400);
    position.applyContentDimensions(view.lazyViewport().metrics().estimatedDocumentHeight());
    const MkNode::Ptr target = topBlocks().at(300);
    position.jumpTo(*view.lazyViewport().estimatedScrollOffsetForNode(*target));
    ASSERT_FALSE(view.lazyViewport().isTopBlockRealized(*target));

    // Spell checking is turned off first, so finding the block queued afterwards can be credited
    // to turning it on.
    editor->setSpellCheckEnabled(false);
    EXPECT_FALSE(view.lazyViewport().normalWorkIds().contains(target->id()));
    editor->setSpellCheckEnabled(true);
    EXPECT_TRUE(view.lazyViewport().normalWorkIds().contains(target->id()))
        << "the demand was evaluated without waiting for a frame";
    EXPECT_TRUE(editor->documentViewModel().spellCheckEnabled());
}

TEST_F(DocumentEditorTest, DisposeLeavesTheServicesEngineAlive)
{
    open(QStringLiteral("one"));
    MkMermaidRenderEngine *engine = editor->documentView().getOrCreateMermaidRenderEngine();
    ASSERT_TRUE(engine);
    EXPECT_EQ(editor->documentView().peekMermaidRenderEngine(), engine);
    // The editor is disposed and destroyed while the services still exist. The engine belongs to
    // the services, so it must outlive this editor and stay usable for others.
    editor->dispose();
    editor.reset();
    EXPECT_EQ(services.existingMermaidRenderEngine(), engine);
    EXPECT_FALSE(engine->isDisposed());
    services.dispose();
}

// ---- fragments ----

struct FragmentCase
{
    const char *source;
    // Start and end count UTF-16 units of the decoded string, not bytes of the source; the rows
    // use plain ASCII, where the two agree.
    qsizetype start;
    qsizetype end;
    const char *leading;
    const char *trailing;
};

class DocumentEditorFragmentTest : public ::testing::TestWithParam<FragmentCase>
{
};

TEST_P(DocumentEditorFragmentTest, TextOutsideTheWindowBecomesHiddenRawBlocks)
{
    MkEditorServices services;
    const FragmentCase &fragment = GetParam();
    const auto editor = MkDocumentEditor::fromMarkdownFragment(
        QString::fromUtf8(fragment.source), fragment.start, fragment.end, services);
    MkDocumentRootNode &root = *editor->document().root();
    // Both outer blocks are expected even when no text lies on that side, so the casts must
    // succeed for empty pieces too.
    const auto first = std::dynamic_pointer_cast<MkRawMarkdownNode>(firstTopBlockNodeIn(root));
    const auto last = std::dynamic_pointer_cast<MkRawMarkdownNode>(lastTopBlockNodeIn(root));
    ASSERT_TRUE(first && last);
    EXPECT_EQ(first->markdown(), QString::fromUtf8(fragment.leading));
    EXPECT_EQ(last->markdown(), QString::fromUtf8(fragment.trailing));
    EXPECT_TRUE(editor->document().isScoped());
    // Comparing whole sets also shows that no block inside the window is hidden.
    EXPECT_EQ(editor->scope().hiddenTopBlockIds(), (QSet<QString>{first->id(), last->id()}));
}

// An empty window gives the line break before it to the trailing text: at 3 in the first row, "a"
// stays in front and both breaks follow. A window from 3 to 5 has content, so the first break
// stays in front. In the last row, -5 and 99 are clamped to 0 and 2, which leaves nothing outside.
INSTANTIATE_TEST_SUITE_P(
    Windows, DocumentEditorFragmentTest,
    ::testing::Values(FragmentCase{"a\r\n\r\nb", 3, 3, "a", "\r\n\r\nb"},
                      FragmentCase{"a\n\nb", 2, 2, "a", "\n\nb"},
                      FragmentCase{"a\rb", 2, 2, "a", "\rb"},
                      FragmentCase{"a\r\n\r\nb", 0, 0, "", "a\r\n\r\nb"},
                      FragmentCase{"a\r\n\r\nb", 3, 5, "a\r\n", "b"},
                      FragmentCase{"ab", -5, 99, "", ""}));

TEST(DocumentEditorFragment, TheRawPiecesShareTheSourceInsteadOfCopyingIt)
{
    MkEditorServices services;
    const QString source = QStringLiteral("before\n\nQ: question\n\nafter");
    // "before" and two line breaks take 8 units and "Q: question" takes 11, so the window runs
    // from 8 to 19.
    const auto editor = MkDocumentEditor::fromMarkdownFragment(source, 8, 19, services);
    MkDocumentRootNode &root = *editor->document().root();
    const auto first = std::dynamic_pointer_cast<MkRawMarkdownNode>(firstTopBlockNodeIn(root));
    const auto last = std::dynamic_pointer_cast<MkRawMarkdownNode>(lastTopBlockNodeIn(root));
    ASSERT_TRUE(first && last);
    // Addresses are compared, not text: equal pointers mean that the raw block looks into the
    // source's own buffer.
    EXPECT_EQ(first->markdown().data(), source.constData());
    EXPECT_EQ(last->markdown().data(), source.constData() + 19);
    EXPECT_EQ(last->markdownText(), QStringLiteral("\n\nafter"));
    EXPECT_EQ(editor->document().exportSource(), source);
}

TEST(DocumentEditorFragment, CaretStartsInsideTheWindowAndEditsStayThere)
{
    MkEditorServices services;
    const QString source = QStringLiteral("before\n\nQ: question\n\nafter");
    const auto editor = MkDocumentEditor::fromMarkdownFragment(source, 8, 19, services, {}, true);
    editor->setEditable(true);
    // The test places no caret, so the one read here comes from opening the fragment.
    const std::optional<DocumentPosition> caret =
        editor->documentViewModel().rootNodeViewModel().caretPosition();
    ASSERT_TRUE(caret);
    const MkNode::Ptr block = topBlockNodeOf(*caret->node());
    EXPECT_FALSE(editor->scope().hiddenTopBlockIds().contains(block->id()));
    EXPECT_TRUE(editor->documentViewModel().topBlocksWithViewModels().contains(block->id()));

    // The mark lands after "question", so the caret starts at the end of the window's text.
    editor->execute(InsertTextCommand(QStringLiteral("?")));
    EXPECT_EQ(editor->document().exportSource(),
              QStringLiteral("before\n\nQ: question?\n\nafter"));
}

TEST(DocumentEditorFragment, TextTypedIntoAnEmptyWindowStaysBetweenTheRawBlocks)
{
    MkEditorServices services;
    const auto editor =
        MkDocumentEditor::fromMarkdownFragment(QStringLiteral("a\n\nb"), 3, 3, services, {}, true);
    editor->setEditable(true);
    // The window at 3 leaves "a" with one line break in front and one line break with "b" behind,
    // and the letter goes between them.
    editor->execute(InsertTextCommand(QStringLiteral("x")));
    // The line break before the window went to the trailing text, so "x" takes its place.
    EXPECT_EQ(editor->document().exportSource(), QStringLiteral("a\nx\nb"));
}

TEST(DocumentEditorFragment, AssetsOfTheWholeSourceReachTheStore)
{
    MkEditorServices services;
    const QString source = QStringLiteral("text ![](mk:pic)\n\nmore\n\n<!-- mk-assets -->\n")
        + MkMarkdownAssetCodec::kCommentLine
        + QStringLiteral("\npic: data:image/png;base64,AAAA\n<!-- /mk-assets -->");
    // The window covers just the word "text". The image reference and the asset block both lie
    // outside it, yet the asset must resolve.
    const auto editor = MkDocumentEditor::fromMarkdownFragment(source, 0, 4, services);
    EXPECT_TRUE(editor->document().root()->assetStore().resolveSource(QStringLiteral("mk:pic")));
}

TEST(DocumentEditorFragment, ReplayedSelectionOutsideTheScopeIsNotApplied)
{
    MkEditorServices services;
    const auto editor = MkDocumentEditor::fromMarkdownFragment(
        QStringLiteral("hidden\n\nQ: q\n\nafter"), 8, 12, services, {}, true);
    MkDocumentRootNode &root = *editor->document().root();
    const MkNode::Ptr hidden = firstTopBlockNodeIn(root);
    const MkNode::Ptr visible = nextTopBlockNode(*hidden);
    ASSERT_TRUE(std::dynamic_pointer_cast<MkParagraphNode>(visible));
    const auto run = std::dynamic_pointer_cast<MkTextNode>(visible->childAt(0));
    ASSERT_TRUE(run);
    MkDocumentViewModel &viewModel = editor->documentViewModel();
    const DocumentPosition inHidden(hidden, TextNodePosition(0));
    // The selection is put in the hidden block before the command runs, so that this is what the
    // history stores as the selection to return to.
    viewModel.setSelectionSilently(DocumentSelection(inHidden, inHidden));

    editor->execute(SetRunTextCommand(run, QStringLiteral("Q: changed")));
    ASSERT_TRUE(editor->undo());
    EXPECT_EQ(run->text(), QStringLiteral("Q: q"));
    // The undo restores the text but refuses the stored selection, so the caret remains in the run
    // where the command had put it.
    const std::optional<DocumentPosition> caret = viewModel.rootNodeViewModel().caretPosition();
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->node()->id(), run->id());
}

TEST(DocumentWorkspaceRequest, KindReadsWithItsEnumerationName)
{
    EXPECT_EQ(toString(MkDocumentWorkspaceRequestKind::insertImageFromUrl),
              QStringLiteral("MkDocumentWorkspaceRequestKind.insertImageFromUrl"));
    EXPECT_EQ(toString(MkDocumentWorkspaceRequestKind::recordAudio),
              QStringLiteral("MkDocumentWorkspaceRequestKind.recordAudio"));
}

TEST(EditorServices, EngineIsMadeOnFirstReadAndMadeAgainAfterDispose)
{
    MkEditorServices services;
    EXPECT_FALSE(services.existingMermaidRenderEngine());
    MkMermaidRenderEngine &first = services.mermaidRenderEngine();
    EXPECT_EQ(&services.mermaidRenderEngine(), &first);
    // A QPointer turns null when its object is destroyed, so it shows that dispose deletes the
    // engine and does not merely forget it.
    QPointer<MkMermaidRenderEngine> watched(&first);
    services.dispose();
    EXPECT_FALSE(watched);
    EXPECT_FALSE(services.existingMermaidRenderEngine());
    EXPECT_TRUE(&services.mermaidRenderEngine());
    services.dispose();
    // The second call finds no engine left and must still return normally.
    services.dispose();
}

} // namespace

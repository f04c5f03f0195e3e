/*
 * Tries out the command harness on small known cases, then uses it to run seeded random scripts of
 * editor commands. The first tests pin down marker round trips, fragment and plain-text notes, the
 * manual clock and the fake layout's row geometry, partly through small view-only commands that
 * ask the view for a caret target. For the random run, one function supplies seeds and another
 * supplies generators that turn random draws into commands. Each script drives a newly opened note
 * step by step, stops the test at the first failure, and otherwise undoes everything and compares
 * the text with the starting text.
 */
#include "mk_command_harness.h"

#include "mk_fake_document_layout.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_paragraph_command.h"
#include "editor/mk_editor/view_model/commands/delete/mk_delete_text_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_code_block_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_paragraph_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_structural_block_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_table_command.h"
#include "editor/mk_editor/view_model/commands/insert/mk_insert_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_cut_selection_command.h"
#include "editor/mk_editor/view_model/commands/mk_paste_text_command.h"
#include "editor/mk_editor/view_model/commands/mk_view_only_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_block_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_by_word_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_to_line_boundary_command.h"
#include "editor/mk_editor/view_model/commands/move/mk_move_caret_vertically_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_handle_tab_key_command.h"
#include "editor/mk_editor/view_model/commands/toggle/mk_toggle_inline_style_command.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"

#include <gtest/gtest.h>

#include <random>
#include <typeinfo>

namespace {

// Moves the caret to a line boundary through the layout, as Home and End do.
class MoveToLineBoundaryForTest : public MkViewOnlyCommand
{
public:
    explicit MoveToLineBoundaryForTest(CaretLineBoundary boundary) : m_boundary(boundary) {}

    void execute(MkDocumentView &view) const override
    {
        const auto caret = view.documentViewModel().rootNodeViewModel().caretPosition();
        // The conversion from a display offset to a position is called on the fake layout's own
        // type, hence the cast. With no caret, or with a layout of another type or none, the
        // command leaves the view as it was.
        const auto *layout = dynamic_cast<const MkFakeDocumentLayout *>(view.layoutOracle());
        if (!caret || !layout) {
            return;
        }
        // Two steps: the view finds the boundary of the caret's row as a display offset, then the
        // layout turns that offset into a document position. If either yields nothing, the caret
        // stays where it is.
        if (const auto target = view.getLineBoundaryTarget(*caret, m_boundary)) {
            if (const auto position = layout->positionForDisplayOffset(*caret, *target)) {
                view.documentViewModel().setCaretPositionAtPositionSilently(*position);
            }
        }
    }

private:
    CaretLineBoundary m_boundary;
};

// Moves the caret a row up or down through the layout, keeping its horizontal place.
class MoveVerticallyForTest : public MkViewOnlyCommand
{
public:
    explicit MoveVerticallyForTest(bool down = true) : m_down(down) {}

    void execute(MkDocumentView &view) const override
    {
        const auto caret = view.documentViewModel().rootNodeViewModel().caretPosition();
        if (!caret) {
            return;
        }
        // The horizontal place is taken afresh from the caret's rectangle on each run, so no
        // column is remembered between two moves. A caret drawn at (0, 20) with size 1 by 20 asks
        // from the point (0.5, 30).
        const auto rect = view.getCaretRect(*caret);
        if (!rect) {
            return;
        }
        const auto target = m_down ? view.getDocumentPositionBelow(*caret, rect->center())
                                   : view.getDocumentPositionAbove(*caret, rect->center());
        // With no position above or below, the caret is left alone rather than cleared.
        if (target) {
            view.documentViewModel().setCaretPositionAtPositionSilently(*target);
        }
    }

private:
    bool m_down;
};

TEST(CommandHarnessTest, MarkersReadAndWriteBackUnchanged)
{
    // The samples mix bare markers with suffixed ones, and a caret with a selection, over
    // paragraphs, a list, a code block and a heading. Nothing is run between reading and writing,
    // so a difference comes from the marker handling or from opening the note.
    for (const QString &marked :
         {QStringLiteral("one‸ two"), QStringLiteral("a **b‸ᵐⁱ**"), QStringLiteral("⟦ᵐone⟧ᵐ two"),
          QStringLiteral("one\n\n- a\n- b‸"), QStringLiteral("```\nco‸de\n```"),
          QStringLiteral("## He‸ad")}) {
        MkCommandCase note(marked);
        EXPECT_EQ(note.marked(), marked);
    }
}

TEST(CommandHarnessTest, TypingCaseRunsThroughUndoAndRedo)
{
    // The text goes from "one" to "one ", then "one t", and the backward delete takes the "t" off
    // again. The trailing space must survive, and the caret gains its suffixes because it now
    // stands after typed text.
    runCase(QStringLiteral("one‸"),
            {mkCommand<InsertTextCommand>(QStringLiteral(" ")),
             mkCommand<InsertTextCommand>(QStringLiteral("t")),
             mkCommand<DeleteTextCommand>(DeleteDirection::backward)},
            QStringLiteral("one ‸ᵐⁱ"));
}

TEST(CommandHarnessTest, FragmentCaseEditsOnlyTheWindow)
{
    MkCommandCaseOptions options;
    options.leadingContext = QStringLiteral("before\n\n");
    options.trailingContext = QStringLiteral("\n\nafter");
    // The expected text holds just the window: neither "before" nor "after" appears in it,
    // although both surround the edited paragraph.
    runCase(QStringLiteral("Q‸"), {mkCommand<InsertTextCommand>(QStringLiteral("?"))},
            QStringLiteral("Q?‸ᵐⁱ"), options);
}

TEST(CommandHarnessTest, PlainTextNoteTakesMarkdownCharactersAsText)
{
    MkCommandCaseOptions options;
    options.plainText = true;
    MkCommandCase note(QStringLiteral("one‸\ntwo"), options);
    note.run(InsertTextCommand(QStringLiteral("*")));
    note.run(InsertTextCommand(QStringLiteral("x")));
    note.run(InsertTextCommand(QStringLiteral("*")));
    // In Markdown the asterisks around x would mark emphasis; here they must come out as typed,
    // with no escapes. The window's text and the whole document's export are both checked, and for
    // a note without surrounding context they agree.
    EXPECT_EQ(note.text(), QStringLiteral("one*x*\ntwo"));
    EXPECT_EQ(note.document().exportSource(), QStringLiteral("one*x*\ntwo"));
}

TEST(CommandHarnessTest, ManualClockSplitsTypingIntoSteps)
{
    MkCommandCaseOptions options;
    // Two seconds pass on the manual clock before each command, so the test does not depend on how
    // fast the machine runs it. The letters "b" and "c" must then form two undo steps instead of
    // one.
    options.manualClockStepMicroseconds = 2'000'000;
    MkCommandCase note(QStringLiteral("a‸"), options);
    note.run(InsertTextCommand(QStringLiteral("b")));
    note.run(InsertTextCommand(QStringLiteral("c")));
    EXPECT_EQ(note.document().history().undoStack().size(), 2);
}

TEST(CommandHarnessTest, FakeLayoutWrapsAtTheColumnByAffinity)
{
    MkCommandCaseOptions options;
    options.wrapColumn = 4;
    MkCommandCase note(QStringLiteral("abcd‸efgh\n\nxy"), options);
    const MkDocumentView &view = note.editor().documentView();
    const auto caret = note.editor().documentViewModel().rootNodeViewModel().caretPosition();
    ASSERT_TRUE(caret);
    const auto downstream = view.getCaretRect(*caret);
    ASSERT_TRUE(downstream);
    // Offset 4 is both the end of the first row and the start of the second. The expected
    // rectangles show characters 10 wide and rows 20 high: downstream gives x 0 on the row at y
    // 20, upstream gives x 4 × 10 = 40 on the row at y 0.
    EXPECT_EQ(*downstream, QRectF(0, 20, 1, 20));
    // Node, offset and offset space are copied from the caret, so affinity is the one thing that
    // differs between the two rectangles.
    const DocumentPosition upstream(caret->node(), caret->nodePosition(),
                                    MkPositionAffinity::upstream, caret->offsetSpace());
    EXPECT_EQ(*view.getCaretRect(upstream), QRectF(40, 0, 1, 20));

    // The second block starts on the row after the first block's two rows.
    note.run(MoveVerticallyForTest());
    // The first block's rows cover y 0 to 40, so moving down from the row at y 20 reaches "xy".
    // The two moves up then visit offset 4 and offset 0, each at the left edge.
    EXPECT_EQ(note.marked(), QStringLiteral("abcdefgh\n\n‸ᵐⁱxy"));
    note.run(MoveVerticallyForTest(false));
    EXPECT_EQ(note.marked(), QStringLiteral("abcd‸ᵐⁱefgh\n\nxy"));
    note.run(MoveVerticallyForTest(false));
    EXPECT_EQ(note.marked(), QStringLiteral("‸ᵐⁱabcdefgh\n\nxy"));
}

TEST(CommandHarnessTest, FakeLayoutLineBoundariesEndAtTheWrap)
{
    MkCommandCaseOptions options;
    options.wrapColumn = 3;
    // The first row holds "abc", so End goes from offset 2 to offset 3. That offset also begins
    // the second row; the upstream suffix is what keeps the caret drawn at the end of the first.
    runCase(QStringLiteral("ab‸cdef"),
            {mkCommand<MoveToLineBoundaryForTest>(CaretLineBoundary::end)},
            QStringLiteral("abc‸ᵐᵘⁱdef"), options);
    // From offset 4 on the second row, Start also reaches offset 3, but without the upstream
    // suffix, so the caret belongs to the row that begins there.
    runCase(QStringLiteral("abcd‸ef"),
            {mkCommand<MoveToLineBoundaryForTest>(CaretLineBoundary::start)},
            QStringLiteral("abc‸ᵐⁱdef"), options);
}

// ---- property run ----

using CommandGenerator =
    std::function<std::shared_ptr<const MkViewCommand>(std::mt19937 &random, MkCommandCase &note)>;

// Places the caret at a content offset of one of the note's text blocks.
class PlaceCaretForTest : public MkViewOnlyCommand
{
public:
    // Both choices are raw numbers that must not be negative. They are reduced to a real block and
    // offset when the command runs, because the block count and text lengths are not known when it
    // is built.
    PlaceCaretForTest(int blockChoice, int offsetChoice)
        : m_blockChoice(blockChoice), m_offsetChoice(offsetChoice)
    {
    }

    void execute(MkDocumentView &view) const override
    {
        // The blocks are gathered anew on each run, since earlier commands in a script may have
        // added, removed or split some.
        QList<std::shared_ptr<MkTextNode>> nodes;
        const auto &root = view.documentViewModel().rootNodeViewModel();
        for (auto node = root.nextScopedTextNode(*view.document().root()); node;
             node = root.nextScopedTextNode(*node)) {
            nodes.append(node);
        }
        // Without this return, the remainder below would divide by zero.
        if (nodes.isEmpty()) {
            return;
        }
        // Choices beyond the last block wrap round: choice 7 among 3 blocks picks index 1.
        const auto &node = nodes.at(m_blockChoice % nodes.size());
        // The added one makes the place after the last character reachable and keeps the divisor
        // above zero for an empty block. A text of 3 characters allows offsets 0 to 3, so choice
        // 39 gives 39 % 4 = 3.
        const qsizetype offset = m_offsetChoice % (node->text().size() + 1);
        view.documentViewModel().setCaretPositionAtPositionSilently(
            DocumentPosition(node, TextNodePosition(offset)));
    }

private:
    int m_blockChoice;
    int m_offsetChoice;
};

// The commands the property run draws from; each command issue adds its own.
QList<CommandGenerator> commandAlphabet()
{
    // One character is typed per command, so longer constructs such as "**" or "1. " arise over
    // several steps, with the note valid after each. Being static, the string can be used by the
    // lambda without a capture.
    static const QString typed = QStringLiteral("ab *_`#-[]()\\{}~=$>1.");
    // A script picks its generators by index modulo the list's size, so adding, removing or
    // reordering entries changes what an existing seed runs.
    return {
        [](std::mt19937 &random, MkCommandCase &) {
            return mkCommand<InsertTextCommand>(QString(typed.at(random() % typed.size())));
        },
        [](std::mt19937 &random, MkCommandCase &) {
            static const DeleteDirection directions[] = {DeleteDirection::backward,
                                                         DeleteDirection::forward,
                                                         DeleteDirection::wordBackward};
            // The divisor has to match the length of the array above.
            return mkCommand<DeleteTextCommand>(directions[random() % 3]);
        },
        [](std::mt19937 &random, MkCommandCase &) {
            // These ranges bound what the command can reach: blocks 0 to 7 and offsets 0 to 39.
            // Later blocks, and offsets further into a long text, are not chosen directly.
            return mkCommand<PlaceCaretForTest>(static_cast<int>(random() % 8),
                                                static_cast<int>(random() % 40));
        },
        [](std::mt19937 &random, MkCommandCase &) -> std::shared_ptr<const MkViewCommand> {
            const bool extend = random() % 2 == 0;
            const bool towardEnd = random() % 2 == 0;
            switch (random() % 4) {
            case 0:
                return mkCommand<MoveCaretCommand>(
                    towardEnd ? CaretMovementDirection::right : CaretMovementDirection::left,
                    extend);
            case 1:
                return mkCommand<MoveCaretByWordCommand>(
                    towardEnd ? WordMoveDirection::forward : WordMoveDirection::backward, extend);
            case 2:
                return mkCommand<MoveCaretVerticallyCommand>(
                    towardEnd ? VerticalCaretMovementDirection::down
                              : VerticalCaretMovementDirection::up,
                    extend);
            default:
                return mkCommand<MoveCaretToLineBoundaryCommand>(
                    towardEnd ? CaretLineBoundary::end : CaretLineBoundary::start, extend);
            }
        },
        [](std::mt19937 &random, MkCommandCase &) {
            return mkCommand<HandleTabKeyCommand>(random() % 2 == 0);
        },
        [](std::mt19937 &, MkCommandCase &) { return mkCommand<ToggleBoldCommand>(); },
        [](std::mt19937 &, MkCommandCase &) { return mkCommand<ToggleItalicCommand>(); },
        [](std::mt19937 &, MkCommandCase &) { return mkCommand<ToggleInlineCodeCommand>(); },
        [](std::mt19937 &random, MkCommandCase &) {
            // The samples cover inline text, two paragraphs, a list, a table, a code block
            // followed by a paragraph, and a text whose pipe and line break would act as
            // separators in a table's source.
            static const QStringList pasted{
                QStringLiteral("x y"), QStringLiteral("a\n\nb"), QStringLiteral("- i\n- j"),
                QStringLiteral("| a | b |\n| --- | --- |\n| c | d |"),
                QStringLiteral("```\nc\n```\n\nd"), QStringLiteral("p|q\nr")};
            return mkCommand<PasteTextCommand>(pasted.at(random() % pasted.size()));
        },
        [](std::mt19937 &random, MkCommandCase &) -> std::shared_ptr<const MkViewCommand> {
            switch (random() % 3) {
            case 0:
                // The second draw happens in this branch alone, so the number of draws a command
                // uses depends on the branch taken.
                return mkCommand<InsertStructuralBlockCommand>(
                    random() % 2 == 0 ? StructuralBlockKind::horizontalRule
                                      : StructuralBlockKind::tableOfContents);
            case 1:
                return mkCommand<InsertCodeBlockCommand>();
            default:
                return mkCommand<InsertTableCommand>();
            }
        },
        // Enter, and now and then Ctrl+Enter.
        [](std::mt19937 &random, MkCommandCase &) {
            return mkCommand<InsertParagraphCommand>(random() % 4 == 0);
        },
        // A misspelt word with its blank, which autocorrect replaces.
        [](std::mt19937 &, MkCommandCase &) {
            return mkCommand<InsertTextCommand>(QStringLiteral("teh "));
        },
        [](std::mt19937 &, MkCommandCase &) { return mkCommand<DeleteParagraphCommand>(); },
        [](std::mt19937 &, MkCommandCase &) { return mkCommand<CutSelectionCommand>(); },
        [](std::mt19937 &random, MkCommandCase &) {
            return mkCommand<MoveBlockCommand>(random() % 2 == 0 ? BlockMoveDirection::up
                                                                 : BlockMoveDirection::down);
        },
    };
}

// The seeds every run replays: the first dozen, then each seed that once found a fault.
// MK_COMMAND_PROPERTY_SEEDS=N runs seeds 1..N instead.
QList<quint32> propertySeeds()
{
    bool valid = false;
    const int count = qEnvironmentVariableIntValue("MK_COMMAND_PROPERTY_SEEDS", &valid);
    QList<quint32> seeds;
    // An unset, unparsable, zero or negative value falls through to the fixed list.
    if (valid && count > 0) {
        // The range replaces the fixed list and does not extend it: N=100 covers the kept seeds
        // 24, 25, 29 and 80, but not 181 and 293.
        for (quint32 seed = 1; seed <= static_cast<quint32>(count); ++seed) {
            seeds.append(seed);
        }
        return seeds;
    }
    for (quint32 seed = 1; seed <= 12; ++seed) {
        seeds.append(seed);
    }
    // Pasting into a formula; a style toggled right after a formula that ends its line.
    seeds.append({24, 25, 29, 80, 181, 293});
    return seeds;
}

TEST(CommandHarnessTest, RandomScriptsKeepTheInvariantsAndUndoToTheOriginal)
{
    // Each note needs a caret marker, which is where its script starts. With the 18 default seeds,
    // these 7 notes give 126 scripts of up to 40 commands.
    const QList<QString> notes{
        QStringLiteral("one two‸"),
        QStringLiteral("## head‸\n\npara *em* and **b**"),
        QStringLiteral("- a‸\n- b\n  - c"),
        QStringLiteral("```\nco‸de\n```\n\ntext"),
        QStringLiteral("a [link](x) `code` c‸"),
        QStringLiteral("> a\n>\n> b‸\n\n---\n\n- [ ] c\n  - d"),
        QStringLiteral("| t | u |\n| --- | --- |\n| c | d |\n\nx ![i](p.png) $m$‸"),
    };
    const QList<CommandGenerator> alphabet = commandAlphabet();
    for (const quint32 seed : propertySeeds()) {
        for (const QString &marked : notes) {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << " note " << qPrintable(marked));
            MkCommandCase note(marked);
            // Taken from the opened note and not from the marked string, so it holds no markers
            // and can be compared directly after the undo.
            const QString original = note.text();
            // Seeding again for each note makes a script independent of the notes before it, so
            // the seed and note in the trace identify it.
            std::mt19937 random(seed);
            for (int step = 0; step < 40; ++step) {
                const QString before = note.text();
                // One draw picks the generator, which takes its own further draws from the same
                // sequence.
                const auto command = alphabet.at(random() % alphabet.size())(random, note);
                note.run(*command);
                // A failed check inside the run does not stop the script by itself. Looking after
                // each step names the first command that broke something, and returning ends the
                // whole test, since later steps would work on a note already in a bad state.
                if (::testing::Test::HasFailure()) {
                    // Through a reference to the base class, typeid reports the class of the
                    // command that ran.
                    const auto &failed = *command;
                    ADD_FAILURE() << "step " << step << ": " << typeid(failed).name()
                                  << " on " << qPrintable(before);
                    return;
                }
            }
            // Undo returns false once no step is left. The number of steps varies, because caret
            // moves that only touch the view record none.
            while (note.editor().undo()) {
            }
            // Compares text without markers, so where the caret ends up after the last undo is not
            // checked here.
            EXPECT_EQ(note.text(), original);
        }
    }
}

} // namespace

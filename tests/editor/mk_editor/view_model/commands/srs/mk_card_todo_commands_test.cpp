#include "editor/mk_editor/view_model/commands/srs/mk_assign_card_ids_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_remove_inline_card_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_remove_inline_todo_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_toggle_card_tag_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_toggle_todo_tag_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_update_card_tag_table_mode_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_update_inline_todo_command.h"

#include "../mk_command_harness.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "srs/cards/mk_srs_card_tag_codec.h"
#include "srs/scheduling/mk_review_schedule.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// A new card takes its fields from this fixed schedule: the model gives model=6.0 and the last
// pair gives state=0:0.9. The three empty values leave no field in the link, so the expected
// Markdown is the same on each run.
MkCommandCaseOptions cardOptions()
{
    MkCommandCaseOptions options;
    options.reviewScheduleProvider = [] {
        return ReviewSchedule(QStringLiteral("6.0"), std::nullopt, std::nullopt, std::nullopt,
                              {0, 0.9});
    };
    return options;
}

std::shared_ptr<const MkViewCommand> cardToggle()
{
    return mkCommand<ToggleCardTagCommand>();
}

// index counts from 0 and must name an existing block, because the block found is dereferenced. It
// is materialized before it is returned so that its children can be searched by firstLinkOf.
MkNode::Ptr topBlockOf(const MkCommandCase &note, int index)
{
    MkNode::Ptr block = firstTopBlockNodeIn(*note.document().root());
    for (int step = 0; step < index && block; ++step) {
        block = nextTopBlockNode(*block);
    }
    note.document().ensureNodeMaterialized(*block);
    return block;
}

// The first link among the block's inline children.
std::shared_ptr<MkInlineLinkNode> firstLinkOf(const MkNode::Ptr &block)
{
    // Just the direct children are looked at. For a list the caller has to pass the item, not the
    // list, and a block without a link gives null.
    for (const MkNode::Ptr &child : block->children()) {
        if (auto link = std::dynamic_pointer_cast<MkInlineLinkNode>(child)) {
            return link;
        }
    }
    return nullptr;
}

// toggles is how many times the command runs in a row on the same note. Equal before and after
// texts mean that the command must leave the note alone.
struct ToggleCase
{
    const char *name;
    QString before;
    int toggles;
    QString after;
};

TEST(ToggleCardTagCommandTest, TurnsLinesAndSelectionsIntoCardsAndBack)
{
    // In these rows an edit leaves the caret as ‸ᵐⁱ, while an untouched note keeps the marks it
    // started with. With a selection only the selected part becomes the label, yet the caret goes
    // to the end of the line: "it" out of "item" is wrapped and the caret lands after "em". A
    // legacy link goes away together with its label and the blanks before it.
    const ToggleCase cases[] = {
        {"question", QStringLiteral("What is 2+2?‸"), 1,
         QStringLiteral("[What is 2+2?](mk:card:model=6.0,state=0:0.9)‸ᵐⁱ")},
        {"toggled twice", QStringLiteral("What is 2+2?‸"), 2, QStringLiteral("What is 2+2?‸ᵐⁱ")},
        {"trailing blanks dropped", QStringLiteral("Why?‸  "), 1,
         QStringLiteral("[Why?](mk:card:model=6.0,state=0:0.9)‸ᵐⁱ")},
        {"closing bracket escaped", QStringLiteral("a ] b‸"), 1,
         QStringLiteral("[a \\] b](mk:card:model=6.0,state=0:0.9)‸ᵐⁱ")},
        {"heading", QStringLiteral("# Title‸"), 1,
         QStringLiteral("# [Title](mk:card:model=6.0,state=0:0.9)‸ᵐⁱ")},
        {"paragraph with a link", QStringLiteral("see [x‸](https://a.example)"), 1,
         QStringLiteral("see [x‸](https://a.example)")},
        {"blank paragraph", QStringLiteral("‸"), 1, QStringLiteral("‸")},
        {"legacy link and its blanks", QStringLiteral("Question‸   [card](mk:id=a1,due=2024-01-01)"),
         1, QStringLiteral("Question‸ᵐⁱ")},
        {"list item without selection", QStringLiteral("- item‸"), 1, QStringLiteral("- item‸")},
        {"list item selection", QStringLiteral("- ⟦ᵐit⟧ᵐem"), 1,
         QStringLiteral("- [it](mk:card:model=6.0,state=0:0.9)em‸ᵐⁱ")},
        {"selection holding a link", QStringLiteral("⟦ᵐa [x](https://a.example) b⟧ᵐ"), 1,
         QStringLiteral("⟦ᵐa [x](https://a.example) b⟧ᵐ")},
        {"quoted paragraph", QStringLiteral("> quoted‸"), 1, QStringLiteral("> quoted‸")},
    };
    for (const ToggleCase &row : cases) {
        SCOPED_TRACE(row.name);
        MkCommandList commands;
        // All toggles go into one list, so the second one works on the result of the first, which
        // is what the "toggled twice" row needs.
        for (int index = 0; index < row.toggles; ++index) {
            commands.append(cardToggle());
        }
        runCase(row.before, commands, row.after, cardOptions());
    }
}

TEST(ToggleCardTagCommandTest, LabelWithBackslashStillMatchesAsTheWholeLine)
{
    // With every optional part empty the link carries the model field and nothing else.
    const ReviewSchedule schedule(QStringLiteral("1.3"), {}, {}, {}, {});
    // A trailing backslash would escape the closing bracket; escaped, it stays text.
    std::optional<QString> link =
        ToggleCardTagCommand::cardLinkForLabel(QStringLiteral("a\\"), schedule);
    ASSERT_TRUE(link);
    EXPECT_EQ(*link, QStringLiteral("[a\\\\](mk:card:model=1.3)"));
    // The link must be recognized as a card from its first to its last character, otherwise a
    // later toggle could not find the card it made.
    ASSERT_TRUE(SrsCardTagCodec::matchExact(*link));
    // An already escaped bracket needs no second attempt.
    link = ToggleCardTagCommand::cardLinkForLabel(QStringLiteral("a\\]"), schedule);
    ASSERT_TRUE(link);
    EXPECT_EQ(*link, QStringLiteral("[a\\]](mk:card:model=1.3)"));
}

TEST(ToggleCardTagCommandTest, AddOnlyLeavesACardWhileTheToggleRemovesIt)
{
    MkCommandCase note(QStringLiteral("[Q](mk:card:id=a,model=6.0)‸"), cardOptions());
    const auto paragraph = std::dynamic_pointer_cast<MkParagraphNode>(topBlockOf(note, 0));
    ASSERT_TRUE(paragraph);
    // The flag true means add only. The paragraph is a card already, so this run makes no edit and
    // no undo step, and the plain toggle below then finds the card still there and unwraps it.
    note.run(ToggleCardTagCommand(paragraph, true));
    EXPECT_EQ(note.text(), QStringLiteral("[Q](mk:card:id=a,model=6.0)"));
    EXPECT_FALSE(note.editor().canUndo());
    note.run(ToggleCardTagCommand::toggle());
    EXPECT_EQ(note.text(), QStringLiteral("Q"));
}

TEST(ToggleCardTagCommandTest, AddOnlyTurnsItsOwnParagraphIntoACard)
{
    MkCommandCase note(QStringLiteral("one‸\n\ntwo"), cardOptions());
    const auto second = std::dynamic_pointer_cast<MkParagraphNode>(topBlockOf(note, 1));
    // The caret stands in "one", but the paragraph handed to the command is the one that changes.
    note.run(ToggleCardTagCommand(second, true));
    EXPECT_EQ(note.text(), QStringLiteral("one\n\n[two](mk:card:model=6.0,state=0:0.9)"));
}

// Runs the body with the process in the given time zone and restores the previous one.
class ScopedTimeZone
{
public:
    // The old value is copied before setenv, since the pointer from getenv may no longer be valid
    // afterwards. tzset makes the C library read the new zone. TZ belongs to the whole process, so
    // the tests create this object before they run anything that depends on local time.
    explicit ScopedTimeZone(const char *zone)
    {
        if (const char *current = std::getenv("TZ")) {
            m_previous = QByteArray(current);
        }
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // A variable that was not set before is removed again instead of being given a value, and
    // tzset is needed once more for the restored zone to take effect.
    ~ScopedTimeZone()
    {
        if (m_previous) {
            ::setenv("TZ", m_previous->constData(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    // Empty when TZ was not set, which is a different state from holding a value.
    std::optional<QByteArray> m_previous;
};

TEST(ToggleTodoTagCommandTest, TurnsAListItemIntoATodoDueTonightAndBack)
{
    const ScopedTimeZone berlin("Europe/Berlin");
    MkCommandCaseOptions options;
    // Summer time starts at 02:00 that morning; the day is 23 hours long.
    options.manualClockStart = MkDateTime::utc(2024, 3, 31, 20, 30);
    runCase(QStringLiteral("- text‸"), {mkCommand<ToggleTodoTagCommand>()},
            QStringLiteral("- [text](mk:todo:due=2024-03-31 23:59,remind=1h)‸ᵐⁱ"), options);
    // Both toggles run in one case, so the second must recognize the link written by the first and
    // restore the plain item.
    runCase(QStringLiteral("- text‸"),
            {mkCommand<ToggleTodoTagCommand>(), mkCommand<ToggleTodoTagCommand>()},
            QStringLiteral("- text‸ᵐⁱ"), options);
}

TEST(ToggleTodoTagCommandTest, LinesSelectionsAndLegacyTags)
{
    const ScopedTimeZone utc("UTC");
    MkCommandCaseOptions options;
    options.manualClockStart = MkDateTime::utc(2024, 6, 1, 9, 0);
    const ToggleCase cases[] = {
        {"paragraph", QStringLiteral("Buy milk‸"), 1,
         QStringLiteral("[Buy milk](mk:todo:due=2024-06-01 23:59,remind=1h)‸ᵐⁱ")},
        {"legacy tag unwrapped", QStringLiteral("Buy [todo‸](mk:due=2024-06-01)"), 1,
         QStringLiteral("Buy todo‸ᵐⁱ")},
        {"selection", QStringLiteral("call ⟦ᵐAnna⟧ᵐ today"), 1,
         QStringLiteral("call [Anna](mk:todo:due=2024-06-01 23:59,remind=1h) today‸ᵐⁱ")},
        {"paragraph with a link", QStringLiteral("see [x‸](https://a.example)"), 1,
         QStringLiteral("see [x‸](https://a.example)")},
    };
    for (const ToggleCase &row : cases) {
        SCOPED_TRACE(row.name);
        MkCommandList commands;
        for (int index = 0; index < row.toggles; ++index) {
            commands.append(mkCommand<ToggleTodoTagCommand>());
        }
        runCase(row.before, commands, row.after, options);
    }
}

TEST(RemoveInlineTagCommandTest, UnwrapsTheLinksOfTheirLines)
{
    {
        // The label of a legacy card link is no part of the question, so it goes together with the
        // blank before it and just "Q" is left.
        MkCommandCase note(QStringLiteral("Q [card](mk:id=a)‸"));
        note.run(RemoveInlineCardCommand(firstLinkOf(topBlockOf(note, 0))));
        EXPECT_EQ(note.text(), QStringLiteral("Q"));
    }
    {
        MkCommandCase note(QStringLiteral("- [Pay](mk:todo:due=2024-06-01)‸"));
        note.run(RemoveInlineTodoCommand(firstLinkOf(topBlockOf(note, 0)->childAt(0))));
        EXPECT_EQ(note.text(), QStringLiteral("- Pay"));
    }
    {
        // Two card links: not a card line, so nothing is removed.
        MkCommandCase note(QStringLiteral("[a](mk:card) [b](mk:card)‸"));
        note.run(RemoveInlineCardCommand(firstLinkOf(topBlockOf(note, 0))));
        EXPECT_EQ(note.text(), QStringLiteral("[a](mk:card) [b](mk:card)"));
    }
}

// markdown has no caret mark; the test adds one at the end. hide is passed on to the command as
// the wanted state.
struct TableModeCase
{
    const char *name;
    QString markdown;
    bool hide;
    QString after;
};

TEST(UpdateCardTagTableModeCommandTest, WritesOrDropsTheTableField)
{
    // The field is found whatever its case: "TABLE=show" is dropped and "table=hide" is written at
    // the end. Showing is the state without a field, so it is never written, and when the last
    // field goes its colon goes too: "mk:card:table=hide" becomes "mk:card".
    const TableModeCase cases[] = {
        {"hide", QStringLiteral("[q](mk:card:id=a,TABLE=show,model=1.3)"), true,
         QStringLiteral("[q](mk:card:id=a,model=1.3,table=hide)")},
        {"show", QStringLiteral("[q](mk:card:id=a,table=hide,model=1.3)"), false,
         QStringLiteral("[q](mk:card:id=a,model=1.3)")},
        {"show the last field", QStringLiteral("[q](mk:card:table=hide)"), false,
         QStringLiteral("[q](mk:card)")},
        {"legacy", QStringLiteral("Q [card](mk:id=a)"), true,
         QStringLiteral("Q [card](mk:id=a,table=hide)")},
        {"unchanged", QStringLiteral("[q](mk:card:id=a)"), false,
         QStringLiteral("[q](mk:card:id=a)")},
        {"not a card", QStringLiteral("[q](https://a.example)"), true,
         QStringLiteral("[q](https://a.example)")},
    };
    for (const TableModeCase &row : cases) {
        SCOPED_TRACE(row.name);
        MkCommandCase note(row.markdown + QStringLiteral("‸"));
        note.run(UpdateCardTagTableModeCommand(firstLinkOf(topBlockOf(note, 0)), row.hide));
        EXPECT_EQ(note.text(), row.after);
        // An undo step may exist only if the text changed, so the "unchanged" and "not a card"
        // rows must leave none.
        EXPECT_EQ(note.editor().canUndo(), row.after != row.markdown);
    }
}

TEST(UpdateCardTagTableModeCommandTest, CaretStaysInTheLinkClamped)
{
    MkCommandCase note(QStringLiteral("[q](mk:card:id=a,table=hide)‸"));
    const auto link = firstLinkOf(topBlockOf(note, 0));
    // The caret is put at the end of the link's old Markdown. Dropping ",table=hide" shortens that
    // from 28 to 17 characters, so the old offset would point past the new end.
    note.editor().documentViewModel().setCaretPositionAtPositionSilently(
        DocumentPosition::inlineMarkdown(link, link->markdownLength()));
    note.run(UpdateCardTagTableModeCommand(link, false));
    EXPECT_EQ(note.text(), QStringLiteral("[q](mk:card:id=a)"));
    const std::optional<DocumentPosition> caret =
        note.editor().documentViewModel().rootNodeViewModel().caretPosition();
    ASSERT_TRUE(caret);
    // The caret must still belong to the same link object, so the command has to update the node
    // in place rather than put a new one there.
    EXPECT_EQ(caret->node(), link);
    EXPECT_EQ(caret->offsetSpace(), OffsetSpace::markdown);
    EXPECT_EQ(caret->offset(), link->markdownLength());
}

TEST(UpdateInlineTodoCommandTest, RewritesTheTargetOnlyWhenItChanges)
{
    const ScopedTimeZone utc("UTC");
    const QString markdown = QStringLiteral("[Pay](mk:todo:due=2024-06-01 23:59,remind=1h)");
    MkCommandCase note(markdown + QStringLiteral("‸"));
    const auto link = firstLinkOf(topBlockOf(note, 0));
    // Reading the target and writing it back unchanged must give the same text, otherwise this run
    // would count as an edit and leave an undo step.
    const TodoTagMetadata same = TodoTagMetadata::fromLinkTarget(link->url());
    note.run(UpdateInlineTodoCommand(link, same));
    EXPECT_EQ(note.text(), markdown);
    EXPECT_FALSE(note.editor().canUndo());

    // The caret at the end of the longer old Markdown ends clamped to the new one.
    note.editor().documentViewModel().setCaretPositionAtPositionSilently(
        DocumentPosition::inlineMarkdown(link, link->markdownLength()));
    // The metadata replaces the old fields as a whole: with no due date and no reminder both
    // disappear, and just the status is written.
    note.run(UpdateInlineTodoCommand(link, TodoTagMetadata(std::nullopt, std::nullopt,
                                                           TodoStatus::done)));
    EXPECT_EQ(note.text(), QStringLiteral("[Pay](mk:todo:status=done)"));
    const std::optional<DocumentPosition> caret =
        note.editor().documentViewModel().rootNodeViewModel().caretPosition();
    ASSERT_TRUE(caret);
    EXPECT_EQ(caret->node(), link);
    EXPECT_EQ(caret->offset(), link->markdownLength());
}

// The keys of ids are line numbers of the exported note, counted from 0 with blank lines included.
struct IdCase
{
    const char *name;
    QString before;
    QMap<qsizetype, QString> ids;
    QString after;
};

TEST(AssignCardIdsCommandTest, WritesIdsIntoTheCardsOfTheirLines)
{
    const QString note = QStringLiteral("[A](mk:card:model=1.3)\n\n- x\n- [B‸](mk:card:model=1.3)");
    // A new id goes in front of the other fields, in legacy links as well. A caret behind the link
    // moves with the text: ":id=k1" adds six characters, so the caret at the end of "[A](mk:card)
    // tail" goes from 17 to 23.
    const IdCase cases[] = {
        {"paragraph and list item", note, {{0, QStringLiteral("k1")}, {3, QStringLiteral("k2")}},
         QStringLiteral("[A](mk:card:id=k1,model=1.3)\n\n- x\n- [B‸ᵐⁱ](mk:card:id=k2,model=1.3)")},
        {"blank line and past the end", note, {{1, QStringLiteral("k1")}, {5, QStringLiteral("k2")}},
         note},
        {"a line without a card", note, {{2, QStringLiteral("k1")}}, note},
        {"caret before the link stays", QStringLiteral("Q‸ [card](mk:due=2024-01-01)"),
         {{0, QStringLiteral("k1")}}, QStringLiteral("Q‸ᵐⁱ [card](mk:id=k1,due=2024-01-01)")},
        {"caret after the link shifts", QStringLiteral("[A](mk:card) tail‸"),
         {{0, QStringLiteral("k1")}}, QStringLiteral("[A](mk:card:id=k1) tail‸ᵐⁱ")},
        {"empty map", note, {}, note},
    };
    for (const IdCase &row : cases) {
        SCOPED_TRACE(row.name);
        runCase(row.before, {mkCommand<AssignCardIdsCommand>(row.ids)}, row.after);
    }
}

TEST(AssignCardIdsCommandTest, CaretInsideTheReplacedIdMovesToTheEndOfTheNewOne)
{
    MkCommandCase note(QStringLiteral("[A](mk:card:id=old,model=1.3)‸"));
    const auto block = std::dynamic_pointer_cast<MkRichTextNode>(topBlockOf(note, 0));
    // Between "ol" and "d" of the old id.
    note.editor().documentViewModel().setCaretPositionAtPositionSilently(DocumentPosition(
        block, TextNodePosition(17), MkPositionAffinity::downstream, OffsetSpace::markdown));
    note.run(AssignCardIdsCommand({{0, QStringLiteral("k1")}}));
    EXPECT_EQ(note.text(), QStringLiteral("[A](mk:card:id=k1,model=1.3)"));
    // "k1" starts at 15 as well and ends at 17, so the caret lands right before the comma. It must
    // not end up inside the new id or behind the fields that were kept.
    EXPECT_EQ(note.marked(), QStringLiteral("[A](mk:card:id=k1‸ᵐⁱ,model=1.3)"));
}

// caret is an offset in oldLine and expected is the matching one in newLine.
struct OffsetCase
{
    const char *name;
    QString oldLine;
    QString newLine;
    qsizetype caret;
    qsizetype expected;
};

TEST(AssignCardIdsCommandTest, OffsetAfterReplacement)
{
    // The rows fit one rule. The start and end that both lines share are kept, and the part
    // between them is replaced. From "abXYcd" to "abZcd", "ab" and "cd" are shared: a caret up to
    // 2 stays, one inside "XY" goes to the end of "Z" at 3, and one in "cd" moves by the change in
    // length, from 5 to 4. For "aa" and "aaa" the shared start already uses up the old line, so
    // the shared end must not count the same characters again.
    const OffsetCase cases[] = {
        {"before the change", QStringLiteral("ab[x](mk:card)"), QStringLiteral("ab[x](mk:card:id=1)"), 1, 1},
        {"at the end of the prefix", QStringLiteral("abXYcd"), QStringLiteral("abZcd"), 2, 2},
        {"inside the middle", QStringLiteral("abXYcd"), QStringLiteral("abZcd"), 3, 3},
        {"in the suffix", QStringLiteral("abXYcd"), QStringLiteral("abZcd"), 5, 4},
        {"at the end", QStringLiteral("abXYcd"), QStringLiteral("abZZZcd"), 6, 7},
        {"repeated text never overlaps", QStringLiteral("aa"), QStringLiteral("aaa"), 1, 1},
        {"clamped", QStringLiteral("abc"), QStringLiteral("a"), 3, 1},
        {"id inserted, caret in the kept suffix", QStringLiteral("[A](mk:card:model=1.3)"),
         QStringLiteral("[A](mk:card:id=k1,model=1.3)"), 14, 20},
        {"id replaced, caret in the old id", QStringLiteral("[A](mk:card:id=old,model=1.3)"),
         QStringLiteral("[A](mk:card:id=k1,model=1.3)"), 16, 17},
    };
    for (const OffsetCase &row : cases) {
        SCOPED_TRACE(row.name);
        // The new line comes before the old one in this call, the reverse of the field order in
        // OffsetCase.
        EXPECT_EQ(AssignCardIdsCommand::offsetAfterReplacement(row.newLine, row.oldLine, row.caret),
                  row.expected);
    }
}

TEST(AssignCardIdsCommandTest, LinesFollowTheExportedNoteAcrossEveryBlockKind)
{
    // The labels c0 to c5 mark the cards that can get an id. The links in the quote, the table and
    // the code block look the same but must stay as they are, and still their lines count. Runs of
    // blank lines, and a card directly below a heading or a code fence, test that no line is
    // skipped or counted twice.
    const QString markdown = QStringLiteral(
        "# Heading\n"
        "[c0](mk:card)\n"
        "\n\n\n"
        "> quoted\n"
        "> [not a card here](mk:card)\n"
        "\n"
        "[c1](mk:card)\n"
        "\n"
        "| a | b |\n"
        "| --- | --- |\n"
        "| [x](mk:card) | y |\n"
        "\n"
        "```\n"
        "[code](mk:card)\n"
        "```\n"
        "[c2](mk:card)\n"
        "\n"
        "- one\n"
        "  - [c3](mk:card)\n"
        "- [c4](mk:card)\n"
        "\n\n"
        "## Second\n"
        "\n"
        "[c5](mk:card)‸");
    MkCommandCase note(markdown);
    // The line numbers come from the export, not from the literal above, because that is the text
    // the command's keys refer to.
    const QStringList lines = note.document().exportSource().split(QLatin1Char('\n'));
    // One digit must follow the c, which keeps "[code]" out of the map.
    static const QRegularExpression cardLabel(QStringLiteral("\\[c\\d\\]"));
    QMap<qsizetype, QString> ids;
    for (qsizetype index = 0; index < lines.size(); ++index) {
        if (cardLabel.match(lines.at(index)).hasMatch()) {
            // Each id repeats its own line number, for example L1 for c0 directly under the
            // heading, so an id written to the wrong line shows up below.
            ids.insert(index, QStringLiteral("L%1").arg(index));
        }
    }
    // Makes sure that all six cards were found; with fewer, the checks below would pass without
    // testing every block kind.
    ASSERT_EQ(ids.size(), 6);
    note.run(AssignCardIdsCommand(ids));
    const QStringList after = note.document().exportSource().split(QLatin1Char('\n'));
    // Writing ids must neither add nor remove lines. The loop also uses one index for both lists,
    // so their sizes have to agree.
    ASSERT_EQ(after.size(), lines.size());
    for (qsizetype index = 0; index < after.size(); ++index) {
        SCOPED_TRACE(lines.at(index).toStdString());
        if (ids.contains(index)) {
            EXPECT_TRUE(after.at(index).contains(QStringLiteral("id=L%1").arg(index)));
        } else {
            // Lines without an entry have to come back character for character, which covers the
            // blank lines and the links in the quote, table and code block.
            EXPECT_EQ(after.at(index), lines.at(index));
        }
    }
}

} // namespace

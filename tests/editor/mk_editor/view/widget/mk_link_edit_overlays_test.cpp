#include "editor/mk_editor/view/widget/document/mk_inline_card_edit_overlay.h"
#include "editor/mk_editor/view/widget/document/mk_inline_todo_edit_overlay.h"

#include "editor/mk_editor/document/links/mk_todo_tag_metadata.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/mk_document_surface.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "editor/mk_editor/view/widget/mk_sliver_viewport.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"
#include "mk_widget_test_host.h"
#include "support/mk_test_paths.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QCalendarWidget>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <memory>

namespace {

using namespace std::chrono_literals;

// A file that cannot be opened and an empty file both give an empty string, which SetUp turns into
// a fatal failure before anything is built.
QString linkEditorsNote()
{
    QFile file(mkTestFixturePath(QStringLiteral("editor/link_editors.md")));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The link editors note in an 800 x 600 editing surface; frames, timers and the stopwatch on
// one manual clock, "today" on another.
class LinkEditOverlaysTest : public testing::Test, protected MkWidgetTestHost
{
protected:
    void SetUp() override
    {
        const QString markdown = linkEditorsNote();
        ASSERT_FALSE(markdown.isEmpty()) << "the fixture note";
        document = MkDocument::fromMarkdown(markdown, std::nullopt);
        editor = std::make_unique<MkDocumentEditor>(*document, services);
        editor->setEditable(true);
        widget = std::make_unique<MkDocumentWidget>(editor->documentView());
        widget->setTimeSources(timers, clock);
        editor->documentView().setAnimationsEnabled([] { return false; });
        // Noon on this day is what makes the first link's due read "Today" and what the date
        // picker test expects as its selected date. Changing it means changing the fixture or
        // those expectations too.
        today.setNow(*MkDateTime::local(2026, 12, 15, 12, 0));
        todo()->setClock(&today);
        widget->resize(800, 600);
        widget->show();
        // Exposure comes from the window system and not from the manual clock, so it needs a real
        // wait before settle() can run the pending frames.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        settle();
    }

    void TearDown() override
    {
        // The widget was built on the editor's document view, so it has to be gone before the
        // editor is disposed.
        widget.reset();
        editor->dispose();
    }

    MkInlineTodoEditOverlay *todo() const { return widget->inlineTodoEditOverlay(); }
    MkInlineCardEditOverlay *card() const { return widget->inlineCardEditOverlay(); }
    MkDocumentView &view() const { return editor->documentView(); }
    MkDocumentViewModel &viewModel() const { return editor->documentViewModel(); }
    QString source() const { return document->exportSource(); }

    // The links of the note in document order.
    std::vector<std::shared_ptr<MkInlineLinkNode>> links() const
    {
        // Collects shared pointers to the links, block by block. The walk hands out plain
        // references, so each hit is looked up by id from the root to get an owning pointer.
        std::vector<std::shared_ptr<MkInlineLinkNode>> found;
        for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block;
             block = nextTopBlockNode(*block)) {
            // Inline nodes have to exist before the subtree walk can find them; without this step,
            // links in blocks not yet materialized would be missed and the later indices would
            // shift.
            document->ensureNodeMaterialized(*block);
            block->forEachInSubtree([&](MkNode &node) {
                if (dynamic_cast<MkInlineLinkNode *>(&node)) {
                    found.push_back(std::dynamic_pointer_cast<MkInlineLinkNode>(
                        document->root()->nodeById(node.id())));
                }
            });
        }
        return found;
    }
    // Walks the whole note on each call, so the result reflects edits made just before. An index
    // past the end gives null.
    std::shared_ptr<MkInlineLinkNode> link(size_t index) const
    {
        const auto all = links();
        return index < all.size() ? all[index] : nullptr;
    }
    // Parses the link's URL, so an assertion checks what was written into the document and not
    // what the box displays. The index must name an existing link, because the pointer is used at
    // once.
    TodoTagMetadata todoAt(size_t index) const
    {
        return TodoTagMetadata::fromLinkTarget(link(index)->url());
    }

    // The caret inside a link's Markdown, the overlays rebuilt for it.
    void placeCaretIn(size_t index, qsizetype offset = 2)
    {
        // The offset counts characters of the link's Markdown: 0 is its start edge and
        // markdownLength() its end edge. Processing events lets the overlays take the new target,
        // but no frame has been pumped yet, so a box for a new link is still hidden on return.
        viewModel().moveCaretToPosition(DocumentPosition::inlineMarkdown(link(index), offset));
        QApplication::processEvents();
    }
    // A caret move and the frame after it: the box of a new target shows.
    void enter(size_t index, qsizetype offset = 2)
    {
        placeCaretIn(index, offset);
        pump(2);
    }

    MkManualClock today;
    MkEditorServices services;
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentEditor> editor;
    std::unique_ptr<MkDocumentWidget> widget;
};

// Positions in the list returned by links(), so they depend on the order of the links in the
// fixture note. A link added ahead of one of these, or removed by a test, moves the later indices
// by one.
constexpr size_t kDueTodo = 0;
constexpr size_t kPlainTodo = 1;
constexpr size_t kCapitalCard = 2;
constexpr size_t kLegacyCard = 3;
constexpr size_t kShownCard = 4;
constexpr size_t kWrappedTodo = 5;

// ---- anchoring ----

TEST_F(LinkEditOverlaysTest, TheBoxShowsTheFrameAfterEnteringALinkAndStaysWhileTheCaretMovesInIt)
{
    ASSERT_EQ(links().size(), 6u);
    ASSERT_FALSE(todo()->isBoxShown());

    placeCaretIn(kDueTodo, 2);
    EXPECT_FALSE(todo()->isBoxShown()) << "nothing in the frame that took the target";
    pump();
    ASSERT_TRUE(todo()->isBoxShown());

    // Below the link, the gap away from it.
    MkTextNodeLayout *layout = nullptr;
    const auto position = view().getTextLayoutPosition(
        DocumentPosition::inlineMarkdown(link(kDueTodo), link(kDueTodo)->markdownLength()));
    ASSERT_TRUE(position);
    layout = position->view->textLayout().get();
    const QRectF bounds = *layout->globalBounds();
    const QRect box = todo()->boxGeometry();
    // These bounds belong to the whole text block and not to the link, so the check only brackets
    // the box: below the block's top and less than 8 px past its bottom. The exact gap is checked
    // in the wrapped link test.
    EXPECT_GT(box.top(), bounds.top());
    EXPECT_LT(box.top(), bounds.bottom() + 8);
    EXPECT_GE(box.width(), int(MkInlineTodoEditOverlay::kMinWidth));

    // Moving within the link keeps the box.
    placeCaretIn(kDueTodo, 5);
    EXPECT_TRUE(todo()->isBoxShown());
    EXPECT_FALSE(card()->isBoxShown());

    // Straight into another todo link: hidden for one frame, then there.
    placeCaretIn(kPlainTodo, 3);
    EXPECT_FALSE(todo()->isBoxShown());
    pump();
    EXPECT_TRUE(todo()->isBoxShown());
    EXPECT_GT(todo()->boxGeometry().top(), box.top());

    // Leaving the link removes it; coming back is a new target.
    placeCaretIn(kShownCard, 0);
    pump(2);
    EXPECT_FALSE(todo()->isBoxShown());
    placeCaretIn(kPlainTodo, 3);
    EXPECT_FALSE(todo()->isBoxShown());
    pump();
    EXPECT_TRUE(todo()->isBoxShown());
}

TEST_F(LinkEditOverlaysTest, TheBoxesMakeTheirWidgetsOnlyWhenFirstShown)
{
    // The accessors return null until the box has first been shown, so a test must see
    // isBoxShown() succeed before it uses a control.
    EXPECT_FALSE(todo()->box());
    EXPECT_FALSE(todo()->dateButton());
    EXPECT_FALSE(card()->tableSwitch());
    enter(kDueTodo);
    ASSERT_TRUE(todo()->isBoxShown());
    ASSERT_TRUE(todo()->dateButton());
    EXPECT_TRUE(todo()->box()->isAncestorOf(todo()->dateButton()));
    EXPECT_FALSE(card()->box()) << "the card box has not shown yet";
    EXPECT_FALSE(card()->tableSwitch());
    QToolButton *const date = todo()->dateButton();
    enter(kPlainTodo);
    // The same button serves different links, so nothing in it may be left over from the previous
    // target; its text has to be refreshed when the target changes.
    EXPECT_EQ(todo()->dateButton(), date) << "made once";
    enter(kShownCard, 3);
    ASSERT_TRUE(card()->isBoxShown());
    EXPECT_TRUE(card()->tableSwitch());
}

TEST_F(LinkEditOverlaysTest, ABoxFollowsScrollingWithoutMeasuringAgain)
{
    enter(kDueTodo);
    ASSERT_TRUE(todo()->isBoxShown());
    // Taken before the resize, so the allowance of two further computations at the end has to
    // cover the new layout as well as the scroll.
    const int measured = todo()->anchorController().anchorComputations();
    // Enough room to scroll a little: shrink the window first.
    widget->resize(800, 260);
    settle();
    MkScrollPosition &position = view().scrollController();
    if (position.maxScrollExtent() < 10) {
        GTEST_SKIP() << "the note fits the window";
    }
    const QRect placed = todo()->boxGeometry();
    position.jumpTo(10);
    pump(2);
    // Scrolling down by 10 px moves the content up by 10, so the box's top drops by exactly 10
    // while its left edge stays put.
    EXPECT_EQ(todo()->boxGeometry().top(), placed.top() - 10);
    EXPECT_EQ(todo()->boxGeometry().left(), placed.left());
    EXPECT_LE(todo()->anchorController().anchorComputations(), measured + 2);
}

TEST_F(LinkEditOverlaysTest, AWheelOverTheBoxScrollsTheDocumentByTheSurfacesStep)
{
    // At 200 px high the note overflows the window; without that there would be no scroll range
    // and the wheel would have nothing to move.
    widget->resize(800, 200);
    settle();
    enter(kDueTodo);
    ASSERT_TRUE(todo()->isBoxShown());
    MkScrollPosition &position = view().scrollController();
    ASSERT_GT(position.maxScrollExtent(), 0);
    const double before = position.pixels();
    // The drop-down is the hardest place for this, since a QComboBox normally takes a wheel turn
    // as a change of its current item. The event must reach the document and leave the index
    // alone.
    QWidget *target = todo()->statusBox();
    const QPoint at(5, 5);
    // An angle delta of -120 is one wheel notch towards the user, that is, down the document.
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    const int status = todo()->statusBox()->currentIndex();
    QApplication::sendEvent(target, &wheel);
    pump(2);
    // The step comes from the same function the surface uses, and the sum is capped at the scroll
    // limit: from 20 with a step of 50 and a limit of 60, the expected position is 60.
    const double expected = std::min<double>(
        before + MkSliverViewport::wheelScrollDelta(wheel), position.maxScrollExtent());
    EXPECT_DOUBLE_EQ(position.pixels(), expected);
    EXPECT_EQ(todo()->statusBox()->currentIndex(), status) << "the drop-down keeps its value";
}

TEST_F(LinkEditOverlaysTest, AWrappedLinkHangsFromTheCentreOfItsLastRow)
{
    widget->resize(320, 600);
    settle();
    enter(kWrappedTodo);
    ASSERT_TRUE(todo()->isBoxShown());
    const auto target = link(kWrappedTodo);
    const DocumentPosition start = inlineNodeMarkdownStartPosition(target);
    const DocumentPosition end = inlineNodeMarkdownEndPosition(target);
    const auto startAt = view().getTextLayoutPosition(start);
    const auto endAt = view().getTextLayoutPosition(end);
    ASSERT_TRUE(startAt && endAt);
    MkTextNodeLayout &layout = *endAt->view->textLayout();
    const QList<QRectF> boxes =
        layout.getLocalSelectionRects(startAt->displayOffset, endAt->displayOffset);
    // One link can yield several boxes, so its vertical extent is the union of them all.
    double top = boxes.first().top();
    double bottom = boxes.first().bottom();
    for (const QRectF &box : boxes) {
        top = std::min(top, box.top());
        bottom = std::max(bottom, box.bottom());
    }
    // Guards the premise of the test. A one-row link would be about one caret height tall, and
    // then the centre of the last row would equal the centre of the whole link.
    ASSERT_GT(bottom - top, layout.caretHeight() * 1.5) << "the link wraps";
    double left = 1e9;
    double right = -1e9;
    for (const QRectF &box : boxes) {
        // Boxes whose bottom lies within half a pixel of the lowest one belong to the last row. If
        // they span 10 to 110, the expected centre is 60, however wide the rows above are.
        if (std::abs(box.bottom() - bottom) <= 0.5) {
            left = std::min(left, box.left());
            right = std::max(right, box.right());
        }
    }
    const QPointF origin = layout.globalBounds()->topLeft();

    // A separate controller starts with an empty cache and a count of zero, so the overlay's own
    // measurements do not affect the numbers below.
    MkOverlayAnchorRefreshController controller;
    const auto geometry = controller.resolveDocumentRange(view().scrollViewportKey(), start, end,
                                                          view());
    ASSERT_TRUE(geometry);
    // The horizontal anchor comes from the last row, but top and bottom still cover the whole
    // link. The box then hangs 4 px below that bottom, rounded to a whole pixel.
    EXPECT_DOUBLE_EQ(geometry->anchorX, origin.x() + (left + right) / 2);
    EXPECT_DOUBLE_EQ(geometry->top, origin.y() + top);
    EXPECT_DOUBLE_EQ(geometry->bottom, origin.y() + bottom);
    EXPECT_EQ(todo()->boxGeometry().top(), int(std::lround(geometry->bottom + 4)));

    // The last row only.
    const auto finalRow = controller.resolveDocumentRange(
        view().scrollViewportKey(), start, end, view(), MkDocumentRangeAnchorExtent::finalTextRow);
    ASSERT_TRUE(finalRow);
    // With this extent the top is one caret height above the bottom: for a bottom at 40 and a
    // caret height of 18, it is 22, wherever the link's first row begins.
    EXPECT_DOUBLE_EQ(finalRow->top, origin.y() + bottom - layout.caretHeight());
    // Measured once per layout: a second resolve of the same range uses the cache.
    const int measured = controller.anchorComputations();
    controller.resolveDocumentRange(view().scrollViewportKey(), start, end, view(),
                                    MkDocumentRangeAnchorExtent::finalTextRow);
    EXPECT_EQ(controller.anchorComputations(), measured);
}

TEST_F(LinkEditOverlaysTest, ARangeOverTwoTextViewsHasNoAnchor)
{
    MkOverlayAnchorRefreshController controller;
    // The two ends lie in different text blocks, so no single layout can measure the range. It is
    // turned down before measuring, which is why the count stays at zero.
    EXPECT_FALSE(controller.resolveDocumentRange(view().scrollViewportKey(),
                                                 inlineNodeMarkdownStartPosition(link(kDueTodo)),
                                                 inlineNodeMarkdownEndPosition(link(kPlainTodo)),
                                                 view()));
    EXPECT_EQ(controller.anchorComputations(), 0);
}

TEST_F(LinkEditOverlaysTest, ABoxCutNarrowerThanItsContentScrollsSideways)
{
    // The viewport is narrower than the widget by this amount. Adding it back gives a viewport of
    // exactly 200 px, on which the numbers below depend.
    const int chrome = widget->width() - widget->surface().viewport()->width();
    widget->resize(200 + chrome, 600);
    settle();
    ASSERT_EQ(widget->surface().viewport()->width(), 200);
    enter(kDueTodo);
    ASSERT_TRUE(todo()->isBoxShown());
    // 184 is the 200 px viewport less a margin of 8 on either side, and the left edge sits at that
    // margin. The content needs more room than that, so it scrolls inside the box instead of
    // widening it.
    EXPECT_EQ(todo()->boxGeometry().width(), 184);
    EXPECT_EQ(todo()->boxGeometry().left(), 8);
    QApplication::processEvents();
    EXPECT_TRUE(todo()->horizontalViewport()->scrollsSideways());
    // A wide area leaves the content whole.
    widget->resize(800, 600);
    settle();
    placeCaretIn(kDueTodo, 3);
    QApplication::processEvents();
    EXPECT_FALSE(todo()->horizontalViewport()->scrollsSideways());
}

// ---- the todo editor ----

TEST_F(LinkEditOverlaysTest, TheDateRowShowsTheDueOrItsAbsence)
{
    enter(kDueTodo);
    ASSERT_TRUE(todo()->isBoxShown());
    EXPECT_EQ(todo()->dateButton()->text(), QStringLiteral("Today"));
    EXPECT_EQ(todo()->timeButton()->text(), QStringLiteral("09:05"));
    EXPECT_TRUE(todo()->timeButton()->isEnabled());
    EXPECT_FALSE(todo()->clearButton()->isHidden());
    EXPECT_EQ(todo()->reminderInput()->amountField()->text(), QStringLiteral("2"));
    EXPECT_EQ(todo()->reminderInput()->unit(), QStringLiteral("day"));

    enter(kPlainTodo);
    ASSERT_TRUE(todo()->isBoxShown());
    // Without a due date there is no day for a time to belong to, so the time button is disabled
    // and the clear button hidden. The reminder is empty, and its unit falls back to hours.
    EXPECT_EQ(todo()->dateButton()->text(), QStringLiteral("No date"));
    EXPECT_EQ(todo()->timeButton()->text(), QStringLiteral("--:--"));
    EXPECT_FALSE(todo()->timeButton()->isEnabled());
    EXPECT_TRUE(todo()->clearButton()->isHidden());
    EXPECT_EQ(todo()->reminderInput()->amountField()->text(), QString());
    EXPECT_EQ(todo()->reminderInput()->unit(), QStringLiteral("hr"));
}

TEST_F(LinkEditOverlaysTest, PickingDatesAndTimesKeepsTheOtherHalf)
{
    enter(kPlainTodo);
    todo()->applyPickedDate(QDate(2027, 3, 4));
    // A link without a due has no time to keep, so a picked date gets 23:59, the last minute of
    // that day. The link below already has 09:05 and keeps it.
    EXPECT_EQ(todoAt(kPlainTodo).due(), MkDateTime::local(2027, 3, 4, 23, 59));

    enter(kDueTodo);
    todo()->applyPickedDate(QDate(2027, 1, 2));
    TodoTagMetadata due = todoAt(kDueTodo);
    EXPECT_EQ(due.due(), MkDateTime::local(2027, 1, 2, 9, 5));
    EXPECT_EQ(due.remind(), std::chrono::seconds(2 * 86400)) << "the reminder stays";
    pump(2);
    todo()->applyPickedTime(QTime(18, 30, 45));
    // Dues are kept to the minute: the 45 seconds of the picked time are dropped.
    EXPECT_EQ(todoAt(kDueTodo).due(), MkDateTime::local(2027, 1, 2, 18, 30));

    todo()->clearDueDate();
    due = todoAt(kDueTodo);
    // Clearing takes out the due alone; the reminder and the status are separate fields and
    // survive.
    EXPECT_FALSE(due.due());
    EXPECT_EQ(due.remind(), std::chrono::seconds(2 * 86400));
    EXPECT_EQ(due.status(), TodoStatus::todo);
}

TEST_F(LinkEditOverlaysTest, TheDatePickerOpensInsideItsRange)
{
    enter(kDueTodo);
    QCalendarWidget *calendar = todo()->openDatePicker();
    ASSERT_TRUE(calendar);
    EXPECT_EQ(calendar->minimumDate(), QDate(2020, 1, 1));
    EXPECT_EQ(calendar->maximumDate(), QDate(2100, 1, 1));
    EXPECT_EQ(calendar->selectedDate(), QDate(2026, 12, 15));
    calendar->close();
    QApplication::processEvents();
    // A due outside the picker's range is clamped to the nearer end. The second argument is the
    // day to start from when there is no due, so an empty date will do in the first two calls.
    EXPECT_EQ(MkInlineTodoEditOverlay::pickerStartDate(*MkDateTime::local(1999, 5, 5), {}),
              QDate(2020, 1, 1));
    EXPECT_EQ(MkInlineTodoEditOverlay::pickerStartDate(*MkDateTime::local(2200, 5, 5), {}),
              QDate(2100, 1, 1));
    EXPECT_EQ(MkInlineTodoEditOverlay::pickerStartDate(std::nullopt, QDate(2030, 6, 7)),
              QDate(2030, 6, 7));
}

TEST_F(LinkEditOverlaysTest, TheReminderFieldWritesWhatIsTypedInItsUnit)
{
    enter(kPlainTodo);
    MkTodoReminderInput &input = *todo()->reminderInput();
    input.chooseUnit(QStringLiteral("min"));
    EXPECT_FALSE(todoAt(kPlainTodo).remind()) << "an empty field submits nothing";

    QLineEdit &amount = *input.amountField();
    amount.setFocus();
    QTest::keyClicks(&amount, QStringLiteral("15"));
    // Return in the document would split the paragraph and add a blank line. An equal count
    // therefore proves that the key press did not leak out of the field into the note.
    const qsizetype paragraphs = source().count(QStringLiteral("\n\n"));
    QTest::keyClick(&amount, Qt::Key_Return);
    EXPECT_EQ(todoAt(kPlainTodo).remind(), std::chrono::seconds(15 * 60));
    EXPECT_EQ(source().count(QStringLiteral("\n\n")), paragraphs) << "the key stays in the box";
    pump(2);
    EXPECT_EQ(amount.text(), QStringLiteral("15")) << "the link's echo keeps the field";

    amount.setText(QStringLiteral("2"));
    input.chooseUnit(QStringLiteral("hr"));
    // Choosing a unit submits the amount already in the field, so "2" with "hr" writes 7200
    // seconds with no key press.
    EXPECT_EQ(todoAt(kPlainTodo).remind(), std::chrono::seconds(2 * 3600));
    pump(2);

    // Too large to be written back: the link keeps its reminder.
    amount.setText(QStringLiteral("99999999999999"));
    // A refused amount must not be treated as an empty one: it leaves the previous two hours in
    // place and does not remove the reminder.
    input.chooseUnit(QStringLiteral("day"));
    EXPECT_EQ(todoAt(kPlainTodo).remind(), std::chrono::seconds(2 * 3600));
    pump(2);

    input.clearReminder();
    EXPECT_FALSE(todoAt(kPlainTodo).remind());
    EXPECT_TRUE(amount.text().isEmpty());
}

TEST_F(LinkEditOverlaysTest, StatusAndRemoveWriteIntoTheLink)
{
    enter(kDueTodo);
    todo()->statusBox()->setCurrentIndex(1);
    // Setting the index from code does not emit activated(), which Qt keeps for a choice by the
    // user, so the test emits it by hand.
    todo()->statusBox()->activated(1);
    EXPECT_EQ(todoAt(kDueTodo).status(), TodoStatus::done);
    EXPECT_TRUE(source().contains(QStringLiteral("status=done")));
    pump(2);
    todo()->chooseStatus(TodoStatus::todo);
    EXPECT_EQ(todoAt(kDueTodo).status(), TodoStatus::todo);
    EXPECT_FALSE(source().contains(QStringLiteral("status=")));
    pump(2);

    // Removing unwraps the link: its label stays as plain text in the sentence and only the link
    // around it goes. The list shrinks from six to five, so the index constants no longer fit
    // after this point.
    QTest::mouseClick(todo()->removeButton(), Qt::LeftButton);
    EXPECT_TRUE(source().contains(QStringLiteral("Buy milk todo before")));
    EXPECT_EQ(links().size(), 5u);
    pump(2);
    EXPECT_FALSE(todo()->isBoxShown());
}

struct SplitCase
{
    std::optional<std::chrono::seconds> reminder;
    const char *amount;
    const char *unit;
};

TEST(TodoReminderInputTest, SplitsAReminderIntoAmountAndUnit)
{
    // The 90 second case shows that a part below a full minute is dropped, giving "1" and "min".
    // Zero is a real reminder and shows "0", whereas no reminder shows an empty amount with the
    // unit "hr".
    const SplitCase cases[] = {
        {std::chrono::seconds(2 * 86400), "2", "day"},
        {std::chrono::seconds(3 * 3600), "3", "hr"},
        {std::chrono::seconds(45 * 60), "45", "min"},
        {std::chrono::seconds(90), "1", "min"},
        {std::chrono::seconds(0), "0", "min"},
        {std::nullopt, "", "hr"},
    };
    for (const SplitCase &c : cases) {
        const auto [amount, unit] = MkTodoReminderInput::splitDuration(c.reminder);
        EXPECT_EQ(amount, QString::fromLatin1(c.amount)) << c.unit;
        EXPECT_EQ(unit, QString::fromLatin1(c.unit)) << c.amount;
    }
}

TEST(TodoReminderInputTest, PresetsAndAmounts)
{
    EXPECT_EQ(MkTodoReminderInput::presetsForUnit(QStringLiteral("min")), (QList<int>{10, 20, 30}));
    EXPECT_EQ(MkTodoReminderInput::presetsForUnit(QStringLiteral("hr")), (QList<int>{1, 2, 3}));
    EXPECT_EQ(MkTodoReminderInput::presetsForUnit(QStringLiteral("day")), (QList<int>{1, 2, 3}));
    EXPECT_EQ(MkTodoReminderInput::amountToReminder(QStringLiteral("15"), QStringLiteral("min")),
              std::chrono::seconds(900));
    EXPECT_EQ(MkTodoReminderInput::amountToReminder(QStringLiteral("2"), QStringLiteral("day")),
              std::chrono::seconds(2 * 86400));
    EXPECT_FALSE(MkTodoReminderInput::amountToReminder(QString(), QStringLiteral("min")));
    EXPECT_FALSE(MkTodoReminderInput::amountToReminder(QStringLiteral("-3"), QStringLiteral("hr")));
    // Here the product is about 8.64e18 seconds, still under the signed 64-bit limit of about
    // 9.22e18, so refusing it takes a tighter bound than overflow of the seconds. The twenty-digit
    // amount below passes that limit before any multiplication.
    EXPECT_FALSE(MkTodoReminderInput::amountToReminder(QStringLiteral("99999999999999"),
                                                       QStringLiteral("day")));
    EXPECT_FALSE(MkTodoReminderInput::amountToReminder(QStringLiteral("99999999999999999999"),
                                                       QStringLiteral("min")));
}

// Sets the local zone for one test and puts the old one back.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char *zone)
    {
        // The value is copied because the pointer from getenv may no longer be valid after setenv.
        // TZ belongs to the whole process, so the change reaches everything that runs while this
        // object lives.
        if (const char *old = std::getenv("TZ")) {
            m_old = old;
        }
        setenv("TZ", zone, 1);
        // The C library keeps its own zone data, and tzset() makes it read the variable again.
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (m_old) {
            setenv("TZ", m_old->c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    // Empty when TZ was not set at all, which is not the same as being set to an empty string; the
    // destructor then removes the variable.
    std::optional<std::string> m_old;
};

TEST(TodoDueDateTextTest, TomorrowIsTheNextCalendarDayAlsoWhenTheClocksChange)
{
    // Must come before the cases, because MkDateTime::local turns their wall-clock values into
    // instants using the zone in force at that moment.
    ScopedTimeZone berlin("Europe/Berlin");
    struct Case
    {
        QDate today;
        MkDateTime due;
        const char *expected;
    };
    // In Berlin, 31 March 2024 has 23 hours and 27 October has 25. From midnight on 27 October to
    // 23:59 on the 28th is 48 h 59 min, so dividing by 24 hours would give two days where the
    // calendar says one. Days other than today and tomorrow, past ones included, read as month and
    // day.
    const Case cases[] = {
        {QDate(2024, 3, 31), *MkDateTime::local(2024, 4, 1, 8, 0), "Tomorrow"},
        {QDate(2024, 10, 27), *MkDateTime::local(2024, 10, 28, 23, 59), "Tomorrow"},
        {QDate(2024, 3, 30), *MkDateTime::local(2024, 3, 31, 0, 0), "Tomorrow"},
        {QDate(2024, 10, 27), *MkDateTime::local(2024, 10, 27, 23, 59), "Today"},
        {QDate(2024, 10, 27), *MkDateTime::local(2024, 10, 29, 9, 0), "10/29"},
        {QDate(2024, 1, 2), *MkDateTime::local(2024, 1, 1, 9, 0), "01/01"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(MkInlineTodoEditOverlay::formatDate(c.due, c.today), QString::fromLatin1(c.expected))
            << c.today.toString(Qt::ISODate).toStdString();
    }
    EXPECT_EQ(MkInlineTodoEditOverlay::formatTime(*MkDateTime::local(2024, 3, 31, 9, 5)),
              QStringLiteral("09:05"));
}

TEST_F(LinkEditOverlaysTest, ADueOnTheDayAfterAClockChangeReadsTomorrow)
{
    ScopedTimeZone berlin("Europe/Berlin");
    for (const QDate day : {QDate(2024, 3, 31), QDate(2024, 10, 27)}) {
        // The clock moves before the caret enters the link, so the box compares the due with the
        // new day. Noon is clear of the hours that the clock change skips or repeats.
        today.setNow(*MkDateTime::local(day.year(), day.month(), day.day(), 12, 0));
        enter(kPlainTodo);
        todo()->applyPickedDate(day.addDays(1));
        pump(2);
        EXPECT_EQ(todo()->dateButton()->text(), QStringLiteral("Tomorrow"))
            << day.toString(Qt::ISODate).toStdString();
        todo()->applyPickedDate(day);
        pump(2);
        EXPECT_EQ(todo()->dateButton()->text(), QStringLiteral("Today"));
    }
}

// ---- the card editor ----

TEST(CardEditOverlayTest, ReadsTheHiddenTablesField)
{
    // Fields are split at commas, with spaces around them and letter case ignored, but the value
    // must match in full: "hidden" does not count as "hide". The form without "card" is read in
    // the same way.
    const std::pair<const char *, bool> cases[] = {
        {"mk:card:table=hide", true},
        {"mk:card:id=c1,table=hide", true},
        {"mk:card:id=c1, table=hide ", true},
        {"mk:card:id=c1,TABLE=HIDE", true},
        {"mk:id=c2,table=hide", true},
        {"mk:card", false},
        {"mk:card:id=c1,table=show", false},
        {"mk:card:id=c1,table=hidden", false},
    };
    for (const auto &[url, hidden] : cases) {
        EXPECT_EQ(MkInlineCardEditOverlay::targetHasHiddenTables(QString::fromLatin1(url)), hidden)
            << url;
    }
}

TEST_F(LinkEditOverlaysTest, TheCardSwitchShowsAndWritesTheTableMode)
{
    enter(kCapitalCard);
    ASSERT_TRUE(card()->isBoxShown());
    EXPECT_FALSE(todo()->isBoxShown());
    EXPECT_TRUE(card()->tableSwitch()->isChecked());
    enter(kLegacyCard);
    EXPECT_TRUE(card()->tableSwitch()->isChecked());

    enter(kShownCard);
    ASSERT_TRUE(card()->isBoxShown());
    EXPECT_FALSE(card()->tableSwitch()->isChecked());
    QTest::mouseClick(card()->tableSwitch(), Qt::LeftButton);
    // The click writes through to the link's URL at once. The pump that follows lets the box read
    // the link again, so the next check covers the way back from document to switch.
    EXPECT_TRUE(MkInlineCardEditOverlay::targetHasHiddenTables(link(kShownCard)->url()));
    pump(2);
    EXPECT_TRUE(card()->tableSwitch()->isChecked());
    QTest::mouseClick(card()->tableSwitch(), Qt::LeftButton);
    EXPECT_FALSE(MkInlineCardEditOverlay::targetHasHiddenTables(link(kShownCard)->url()));
    // Switching the mode off must touch the table field alone; the card's id has to outlive both
    // rewrites.
    EXPECT_TRUE(link(kShownCard)->url().contains(QStringLiteral("id=c3")));
}

TEST_F(LinkEditOverlaysTest, TheCaretAtALinksEdgeShowsNoCardBox)
{
    // The card box needs the caret strictly inside the link. For a Markdown length of 20, offsets
    // 0 and 20 show nothing, while 19 does.
    const qsizetype length = link(kShownCard)->markdownLength();
    enter(kShownCard, 0);
    EXPECT_FALSE(card()->isBoxShown());
    enter(kShownCard, length);
    EXPECT_FALSE(card()->isBoxShown());
    enter(kShownCard, length - 1);
    EXPECT_TRUE(card()->isBoxShown());
}

TEST_F(LinkEditOverlaysTest, InViewModeTheRemoveButtonIsDisabledButTheSwitchWorks)
{
    enter(kShownCard);
    ASSERT_TRUE(card()->isBoxShown());
    EXPECT_TRUE(card()->removeButton()->isEnabled());
    editor->setEditable(false);
    // A caret move within the same link makes the overlays rebuild, so the open box takes up the
    // new view mode.
    placeCaretIn(kShownCard, 3);
    pump(2);
    ASSERT_TRUE(card()->isBoxShown());
    EXPECT_FALSE(card()->removeButton()->isEnabled());
    const QString before = source();
    QTest::mouseClick(card()->removeButton(), Qt::LeftButton);
    // Calling the method directly goes round the disabled button, so this checks that the removal
    // itself refuses to change the note in view mode.
    card()->removeCardTag();
    EXPECT_EQ(source(), before);
    QTest::mouseClick(card()->tableSwitch(), Qt::LeftButton);
    EXPECT_TRUE(MkInlineCardEditOverlay::targetHasHiddenTables(link(kShownCard)->url()));
}

TEST_F(LinkEditOverlaysTest, TheCardRemoveButtonUnwrapsTheLink)
{
    enter(kShownCard);
    QTest::mouseClick(card()->removeButton(), Qt::LeftButton);
    EXPECT_TRUE(source().contains(QStringLiteral("Shown card columns.")));
    EXPECT_EQ(links().size(), 5u);
}

// ---- on screen ----

// Reads both boxes back from the window's pixels (under Xvfb with QT_QPA_PLATFORM=xcb the
// window system's own window). Set MK_SCREENSHOT_DIR to keep the pictures.
TEST_F(LinkEditOverlaysTest, BothEditorsAreDrawnUnderTheirLinks)
{
    // Box and text geometry are relative to the viewport, but the picture is of the whole widget,
    // so both are shifted by this offset before pixels are read.
    const QPoint origin = widget->surface().viewport()->mapTo(widget.get(), QPoint(0, 0));
    // A failed ASSERT returns from this lambda only, so the second capture still runs and reports
    // when the first one fails.
    const auto capture = [&](MkAnchoredOverlayLayer &layer, size_t index, const QString &name) {
        enter(index);
        ASSERT_TRUE(layer.isBoxShown()) << name.toStdString();
        QApplication::processEvents();
        const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        if (const QString folder = qEnvironmentVariable("MK_SCREENSHOT_DIR"); !folder.isEmpty()) {
            QDir().mkpath(folder);
            image.save(QDir(folder).filePath(name + QStringLiteral(".png")));
        }
        // The picture is in device pixels and the geometry in logical ones: at a ratio of 2,
        // logical x 100 is read from column 200.
        const qreal scale = image.devicePixelRatio();
        const auto pixel = [&](int x, int y) {
            return QColor(image.pixel(int(x * scale), int(y * scale)));
        };
        const QRect box = layer.boxGeometry().translated(origin);
        const auto linkAt = view().getTextLayoutPosition(inlineNodeMarkdownEndPosition(link(index)));
        ASSERT_TRUE(linkAt);
        const QRectF text = linkAt->view->textLayout()->globalBounds()->translated(origin);
        EXPECT_GT(box.top(), text.top()) << "under the link";
        // The 1 px border and a white inside.
        const QColor border = pixel(box.left() + box.width() / 2, box.top());
        // Sampled at the middle of the top edge, away from the corners. 0xD6 is 214, so values
        // from 190 to 238 pass, which leaves room for blending.
        EXPECT_NEAR(border.red(), 0xD6, 24) << name.toStdString();
        EXPECT_NEAR(border.blue(), 0xD6, 24) << name.toStdString();
        int white = 0;
        // Covers columns left + 2 to left + 7, six in all, on a row just inside the border; each
        // of them must be pure white.
        for (int x = box.left() + 2; x < box.left() + 8; ++x) {
            white += pixel(x, box.top() + 4) == QColor(Qt::white) ? 1 : 0;
        }
        EXPECT_EQ(white, 6) << name.toStdString();
        // Something is drawn inside (labels, buttons).
        int dark = 0;
        // Stays 2 px inside the edges so that the border is not counted as content.
        for (int y = box.top() + 2; y < box.bottom() - 2; ++y) {
            for (int x = box.left() + 2; x < box.right() - 2; ++x) {
                dark += pixel(x, y).lightness() < 100 ? 1 : 0;
            }
        }
        EXPECT_GT(dark, 40) << name.toStdString();
        // The shadow falls below the box.
        EXPECT_LT(pixel(box.left() + box.width() / 2, box.bottom() + 3).lightness(),
                  pixel(box.left() + box.width() / 2, box.bottom() + 30).lightness())
            << name.toStdString();
    };
    capture(*todo(), kDueTodo, QStringLiteral("todo_edit_overlay"));
    capture(*card(), kShownCard, QStringLiteral("card_edit_overlay"));
}

} // namespace

/*
 * Drives the date range dialog through its presets, buttons, days field and a scripted calendar,
 * then checks the dates it shows and the range it gives back. The fixture supplies a clock set by
 * hand, a fixed time zone and a picker that answers with nextPick and logs its arguments in
 * pickerCalls. Most tests get a dialog from dialogOn, which sets the clock first, act on it, and
 * read startDate, endDate, errorText or appliedRange. nextPick has to be set before a pick is
 * awaited, because the picker reads it during the call.
 */
#include "workspace/helpers/mk_file_modified_date_filter_dialog.h"

#include "foundation/mk_async.h"
#include "support/mk_scoped_time_zone.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Noon lies far enough from midnight that a one-hour clock change cannot push the moment onto a
// neighbouring day. The result is dereferenced unchecked, so the arguments must form a real date.
MkDateTime dateFilterLocalNoon(int year, int month, int day)
{
    return *MkDateTime::local(year, month, day, 12);
}

class FileModifiedDateFilterDialogTest : public testing::Test
{
protected:
    FileModifiedDateFilterDialogTest()
    {
        // The theme goes onto the parent window before a dialog is built with that window as its
        // parent. Its locale is separate from the one dialogOn passes to setDateLocale.
        MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
    }

    // A dialog as of noon on that day, its week starting on the locale's first day.
    std::unique_ptr<FileModifiedDateFilterDialog> dialogOn(
        int year, int month, int day, std::optional<FileModifiedDateRange> initial = std::nullopt,
        const QLocale &locale = QLocale(QStringLiteral("en_US")))
    {
        // The clock is set before construction, so a constructor that asks for today already gets
        // the wanted day.
        clock.setNow(dateFilterLocalNoon(year, month, day));
        auto dialog =
            std::make_unique<FileModifiedDateFilterDialog>(std::move(initial), clock, &window);
        dialog->setDateLocale(locale);
        // Stands in for the calendar popup and finishes without suspending. Its own initial is the
        // day the calendar would open on, not the range given to dialogOn.
        dialog->setDatePicker([this](QWidget *, QDate initial, QDate first,
                                     QDate last) -> QCoro::Task<std::optional<QDate>> {
            pickerCalls.append({initial, first, last});
            co_return nextPick;
        });
        return dialog;
    }

    // Replaces the field's text as a user would; an empty text erases it.
    static void typeDays(FileModifiedDateFilterDialog &dialog, const QString &text)
    {
        // With the old text selected, the first key replaces it instead of adding to it. Key
        // events also pass through the field's input filter, which setText would bypass.
        dialog.daysField()->selectAll();
        if (text.isEmpty()) {
            // An empty string produces no key events, so erasing needs a real key.
            QTest::keyClick(dialog.daysField(), Qt::Key_Backspace);
        } else {
            QTest::keyClicks(dialog.daysField(), text);
        }
    }

    // The arguments of one calendar request: the day to open on and the first and last day on
    // offer.
    struct PickerCall
    {
        QDate initial;
        QDate first;
        QDate last;
    };

    // Local dates in a zone with daylight saving.
    MkScopedTimeZone zone{"Europe/Berlin"};
    // Dialogs get this window as parent and are also held by unique_ptr. The pointers are locals
    // of a test body, so a dialog is destroyed before the window and is not deleted twice.
    QWidget window;
    MkManualClock clock;
    // The calendar's next answer; empty means the user cancelled. It keeps its value between
    // picks, so a test that wants a cancel after a pick must reset it.
    std::optional<QDate> nextPick;
    QList<PickerCall> pickerCalls;
};

TEST_F(FileModifiedDateFilterDialogTest, PresetsFollowTheCalendarAndTheWeekStart)
{
    struct Case
    {
        const char *name;
        QDate today;
        // A pointer to the preset's method lets one loop run different presets.
        void (FileModifiedDateFilterDialog::*preset)();
        const char *locale;
        QDate start;
        QDate end;
    };
    using Dialog = FileModifiedDateFilterDialog;
    // 9 June 2024 is a Sunday: with a Sunday start the week has just begun, with a Monday start it
    // reaches back six days to 3 June. The week and month presets end today rather than on the
    // period's last day, so 27 October gives 1 to 27 October.
    const Case cases[] = {
        {"this week on a Sunday, Sunday start", {2024, 6, 9}, &Dialog::setThisWeek, "en_US",
         {2024, 6, 9}, {2024, 6, 9}},
        {"this week on a Sunday, Monday start", {2024, 6, 9}, &Dialog::setThisWeek, "de_DE",
         {2024, 6, 3}, {2024, 6, 9}},
        {"this week on a Wednesday, Sunday start", {2024, 6, 12}, &Dialog::setThisWeek, "en_US",
         {2024, 6, 9}, {2024, 6, 12}},
        {"yesterday on 1 March of a leap year", {2024, 3, 1}, &Dialog::setYesterday, "en_US",
         {2024, 2, 29}, {2024, 2, 29}},
        {"yesterday on New Year's Day", {2025, 1, 1}, &Dialog::setYesterday, "en_US",
         {2024, 12, 31}, {2024, 12, 31}},
        {"today", {2024, 10, 27}, &Dialog::setToday, "en_US", {2024, 10, 27}, {2024, 10, 27}},
        {"this month", {2024, 10, 27}, &Dialog::setThisMonth, "en_US", {2024, 10, 1},
         {2024, 10, 27}},
    };
    for (const Case &c : cases) {
        auto dialog = dialogOn(c.today.year(), c.today.month(), c.today.day(), std::nullopt,
                               QLocale(QString::fromLatin1(c.locale)));
        (dialog.get()->*c.preset)();
        EXPECT_EQ(dialog->startDate(), c.start) << c.name;
        EXPECT_EQ(dialog->endDate(), c.end) << c.name;
    }
}

TEST_F(FileModifiedDateFilterDialogTest, TheWeekOffsetMapsQtDaysToSundayBasedNumbers)
{
    // Qt numbers the days from Monday as 1 to Sunday as 7. Sunday becomes 0 here, while the other
    // days keep their number.
    EXPECT_EQ(FileModifiedDateFilterDialog::firstDayNumber(Qt::Sunday), 0);
    EXPECT_EQ(FileModifiedDateFilterDialog::firstDayNumber(Qt::Monday), 1);
    EXPECT_EQ(FileModifiedDateFilterDialog::firstDayNumber(Qt::Saturday), 6);
    // Sunday (7) with a Saturday start has run one day; Monday with a Monday start none.
    EXPECT_EQ(FileModifiedDateFilterDialog::daysIntoWeek(7, 6), 1);
    EXPECT_EQ(FileModifiedDateFilterDialog::daysIntoWeek(1, 1), 0);
    // Monday with a Sunday start: one day of the week, the Sunday, has already passed.
    EXPECT_EQ(FileModifiedDateFilterDialog::daysIntoWeek(1, 0), 1);
}

TEST_F(FileModifiedDateFilterDialogTest, TheDaysFieldSetsTheLastDaysOrShowsItsError)
{
    struct Case
    {
        QDate today;
        const char *days;
        QDate start;
    };
    // Today counts as one of the days, so the start is today minus the count less one. On 1 March
    // 2024, 3 covers 28 and 29 February and 1 March; without the leap day it starts on 27
    // February. The row with 7 spans the clock change of 27 October, which must not shift the
    // start.
    const Case cases[] = {
        {{2024, 3, 1}, "3", {2024, 2, 28}},
        {{2023, 3, 1}, "3", {2023, 2, 27}},
        {{2024, 10, 30}, "7", {2024, 10, 24}},
        {{2024, 10, 30}, "1", {2024, 10, 30}},
    };
    for (const Case &c : cases) {
        auto dialog = dialogOn(c.today.year(), c.today.month(), c.today.day());
        typeDays(*dialog, QString::fromLatin1(c.days));
        EXPECT_EQ(dialog->startDate(), c.start) << c.days;
        EXPECT_EQ(dialog->endDate(), c.today) << c.days;
        EXPECT_FALSE(dialog->errorText());
        EXPECT_TRUE(dialog->applyButton()->isEnabled());
    }

    auto dialog = dialogOn(2024, 10, 30);
    // A valid count first gives the range 24 to 30 October, so the later checks can tell kept
    // dates from the dialog's opening ones.
    typeDays(*dialog, QStringLiteral("7"));
    typeDays(*dialog, QStringLiteral("0"));
    EXPECT_EQ(dialog->errorText(), QStringLiteral("Enter a number greater than zero."));
    EXPECT_EQ(dialog->errorLabel()->text(), QStringLiteral("Enter a number greater than zero."));
    EXPECT_FALSE(dialog->applyButton()->isEnabled());
    // The dates of the last valid count stay.
    EXPECT_EQ(dialog->startDate(), QDate(2024, 10, 24));
    // A click on the disabled button would do nothing, so apply is called directly to show that it
    // refuses by itself while the error stands.
    dialog->apply();
    EXPECT_FALSE(dialog->appliedRange());

    // An empty field is no error: Apply works again, and the dates keep their values instead of
    // being reset.
    typeDays(*dialog, QString());
    EXPECT_FALSE(dialog->errorText());
    EXPECT_TRUE(dialog->applyButton()->isEnabled());
    EXPECT_EQ(dialog->startDate(), QDate(2024, 10, 24));
    EXPECT_EQ(dialog->endDate(), QDate(2024, 10, 30));

    // Only digits go in.
    QTest::keyClicks(dialog->daysField(), QStringLiteral("-x"));
    EXPECT_EQ(dialog->daysField()->text(), QString());
}

TEST_F(FileModifiedDateFilterDialogTest, APresetOrAPickedDateClearsTheDaysFieldAndItsError)
{
    auto dialog = dialogOn(2024, 6, 12);
    // Zero fills the field and raises the error at once, so one action can show that both are
    // cleared.
    typeDays(*dialog, QStringLiteral("0"));
    ASSERT_TRUE(dialog->errorText());
    dialog->todayButton()->click();
    EXPECT_EQ(dialog->daysField()->text(), QString());
    EXPECT_FALSE(dialog->errorText());
    EXPECT_TRUE(dialog->applyButton()->isEnabled());

    typeDays(*dialog, QStringLiteral("0"));
    nextPick = QDate(2024, 6, 1);
    // Waits until the pick has finished, since the new date is set after the picker has answered.
    mkWaitFor(dialog->pickStartDate());
    EXPECT_EQ(dialog->daysField()->text(), QString());
    EXPECT_FALSE(dialog->errorText());
    EXPECT_EQ(dialog->startDate(), QDate(2024, 6, 1));

    // A cancelled picker changes nothing.
    typeDays(*dialog, QStringLiteral("2"));
    // nextPick still holds 1 June from the step above.
    nextPick.reset();
    mkWaitFor(dialog->pickEndDate());
    EXPECT_EQ(dialog->daysField()->text(), QStringLiteral("2"));
    // Two days up to 12 June start on 11 June, so the count and its dates both survived the
    // cancel.
    EXPECT_EQ(dialog->startDate(), QDate(2024, 6, 11));
}

TEST_F(FileModifiedDateFilterDialogTest, PickingPastTheOtherEndMovesIt)
{
    auto dialog = dialogOn(2024, 6, 12);
    // Starts from 1 to 12 June, so the pick of 20 June lies past the end.
    dialog->setThisMonth();
    nextPick = QDate(2024, 6, 20);
    mkWaitFor(dialog->pickStartDate());
    EXPECT_EQ(dialog->startDate(), QDate(2024, 6, 20));
    EXPECT_EQ(dialog->endDate(), QDate(2024, 6, 20));

    // Now the end is picked before the start of 20 June, and the start is pulled back. Either way
    // the start never comes after the end.
    nextPick = QDate(2024, 5, 2);
    mkWaitFor(dialog->pickEndDate());
    EXPECT_EQ(dialog->startDate(), QDate(2024, 5, 2));
    EXPECT_EQ(dialog->endDate(), QDate(2024, 5, 2));

    // A start before the end and an end after the start leave the other end alone.
    nextPick = QDate(2024, 5, 1);
    mkWaitFor(dialog->pickStartDate());
    nextPick = QDate(2024, 5, 9);
    mkWaitFor(dialog->pickEndDate());
    EXPECT_EQ(dialog->startDate(), QDate(2024, 5, 1));
    EXPECT_EQ(dialog->endDate(), QDate(2024, 5, 9));

    // The calendar offers 1970 to the end of the year ten years on, from the date shown.
    ASSERT_EQ(pickerCalls.size(), 4);
    // The first request opens on the start date that setThisMonth had set.
    EXPECT_EQ(pickerCalls[0].initial, QDate(2024, 6, 1));
    EXPECT_EQ(pickerCalls[0].first, QDate(1970, 1, 1));
    EXPECT_EQ(pickerCalls[0].last, QDate(2034, 12, 31));
    // The second request is for the end date and opens on 20 June, where the first pick had moved
    // it.
    EXPECT_EQ(pickerCalls[1].initial, QDate(2024, 6, 20));
}

TEST_F(FileModifiedDateFilterDialogTest, AnInitialDateOutsideTheCalendarIsClampedIntoIt)
{
    // One day, 1 January 1960, since the end is exclusive. It lies ten years before the first day
    // on offer.
    const FileModifiedDateRange early(*MkDateTime::local(1960, 1, 1),
                                      *MkDateTime::local(1960, 1, 2));
    auto dialog = dialogOn(2024, 6, 12, early);
    nextPick.reset();
    mkWaitFor(dialog->pickStartDate());
    ASSERT_EQ(pickerCalls.size(), 1);
    // The calendar opens on its first day, as the real start lies before it.
    EXPECT_EQ(pickerCalls[0].initial, QDate(1970, 1, 1));
}

TEST_F(FileModifiedDateFilterDialogTest, ApplyGivesLocalMidnightsAndReopeningShowsTheSameDays)
{
    auto dialog = dialogOn(2024, 10, 27);
    dialog->setToday();
    dialog->applyButton()->click();
    ASSERT_TRUE(dialog->appliedRange());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const FileModifiedDateRange range = *dialog->appliedRange();
    EXPECT_EQ(range.startInclusive(), *MkDateTime::local(2024, 10, 27));
    // The end is the midnight after the last chosen day, so that whole day falls inside the range.
    EXPECT_EQ(range.endExclusive(), *MkDateTime::local(2024, 10, 28));
    EXPECT_FALSE(range.startInclusive().isUtc());
    // The day the clocks go back is 25 hours long.
    EXPECT_EQ(range.endExclusive().microsecondsSinceEpoch()
                  - range.startInclusive().microsecondsSinceEpoch(),
              25LL * 3600 * 1000 * 1000);

    // Reopened on a much later day, so the dates shown must come from the range and not from the
    // clock. The exclusive end of 28 October is shown as 27 October.
    auto reopened = dialogOn(2024, 12, 1, range);
    EXPECT_EQ(reopened->startDate(), QDate(2024, 10, 27));
    EXPECT_EQ(reopened->endDate(), QDate(2024, 10, 27));
    // The button's last label carries the date, written in the short form of the en_US date
    // locale.
    EXPECT_EQ(reopened->startDateButton()->findChildren<QLabel *>().last()->text(),
              QStringLiteral("10/27/24"));

    auto cancelled = dialogOn(2024, 10, 27);
    cancelled->cancelButton()->click();
    EXPECT_EQ(cancelled->result(), QDialog::Rejected);
    EXPECT_FALSE(cancelled->appliedRange());
}

TEST_F(FileModifiedDateFilterDialogTest, ChooseGivesTheAppliedRangeOrNone)
{
    // The static choose makes its own dialog, so dialogOn is not used and the clock is set here.
    clock.setNow(dateFilterLocalNoon(2024, 4, 10));
    const auto runChoice = [this](bool apply) {
        std::optional<FileModifiedDateRange> chosen;
        bool finished = false;
        // The closure has a name because the coroutine reads its captures through it, and it must
        // live until the wait below is over.
        auto task = [&]() -> QCoro::Task<void> {
            const std::optional<FileModifiedDateRange> none;
            chosen = co_await FileModifiedDateFilterDialog::choose(&window, none, clock);
            finished = true;
        };
        // Queued before the wait starts, so it fires from the event loop once choose has put its
        // dialog on screen.
        QTimer::singleShot(0, [apply] {
            // choose does not hand out its dialog, so the visible one is looked up among the
            // top-level widgets.
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *dialog = qobject_cast<FileModifiedDateFilterDialog *>(widget);
                    dialog != nullptr && dialog->isVisible()) {
                    if (apply) {
                        dialog->setYesterday();
                        dialog->applyButton()->click();
                    } else {
                        dialog->reject();
                    }
                }
            }
        });
        mkWaitFor(task());
        // A cancelled choice and a coroutine that never resumed would both leave chosen empty;
        // this flag tells them apart.
        EXPECT_TRUE(finished);
        return chosen;
    };
    const std::optional<FileModifiedDateRange> applied = runChoice(true);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->startInclusive(), *MkDateTime::local(2024, 4, 9));
    EXPECT_EQ(applied->endExclusive(), *MkDateTime::local(2024, 4, 10));
    EXPECT_FALSE(runChoice(false));
}

} // namespace

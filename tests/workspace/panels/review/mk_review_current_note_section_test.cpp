/*
 * Checks the part of the idle review panel that lists the cards of the open note: its message,
 * counts, rows, due texts, and its reaction to clicks, hovering and hiding. The widget tests fill
 * an Inputs value, pass it to show() from the fixture base, and read the built widgets back
 * through small lookup helpers. The text rules are also tested without widgets, by calling dueText
 * and singleLineFront directly. A test that changes the panel afterwards calls settle() before it
 * reads the widgets again.
 */
#include "workspace/panels/review/mk_review_idle_panel.h"

#include "l10n/mk_app_localizations.h"
#include "l10n/mk_app_localizations_lookup.h"
#include "l10n/mk_locale.h"
#include "support/mk_scoped_time_zone.h"
#include "workspace/panels/review/mk_review_idle_panel_test_fixture.h"

#include <QEnterEvent>
#include <QTest>

namespace {

class ReviewCurrentNoteSectionTest : public MkReviewIdlePanelTestBase
{
protected:
    // Gathers the text of every message widget found, so comparing the result with a one-item list
    // also proves that no second message is shown.
    QStringList messages() const
    {
        QStringList found;
        for (MkCurrentNoteMessage *message : inContent<MkCurrentNoteMessage>(QString())) {
            found.append(message->message());
        }
        return found;
    }
    // The text is the number of due cards, a slash and the number of cards in the note. Cards that
    // have no due time count as due, so one due, one future and one new card give "2/3".
    QString counts() const
    {
        return inContent<MkElidedLabel>(QStringLiteral("currentNoteCounts")).value(0)->text();
    }
    // Rows come back in the order the lookup finds them, and the tests take this as the display
    // order. The list is empty while the section is hidden.
    QList<QWidget *> cardRows() const
    {
        return inContent<QWidget>(QStringLiteral("currentNoteCardRow"));
    }
    static QString frontOf(QWidget *row) { return row->findChild<MkElidedLabel *>()->text(); }
    // A row shows that it is hovered by underlining its front, so the font of that label is what
    // gets checked.
    static bool isHighlighted(QWidget *row)
    {
        return row->findChild<MkElidedLabel *>()->font().underline();
    }
};

// One situation in which the section has no rows to list. The name becomes the suffix of the
// generated test, so it must be unique and hold no spaces or punctuation.
struct NoNoteCase
{
    const char *name;
    std::optional<QString> currentNotePath;
    bool outside;
    QString message;
};

// Adds the parameter interface to the existing fixture, which gives TEST_P access to GetParam()
// while the lookup helpers stay available.
class ReviewCurrentNoteMessageTest : public ReviewCurrentNoteSectionTest,
                                     public testing::WithParamInterface<NoNoteCase>
{
};

TEST_P(ReviewCurrentNoteMessageTest, ShowsTheMessageWithNoCountsAndNoRecall)
{
    MkReviewIdlePanel::Inputs inputs = workspaceInputs();
    // Cards of a note elsewhere, which must not count.
    inputs.cards = {mkRecallTestCard(QStringLiteral("far.md"), 0, QStringLiteral("Q"))};
    inputs.currentNotePath = GetParam().currentNotePath;
    inputs.isCurrentNoteOutsideWorkspace = GetParam().outside;
    // The action is supplied on purpose: the button below must be disabled because there are no
    // cards to recall, not because a handler is absent.
    inputs.onRecallCurrentNote = [](QStringList) -> QCoro::Task<void> { co_return; };
    show(inputs);

    EXPECT_EQ(messages(), QStringList{GetParam().message});
    EXPECT_EQ(counts(), QStringLiteral("0/0"));
    EXPECT_TRUE(cardRows().isEmpty());
    EXPECT_FALSE(panel->currentNoteButton()->isEnabled());
}

// The first two cases both lack a path and differ only in the outside flag, so that flag alone
// picks between their messages. The third has a path but no card with that path.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReviewCurrentNoteMessageTest,
    testing::Values(
        // A new note without a file has no path either.
        NoNoteCase{"noNote", std::nullopt, false, QStringLiteral("No saved note open.")},
        NoNoteCase{"outside", std::nullopt, true,
                   QStringLiteral("This file is outside the current workspace.")},
        NoNoteCase{"noCards", QStringLiteral("/notes/empty.md"), false,
                   QStringLiteral("No cards in this note.")}),
    [](const testing::TestParamInfo<NoNoteCase> &info) { return info.param.name; });

TEST_F(ReviewCurrentNoteSectionTest, WithoutAWorkspaceTheNotesOwnCardsAreListedAndOpenAtTheirLines)
{
    MkReviewIdlePanel::Inputs inputs;
    inputs.viewModel = &model;
    inputs.hasNoActiveWorkspace = true;
    const QString note = QStringLiteral("/elsewhere/deck.md");
    inputs.currentNotePath = note;
    // The later line is given first, so the rows can only come out as First, Second if the section
    // sorts by line. The cards carry the same absolute path as the note, and match it without a
    // workspace root.
    inputs.cards = {mkRecallTestCard(note, 7, QStringLiteral("Second")),
                    mkRecallTestCard(note, 2, QStringLiteral("First"))};
    QList<int> opened;
    inputs.onOpenCurrentNoteLine = [&opened](int line) { opened.append(line); };
    show(inputs);

    const QList<QWidget *> rows = cardRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(frontOf(rows[0]), QStringLiteral("First"));
    EXPECT_EQ(frontOf(rows[1]), QStringLiteral("Second"));
    EXPECT_EQ(counts(), QStringLiteral("2/2"));
    // Two cards are due, yet the button stays disabled, because no onRecallCurrentNote was
    // supplied.
    EXPECT_FALSE(panel->currentNoteButton()->isEnabled());
    QTest::mouseClick(rows[1], Qt::LeftButton);
    EXPECT_EQ(opened, QList<int>{7});
}

TEST_F(ReviewCurrentNoteSectionTest, InAWorkspaceTheNoteIsMatchedByItsRelativePath)
{
    MkReviewIdlePanel::Inputs inputs = workspaceInputs();
    inputs.currentNotePath = root + QStringLiteral("/sub/deck.md");
    // With the root removed, the note is sub/deck.md. The card of the top-level deck.md shares
    // only the file name and must be left out, while the backslash spelling names the same note
    // and must be kept.
    inputs.cards = {mkRecallTestCard(QStringLiteral("sub/deck.md"), 1, QStringLiteral("Mine")),
                    mkRecallTestCard(QStringLiteral("deck.md"), 1, QStringLiteral("Other")),
                    mkRecallTestCard(QStringLiteral("sub\\deck.md"), 4, QStringLiteral("Also"))};
    QList<QStringList> recalls;
    inputs.onRecallCurrentNote = [&recalls](QStringList paths) -> QCoro::Task<void> {
        recalls.append(paths);
        co_return;
    };
    show(inputs);
    QStringList fronts;
    for (QWidget *row : cardRows()) {
        fronts.append(frontOf(row));
    }
    EXPECT_EQ(fronts, (QStringList{QStringLiteral("Mine"), QStringLiteral("Also")}));
    // The handler receives the paths as the cards spell them, so one note yields two entries here.
    // They are not merged into a single normalised path.
    panel->currentNoteButton()->click();
    EXPECT_EQ(recalls, (QList<QStringList>{{QStringLiteral("sub/deck.md"), QStringLiteral("sub\\deck.md")}}));
}

// A card without a time is "New", and one whose local day is today or earlier is "Due", even if
// the hour is still ahead. Later days show the local date, followed by the time unless the card is
// set to local midnight.
TEST_F(ReviewCurrentNoteSectionTest, DueTextsGoByTheLocalDay)
{
    // Set before the first local() call, so that the expected texts do not depend on the zone of
    // the machine. Berlin is one hour ahead of UTC in early March.
    const MkScopedTimeZone zone("Europe/Berlin");
    // 4 March 2025, 10:00 in Berlin.
    const MkDateTime now = *MkDateTime::local(2025, 3, 4, 10, 0);
    const std::unique_ptr<AppLocalizations> english =
        lookupAppLocalizations(MkLocale(QStringLiteral("en")));
    const auto due = [](std::optional<MkDateTime> at) {
        return mkRecallTestCard(QStringLiteral("a.md"), 0, QStringLiteral("Q"), at);
    };
    EXPECT_EQ(MkReviewIdlePanel::dueText(due(std::nullopt), now, *english), QStringLiteral("New"));
    // 23:30 in Berlin is later today.
    EXPECT_EQ(MkReviewIdlePanel::dueText(due(MkDateTime::utc(2025, 3, 4, 22, 30)), now, *english),
              QStringLiteral("Due"));
    EXPECT_EQ(MkReviewIdlePanel::dueText(due(MkDateTime::local(2025, 3, 4)), now, *english),
              QStringLiteral("Due"));
    EXPECT_EQ(MkReviewIdlePanel::dueText(due(MkDateTime::utc(2025, 3, 3, 8, 0)), now, *english),
              QStringLiteral("Due"));
    // 23:05 UTC is 00:05 of the next day in Berlin.
    EXPECT_EQ(MkReviewIdlePanel::dueText(due(MkDateTime::utc(2025, 3, 4, 23, 5)), now, *english),
              QStringLiteral("2025-03-05 00:05"));
    // 08:05 UTC is printed as 09:05, so the text uses the local hour and not the stored one.
    EXPECT_EQ(MkReviewIdlePanel::dueText(due(MkDateTime::utc(2025, 3, 6, 8, 5)), now, *english),
              QStringLiteral("2025-03-06 09:05"));
    EXPECT_EQ(MkReviewIdlePanel::dueText(due(MkDateTime::local(2025, 3, 5)), now, *english),
              QStringLiteral("2025-03-05"));
}

// No zone is fixed here, since both the current time and the card times are built as local ones.
// Only the words are translated; the date keeps its format.
TEST_F(ReviewCurrentNoteSectionTest, NewAndDueAreInTheInterfaceLanguage)
{
    const std::unique_ptr<AppLocalizations> german =
        lookupAppLocalizations(MkLocale(QStringLiteral("de")));
    const MkDateTime now = *MkDateTime::local(2025, 3, 4, 10, 0);
    const auto due = [](std::optional<MkDateTime> at) {
        return mkRecallTestCard(QStringLiteral("a.md"), 0, QStringLiteral("Q"), at);
    };
    EXPECT_EQ(MkReviewIdlePanel::dueText(due(std::nullopt), now, *german), QStringLiteral("Neu"));
    EXPECT_EQ(MkReviewIdlePanel::dueText(due(MkDateTime::local(2025, 3, 3)), now, *german),
              QStringLiteral("Fällig"));
    EXPECT_EQ(MkReviewIdlePanel::dueText(due(MkDateTime::local(2025, 3, 5)), now, *german),
              QStringLiteral("2025-03-05"));
}

TEST_F(ReviewCurrentNoteSectionTest, ACardDueLaterTodayCountsAsDue)
{
    const MkScopedTimeZone zone("Europe/Berlin");
    // The panel takes the current time from this clock, which keeps "today" at 4 March however
    // late the test runs.
    MkManualClock clock(*MkDateTime::local(2025, 3, 4, 10, 0));
    MkReviewIdlePanel::Inputs inputs = workspaceInputs();
    inputs.clock = &clock;
    inputs.currentNotePath = root + QStringLiteral("/a.md");
    inputs.cards = {
        mkRecallTestCard(QStringLiteral("a.md"), 0, QStringLiteral("Later"),
                         MkDateTime::utc(2025, 3, 4, 21, 0)),
        mkRecallTestCard(QStringLiteral("a.md"), 1, QStringLiteral("Tomorrow"),
                         MkDateTime::local(2025, 3, 5)),
        mkRecallTestCard(QStringLiteral("a.md"), 2, QStringLiteral("New")),
    };
    show(inputs);
    // "Later" is due at 22:00 in Berlin, twelve hours ahead but on the same day, so it counts
    // together with "New". "Tomorrow" starts at the next midnight and does not.
    EXPECT_EQ(counts(), QStringLiteral("2/3"));
    QStringList dues;
    for (QWidget *row : cardRows()) {
        // The first QLabel in a row holds the due text, while the front sits in the MkElidedLabel.
        dues.append(row->findChild<QLabel *>()->text());
    }
    EXPECT_EQ(dues, (QStringList{QStringLiteral("Due"), QStringLiteral("2025-03-05"),
                                 QStringLiteral("New")}));
}

TEST_F(ReviewCurrentNoteSectionTest, AFrontIsShownOnOneLineWithSingleSpaces)
{
    // Each run of white space becomes one space and the ends are trimmed. Line breaks, tabs and
    // the no-break space count as white space, and a leading byte order mark is dropped.
    EXPECT_EQ(MkReviewIdlePanel::singleLineFront(QStringLiteral("  What\n\tis \r\n  this?\u00A0 ")),
              QStringLiteral("What is this?"));
    EXPECT_EQ(MkReviewIdlePanel::singleLineFront(QStringLiteral("\uFEFFplain")),
              QStringLiteral("plain"));

    MkReviewIdlePanel::Inputs inputs = workspaceInputs();
    inputs.currentNotePath = root + QStringLiteral("/a.md");
    // The same cleaning must reach the rows themselves, not just the static function.
    inputs.cards = {mkRecallTestCard(QStringLiteral("a.md"), 0, QStringLiteral("One\ntwo\t\tthree"))};
    show(inputs);
    ASSERT_EQ(cardRows().size(), 1);
    EXPECT_EQ(frontOf(cardRows()[0]), QStringLiteral("One two three"));
}

TEST_F(ReviewCurrentNoteSectionTest, MovingStraightOntoTheNextRowHighlightsOnlyTheSecond)
{
    MkReviewIdlePanel::Inputs inputs = workspaceInputs();
    inputs.currentNotePath = root + QStringLiteral("/a.md");
    inputs.cards = {mkRecallTestCard(QStringLiteral("a.md"), 0, QStringLiteral("One")),
                    mkRecallTestCard(QStringLiteral("a.md"), 1, QStringLiteral("Two"))};
    show(inputs);
    const QList<QWidget *> rows = cardRows();
    ASSERT_EQ(rows.size(), 2);
    // The events are sent by hand because sendEvent delivers them at once, which fixes the exact
    // order of enter and leave that the test is about.
    const auto enter = [](QWidget *row) {
        QEnterEvent event(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(row, &event);
    };
    const auto leave = [](QWidget *row) {
        QEvent event(QEvent::Leave);
        QCoreApplication::sendEvent(row, &event);
    };

    enter(rows[0]);
    EXPECT_TRUE(isHighlighted(rows[0]));
    // The new row's enter first, then the old row's leave.
    enter(rows[1]);
    // This leave arrives when the hovered index is already 1. If leaving any row simply cleared
    // the index, the highlight of the second row would be lost here.
    leave(rows[0]);
    EXPECT_FALSE(isHighlighted(rows[0]));
    EXPECT_TRUE(isHighlighted(rows[1]));
    EXPECT_EQ(panel->hoveredCardIndex(), 1);

    // And the other way round.
    leave(rows[1]);
    enter(rows[0]);
    EXPECT_TRUE(isHighlighted(rows[0]));
    EXPECT_FALSE(isHighlighted(rows[1]));
    leave(rows[0]);
    EXPECT_FALSE(isHighlighted(rows[0]));
    // With no enter following, the last leave must clear the index completely.
    EXPECT_EQ(panel->hoveredCardIndex(), std::nullopt);
}

TEST_F(ReviewCurrentNoteSectionTest, TheHeaderHidesAndShowsTheSection)
{
    MkReviewIdlePanel::Inputs inputs = workspaceInputs();
    inputs.currentNotePath = root + QStringLiteral("/a.md");
    inputs.cards = {mkRecallTestCard(QStringLiteral("a.md"), 0, QStringLiteral("One"))};
    show(inputs);
    auto *toggle = inContent<QToolButton>(QStringLiteral("currentNoteVisibilityButton")).value(0);
    ASSERT_NE(toggle, nullptr);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Hide Current note"));
    toggle->click();
    settle();
    // Visibility is kept in the view model, so the click has to change it there and not just hide
    // widgets.
    EXPECT_FALSE(model.recallCurrentNoteSectionVisible());
    EXPECT_TRUE(cardRows().isEmpty());
    // The counts stay in the header.
    EXPECT_EQ(counts(), QStringLiteral("1/1"));
    // Looked up again instead of reusing the earlier pointer, which need not survive a rebuild of
    // the content.
    toggle = inContent<QToolButton>(QStringLiteral("currentNoteVisibilityButton")).value(0);
    EXPECT_EQ(toggle->toolTip(), QStringLiteral("Show Current note"));
    toggle->click();
    settle();
    EXPECT_EQ(cardRows().size(), 1);
}

} // namespace

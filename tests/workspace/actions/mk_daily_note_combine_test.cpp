/*
 * Runs the combining of daily notes against real files in a temporary daily folder and checks what
 * it reports, what it writes and what it moves. Notes of finished months go into one note per
 * month, and the merged days move into a folder named after the month. The expected summaries are
 * built by one helper, so each test states only five counts. Later tests put obstacles in the way:
 * unsaved edits, open tabs, a lease held elsewhere, unreadable bytes and a wrong folder. In these,
 * a note that cannot be merged is counted as failed and stays where it was.
 */
#include "workspace/actions/mk_daily_note_test_fixture.h"

namespace {

// Takes the counts in the order of the sentence. The arg overload that fills several places at
// once accepts strings, not integers, hence the conversion of each number.
QString combineSummary(int added, int skipped, int failed, int archived, int kept)
{
    return QStringLiteral("Combined daily notes: %1 added, %2 skipped, %3 failed; %4 source files "
                          "archived, %5 kept")
        .arg(QString::number(added), QString::number(skipped), QString::number(failed),
             QString::number(archived), QString::number(kept));
}

class DailyNoteCombineTest : public MkDailyNoteFixture
{
protected:
    // Runs after the base constructor and replaces its date in May 2024. With the clock in July,
    // May and June are finished months and July is still running, which the expected counts rely
    // on.
    DailyNoteCombineTest() { setLocalNow(2024, 7, 3, 9); }

    // Waits for the run and then settles pending events, so that the checks that follow see its
    // callbacks and pane updates.
    void combine()
    {
        mkWaitFor(actions().combineDailyNotesIntoMonthlyNotes(dailyFolder()));
        mkSettleEvents();
    }
    // Gives an empty string when nothing was reported, because constLast must not be called on an
    // empty list.
    QString lastMessage() const { return messages.isEmpty() ? QString() : messages.constLast(); }
    bool inDaily(const QString &name) const { return QFileInfo::exists(dailyPath(name)); }
};

// Three days of May and two of June give 5 added and 5 archived. The three other files test what
// must be passed over: a day of the running month, a date that does not exist, and a name without
// a date.
TEST_F(DailyNoteCombineTest, EveryFinishedMonthBecomesAMonthNoteAndItsDaysAreArchived)
{
    for (const char *day : {"2024-05-01", "2024-05-02", "2024-05-03", "2024-06-01", "2024-06-02"}) {
        writeDaily(QString::fromLatin1(day) + QStringLiteral(" log.md"), QByteArray("note of ") + day);
    }
    writeDaily(QStringLiteral("2024-07-03 log.md"), "today");
    writeDaily(QStringLiteral("2024-02-30 log.md"), "no day");
    writeDaily(QStringLiteral("notes.md"), "other");

    combine();
    EXPECT_EQ(lastMessage(), combineSummary(5, 0, 0, 5, 0));
    // Compares the whole file, so the layout is fixed to the byte: title, table of contents, rule,
    // then the days in order with three blank lines between them and one newline at the end.
    EXPECT_EQ(mkReadTestFile(dailyPath(QStringLiteral("2024-06 log.md"))),
              QByteArray("# June 2024\n\n[toc]\n\n---\n\n## 2024-06-01\n\nnote of 2024-06-01\n\n\n\n"
                         "## 2024-06-02\n\nnote of 2024-06-02\n"));
    const QByteArray may = mkReadTestFile(dailyPath(QStringLiteral("2024-05 log.md")));
    EXPECT_TRUE(may.startsWith("# May 2024\n"));
    EXPECT_TRUE(may.contains("## 2024-05-03\n\nnote of 2024-05-03\n"));
    for (const char *archived : {"2024-05/2024-05-01 log.md", "2024-05/2024-05-03 log.md",
                                 "2024-06/2024-06-02 log.md"}) {
        EXPECT_TRUE(inDaily(QString::fromLatin1(archived))) << archived;
    }
    for (const char *stays : {"2024-07-03 log.md", "2024-02-30 log.md", "notes.md"}) {
        EXPECT_TRUE(inDaily(QString::fromLatin1(stays))) << stays;
    }
    EXPECT_FALSE(inDaily(QStringLiteral("2024-05-01 log.md")));
    // One refresh covers the run, although it wrote two month notes and moved five files.
    EXPECT_EQ(refreshes, 1);
    // The index has to learn of both kinds of new path, the month note and the archived copy, and
    // to drop the path the daily note had before.
    EXPECT_TRUE(upserted.contains(dailyPath(QStringLiteral("2024-05 log.md"))));
    EXPECT_TRUE(upserted.contains(dailyPath(QStringLiteral("2024-06/2024-06-01 log.md"))));
    EXPECT_TRUE(removed.contains(dailyPath(QStringLiteral("2024-06-01 log.md"))));

    // A note put back is found in its month note and archived again beside the first copy.
    writeDaily(QStringLiteral("2024-05-03 log.md"), "note of 2024-05-03");
    combine();
    // The day already has its section, so it counts as skipped rather than added, yet it is still
    // archived. The name in the archive is taken by the first copy, so this one gets the suffix
    // _2, and the month note keeps its exact bytes.
    EXPECT_EQ(lastMessage(), combineSummary(0, 1, 0, 1, 0));
    EXPECT_TRUE(inDaily(QStringLiteral("2024-05/2024-05-03 log_2.md")));
    EXPECT_EQ(mkReadTestFile(dailyPath(QStringLiteral("2024-05 log.md"))), may);

    // Nothing is left to merge now. The month notes themselves lie in the same folder and must not
    // be taken for daily notes.
    combine();
    EXPECT_EQ(lastMessage(), DailyNoteActions::kNoCompletedNotes);
}

// An unsaved month note blocks its whole month: both days count as failed, none is archived, and a
// second message follows the summary.
TEST_F(DailyNoteCombineTest, TheActivePaneKeepsItsUnsavedMonthNoteAndItsDailyNote)
{
    writeDaily(QStringLiteral("2024-05-01 log.md"), "one");
    writeDaily(QStringLiteral("2024-05-02 log.md"), "two");
    const QString monthNote = writeDaily(QStringLiteral("2024-05 log.md"), "# May\n");
    harness.openInActivePane(monthNote);
    MkWorkspaceHarness::makeDirty(activePane());
    combine();
    EXPECT_EQ(messages, (QStringList{combineSummary(0, 0, 2, 0, 0),
                                     DailyNoteActions::kUnsavedNotesLeftOut}));
    EXPECT_EQ(mkReadTestFile(monthNote), QByteArray("# May\n"));
    EXPECT_TRUE(inDaily(QStringLiteral("2024-05-01 log.md")));

    // Saved, the month note is written and shown anew.
    harness.decisions = {NoteCloseDecision::discard};
    // The pane becomes clean by dropping its edits and reading the file again, so the file still
    // holds only its May heading when the second run starts.
    mkWaitFor(activePane().reloadOpenedSourceFile());
    ASSERT_FALSE(activePane().isDirty());
    combine();
    EXPECT_EQ(lastMessage(), combineSummary(2, 0, 0, 2, 0));
    // The merged text must reach the open pane as well as the file, without marking the pane as
    // edited.
    EXPECT_TRUE(activePane().exportSource().contains(QStringLiteral("## 2024-05-02")));
    EXPECT_FALSE(activePane().isDirty());
}

// Neither tab has unsaved edits here. Being open in the active pane is enough to hold a daily note
// back, while the clean note in the background tab is merged: 1 added, 1 failed, 1 archived.
TEST_F(DailyNoteCombineTest, TheActivePanesDailyNoteFailsAloneWhileOtherTabsAreMerged)
{
    const QString first = writeDaily(QStringLiteral("2024-05-01 log.md"), "one");
    const QString second = writeDaily(QStringLiteral("2024-05-02 log.md"), "two");
    harness.openInActivePane(first);
    harness.openInNewTab(second);
    ASSERT_EQ(activePane().filePath(), second);
    combine();
    EXPECT_EQ(lastMessage(), combineSummary(1, 0, 1, 1, 0));
    EXPECT_TRUE(inDaily(QStringLiteral("2024-05-02 log.md")));
    EXPECT_TRUE(inDaily(QStringLiteral("2024-05/2024-05-01 log.md")));
}

// Unsaved edits in a tab that is not the active one are kept as well: of the month note, the
// whole month stays as it is; of a daily note, that note stays for a later run.
TEST_F(DailyNoteCombineTest, UnsavedEditsInAnotherTabAreNeitherOverwrittenNorArchived)
{
    // An empty monthNoteAfter means that the month note is expected to change, so its sections are
    // checked instead of its exact bytes.
    struct Case
    {
        const char *dirtyNote;
        QString summary;
        QByteArray monthNoteAfter;
        QStringList stayInDaily;
    };
    const QList<Case> cases = {
        {"2024-05 log.md", combineSummary(0, 0, 2, 0, 0), QByteArray("# May\n"),
         {QStringLiteral("2024-05-01 log.md"), QStringLiteral("2024-05-02 log.md")}},
        {"2024-05-01 log.md", combineSummary(1, 0, 1, 1, 0), QByteArray(),
         {QStringLiteral("2024-05-01 log.md"), QStringLiteral("2024-05/2024-05-02 log.md")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.dirtyNote);
        messages.clear();
        writeDaily(QStringLiteral("2024-05-01 log.md"), "one");
        writeDaily(QStringLiteral("2024-05-02 log.md"), "two");
        const QString monthNote = writeDaily(QStringLiteral("2024-05 log.md"), "# May\n");
        const QString other = writeDaily(QStringLiteral("notes.md"), "other");
        // The edited note is opened first and another note after it, so that the edited pane is
        // not the active one when the run starts.
        MkDocumentPaneController &dirty = harness.openInNewTab(dailyPath(QString::fromLatin1(c.dirtyNote)));
        MkWorkspaceHarness::makeDirty(dirty);
        harness.openInNewTab(other);
        ASSERT_NE(&activePane(), &dirty);

        combine();
        // Guards the index below, which reads the message before the last one.
        ASSERT_GE(messages.size(), 2);
        EXPECT_EQ(messages[messages.size() - 2], c.summary);
        EXPECT_EQ(lastMessage(), DailyNoteActions::kUnsavedNotesLeftOut);
        const QByteArray monthAfter = mkReadTestFile(monthNote);
        if (c.monthNoteAfter.isEmpty()) {
            EXPECT_TRUE(monthAfter.contains("## 2024-05-02")) << monthAfter.constData();
            EXPECT_FALSE(monthAfter.contains("## 2024-05-01")) << monthAfter.constData();
        } else {
            EXPECT_EQ(monthAfter, c.monthNoteAfter);
        }
        for (const QString &stays : c.stayInDaily) {
            EXPECT_TRUE(inDaily(stays)) << stays.toStdString();
        }
        EXPECT_TRUE(dirty.isDirty());
        // Both cases share one fixture, so tabs and files are cleared for the next one. The
        // reference named dirty belongs to one of these controllers, so its last check comes
        // before they are closed.
        for (MkDocumentPaneController *pane : harness.documents.controllers()) {
            harness.documents.closeController(*pane);
        }
        mkSettleEvents();
        QDir(dailyFolder()).removeRecursively();
    }
}

// The active tab, closed while the combine waits for another process's lease, is not read
// afterwards: its daily note, no longer open, is combined like any other.
TEST_F(DailyNoteCombineTest, ATabClosedDuringTheLeaseWaitIsNotReadAfterwards)
{
    // Left open in the active pane, the second note would fail as in the test of the active pane.
    // Closed at 30 ms, before the lease is released at 90 ms, it is merged, which gives 2 added
    // and 2 archived.
    writeDaily(QStringLiteral("2024-05-01 log.md"), "one");
    const QString open = writeDaily(QStringLiteral("2024-05-02 log.md"), "two");
    MkDocumentPaneController &tab = harness.openInNewTab(open);
    ASSERT_EQ(&activePane(), &tab);
    const QString archiveFolder = dailyPath(QStringLiteral("2024-05"));
    auto lease = std::make_shared<MkLeaseHandle>(MkCrossProcessLeaseService::instance().acquireSync(
        MkCrossProcessLeaseResource::path(archiveFolder), std::chrono::milliseconds(1000)));
    QTimer::singleShot(30, [this, &tab] { harness.documents.closeController(tab); });
    QTimer::singleShot(90, [lease] { lease->release(); });

    combine();
    EXPECT_EQ(lastMessage(), combineSummary(2, 0, 0, 2, 0));
    EXPECT_TRUE(inDaily(QStringLiteral("2024-05/2024-05-02 log.md")));
}

TEST_F(DailyNoteCombineTest, AnUnreadableDailyNoteFailsAndStays)
{
    // The byte E9 begins a multi-byte sequence in UTF-8 and nothing follows it, so the text cannot
    // be decoded. The file must keep its bytes, and the month note must get no section for that
    // day.
    writeDaily(QStringLiteral("2024-05-01 log.md"), "Caf\xe9");
    writeDaily(QStringLiteral("2024-05-02 log.md"), "two");
    combine();
    EXPECT_EQ(lastMessage(), combineSummary(1, 0, 1, 1, 0));
    EXPECT_EQ(mkReadTestFile(dailyPath(QStringLiteral("2024-05-01 log.md"))), QByteArray("Caf\xe9"));
    EXPECT_FALSE(mkReadTestFile(dailyPath(QStringLiteral("2024-05 log.md"))).contains("2024-05-01"));
}

// The other process changes the May note while the run waits for its lease. May then fails and
// keeps the foreign text, while June is combined as usual: 1 added, 1 failed, 1 archived.
TEST_F(DailyNoteCombineTest, AMonthNoteWrittenByAnotherProcessMeanwhileIsNotOverwritten)
{
    writeDaily(QStringLiteral("2024-05-01 log.md"), "one");
    writeDaily(QStringLiteral("2024-06-01 log.md"), "june");
    const QString monthNote = writeDaily(QStringLiteral("2024-05 log.md"), "# May\n");
    writeWhileLeased(monthNote, "theirs\n");
    combine();
    EXPECT_EQ(lastMessage(), combineSummary(1, 0, 1, 1, 0));
    EXPECT_EQ(mkReadTestFile(monthNote), QByteArray("theirs\n"));
    EXPECT_TRUE(inDaily(QStringLiteral("2024-05-01 log.md")));
    EXPECT_TRUE(inDaily(QStringLiteral("2024-06/2024-06-01 log.md")));
}

TEST_F(DailyNoteCombineTest, OnlyTheDailyFolderOfALocalWorkspaceIsCombined)
{
    writeDaily(QStringLiteral("2024-07-03 log.md"), "today");
    mkWaitFor(actions().combineDailyNotesIntoMonthlyNotes(harness.root()));
    mkWaitFor(actions().combineDailyNotesIntoMonthlyNotes(dailyFolder() + QStringLiteral("/2024-05")));
    // The same folder written another way is the daily folder.
    mkWaitFor(actions().combineDailyNotesIntoMonthlyNotes(dailyFolder() + QStringLiteral("/./")));
    // The actions ask for the root through a callback at each run, so clearing it here takes
    // effect on the object already built.
    workspaceRoot.reset();
    combine();
    EXPECT_EQ(messages, (QStringList{DailyNoteActions::kOpenDailyFolderFirst,
                                     DailyNoteActions::kOpenDailyFolderFirst,
                                     DailyNoteActions::kNoCompletedNotes,
                                     DailyNoteActions::kOpenDailyFolderFirst}));
    EXPECT_EQ(refreshes, 0);
}

// No note is written, so the daily folder does not exist. That is reported as a failed read, not
// as a folder without finished notes.
TEST_F(DailyNoteCombineTest, AMissingDailyFolderCannotBeRead)
{
    combine();
    EXPECT_EQ(messages, QStringList{DailyNoteActions::kReadFailed});
    EXPECT_EQ(refreshes, 0);
}

} // namespace

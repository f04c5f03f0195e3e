/*
 * Drives the daily-note calls of the cloud item actions against a fake runtime client, and checks
 * both what the user sees and what reached the worker. A test fills the fake's remote tree through
 * startIn, calls openToday or append, then reads the fake's mutations, saves and request counts
 * beside the fixture's messages and createdOpened. Both calls first resolve the daily folder and
 * the note named after the clock's local date, creating what is absent, so they share the refusals
 * for a wrongly taken name. Opening then shows the note in the active pane, while appending queues
 * a save and opens nothing.
 */
#include "cloud/workspace/support/mk_cloud_item_actions_fixture.h"

#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "support/mk_scoped_time_zone.h"
#include "workspace/actions/mk_daily_note_actions.h"

namespace {

// Must match the date set in SetUp; a test that moves the clock spells its expected names out
// instead.
const QString kDailyToday = QStringLiteral("2026-03-03 log.md");

} // namespace

// Today's daily note of a cloud workspace: found or created through the worker on the local date
// of the clock (in Berlin), opened, or added to in the worker's cache.
class MkCloudDailyNotesTest : public CloudItemActionsTest
{
protected:
    void SetUp() override
    {
        CloudItemActionsTest::SetUp();
        // Half past nine in the morning is far from midnight, so the local and the UTC date agree
        // unless a test sets another time.
        clock.setNow(*MkDateTime::local(2026, 3, 3, 9, 30));
    }

    bool openToday() { return mkWaitFor(actions->openTodayDailyNote()); }
    bool append(const QString &markdown) { return mkWaitFor(actions->appendToTodayDailyNote(markdown)); }

    // As a member it is constructed before SetUp runs, so the local times built there and in the
    // tests are already Berlin times.
    MkScopedTimeZone berlin {"Europe/Berlin"};
};

TEST_F(MkCloudDailyNotesTest, AFreshWorkspaceGetsTheFolderAndTodaysNoteWhichOpensInEditMode)
{
    MkFakeCloudRuntimeClient &fake = startIn([](MkFakeCloudRuntimeClient &) {});
    // The page's daily-note command, routed to the cloud workspace.
    DailyNoteActionsDependencies dependencies;
    // There is no local workspace root here, so the note can only come from the cloud callback set
    // below.
    dependencies.workspaceRoot = [] { return std::optional<QString>(); };
    dependencies.activeController = [this] { return active; };
    dependencies.openCloudTodayDailyNote = [this] { return actions->openTodayDailyNote(); };
    dependencies.showMessage = [this](const QString &message) { messages.append(message); };
    dependencies.clock = &clock;
    DailyNoteActions daily(dependencies);
    mkWaitFor(daily.openTodayDailyNote());

    // The order matters: the folder has to exist before the note, because the note's creation
    // names the folder's item id as its parent.
    ASSERT_EQ(fake.mutations().size(), 2);
    EXPECT_EQ(fake.mutations().at(0).name, QStringLiteral("daily"));
    // An empty parent path stands for the workspace root, which is still identified by its own
    // item id.
    EXPECT_EQ(fake.mutations().at(0).parentRemotePath, QString());
    EXPECT_EQ(fake.mutations().at(0).parentItemId, QStringLiteral("root-w1"));
    EXPECT_TRUE(fake.entry(QStringLiteral("daily"))->isFolder);
    EXPECT_EQ(fake.mutations().at(1).name, kDailyToday);
    EXPECT_EQ(fake.mutations().at(1).parentRemotePath, QStringLiteral("daily"));
    // The id is looked up in the fake, since the folder was created during this call and its id is
    // not known beforehand.
    EXPECT_EQ(fake.mutations().at(1).parentItemId, fake.entry(QStringLiteral("daily"))->itemId);
    EXPECT_EQ(fake.mutations().at(1).bytes, QByteArray());
    ASSERT_TRUE(open->referenceForController(*active));
    EXPECT_EQ(open->referenceForController(*active)->remotePath, QStringLiteral("daily/") + kDailyToday);
    EXPECT_EQ(active->interactionMode(), NoteInteractionMode::edit);
    EXPECT_EQ(messages, QStringList());

    // The next time the note is there: opened from the worker's cache, nothing created.
    EXPECT_TRUE(openToday());
    // Still the folder and the note of the first call. The second call adds an entry to
    // createdOpened but no creation.
    EXPECT_EQ(fake.requestCount(QStringLiteral("createItem")), 2);
    ASSERT_EQ(createdOpened.size(), 2);
    EXPECT_EQ(createdOpened.last().remotePath, QStringLiteral("daily/") + kDailyToday);
}

TEST_F(MkCloudDailyNotesTest, AFolderDailyOfAnyCaseIsUsed)
{
    MkFakeCloudRuntimeClient &fake = startIn([](MkFakeCloudRuntimeClient &fake) {
        fake.putFolder(QStringLiteral("Daily"), QStringLiteral("daily-id"));
    });
    EXPECT_TRUE(openToday());
    ASSERT_EQ(fake.mutations().size(), 1);
    EXPECT_EQ(fake.mutations().at(0).name, kDailyToday);
    // The folder keeps its remote spelling: the note goes to "Daily/", and no second folder
    // "daily" is made beside it.
    EXPECT_EQ(fake.mutations().at(0).parentRemotePath, QStringLiteral("Daily"));
    EXPECT_EQ(fake.mutations().at(0).parentItemId, QStringLiteral("daily-id"));
    ASSERT_EQ(createdOpened.size(), 1);
    EXPECT_EQ(createdOpened.at(0).remotePath, QStringLiteral("Daily/") + kDailyToday);
}

// One way in which a needed name is already taken by the wrong kind of item, with the message the
// user gets for it.
struct CloudDailyTakenNameCase
{
    // Becomes the suffix of the generated test name, so it may hold only letters and digits and
    // must be unique in the suite.
    const char *name;
    std::function<void(MkFakeCloudRuntimeClient &)> fill;
    QString message;
};

class MkCloudDailyNotesTakenNameTest : public MkCloudDailyNotesTest,
                                       public testing::WithParamInterface<CloudDailyTakenNameCase>
{
};

TEST_P(MkCloudDailyNotesTakenNameTest, ANameTakenByTheWrongKindOfItemSaysSoAndCreatesNothing)
{
    MkFakeCloudRuntimeClient &fake = startIn(GetParam().fill);
    EXPECT_FALSE(openToday());
    EXPECT_FALSE(append(QStringLiteral("- milk")));
    // One message from opening and one from appending. They are the same because both calls fail
    // while resolving the note, before they differ.
    EXPECT_EQ(messages, (QStringList {GetParam().message, GetParam().message}));
    // In the second case the folder "daily" is fine and only the note's name is blocked; even then
    // nothing is created under another name.
    EXPECT_EQ(fake.requestCount(QStringLiteral("createItem")), 0);
    EXPECT_TRUE(fake.saves().isEmpty());
    EXPECT_TRUE(createdOpened.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Names, MkCloudDailyNotesTakenNameTest,
    testing::Values(
        CloudDailyTakenNameCase {
            "FileDaily",
            [](MkFakeCloudRuntimeClient &fake) {
                fake.putFile(QStringLiteral("daily"), QStringLiteral("file-id"), "x", QStringLiteral("e1"));
            },
            QStringLiteral("Could not create the daily note because \"daily\" is a file.")},
        CloudDailyTakenNameCase {
            "FolderOfTodaysName",
            [](MkFakeCloudRuntimeClient &fake) {
                fake.putFolder(QStringLiteral("daily"), QStringLiteral("daily-id"));
                // An item with the note's exact name that is a folder, so a lookup by name alone
                // would take it for the note.
                fake.putFolder(QStringLiteral("daily/") + kDailyToday, QStringLiteral("odd-id"));
            },
            QStringLiteral("Could not create the daily note because \"2026-03-03 log.md\" is a folder.")}),
    [](const testing::TestParamInfo<CloudDailyTakenNameCase> &info) { return std::string(info.param.name); });

TEST_F(MkCloudDailyNotesTest, AFolderAnotherWindowMadeWhileTheCreationFailedIsUsedAfterOneRefresh)
{
    MkFakeCloudRuntimeClient &fake = startIn([this](MkFakeCloudRuntimeClient &fake) { fake.recordListings(clock); });
    // Loading the workspace may refresh directories too, so the test compares against the count
    // from before the call.
    const int refreshesBefore = fake.requestCount(QStringLiteral("refreshDirectory"));
    // Puts the folder in place during the attempt to create it, which is later than the listing
    // the call has already looked at. The name check leaves the note's own creation alone, and the
    // entry check keeps the folder from being put twice.
    fake.setOnCreate([&fake](const QString &name) {
        if (name == QStringLiteral("daily") && !fake.entry(name)) {
            fake.putFolder(name, QStringLiteral("other-window-daily"));
        }
    });
    // Only the folder's creation fails. The note's creation is the next createItem call and goes
    // through.
    fake.failCall(QStringLiteral("createItem"), 1, QStringLiteral("An item with that name already exists (409)."));
    EXPECT_TRUE(openToday());
    EXPECT_EQ(messages, QStringList());
    // The failed folder creation leaves no mutation, so the note is the only one, and its parent
    // is the folder the hook made.
    ASSERT_EQ(fake.mutations().size(), 1);
    EXPECT_EQ(fake.mutations().at(0).name, kDailyToday);
    EXPECT_EQ(fake.mutations().at(0).parentItemId, QStringLiteral("other-window-daily"));
    // The root before the creation, the root after it failed, and the new folder.
    EXPECT_EQ(fake.requestCount(QStringLiteral("refreshDirectory")) - refreshesBefore, 3);
}

TEST_F(MkCloudDailyNotesTest, AFailedCreationWithNothingMadeMeanwhileShowsTheWorkersMessage)
{
    MkFakeCloudRuntimeClient &fake = startIn([](MkFakeCloudRuntimeClient &) {});
    fake.failCall(QStringLiteral("createItem"), 1, QStringLiteral("The WebDAV server refused the folder."));
    EXPECT_FALSE(openToday());
    // The worker's text is shown word for word, because the listing after the failure still holds
    // no folder to go on with.
    EXPECT_EQ(messages, QStringList {QStringLiteral("The WebDAV server refused the folder.")});
    EXPECT_TRUE(fake.mutations().isEmpty());
    EXPECT_TRUE(createdOpened.isEmpty());
}

TEST_F(MkCloudDailyNotesTest, AppendingIsRefusedWhileTheNoteIsOpen)
{
    MkFakeCloudRuntimeClient &fake = startIn([](MkFakeCloudRuntimeClient &) {});
    // Opening creates the empty note and leaves it tracked in the active pane, which is the state
    // that makes the append below refuse.
    ASSERT_TRUE(openToday());
    EXPECT_FALSE(append(QStringLiteral("- milk")));
    EXPECT_EQ(messages, QStringList {QStringLiteral("Close today's daily note before adding content to it.")});
    // The creation of the note counts as a mutation and not as a save, so an empty list means that
    // the append queued nothing.
    EXPECT_TRUE(fake.saves().isEmpty());
}

struct CloudDailyAppendCase
{
    const char *name;
    // None: no note yet, so the resolution creates an empty one.
    std::optional<QByteArray> existing;
    // The whole text of the note after the append, not just the added part.
    QByteArray queued;
};

class MkCloudDailyNotesAppendTest : public MkCloudDailyNotesTest,
                                    public testing::WithParamInterface<CloudDailyAppendCase>
{
};

TEST_P(MkCloudDailyNotesAppendTest, AppendingQueuesTheNewTextAgainstTheBytesRead)
{
    const CloudDailyAppendCase &c = GetParam();
    MkFakeCloudRuntimeClient &fake = startIn([&c](MkFakeCloudRuntimeClient &fake) {
        fake.putFolder(QStringLiteral("daily"), QStringLiteral("daily-id"));
        if (c.existing) {
            fake.putFile(QStringLiteral("daily/") + kDailyToday, QStringLiteral("log-id"), *c.existing,
                         QStringLiteral("e1"));
        }
    });
    EXPECT_TRUE(append(QStringLiteral("- milk")));
    EXPECT_EQ(messages, QStringList());
    ASSERT_EQ(fake.saves().size(), 1);
    const MkFakeCloudRuntimeClient::Save save = fake.saves().first();
    // The append only queues its save, to be uploaded in the background.
    EXPECT_TRUE(save.state == MkFakeCloudRuntimeClient::SaveState::background);
    EXPECT_EQ(save.remotePath, QStringLiteral("daily/") + kDailyToday);
    EXPECT_EQ(save.bytes, c.queued);
    // The save carries the bytes it was based on. A note made just now counts as empty, and a null
    // QByteArray compares equal to an empty one, so the first two cases expect the same value
    // here.
    EXPECT_EQ(save.expectedBytes, c.existing.value_or(QByteArray()));
    EXPECT_EQ(fake.cachedCopy(QStringLiteral("daily/") + kDailyToday), std::optional<QByteArray>(c.queued));
    // Nothing was opened for it.
    EXPECT_TRUE(createdOpened.isEmpty());
    EXPECT_FALSE(open->referenceForController(*active));
}

// The added text ends in a line end and is set off from earlier text by one blank line. "# Log"
// therefore gains two line ends before "- milk", while "# Log\n" gains one, and both end as "#
// Log\n\n- milk\n". An empty note gets no blank line in front.
INSTANTIATE_TEST_SUITE_P(
    Notes, MkCloudDailyNotesAppendTest,
    testing::Values(CloudDailyAppendCase {"MadeNow", std::nullopt, "- milk\n"},
                    CloudDailyAppendCase {"Empty", QByteArray(), "- milk\n"},
                    CloudDailyAppendCase {"Heading", QByteArray("# Log"), "# Log\n\n- milk\n"},
                    CloudDailyAppendCase {"HeadingWithLineEnd", QByteArray("# Log\n"), "# Log\n\n- milk\n"}),
    [](const testing::TestParamInfo<CloudDailyAppendCase> &info) { return std::string(info.param.name); });

TEST_F(MkCloudDailyNotesTest, ACachedNoteThatIsNotUtf8IsLeftAlone)
{
    MkFakeCloudRuntimeClient &fake = startIn([](MkFakeCloudRuntimeClient &fake) {
        fake.putFolder(QStringLiteral("daily"), QStringLiteral("daily-id"));
        // The bytes 0xFF and 0xFE never occur in valid UTF-8, so the note cannot be decoded.
        // Writing it back after a lossy decoding would destroy them.
        fake.putFile(QStringLiteral("daily/") + kDailyToday, QStringLiteral("log-id"), "# Log \xff\xfe",
                     QStringLiteral("e1"));
    });
    EXPECT_FALSE(append(QStringLiteral("- milk")));
    EXPECT_EQ(messages, QStringList {QStringLiteral("The cached daily note is not valid UTF-8 Markdown.")});
    EXPECT_TRUE(fake.saves().isEmpty());
    EXPECT_EQ(fake.cachedCopy(QStringLiteral("daily/") + kDailyToday), std::optional<QByteArray>("# Log \xff\xfe"));
}

TEST_F(MkCloudDailyNotesTest, TheLocalDayChangingAtMidnightSwitchesTheNextCallToTheNewNote)
{
    clock.setNow(*MkDateTime::local(2026, 3, 3, 23, 59, 30));
    MkFakeCloudRuntimeClient &fake = startIn([](MkFakeCloudRuntimeClient &) {});
    EXPECT_TRUE(openToday());
    // Half a minute after midnight in Berlin, still 3 March in UTC.
    clock.advanceMilliseconds(60'000);
    ASSERT_EQ(clock.now().toUtc().date().day, 3);
    EXPECT_TRUE(openToday());
    ASSERT_EQ(createdOpened.size(), 2);
    EXPECT_EQ(createdOpened.at(0).remotePath, QStringLiteral("daily/2026-03-03 log.md"));
    EXPECT_EQ(createdOpened.at(1).remotePath, QStringLiteral("daily/2026-03-04 log.md"));
    // The folder and the first note, then only the second note, since the folder is already there.
    EXPECT_EQ(fake.requestCount(QStringLiteral("createItem")), 3);
}

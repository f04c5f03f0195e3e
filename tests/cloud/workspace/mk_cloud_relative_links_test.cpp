/*
 * Follows links, resolves images and stores pasted media for cloud notes, over a fake remote tree.
 * startWithNote fills the tree and opens a note, which becomes the active pane; follow, resolve
 * and paste then hand that pane to the matching call of actions and wait for its coroutine. Paths
 * are taken relative to the open note's folder, so the note chosen decides what ".." means.
 * Outcomes are read from the returned value, the recorded openings, the user messages, the log and
 * the fake's own state.
 */
#include "cloud/workspace/support/mk_cloud_item_actions_fixture.h"

#include "cloud/workspace/mk_cloud_document_open_controller.h"
#include "search/mk_search_log_capture.h"

namespace {

// notes/a.md with its images, a note at the root, and a media folder holding "Photo.png".
void relativeLinksFillTree(MkFakeCloudRuntimeClient &fake)
{
    // The tree is built for collisions: img is a folder beside img.png, and "files" is a file
    // whose name looks like a folder, so a path can run into it.
    fake.putFolder(QStringLiteral("notes"), QStringLiteral("notes-id"));
    fake.putFolder(QStringLiteral("notes/img"), QStringLiteral("img-id"));
    fake.putFile(QStringLiteral("notes/img/a.png"), QStringLiteral("png-id"), "PNG", QStringLiteral("ep"));
    fake.putFile(QStringLiteral("notes/img.png"), QStringLiteral("img-png-id"), "PNG", QStringLiteral("ei"));
    fake.putFile(QStringLiteral("other.md"), QStringLiteral("other-id"), "# Other\n", QStringLiteral("eo"));
    fake.putFolder(QStringLiteral("_data"), QStringLiteral("data-id"));
    // The capital P and the bytes "old" serve the paste test: photo.png must count as the same
    // name, and this content must survive.
    fake.putFile(QStringLiteral("_data/Photo.png"), QStringLiteral("photo-id"), "old", QStringLiteral("eh"));
    fake.putFile(QStringLiteral("files"), QStringLiteral("files-id"), "not a folder", QStringLiteral("ef"));
}

// handled and opened are separate answers. False for handled leaves the link to the caller; true
// with nothing opened means the link was taken on but led to no note.
struct RelativeLinkCase
{
    // Becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores.
    const char *name;
    QString target;
    bool handled;
    // The note opened, none when nothing opens.
    std::optional<QString> opened;
    QStringList messages;
};

} // namespace

// Relative links, images and inserted media of open cloud notes, resolved and stored through
// the worker over a fake tree.
class MkCloudRelativeLinksTest : public CloudItemActionsTest
{
protected:
    void SetUp() override
    {
        CloudItemActionsTest::SetUp();
        // Copied before the member is replaced, so the base fixture's own changes still apply and
        // the new function does not end up calling itself.
        const auto earlier = customizeDependencies;
        customizeDependencies = [this, earlier](MkCloudWorkspaceActionsDependencies &dependencies) {
            earlier(dependencies);
            // Records the request instead of opening an editor. File and anchor are taken by
            // value, so they live in the coroutine's own frame.
            dependencies.openCachedMarkdownFileAtAnchor = [this](MkCloudCachedFile file,
                                                                 QString anchor) -> QCoro::Task<void> {
                openedAtAnchor.append({file, anchor});
                co_return;
            };
        };
    }

    // Starts the runtime before opening the note and returns the fake, so a test can inject
    // failures or inspect the tree afterwards.
    MkFakeCloudRuntimeClient &startWithNote(const QString &remotePath)
    {
        MkFakeCloudRuntimeClient &fake = startIn(relativeLinksFillTree);
        openW1Note(remotePath, QStringLiteral("note-id"), "# Note\n");
        return fake;
    }
    bool follow(const QString &target, const QString &anchor = QString())
    {
        return mkWaitFor(actions->openTrackedRelativeMarkdownLink(*active, target, anchor));
    }
    std::optional<QString> resolve(const QString &reference)
    {
        return mkWaitFor(actions->resolveTrackedRelativeResource(*active, reference));
    }
    // The type is image/png whatever the file name says, so expected names depend on the name
    // alone.
    MkRelativeMediaWriteResult paste(const QString &fileName, const QByteArray &bytes = "IMG")
    {
        return mkWaitFor(actions->writeTrackedRelativeMedia(*active, bytes, fileName, QStringLiteral("image/png")));
    }
    // Changes the folder and passes the current storage mode back unchanged.
    void setMediaFolder(const QString &folder) { active->setMediaStorage(active->mediaStorageMode(), folder); }

    QList<std::pair<MkCloudCachedFile, QString>> openedAtAnchor;
};

// Runs the link table on the fixture above; the parameter interface is what supplies GetParam.
class MkCloudRelativeLinkTableTest : public MkCloudRelativeLinksTest,
                                     public testing::WithParamInterface<RelativeLinkCase>
{
};

TEST_P(MkCloudRelativeLinkTableTest, ALinkOfANoteInAFolderIsFollowedOnlyToACloudNote)
{
    const RelativeLinkCase &c = GetParam();
    // The note lies one folder deep, so one ".." reaches the root and two leave the workspace.
    startWithNote(QStringLiteral("notes/a.md"));
    EXPECT_EQ(follow(c.target, QStringLiteral("part-2")), c.handled);
    EXPECT_EQ(messages, c.messages);
    if (c.opened) {
        ASSERT_EQ(openedAtAnchor.size(), 1);
        EXPECT_EQ(openedAtAnchor.at(0).first.remotePath, *c.opened);
        EXPECT_EQ(openedAtAnchor.at(0).first.workspaceId, QStringLiteral("w1"));
        // A link carries no content type, so none may be made up for the file that is opened.
        EXPECT_EQ(openedAtAnchor.at(0).first.mimeType, std::nullopt);
        EXPECT_EQ(openedAtAnchor.at(0).second, QStringLiteral("part-2"));
    } else {
        // Covers handled links that lead nowhere as well as those left to the caller.
        EXPECT_TRUE(openedAtAnchor.isEmpty());
    }
}

// From notes/a.md, "../other.md" becomes other.md. " ..\Other.md " gives the same after trimming,
// turning the backslash and matching without regard to case. "../../x.md" climbs above the root
// and is swallowed without a message. Web, absolute, drive-letter and blank targets are not
// handled. img.png exists but is no note, so it opens nothing and says nothing, while a missing
// note, or a path running through the file a.png, tells the user it was not found.
INSTANTIATE_TEST_SUITE_P(
    Links, MkCloudRelativeLinkTableTest,
    testing::Values(
        RelativeLinkCase {"UpOneFolder", QStringLiteral("../other.md"), true, QStringLiteral("other.md"), {}},
        RelativeLinkCase {"Backslashes", QStringLiteral(" ..\\Other.md "), true, QStringLiteral("other.md"), {}},
        RelativeLinkCase {"OutsideTheRoot", QStringLiteral("../../x.md"), true, std::nullopt, {}},
        RelativeLinkCase {"WebAddress", QStringLiteral("https://x"), false, std::nullopt, {}},
        RelativeLinkCase {"Absolute", QStringLiteral("/abs.md"), false, std::nullopt, {}},
        RelativeLinkCase {"DriveLetter", QStringLiteral("C:/x.md"), false, std::nullopt, {}},
        RelativeLinkCase {"Empty", QStringLiteral("  "), false, std::nullopt, {}},
        RelativeLinkCase {"AnImage", QStringLiteral("img.png"), true, std::nullopt, {}},
        RelativeLinkCase {"Missing", QStringLiteral("missing.md"), true, std::nullopt,
                          {QStringLiteral("Cloud note was not found.")}},
        RelativeLinkCase {"ThroughAFile", QStringLiteral("img/a.png/x.md"), true, std::nullopt,
                          {QStringLiteral("Cloud note was not found.")}}),
    [](const testing::TestParamInfo<RelativeLinkCase> &info) { return std::string(info.param.name); });

TEST_F(MkCloudRelativeLinksTest, AFailedAcquireIsLoggedAndSaysTheNoteCouldNotBeOpened)
{
    MkFakeCloudRuntimeClient &fake = startWithNote(QStringLiteral("notes/a.md"));
    // Set after the note is open, so the failure meets the link's acquisition and not the opening
    // of the note itself.
    fake.failCall(QStringLiteral("acquireFile"), 1, QStringLiteral("offline"));
    SearchLogCapture log;
    EXPECT_TRUE(follow(QStringLiteral("../other.md")));
    // The user gets a short text naming the provider; the log entry below holds the workspace, the
    // note and the target as it was written.
    EXPECT_EQ(messages, QStringList {QStringLiteral("Could not open this WebDAV note.")});
    EXPECT_TRUE(openedAtAnchor.isEmpty());
    const QList<ParsedLogEntry> errors = log.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).message, QStringLiteral("Could not open a relative cloud note link"));
    EXPECT_EQ(errors.at(0).details, QStringLiteral("workspace=w1 file=notes/a.md target=../other.md"));
}

TEST_F(MkCloudRelativeLinksTest, APaneThatIsNoCloudNoteIsLeftToTheEditor)
{
    startIn(relativeLinksFillTree);
    // A pane that was never given a cloud note, although the cloud runtime is running.
    MkDocumentPaneController &local = makePane();
    EXPECT_FALSE(mkWaitFor(actions->openTrackedRelativeMarkdownLink(local, QStringLiteral("other.md"), {})));
    EXPECT_EQ(mkWaitFor(actions->resolveTrackedRelativeResource(local, QStringLiteral("img.png"))), std::nullopt);
    const MkRelativeMediaWriteResult written =
        mkWaitFor(actions->writeTrackedRelativeMedia(local, "IMG", QStringLiteral("a.png"), QStringLiteral("image/png")));
    // All three calls must decline, so the editor can go on with its own handling of local files.
    EXPECT_FALSE(written.handled);
    EXPECT_EQ(written.markdownSource, std::nullopt);
}

TEST_F(MkCloudRelativeLinksTest, AnImageResolvesToItsCachedCopyWhichTheWorkerThenKeepsCurrent)
{
    MkFakeCloudRuntimeClient &fake = startWithNote(QStringLiteral("notes/a.md"));
    // The query and the fragment are dropped before the lookup: "img/a.png?size=2#top" in
    // notes/a.md becomes notes/img/a.png.
    EXPECT_EQ(resolve(QStringLiteral("img/a.png?size=2#top")),
              std::optional<QString>(fake.cachePathFor(QStringLiteral("notes/img/a.png"))));
    EXPECT_EQ(fake.cachedCopy(QStringLiteral("notes/img/a.png")), std::optional<QByteArray>("PNG"));
    ASSERT_FALSE(fake.openFileWorkingSets().isEmpty());
    // Acquiring once would leave the copy to age. Listing the image in the open-file working set
    // is what keeps the worker updating it.
    EXPECT_TRUE(fake.openFileWorkingSets().last().contains(QStringLiteral("notes/img/a.png")));
    EXPECT_TRUE(actions->openFileWorkingSetWithResources().contains(QStringLiteral("notes/img/a.png")));

    // A second image of the note joins the first.
    EXPECT_TRUE(resolve(QStringLiteral("../notes/img.png")));
    EXPECT_TRUE(fake.openFileWorkingSets().last().contains(QStringLiteral("notes/img/a.png")));
    EXPECT_TRUE(fake.openFileWorkingSets().last().contains(QStringLiteral("notes/img.png")));

    // Missing, outside, web and folder references give nothing, silently.
    const int sets = int(fake.openFileWorkingSets().size());
    for (const QString &reference : {QStringLiteral("img/none.png"), QStringLiteral("../../x.png"),
                                     QStringLiteral("https://x/a.png"), QStringLiteral("img"),
                                     QStringLiteral("#top")}) {
        SCOPED_TRACE(reference.toStdString());
        EXPECT_EQ(resolve(reference), std::nullopt);
    }
    EXPECT_EQ(int(fake.openFileWorkingSets().size()), sets);
    EXPECT_EQ(messages, QStringList());
}

TEST_F(MkCloudRelativeLinksTest, PastedMediaGetFreeCleanedNamesInTheNotesMediaFolder)
{
    MkFakeCloudRuntimeClient &fake = startWithNote(QStringLiteral("plan.md"));
    const int revision = int(actions->cloudStateRevision().value());
    QStringList sources;
    // photo.png meets Photo.png and becomes photo_2.png, then photo_3.png. "..  ." has nothing
    // usable left and becomes "media". In "a|b?.png" the two forbidden characters each turn into a
    // space. The last name keeps only what follows the final backslash, and its carriage return
    // and line feed become two spaces.
    for (const QString &name : {QStringLiteral("photo.png"), QStringLiteral("photo.png"), QStringLiteral("..  ."),
                                QStringLiteral("a|b?.png"), QStringLiteral("C:\\shots\\x\r\n.png")}) {
        const MkRelativeMediaWriteResult written = paste(name);
        EXPECT_TRUE(written.handled);
        // The placeholder keeps the list at one entry per paste, so a failed paste shows up at its
        // own position.
        sources.append(written.markdownSource.value_or(QStringLiteral("<none>")));
    }
    EXPECT_EQ(sources, (QStringList {QStringLiteral("_data/photo_2.png"), QStringLiteral("_data/photo_3.png"),
                                     QStringLiteral("_data/media"), QStringLiteral("_data/a b .png"),
                                     QStringLiteral("_data/x  .png")}));
    EXPECT_EQ(fake.remoteBytes(QStringLiteral("_data/photo_2.png")), std::optional<QByteArray>("IMG"));
    // The file goes into the existing _data folder, found by its item id, and no second folder is
    // made.
    EXPECT_EQ(fake.mutations().at(0).parentItemId, QStringLiteral("data-id"));
    EXPECT_EQ(fake.remoteBytes(QStringLiteral("_data/Photo.png")), std::optional<QByteArray>("old"));
    // Each of the five pastes raises the revision by one, so listings that depend on it refresh.
    EXPECT_EQ(int(actions->cloudStateRevision().value()), revision + 5);
    EXPECT_EQ(messages, QStringList());
}

TEST_F(MkCloudRelativeLinksTest, TheMediaFolderIsMadeWhereMissingAndNeverOutsideTheWorkspace)
{
    MkFakeCloudRuntimeClient &fake = startWithNote(QStringLiteral("plan.md"));
    // plan.md lies at the root, so even one ".." leaves the workspace. The paste is still handled,
    // but there is no source to insert.
    setMediaFolder(QStringLiteral("../outside"));
    const MkRelativeMediaWriteResult outside = paste(QStringLiteral("x.png"));
    EXPECT_TRUE(outside.handled);
    EXPECT_EQ(outside.markdownSource, std::nullopt);
    setMediaFolder(QStringLiteral("/abs"));
    EXPECT_EQ(paste(QStringLiteral("x.png")).markdownSource, std::nullopt);
    // Both folders are refused before anything is created, so no stray folder or file is left in
    // the remote tree.
    EXPECT_EQ(fake.requestCount(QStringLiteral("createItem")), 0);

    // A note in a folder may climb to a sibling folder, which is made.
    openW1Note(QStringLiteral("notes/a.md"), QStringLiteral("a-id"), "# A\n");
    setMediaFolder(QStringLiteral("..\\media"));
    // The bytes go to media/x.png, while the inserted source is written relative to the note:
    // "../media/x.png".
    EXPECT_EQ(paste(QStringLiteral("x.png")).markdownSource, std::optional<QString>(QStringLiteral("../media/x.png")));
    ASSERT_TRUE(fake.entry(QStringLiteral("media")));
    EXPECT_TRUE(fake.entry(QStringLiteral("media"))->isFolder);
    EXPECT_EQ(fake.remoteBytes(QStringLiteral("media/x.png")), std::optional<QByteArray>("IMG"));
    // Two levels below the note, made one after the other.
    setMediaFolder(QStringLiteral("att/2026"));
    EXPECT_EQ(paste(QStringLiteral("y.png")).markdownSource, std::optional<QString>(QStringLiteral("att/2026/y.png")));
    EXPECT_TRUE(fake.entry(QStringLiteral("notes/att/2026"))->isFolder);
    EXPECT_EQ(fake.remoteBytes(QStringLiteral("notes/att/2026/y.png")), std::optional<QByteArray>("IMG"));
    EXPECT_EQ(messages, QStringList());
}

TEST_F(MkCloudRelativeLinksTest, AMediaPathThroughAFileInsertsNothingAndIsLogged)
{
    MkFakeCloudRuntimeClient &fake = startWithNote(QStringLiteral("plan.md"));
    // "files" is an ordinary file in the tree, so no folder can be made below it.
    setMediaFolder(QStringLiteral("files/img"));
    SearchLogCapture log;
    const MkRelativeMediaWriteResult written = paste(QStringLiteral("x.png"));
    // It counts as handled even on failure, which tells a failed store apart from a pane the cloud
    // side does not serve.
    EXPECT_TRUE(written.handled);
    EXPECT_EQ(written.markdownSource, std::nullopt);
    EXPECT_EQ(fake.requestCount(QStringLiteral("createItem")), 0);
    const QList<ParsedLogEntry> errors = log.errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).message, QStringLiteral("Could not store relative media for a cloud document"));
    EXPECT_EQ(errors.at(0).details, QStringLiteral("workspace=w1 file=plan.md media=x.png type=image/png"));
    EXPECT_TRUE(errors.at(0).error.value_or(QString()).contains(QStringLiteral("\"files\" is a file, not a media folder.")));
    // Unlike a link that fails to open, a failed store shows no message here and is only logged.
    EXPECT_EQ(messages, QStringList());
}

TEST_F(MkCloudRelativeLinksTest, ANameConflictChoosesAgainFromTheFreshListingThreeTimesAtMost)
{
    MkFakeCloudRuntimeClient &fake = startWithNote(QStringLiteral("plan.md"));
    // Another window takes the name just before the worker creates it.
    fake.setOnCreate([&fake](const QString &name) {
        if (name == QStringLiteral("x.png") && !fake.entry(QStringLiteral("_data/x.png"))) {
            fake.putFile(QStringLiteral("_data/x.png"), QStringLiteral("theirs"), "theirs", QStringLiteral("et"));
        }
    });
    // The first createItem fails as a taken name. The next attempt lists the folder again, finds
    // x.png there and picks x_2.png.
    fake.failCall(QStringLiteral("createItem"), 1, QStringLiteral("NameAlreadyExists"));
    EXPECT_EQ(paste(QStringLiteral("x.png")).markdownSource, std::optional<QString>(QStringLiteral("_data/x_2.png")));
    EXPECT_EQ(fake.remoteBytes(QStringLiteral("_data/x_2.png")), std::optional<QByteArray>("IMG"));

    // Calls are numbered from here on, not from the start of the test: the paste above has already
    // used createItem. All three attempts now fail.
    for (int call = 1; call <= 3; ++call) {
        fake.failCall(QStringLiteral("createItem"), call, QStringLiteral("NameAlreadyExists"));
    }
    const int created = fake.requestCount(QStringLiteral("createItem"));
    SearchLogCapture log;
    const MkRelativeMediaWriteResult written = paste(QStringLiteral("z.png"));
    EXPECT_TRUE(written.handled);
    EXPECT_EQ(written.markdownSource, std::nullopt);
    // A fourth attempt would succeed, as only three calls are set to fail, so the difference of 3
    // proves the limit.
    EXPECT_EQ(fake.requestCount(QStringLiteral("createItem")) - created, 3);
    EXPECT_FALSE(fake.entry(QStringLiteral("_data/z.png")));
    const QList<ParsedLogEntry> errors = log.errors();
    // The three attempts together give one log entry, written when the last has failed.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.at(0).message, QStringLiteral("Could not store relative media for a cloud document"));
    EXPECT_TRUE(errors.at(0).error.value_or(QString()).contains(
        QStringLiteral("Could not reserve a unique cloud media filename.")));
}

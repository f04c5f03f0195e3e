/*
 * Checks how notes and folders are excluded from recall and restored again. Each test puts files
 * on disk, sets a starting pair of exclusion lists, calls excludeRecallPath or restoreRecallPath,
 * and compares the lists in the view model with those a separate store reads from the
 * configuration file. Restoring something inside an excluded folder means replacing that folder by
 * its other entries, so it depends on a folder listing, which the fixture can make fail. Further
 * tests cover missing paths, a locked configuration, cloud workspaces and changes written by
 * another store.
 */
#include "workspace/controller/mk_workspace_settings_controller.h"

#include "config/mk_app_config_locations.h"
#include "config/mk_app_config_store.h"
#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/support/mk_settings_controller_harness.h"
#include "support/mk_test_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace {

// A pair of exclusion lists, compared entry by entry. Order counts, so expected values have to
// name the entries in the order in which they are stored.
struct Exclusions
{
    QStringList files;
    QStringList folders;

    bool operator==(const Exclusions &) const = default;
};

// GoogleTest finds this overload by the type of its argument and uses it to print readable lists
// when a comparison fails.
void PrintTo(const Exclusions &exclusions, std::ostream *out)
{
    *out << "files {" << exclusions.files.join(u',').toStdString() << "} folders {"
         << exclusions.folders.join(u',').toStdString() << "}";
}

class WorkspaceRecallExclusionsTest : public testing::Test
{
protected:
    WorkspaceRecallExclusionsTest()
        : harness([this](WorkspaceSettingsControllerDependencies &dependencies) {
              dependencies.listRecallFolder = [this](const QString &folder) {
                  // Fails like a real listing would, with the exception type of the file system
                  // layer.
                  if (failListing) {
                      throw MkFileSystemException(QStringLiteral("Could not list"), folder);
                  }
                  // Hidden and system entries are included, so that they too are listed when a
                  // folder is replaced by its contents; "." and ".." are left out.
                  return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot
                                                    | QDir::Hidden | QDir::System);
              };
          },
          // A held lock fails a write after half a second instead of the product's two.
          std::chrono::milliseconds(500))
    {
    }

    WorkspaceSettingsController &settings() { return *harness.settings; }
    MkWorkspaceViewModel &model() { return harness.workspace.viewModel; }

    // Makes the files (and their folders) below the root.
    void make(const QStringList &paths)
    {
        for (const QString &path : paths) {
            // A trailing slash asks for an empty folder; any other path becomes a note.
            if (path.endsWith(u'/')) {
                ASSERT_TRUE(QDir().mkpath(harness.workspace.root() + u'/' + path));
            } else {
                harness.workspace.writeNote(path);
            }
        }
    }

    // Both in the view model and in the stored configuration.
    void exclude(const QStringList &files, const QStringList &folders)
    {
        // Needs an active local workspace; the optional is read without a check.
        const MkWorkspaceConfig workspace = *model().activeLocalWorkspace();
        model().setLocalWorkspaces(workspace.id(),
                                   {workspace.copyWith(std::nullopt, files, folders)});
        mkWaitFor(harness.workspace.configStore.update([files, folders](const MkAppConfig &config) {
            QList<MkWorkspaceConfig> workspaces = config.localWorkspaces();
            for (MkWorkspaceConfig &entry : workspaces) {
                // Sets the lists rather than adding to them, so a second call replaces what the
                // first one set.
                entry = entry.copyWith(std::nullopt, files, folders);
            }
            MkAppConfig::Changes changes;
            changes.localWorkspaces = workspaces;
            return config.copyWith(changes);
        }));
    }

    Exclusions shown()
    {
        const std::optional<MkWorkspaceConfig> workspace = model().activeLocalWorkspace();
        // Without an active local workspace, both lists are reported as empty.
        if (!workspace) {
            return {};
        }
        return {workspace->recallExcludedFilePaths(), workspace->recallExcludedFolderPaths()};
    }

    // Read by a store of its own, as another window would.
    Exclusions stored()
    {
        MkAppConfigStore other(otherLocations());
        const MkAppConfig config = mkWaitFor(other.load());
        for (const MkWorkspaceConfig &workspace : config.localWorkspaces()) {
            if (workspace.id() == MkWorkspaceHarness::kWorkspaceId) {
                return {workspace.recallExcludedFilePaths(), workspace.recallExcludedFolderPaths()};
            }
        }
        // The function returns a value, so a fatal assertion can't be used here; the failure is
        // recorded and the test goes on with empty lists.
        ADD_FAILURE() << "the workspace is not stored";
        return {};
    }

    // Names the same folders as the harness's store; with other paths the second store would read
    // a different configuration.
    MkAppConfigLocations otherLocations() const
    {
        return MkAppConfigLocations::fixed(
            harness.workspace.m_folder.filePath(QStringLiteral("exe")),
            harness.workspace.m_folder.filePath(QStringLiteral("config")));
    }

    QByteArray configBytes()
    {
        QFile file(harness.workspace.configStore.activeFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    bool failListing = false;
    MkSettingsControllerHarness harness;
};

TEST_F(WorkspaceRecallExclusionsTest, RestoringANoteInsideAnExcludedFolderExcludesEverythingBesideIt)
{
    make({QStringLiteral("a/b/x.md"), QStringLiteral("a/b/y.md"), QStringLiteral("a/c.md"),
          QStringLiteral("a/d.md")});
    exclude({}, {QStringLiteral("a")});

    // The entry "a" can't stay, because it covers the restored note. It is replaced level by
    // level: beside b in a lie c.md and d.md, and beside x.md in a/b lies y.md. The outer level
    // comes first, which gives the order expected below.
    mkWaitFor(settings().restoreRecallPath(QStringLiteral("a/b/x.md"), false));

    const Exclusions expected{{QStringLiteral("a/c.md"), QStringLiteral("a/d.md"),
                               QStringLiteral("a/b/y.md")},
                              {}};
    EXPECT_EQ(shown(), expected);
    EXPECT_EQ(stored(), expected);
    EXPECT_TRUE(harness.messages.isEmpty());
}

struct ExcludeCase
{
    const char *name;
    // Excluded one after the other, so a case can test repeated paths and the order of entries.
    QStringList paths;
    bool isFolder;
    Exclusions expected;
};

class WorkspaceRecallExcludeTest : public WorkspaceRecallExclusionsTest,
                                   public testing::WithParamInterface<ExcludeCase>
{
};

// Whatever spelling a path arrives in, the lists hold a single form of it, with forward slashes
// and none at either end.
TEST_P(WorkspaceRecallExcludeTest, StoresTheNormalFormOnce)
{
    for (const QString &path : GetParam().paths) {
        mkWaitFor(settings().excludeRecallPath(path, GetParam().isFolder));
    }
    EXPECT_EQ(shown(), GetParam().expected);
    EXPECT_EQ(stored(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkspaceRecallExcludeTest,
    testing::Values(
        ExcludeCase{"backslashFolder", {QStringLiteral("notes\\daily\\")}, true,
                    {{}, {QStringLiteral("notes/daily")}}},
        ExcludeCase{"noteTwice", {QStringLiteral("a/n.md"), QStringLiteral("\\a//n.md")}, false,
                    {{QStringLiteral("a/n.md")}, {}}},
        ExcludeCase{"separatorsOnly", {QStringLiteral("//\\")}, false, {{}, {}}},
        ExcludeCase{"newAtTheEnd", {QStringLiteral("b.md"), QStringLiteral("a.md")}, false,
                    {{QStringLiteral("b.md"), QStringLiteral("a.md")}, {}}}),
    [](const testing::TestParamInfo<ExcludeCase> &info) { return info.param.name; });

// One restore: the files on disk, the lists before, the path to restore, and the lists after. In
// onDisk a trailing slash marks an empty folder.
struct RestoreCase
{
    const char *name;
    QStringList onDisk;
    Exclusions before;
    QString path;
    bool isFolder;
    Exclusions after;
};

class WorkspaceRecallRestoreTest : public WorkspaceRecallExclusionsTest,
                                   public testing::WithParamInterface<RestoreCase>
{
};

TEST_P(WorkspaceRecallRestoreTest, LeavesTheExpectedLists)
{
    // The files have to exist before the restore, which looks at the disk to find out what lies
    // beside the path.
    make(GetParam().onDisk);
    exclude(GetParam().before.files, GetParam().before.folders);

    mkWaitFor(settings().restoreRecallPath(GetParam().path, GetParam().isFolder));

    EXPECT_EQ(shown(), GetParam().after);
    EXPECT_EQ(stored(), GetParam().after);
    EXPECT_TRUE(harness.messages.isEmpty());
}

// In the first case a/n.md is excluded twice, by itself and through a; both go, and a/m.md and
// a/sub take the place of a. Restoring folder a drops the entries below it, even a/y/z.md, which
// isn't on disk, but not ab, which merely begins with the same letter. Restoring a/b between two
// excluded folders drops a/b/c as well and leaves a/f.md and a/g excluded. In the last case n goes
// and nb stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkspaceRecallRestoreTest,
    testing::Values(
        RestoreCase{"directAndInsideAFolder",
                    {QStringLiteral("a/n.md"), QStringLiteral("a/m.md"), QStringLiteral("a/sub/")},
                    {{QStringLiteral("keep.md"), QStringLiteral("a/n.md")}, {QStringLiteral("a")}},
                    QStringLiteral("a/n.md"),
                    false,
                    {{QStringLiteral("keep.md"), QStringLiteral("a/m.md")},
                     {QStringLiteral("a/sub")}}},
        RestoreCase{"folderWithExcludedNotesBelow",
                    {QStringLiteral("a/x.md")},
                    {{QStringLiteral("a/x.md"), QStringLiteral("b.md"), QStringLiteral("a/y/z.md")},
                     {QStringLiteral("ab")}},
                    QStringLiteral("a"),
                    true,
                    {{QStringLiteral("b.md")}, {QStringLiteral("ab")}}},
        RestoreCase{"folderBetweenTwoExcludedFolders",
                    {QStringLiteral("a/b/c/n.md"), QStringLiteral("a/b/e.md"),
                     QStringLiteral("a/f.md"), QStringLiteral("a/g/")},
                    {{}, {QStringLiteral("a"), QStringLiteral("a/b/c")}},
                    QStringLiteral("a\\b"),
                    true,
                    {{QStringLiteral("a/f.md")}, {QStringLiteral("a/g")}}},
        RestoreCase{"directFolder",
                    {QStringLiteral("n/")},
                    {{QStringLiteral("x.md")}, {QStringLiteral("n"), QStringLiteral("nb")}},
                    QStringLiteral("n/"),
                    true,
                    {{QStringLiteral("x.md")}, {QStringLiteral("nb")}}}),
    [](const testing::TestParamInfo<RestoreCase> &info) { return info.param.name; });

TEST_F(WorkspaceRecallExclusionsTest, APathNothingExcludesWritesAndShowsNothing)
{
    make({QStringLiteral("a/x.md")});
    // Both entries begin with "a" but lie outside the folder a, so a plain prefix comparison would
    // wrongly match them.
    exclude({QStringLiteral("ax.md")}, {QStringLiteral("ab")});
    const QByteArray before = configBytes();
    // The time is compared along with the content, because a rewrite with the same bytes would
    // show only there.
    const QDateTime modified = QFileInfo(harness.workspace.configStore.activeFile()).lastModified();

    mkWaitFor(settings().restoreRecallPath(QStringLiteral("a/x.md"), false));
    mkWaitFor(settings().restoreRecallPath(QStringLiteral("a"), true));
    // A lone separator names no path, so nothing may happen, not even a message.
    mkWaitFor(settings().restoreRecallPath(QStringLiteral("/"), true));

    EXPECT_EQ(configBytes(), before);
    EXPECT_EQ(QFileInfo(harness.workspace.configStore.activeFile()).lastModified(), modified);
    EXPECT_TRUE(harness.messages.isEmpty());
    EXPECT_EQ(shown(), (Exclusions{{QStringLiteral("ax.md")}, {QStringLiteral("ab")}}));
}

TEST_F(WorkspaceRecallExclusionsTest, ADeletedNoteInsideAnExcludedFolderKeepsTheFolderExcluded)
{
    make({QStringLiteral("a/other.md")});
    exclude({}, {QStringLiteral("a")});

    // With the note missing, replacing the folder by its other entries would lift the exclusion
    // for nothing, so the folder stays.
    mkWaitFor(settings().restoreRecallPath(QStringLiteral("a/gone.md"), false));
    // A folder where a note was named is just as missing.
    mkWaitFor(settings().restoreRecallPath(QStringLiteral("a/other.md"), true));

    // Two copies of the text, one message for each of the two calls.
    EXPECT_EQ(harness.messages, QStringList(2, WorkspaceSettingsController::kRecallPathMissing));
    const Exclusions unchanged{{}, {QStringLiteral("a")}};
    EXPECT_EQ(shown(), unchanged);
    EXPECT_EQ(stored(), unchanged);
}

TEST_F(WorkspaceRecallExclusionsTest, AFailedListingChangesNothing)
{
    make({QStringLiteral("a/b/x.md"), QStringLiteral("a/c.md")});
    exclude({}, {QStringLiteral("a")});
    // Set after the lists are in place, so that only the restore meets the failure.
    failListing = true;

    mkWaitFor(settings().restoreRecallPath(QStringLiteral("a/b/x.md"), false));

    EXPECT_EQ(harness.messages,
              QStringList{WorkspaceSettingsController::kRecallPathRestoreFailed});
    // The new lists are taken over only once every listing has succeeded; a partial replacement
    // would leave notes neither restored nor excluded.
    const Exclusions unchanged{{}, {QStringLiteral("a")}};
    EXPECT_EQ(shown(), unchanged);
    EXPECT_EQ(stored(), unchanged);
}

TEST_F(WorkspaceRecallExclusionsTest, AHeldConfigLockKeepsTheChangeOnScreenAndSaysSo)
{
    // The lock is a file beside the configuration, not the configuration file itself.
    const QString lockFile = harness.workspace.configStore.activeFile() + QStringLiteral(".lock");
    QProcess holder;
    // The flock tool takes the exclusive lock and keeps it as long as its shell runs. The shell
    // prints a word once the lock is held and then waits for input, so the test controls when it
    // ends.
    holder.start(QStringLiteral("flock"), {QStringLiteral("-x"), lockFile, QStringLiteral("-c"),
                                           QStringLiteral("echo held; read line")});
    ASSERT_TRUE(holder.waitForStarted(5000));
    // A started process doesn't yet hold the lock; only its output shows that it does.
    ASSERT_TRUE(holder.waitForReadyRead(5000));
    ASSERT_TRUE(holder.readAllStandardOutput().contains("held"));

    mkWaitFor(settings().excludeRecallPath(QStringLiteral("notes"), true));

    EXPECT_EQ(harness.messages,
              QStringList{WorkspaceSettingsController::kRecallExclusionsSaveFailed});
    // The view model is changed although the write fails, so the exclusion holds on screen while
    // the message says it wasn't saved.
    EXPECT_EQ(shown(), (Exclusions{{}, {QStringLiteral("notes")}}));
    // Closing the input ends the shell's read, and with the process the lock goes too.
    holder.closeWriteChannel();
    EXPECT_TRUE(mkChildEnded(holder, 10000));
    // The refused change isn't made up for later: the file still has empty lists after the lock is
    // released.
    EXPECT_EQ(stored(), Exclusions());
}

TEST_F(WorkspaceRecallExclusionsTest, ACloudWorkspaceChangesNothing)
{
    make({QStringLiteral("a/x.md")});
    exclude({}, {QStringLiteral("a")});
    const QByteArray before = configBytes();
    // The cloud workspace becomes the active one while the local workspace and its exclusions
    // remain in the model.
    model().setCloudWorkspaces(QStringLiteral("c"),
                               {MkCloudWorkspaceConfig(QStringLiteral("c"), QStringLiteral("webdav"),
                                                       QStringLiteral("C"), {}, {}, {}, {})});
    ASSERT_TRUE(model().activeCloudWorkspace());

    // Both calls would have an effect on the local workspace: b would be added, and a would be
    // replaced to free a/x.md.
    mkWaitFor(settings().excludeRecallPath(QStringLiteral("b"), true));
    mkWaitFor(settings().restoreRecallPath(QStringLiteral("a/x.md"), false));

    EXPECT_EQ(configBytes(), before);
    EXPECT_TRUE(harness.messages.isEmpty());
    // The local workspaces are looked at directly, since shown() covers only the active one.
    for (const MkWorkspaceConfig &workspace : model().localWorkspaces()) {
        EXPECT_EQ(workspace.recallExcludedFolderPaths(), QStringList{QStringLiteral("a")});
        EXPECT_TRUE(workspace.recallExcludedFilePaths().isEmpty());
    }
}

TEST_F(WorkspaceRecallExclusionsTest, AFieldAnotherStoreWroteMeanwhileSurvives)
{
    MkAppConfigStore other(otherLocations());
    // Written behind the back of the harness's store, whose view of the configuration may now be
    // out of date.
    mkWaitFor(other.update([](const MkAppConfig &config) {
        MkAppConfig::Changes changes;
        changes.eInkModeEnabled = true;
        changes.documentZoomScale = 1.3;
        return config.copyWith(changes);
    }));

    // The exclusion has to be applied to what is in the file now; writing back an older copy would
    // reset both fields.
    mkWaitFor(settings().excludeRecallPath(QStringLiteral("a.md"), false));

    const MkAppConfig config = mkWaitFor(other.load());
    EXPECT_TRUE(config.eInkModeEnabled());
    EXPECT_DOUBLE_EQ(config.documentZoomScale(), 1.3);
    EXPECT_EQ(stored(), (Exclusions{{QStringLiteral("a.md")}, {}}));
    // The workspace entry must be changed in place, neither doubled nor stripped of its root.
    ASSERT_EQ(config.localWorkspaces().size(), 1);
    EXPECT_EQ(config.localWorkspaces().constFirst().rootDirectory(), harness.workspace.root());
}

} // namespace

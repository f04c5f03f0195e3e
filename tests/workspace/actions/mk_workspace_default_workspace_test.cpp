/*
 * Runs the program's startup over temporary folders and checks when the default workspace and its
 * welcome note are created, updated or left alone. Each test prepares a harness, calls `start`
 * once or more, then compares the files on disk and the stored configuration, and in some tests
 * the returned result too. A second `start` on one harness stands for a later launch, since
 * folders and configuration carry over. The last pair of tests has two processes share one folder,
 * the child being this same test program started with a filter.
 */
#include "editor/note_editor/mk_pane_test_files.h"
#include "foundation/mk_async.h"
#include "workspace/actions/mk_workspace_startup_config_actions.h"
#include "workspace/support/mk_startup_harness.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Differs from the harness's welcome text, so setting it as the asset makes a later start see a
// new version of the note.
const QString kChangedWelcome = QStringLiteral("# Welcome\n\nNew version.\n");

// The default workspace of a stored configuration as an earlier start left it.
MkWorkspaceConfig storedDefaultOf(MkStartupHarness &harness)
{
    const QList<MkWorkspaceConfig> entries = harness.storedDefaultWorkspaces();
    // A non-fatal check, since gtest's ASSERT macros need a function returning void. The empty
    // configuration returned below keeps `constFirst` from being called on an empty list, and the
    // caller's own checks then fail as well.
    EXPECT_EQ(entries.size(), 1);
    return entries.isEmpty() ? MkWorkspaceConfig() : entries.constFirst();
}

QDateTime modifiedAt(const QString &path)
{
    // A new QFileInfo for each call, because an existing one caches what it has read and could
    // report an old time.
    return QFileInfo(path).lastModified();
}

TEST(WorkspaceDefaultWorkspaceTest, TheFirstRunMakesTheDefaultWorkspaceWithItsWelcomeNote)
{
    MkStartupHarness harness;
    // The configuration is untouched at this point, so this start takes the first-run path:
    // folder, note and stored entry are all made by it.
    const WorkspaceStartupResult result = harness.start();

    EXPECT_EQ(mkReadTestFile(harness.welcomePath()), MkStartupHarness::kWelcomeText.toUtf8());
    const MkWorkspaceConfig workspace = storedDefaultOf(harness);
    EXPECT_EQ(workspace.name(), QStringLiteral("Mnemark"));
    EXPECT_EQ(workspace.rootDirectory(), harness.defaultRoot());
    EXPECT_EQ(workspace.recentFiles(), QStringList{harness.welcomePath()});
    const MkAppConfig stored = harness.stored();
    EXPECT_EQ(stored.localWorkspaces().size(), 1);
    EXPECT_EQ(stored.lastActiveLocalWorkspaceId(), QStringLiteral("default-workspace"));
    // Creating the workspace does not choose it for startup. It is recorded as last active, yet
    // the kind stays `none`, which is why no workspace is active below.
    EXPECT_EQ(stored.startupWorkspaceKind(), MkStartupWorkspaceKind::none);

    // The program starts on the start page with "Mnemark" listed and none active.
    ASSERT_TRUE(result.appConfig.has_value());
    EXPECT_EQ(result.appConfig->localWorkspaces().size(), 1);
    EXPECT_FALSE(result.activeCloudRegistry.has_value());
    ASSERT_EQ(harness.workspace.viewModel.localWorkspaces().size(), 1);
    EXPECT_EQ(harness.workspace.viewModel.localWorkspaces().constFirst().name(),
              QStringLiteral("Mnemark"));
    EXPECT_FALSE(harness.workspace.viewModel.hasActiveWorkspace());
    EXPECT_TRUE(harness.syncedRoots.isEmpty());
}

TEST(WorkspaceDefaultWorkspaceTest, WithoutTheAssetTheWorkspaceComesWithoutANote)
{
    MkStartupHarness harness;
    // A fresh fake in which no welcome text has been set. The folder and the stored entry must
    // still come, but the recent list stays empty so that it does not point to a note that was
    // never written.
    harness.assets = std::make_shared<MkFakeAppAssets>();
    harness.start();

    EXPECT_TRUE(QFileInfo(harness.defaultRoot()).isDir());
    EXPECT_FALSE(QFileInfo::exists(harness.welcomePath()));
    EXPECT_TRUE(storedDefaultOf(harness).recentFiles().isEmpty());
}

TEST(WorkspaceDefaultWorkspaceTest, AChangedAssetArchivesTheOldNoteAndPutsTheNoteFirst)
{
    struct Case
    {
        const char *name;
        // When true, `Welcome.old.md` exists beforehand, so the archive has to move on to the next
        // number and leave that file as it is.
        bool firstArchiveTaken;
        QString expectedArchive;
    };
    const QList<Case> cases{
        {"first archive", false, QStringLiteral("Welcome.old.md")},
        {"next free number", true, QStringLiteral("Welcome.old.2.md")},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        MkStartupHarness harness;
        harness.start();
        // The note on disk now matches neither the old nor the new asset, so the archive can only
        // hold this text if it was taken from the file itself.
        ASSERT_TRUE(mkWriteTestFile(harness.welcomePath(), "my own edits\n"));
        if (test.firstArchiveTaken) {
            ASSERT_TRUE(mkWriteTestFile(harness.defaultRoot() + QStringLiteral("/Welcome.old.md"),
                                        "older\n"));
        }
        // Eleven other recent notes, so the list is cut to ten with the welcome note first.
        QStringList others;
        // These notes are only listed and never created on disk. As the expected list contains
        // them, startup does not drop recent files for being missing.
        for (int index = 0; index < 11; ++index) {
            others.append(harness.defaultRoot() + QStringLiteral("/note%1.md").arg(index));
        }
        // The welcome note is already in the list at index 3, making twelve entries. It has to be
        // moved to the front, not added a second time: a duplicate would take a place and push out
        // note8.
        others.insert(3, harness.welcomePath());
        // Edits the stored configuration between the two starts, so the second one reads the long
        // list as if the program had saved it earlier.
        harness.store([&](const MkAppConfig &config) {
            MkAppConfig::Changes changes;
            changes.localWorkspaces = QList<MkWorkspaceConfig>{
                config.localWorkspaces().constFirst().copyWith(others)};
            return config.copyWith(changes);
        });
        harness.assets->setText(WorkspaceStartupConfigActions::kWelcomeAsset, kChangedWelcome);

        const WorkspaceStartupResult result = harness.start();

        EXPECT_EQ(mkReadTestFile(harness.defaultRoot() + QLatin1Char('/') + test.expectedArchive),
                  QByteArray("my own edits\n"));
        EXPECT_EQ(mkReadTestFile(harness.welcomePath()), kChangedWelcome.toUtf8());
        if (test.firstArchiveTaken) {
            EXPECT_EQ(mkReadTestFile(harness.defaultRoot() + QStringLiteral("/Welcome.old.md")),
                      QByteArray("older\n"));
        }
        QStringList expected{harness.welcomePath()};
        // The welcome note plus note0 to note8 makes ten, so note9 and note10 fall off the end.
        for (int index = 0; index < 9; ++index) {
            expected.append(harness.defaultRoot() + QStringLiteral("/note%1.md").arg(index));
        }
        EXPECT_EQ(storedDefaultOf(harness).recentFiles(), expected);
        ASSERT_TRUE(result.appConfig.has_value());
        // The result handed to the program must carry the same list as the file. Otherwise the
        // running program would work with the recent files from before the update.
        EXPECT_EQ(result.appConfig->localWorkspaces().constFirst().recentFiles(), expected);
    }
}

TEST(WorkspaceDefaultWorkspaceTest, AnUnchangedNoteWritesNothing)
{
    MkStartupHarness harness;
    harness.start();
    const QByteArray configBytes = mkReadTestFile(harness.configFile());
    const QDateTime configTime = modifiedAt(harness.configFile());
    const QDateTime noteTime = modifiedAt(harness.welcomePath());
    // Lets the clock move on, so that a rewrite with identical bytes would show up as a later
    // modification time. Comparing the contents alone could not tell such a rewrite from no write.
    QTest::qWait(20);

    harness.start();

    EXPECT_EQ(mkReadTestFile(harness.configFile()), configBytes);
    EXPECT_EQ(modifiedAt(harness.configFile()), configTime);
    EXPECT_EQ(mkReadTestFile(harness.welcomePath()), MkStartupHarness::kWelcomeText.toUtf8());
    EXPECT_EQ(modifiedAt(harness.welcomePath()), noteTime);
    EXPECT_FALSE(QFileInfo::exists(harness.defaultRoot() + QStringLiteral("/Welcome.old.md")));
}

TEST(WorkspaceDefaultWorkspaceTest, ADeletedDefaultFolderIsNotMadeAgain)
{
    MkStartupHarness harness;
    harness.start();
    ASSERT_TRUE(QDir(harness.defaultRoot()).removeRecursively());
    const QByteArray configBytes = mkReadTestFile(harness.configFile());
    // The changed asset gives this start a reason to write the note. With the folder gone it must
    // neither recreate the folder nor touch the stored entry, which is why the configuration is
    // compared byte by byte.
    harness.assets->setText(WorkspaceStartupConfigActions::kWelcomeAsset, kChangedWelcome);

    harness.start();

    EXPECT_FALSE(QFileInfo::exists(harness.defaultRoot()));
    EXPECT_EQ(mkReadTestFile(harness.configFile()), configBytes);
}

TEST(WorkspaceDefaultWorkspaceTest, AnotherWorkspaceOrACloudStartMakesNoDefaultWorkspace)
{
    // A cloud start whose registry cannot be read keeps its kind.
    MkStartupHarness harness;
    // No registry can be read from the store now, so the cloud start cannot succeed. An empty
    // workspace list together with the cloud kind must still not count as a first run.
    harness.cloudStore.registry.reset();
    harness.store([&](const MkAppConfig &config) {
        MkAppConfig::Changes changes;
        changes.startupWorkspaceKind = MkStartupWorkspaceKind::cloud;
        return config.copyWith(changes);
    });
    harness.start();
    EXPECT_FALSE(QFileInfo::exists(harness.defaultRoot()));
    EXPECT_TRUE(harness.stored().localWorkspaces().isEmpty());

    MkStartupHarness other;
    // The second case needs a harness of its own, since the first one's configuration already
    // holds the cloud kind. Here a single local workspace under another id is enough to prevent
    // the default one.
    const MkWorkspaceConfig mine(QStringLiteral("mine"), QStringLiteral("Mine"), other.base());
    other.store([&](const MkAppConfig &config) {
        MkAppConfig::Changes changes;
        changes.localWorkspaces = QList<MkWorkspaceConfig>{mine};
        return config.copyWith(changes);
    });
    other.start();
    EXPECT_FALSE(QFileInfo::exists(other.defaultRoot()));
    EXPECT_TRUE(other.storedDefaultWorkspaces().isEmpty());
}

TEST(WorkspaceDefaultWorkspaceTest, TwoProcessesStartingOneFirstRunMakeOneDefaultWorkspace)
{
    MkStartupHarness harness;
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The child reads its folder from this variable, so both processes work on the same
    // configuration file and default root.
    environment.insert(QStringLiteral("MK_STARTUP_CHILD_FOLDER"), harness.base());
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // The child's test is disabled in ordinary runs, so it needs both the flag that admits
    // disabled tests and a filter that picks it alone.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=WorkspaceDefaultWorkspaceChild.DISABLED_StartsOnce")});
    ASSERT_TRUE(child.waitForStarted(30'000));
    // Called while the child may still be starting up, so either process can get to the
    // configuration first. The checks below hold for both orders.
    harness.start();
    ASSERT_TRUE(child.waitForFinished(120'000));
    const QString output = QString::fromUtf8(child.readAll());
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // The exit code is not enough: gtest also returns 0 when a filter matches no test. This line
    // in the output proves that the child's test ran.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();

    EXPECT_EQ(harness.storedDefaultWorkspaces().size(), 1);
    EXPECT_EQ(harness.stored().localWorkspaces().size(), 1);
    EXPECT_EQ(mkReadTestFile(harness.welcomePath()), MkStartupHarness::kWelcomeText.toUtf8());
    // An archive here would mean that one process took the other's fresh note for an outdated one.
    EXPECT_FALSE(QFileInfo::exists(harness.defaultRoot() + QStringLiteral("/Welcome.old.md")));
}

// The second process of the test above, over the parent's folders.
TEST(WorkspaceDefaultWorkspaceChild, DISABLED_StartsOnce)
{
    const QString folder = qEnvironmentVariable("MK_STARTUP_CHILD_FOLDER");
    // Without the variable there is no parent to share a folder with, so running this test by
    // itself fails here before any harness is made.
    ASSERT_FALSE(folder.isEmpty());
    MkStartupHarness harness(folder);
    const WorkspaceStartupResult result = harness.start();
    ASSERT_TRUE(result.appConfig.has_value());
    // One workspace is expected whether this process created it or found the one its parent had
    // stored.
    EXPECT_EQ(result.appConfig->localWorkspaces().size(), 1);
}

} // namespace

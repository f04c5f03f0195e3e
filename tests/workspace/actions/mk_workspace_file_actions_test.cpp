/*
 * Exercises folder listing, switching the workspace root and adding a workspace, against a real
 * configuration file and real documents. The fixture replaces the surrounding services with
 * lambdas that count or record their calls, while closing documents goes through the harness's
 * session so that unsaved notes raise its confirmations. A switch is followed along its whole
 * path: closing documents, storing the workspace, activating it in the view model, leaving the
 * cloud workspace and asking for a sync. The tests differ in where that path is cut short.
 */
#include "workspace/actions/mk_workspace_file_actions.h"

#include "editor/note_editor/mk_started_task.h"
#include "foundation/mk_async.h"
#include "workspace/support/mk_workspace_harness.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

class WorkspaceFileActionsTest : public testing::Test
{
protected:
    WorkspaceFileActionsTest()
    {
        WorkspaceFileActionsDependencies dependencies;
        dependencies.viewModel = &harness.viewModel;
        dependencies.configStore = &harness.configStore;
        dependencies.leaveCloudWorkspace = [this]() -> QCoro::Task<void> {
            ++cloudLeft;
            co_return;
        };
        // Uses the real session, so the answers queued in `harness.decisions` decide whether a
        // switch may go on, and `harness.confirmations` tells how often it asked.
        dependencies.closeAllDocumentsForWorkspaceSwitch = [this] {
            return harness.session->closeAllDocumentsForWorkspaceSwitch();
        };
        dependencies.openActiveWorkspaceIndex = [this](bool) -> QCoro::Task<void> {
            ++indexOpens;
            co_return;
        };
        dependencies.syncRoot = [this](QString root, WorkspaceSyncReason reason) -> QCoro::Task<void> {
            syncs.append({root, reason});
            co_return;
        };
        dependencies.chooseFolder = [this](QString title) -> QCoro::Task<std::optional<QString>> {
            pickerTitles.append(title);
            // Read when the picker is called, so a test can change the answer between two calls.
            // An empty optional stands for a dialog closed without a choice.
            co_return pickedFolder;
        };
        dependencies.showMessage = [this](const QString &message) { messages.append(message); };
        dependencies.clock = &clock;
        files = std::make_unique<WorkspaceFileActions>(std::move(dependencies));
    }

    QStringList listedNames() const
    {
        QStringList names;
        for (const WorkspaceFileEntry &entry : harness.viewModel.fileEntries()) {
            names.append(entry.name().toString());
        }
        return names;
    }

    QByteArray storedText()
    {
        // Reads the raw file instead of a parsed configuration, so a rewrite that changes only the
        // formatting is noticed too. A file that cannot be opened gives empty bytes.
        QFile file(harness.configStore.activeFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    MkWorkspaceHarness harness;
    // Stands still unless a test moves it, so a test can compute the same workspace id that the
    // code under test made from the time.
    MkManualClock clock{*MkDateTime::utc(2026, 3, 5, 9, 7)};
    // Declared after `harness` and `clock`, whose addresses it holds, so it is destroyed before
    // them.
    std::unique_ptr<WorkspaceFileActions> files;
    int cloudLeft = 0;
    int indexOpens = 0;
    QList<std::pair<QString, WorkspaceSyncReason>> syncs;
    QStringList pickerTitles;
    std::optional<QString> pickedFolder;
    QStringList messages;
};

TEST_F(WorkspaceFileActionsTest, FoldersComeFirstThenFilesByCodeUnits)
{
    harness.writeNote(QStringLiteral("b.md"));
    harness.writeNote(QStringLiteral("A.md"));
    harness.writeNote(QStringLiteral(".hidden.md"));
    QDir(harness.root()).mkpath(QStringLiteral("z"));
    QDir(harness.root()).mkpath(QStringLiteral("C"));
    QDir(harness.root()).mkpath(QStringLiteral(".mnemark"));

    files->updateFileEntries(harness.root());
    EXPECT_EQ(harness.viewModel.currentDirectory(), harness.root());
    // Within each group the order is by code unit: "." is 0x2E, "A" 0x41, "C" 0x43, "b" 0x62 and
    // "z" 0x7A. Names with a leading dot are listed like the others.
    EXPECT_EQ(listedNames(), (QStringList{QStringLiteral(".mnemark"), QStringLiteral("C"),
                                          QStringLiteral("z"), QStringLiteral(".hidden.md"),
                                          QStringLiteral("A.md"), QStringLiteral("b.md")}));
    EXPECT_EQ(harness.viewModel.fileEntries().at(1).type(), WorkspaceFileEntryType::directory);
    EXPECT_EQ(harness.viewModel.fileEntries().at(4).path(), QDir(harness.root()).filePath("A.md"));
}

// A "\" may stand inside a file name here: the entry is named after it, yet the listing keeps
// the order of the paths. Code units, not code points: U+1F600 (surrogates) before U+FF5E.
TEST_F(WorkspaceFileActionsTest, EntriesFollowThePathOrderWhateverTheirNames)
{
    const QString emoji = QString::fromUcs4(U"\U0001F600.md");
    const QString tilde = QString::fromUcs4(U"\uFF5E.md");
    for (const QString &name : {QStringLiteral("b.md"), QStringLiteral("a\\z.md"),
                                QStringLiteral("a.md"), tilde, emoji}) {
        harness.writeNote(name);
    }
    QDir(harness.root()).mkpath(QStringLiteral("y\\b"));
    QDir(harness.root()).mkpath(QStringLiteral("x"));

    files->updateFileEntries(harness.root());
    // Sorting by the shown names would put "b" before "x" and "z.md" after "b.md". By path, "x"
    // precedes "y\b", and "a.md" precedes "a\z.md" because "." (0x2E) is below "\" (0x5C). The
    // emoji starts with the unit 0xD83D, which is below 0xFF5E.
    EXPECT_EQ(listedNames(), (QStringList{QStringLiteral("x"), QStringLiteral("b"),
                                          QStringLiteral("a.md"), QStringLiteral("z.md"),
                                          QStringLiteral("b.md"), emoji, tilde}));
    const QDir root(harness.root());
    QStringList paths;
    for (const WorkspaceFileEntry &entry : harness.viewModel.fileEntries()) {
        paths.append(entry.path());
    }
    EXPECT_EQ(paths, (QStringList{root.filePath(QStringLiteral("x")),
                                  root.filePath(QStringLiteral("y\\b")),
                                  root.filePath(QStringLiteral("a.md")),
                                  root.filePath(QStringLiteral("a\\z.md")),
                                  root.filePath(QStringLiteral("b.md")), root.filePath(emoji),
                                  root.filePath(tilde)}));
}

TEST_F(WorkspaceFileActionsTest, AMissingFolderListsEmptyAndARefreshKeepsTheListing)
{
    harness.writeNote(QStringLiteral("sub/a.md"));
    const QString sub = QDir(harness.root()).filePath(QStringLiteral("sub"));
    files->updateFileEntries(sub);
    ASSERT_EQ(listedNames(), QStringList{QStringLiteral("a.md")});

    ASSERT_TRUE(QDir(sub).removeRecursively());
    // A refresh of a folder that has vanished leaves the old entries in place, whereas asking for
    // that folder explicitly, as done below, replaces them with an empty list.
    files->refreshAfterFileChange();
    EXPECT_EQ(listedNames(), QStringList{QStringLiteral("a.md")});
    files->updateFileEntries(sub);
    EXPECT_TRUE(listedNames().isEmpty());
}

TEST_F(WorkspaceFileActionsTest, SwitchingToTheActiveRootClosesNothingAndWritesNothing)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    MkWorkspaceHarness::makeDirty(*harness.documents.controllers().constFirst());
    const QByteArray before = storedText();

    // The added "/." spells the same folder differently, so the roots must be compared after
    // cleaning the path. A plain text comparison would take this for a switch and ask about the
    // unsaved note.
    mkWaitFor(files->switchToWorkspaceRoot(harness.root() + QStringLiteral("/.")));
    EXPECT_EQ(harness.confirmations, 0);
    EXPECT_TRUE(harness.documents.controllers().constFirst()->isDirty());
    EXPECT_EQ(storedText(), before);
    EXPECT_EQ(harness.viewModel.currentDirectory(), harness.root());
    // Even without a real switch the root is synced once and its listing is loaded.
    ASSERT_EQ(syncs.size(), 1);
    EXPECT_EQ(syncs.constFirst().second, WorkspaceSyncReason::rootChanged);
    EXPECT_EQ(cloudLeft, 0);
}

TEST_F(WorkspaceFileActionsTest, ACancelledSwitchChangesNothing)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    MkWorkspaceHarness::makeDirty(*harness.documents.controllers().constFirst());
    // The unsaved note makes the session ask, and this answer stops the switch before anything is
    // stored, activated or synced.
    harness.decisions = {NoteCloseDecision::cancel};
    const QByteArray before = storedText();

    mkWaitFor(files->switchToWorkspaceRoot(harness.outside()));
    EXPECT_EQ(harness.confirmations, 1);
    EXPECT_EQ(harness.viewModel.activeLocalWorkspace()->id(), MkWorkspaceHarness::kWorkspaceId);
    EXPECT_EQ(harness.viewModel.localWorkspaces().size(), 1);
    EXPECT_EQ(storedText(), before);
    EXPECT_TRUE(syncs.isEmpty());
}

TEST_F(WorkspaceFileActionsTest, SwitchingToANewFolderRecordsAndActivatesIt)
{
    harness.writeOutside(QStringLiteral("x.md"));
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));

    mkWaitFor(files->switchToWorkspaceRoot(harness.outside()));
    const QString root = QDir::cleanPath(harness.outside());
    // Rebuilt from the cleaned path and the unmoved clock, so it must equal the id made during the
    // switch. A different spelling of the path would give a different hash.
    const QString id = WorkspaceFileActions::newWorkspaceId(root, clock.now());
    // The id consists of the fixed prefix, the time in microseconds as hexadecimal, and then a
    // part after the last dash that depends on the root.
    EXPECT_TRUE(id.startsWith(QStringLiteral("workspace-")
                              + QString::number(clock.now().microsecondsSinceEpoch(), 16) + "-"));
    ASSERT_TRUE(harness.viewModel.activeLocalWorkspace().has_value());
    EXPECT_EQ(harness.viewModel.activeLocalWorkspace()->id(), id);
    EXPECT_EQ(harness.viewModel.activeLocalWorkspace()->name(), QStringLiteral("outside"));
    EXPECT_FALSE(harness.documents.controllers().constFirst()->hasOpenedFile());
    EXPECT_EQ(listedNames(), QStringList{QStringLiteral("x.md")});
    EXPECT_EQ(cloudLeft, 1);

    // Loads from the store again, so these checks cover what the next start will read and not just
    // the view model.
    const MkAppConfig stored = mkWaitFor(harness.configStore.load());
    EXPECT_EQ(stored.localWorkspaces().size(), 2);
    EXPECT_EQ(stored.lastActiveLocalWorkspaceId(), id);
    EXPECT_EQ(stored.startupWorkspaceKind(), MkStartupWorkspaceKind::local);
}

TEST_F(WorkspaceFileActionsTest, AFolderStoredMeanwhileKeepsItsStoredId)
{
    const MkWorkspaceConfig elsewhere(QStringLiteral("stored-id"), QStringLiteral("Outside"),
                                      QDir::cleanPath(harness.outside()));
    // Writes to the store without telling the view model, which still knows one workspace. The
    // switch must look for the root in the stored list, or it would add the same folder again
    // under a new id.
    mkWaitFor(harness.configStore.update([elsewhere](const MkAppConfig &config) {
        QList<MkWorkspaceConfig> workspaces = config.localWorkspaces();
        workspaces.append(elsewhere);
        MkAppConfig::Changes changes;
        changes.localWorkspaces = workspaces;
        return config.copyWith(changes);
    }));

    mkWaitFor(files->switchToWorkspaceRoot(harness.outside()));
    EXPECT_EQ(harness.viewModel.activeLocalWorkspace()->id(), QStringLiteral("stored-id"));
    // The original workspace and the stored one. A third entry would mean that the root had not
    // been matched.
    EXPECT_EQ(harness.viewModel.localWorkspaces().size(), 2);
}

TEST_F(WorkspaceFileActionsTest, AFailedConfigurationWriteStillOpensTheRoot)
{
    const QString file = harness.configStore.activeFile();
    ASSERT_TRUE(QFile::remove(file));
    // A directory now has the configuration file's name, so the write fails while the path itself
    // still exists.
    ASSERT_TRUE(QDir().mkpath(file));

    mkWaitFor(files->switchToWorkspaceRoot(harness.outside()));
    EXPECT_EQ(messages, QStringList{WorkspaceFileActions::kConfigSaveFailed});
    // With the write failed, the cloud workspace is not left, unlike in the successful switch
    // where this count is 1. The root is still activated and synced for this session.
    EXPECT_EQ(cloudLeft, 0);
    EXPECT_EQ(harness.viewModel.activeLocalWorkspace()->rootDirectory(),
              QDir::cleanPath(harness.outside()));
    EXPECT_EQ(syncs.size(), 1);
}

TEST_F(WorkspaceFileActionsTest, AddingAsksForAFolderWithTheCatalogueTitle)
{
    // `pickedFolder` is still empty here, so the dialog is shown and cancelled, and the workspace
    // list must not grow.
    mkWaitFor(files->addWorkspace());
    EXPECT_EQ(pickerTitles, QStringList{QStringLiteral("Add workspace...")});
    EXPECT_EQ(harness.viewModel.localWorkspaces().size(), 1);

    pickedFolder = harness.outside();
    mkWaitFor(files->addWorkspace());
    EXPECT_EQ(harness.viewModel.localWorkspaces().size(), 2);
}

TEST_F(WorkspaceFileActionsTest, TheIdHashRunsOverUtf16CodeUnits)
{
    // FNV-1a of the empty text is its offset basis; "a" and "\u00e9" each take one step.
    EXPECT_EQ(WorkspaceFileActions::fnv1a32(QString()), 0x811c9dc5u);
    // The unit is XORed in before the multiplication: 0x811c9dc5 ^ 0x61 is 0x811c9da4, and times
    // 0x01000193, kept to 32 bits, that is 0xe40c292c.
    EXPECT_EQ(WorkspaceFileActions::fnv1a32(QStringLiteral("a")), 0xe40c292cu);
    // One step with 0xe9 shows that the hash takes UTF-16 units. Over UTF-8 the same letter would
    // be the two bytes 0xC3 and 0xA9 and take two steps.
    EXPECT_EQ(WorkspaceFileActions::fnv1a32(QString(QChar(0x00e9))),
              (0x811c9dc5u ^ 0xe9u) * 0x01000193u);
    // Both ids share the same instant, so only the part derived from the root can tell them apart.
    EXPECT_NE(WorkspaceFileActions::newWorkspaceId(QStringLiteral("/a"), clock.now()),
              WorkspaceFileActions::newWorkspaceId(QStringLiteral("/b"), clock.now()));
}

} // namespace

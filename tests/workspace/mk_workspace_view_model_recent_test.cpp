/*
 * Tests how the workspace view model keeps its recent-document lists for local folders and cloud
 * workspaces, and how a recent document derives its name and parent label. A fixture holds one
 * model and counts its change signals; the tests drive the model through its setters, then compare
 * the lists and the signals since the last reading. Because the count keeps running, signals from
 * the setup have to be drained before a test measures its own steps. The last test needs no model
 * and checks the document value alone.
 */
#include "workspace/mk_workspace_view_model.h"

#include <gtest/gtest.h>

namespace {

// Numbering starts at 0, so the shorter list is a prefix of the longer one: numberedPaths(10) is
// what remains of numberedPaths(12) after cutting it to ten.
QStringList numberedPaths(int count)
{
    QStringList paths;
    for (int number = 0; number < count; ++number) {
        paths.append(QStringLiteral("/ws/a/n%1.md").arg(number));
    }
    return paths;
}

// The path follows from the name, so documents made with the default name share one path and
// differ by item id alone.
MkCloudRecentDocument document(const QString &itemId, const QString &name = "doc.md")
{
    return {itemId, "/Notes/" + name, name};
}

class WorkspaceRecentTest : public testing::Test
{
protected:
    WorkspaceRecentTest()
    {
        QObject::connect(&model, &MkWorkspaceViewModel::changed, [this] { ++notifications; });
    }

    // Reading the counter also resets it, so each reading covers just the steps since the one
    // before.
    int taken() { return std::exchange(notifications, 0); }

    void openCloud(const QList<MkCloudRecentDocument> &documents = {})
    {
        // c1 becomes active and gets the documents; c2 stays empty, with another provider. The
        // signals of this setup are dropped before the test goes on.
        model.setCloudWorkspaces("c1", {MkCloudWorkspaceConfig("c1", "dropbox", "C", "me", "acc",
                                                               "root", "/", documents),
                                        MkCloudWorkspaceConfig("c2", "webdav", "D", "me", "acc2",
                                                               "root", "/")});
        taken();
    }

    QStringList shownItemIds() const
    {
        QStringList ids;
        for (const MkRecentDocument &entry : model.recentDocuments()) {
            // An entry without an item id shows as a dash, so a local one in a cloud list would
            // break the comparison.
            ids.append(entry.itemId().value_or("-"));
        }
        return ids;
    }

    MkWorkspaceViewModel model;
    int notifications = 0;
};

TEST_F(WorkspaceRecentTest, CloudEntriesMoveToTheFrontAndTheEleventhDropsTheOldest)
{
    openCloud();
    for (int number = 0; number < 10; ++number) {
        model.addCloudRecentDocument(document(QString::number(number)));
    }
    // Id 4 is already listed, so its entry moves to the front instead of doubling, and the new
    // name does not make it another document. The list stays at ten.
    model.addCloudRecentDocument(document("4", "renamed.md"));
    EXPECT_EQ(shownItemIds(), (QStringList{"4", "9", "8", "7", "6", "5", "3", "2", "1", "0"}));
    // The list is full, so one entry has to go: "0", which was added first and never used again.
    model.addCloudRecentDocument(document("new"));
    EXPECT_EQ(shownItemIds().size(), 10);
    EXPECT_EQ(shownItemIds().first(), QStringLiteral("new"));
    EXPECT_FALSE(shownItemIds().contains("0"));
    // Ten adds in the loop, the renamed one and the new one make twelve signals.
    EXPECT_EQ(taken(), 12);
    const MkRecentDocument &first = model.recentDocuments().first();
    EXPECT_EQ(first.kind(), MkRecentDocumentKind::cloud);
    // The test document carries no provider or workspace id; both come from the active workspace.
    EXPECT_EQ(first.provider(), QStringLiteral("dropbox"));
    EXPECT_EQ(first.workspaceId(), QStringLiteral("c1"));
    // The stored list lives in the workspace entry.
    EXPECT_EQ(model.activeCloudWorkspace()->recentDocuments().first().itemId(),
              QStringLiteral("new"));
}

TEST_F(WorkspaceRecentTest, LocalRecentFilesOfActiveAndInactiveWorkspaces)
{
    model.setLocalWorkspaces("a", {MkWorkspaceConfig("a", "A", "/ws/a"),
                                   MkWorkspaceConfig("b", "B", "/ws/b")});
    taken();
    model.applyLocalWorkspaceRecentFiles(numberedPaths(12), "a");
    // Twelve paths go in and the first ten stay, n0 to n9.
    EXPECT_EQ(model.recentFiles(), numberedPaths(10));
    EXPECT_EQ(model.recentDocuments().size(), 10);
    EXPECT_EQ(taken(), 1);
    // The same twelve paths lead to the same ten, so nothing has changed and no signal goes out.
    model.applyLocalWorkspaceRecentFiles(numberedPaths(12), "a");
    EXPECT_EQ(taken(), 0);

    // A change to the inactive workspace is stored and signalled, but the shown list remains that
    // of "a".
    model.applyLocalWorkspaceRecentFiles({"/ws/b/x.md"}, "b");
    EXPECT_EQ(taken(), 1);
    EXPECT_EQ(model.recentFiles(), numberedPaths(10));
    EXPECT_EQ(model.localWorkspaces().at(1).recentFiles(), QStringList{"/ws/b/x.md"});

    model.applyLocalWorkspaceRecentFiles({"/x.md"}, "unknown");
    EXPECT_EQ(taken(), 0);

    // A removal has to reach both the shown list and the workspace entry, or the path would return
    // with the next switch.
    model.removeRecentFile("/ws/a/n3.md");
    EXPECT_EQ(model.recentFiles().size(), 9);
    EXPECT_EQ(model.localWorkspaces().first().recentFiles().size(), 9);
    model.removeRecentDocument(MkRecentDocument::local("/ws/a/n4.md"));
    EXPECT_EQ(model.recentFiles().size(), 8);
    // This path is not listed, so the two signals belong to the two removals before it.
    model.removeRecentFile("/ws/a/missing.md");
    EXPECT_EQ(taken(), 2);
    model.clearRecentDocuments();
    EXPECT_TRUE(model.recentFiles().isEmpty());
    EXPECT_TRUE(model.localWorkspaces().first().recentFiles().isEmpty());
    // The list is already empty, so the one signal comes from the clearing before.
    model.clearRecentFiles();
    EXPECT_EQ(taken(), 1);
}

TEST_F(WorkspaceRecentTest, SwitchingWorkspacesShowsEachOnesOwnList)
{
    model.setLocalWorkspaces("a", {MkWorkspaceConfig("a", "A", "/ws/a", {"/ws/a/x.md"})});
    openCloud({document("1")});
    model.setActiveCloudWorkspaceId("c1");
    EXPECT_EQ(shownItemIds(), QStringList{"1"});
    // While a cloud workspace is active the local list reads as empty, yet its stored entry
    // survives and comes back after the switch.
    EXPECT_TRUE(model.recentFiles().isEmpty());
    model.setActiveCloudWorkspaceId(std::nullopt);
    EXPECT_EQ(model.recentFiles(), QStringList{"/ws/a/x.md"});
    EXPECT_EQ(model.recentDocuments(), QList<MkRecentDocument>{MkRecentDocument::local("/ws/a/x.md")});
}

TEST_F(WorkspaceRecentTest, ReconcilingFollowsRemoteChanges)
{
    openCloud({document("1", "a.md"), document("2", "b.md"), document("3", "c.md")});
    // No entry has id 9, so there is nothing to reconcile, even with the removal flag set.
    EXPECT_FALSE(model.reconcileCloudRecentDocument("9", std::nullopt, std::nullopt, true,
                                                    std::nullopt));
    // Name, path and id equal what is stored, so the call reports no change.
    EXPECT_FALSE(model.reconcileCloudRecentDocument("2", "b.md", "/Notes/b.md", false, "2"));
    EXPECT_EQ(taken(), 0);
    // A null name or path means "keep the old one": just the id turns from 2 into 22, and the
    // entry holds its place in the list.
    EXPECT_TRUE(model.reconcileCloudRecentDocument("2", std::nullopt, std::nullopt, false, "22"));
    EXPECT_EQ(shownItemIds(), (QStringList{"1", "22", "3"}));
    EXPECT_EQ(model.recentDocuments().at(1).itemName(), QStringLiteral("b.md"));
    EXPECT_TRUE(model.reconcileCloudRecentDocument("3", "d.md", "/Other/d.md", false,
                                                   std::nullopt));
    EXPECT_EQ(model.recentDocuments().at(2).path(), QStringLiteral("/Other/d.md"));
    EXPECT_TRUE(model.reconcileCloudRecentDocument("1", std::nullopt, std::nullopt, true,
                                                   std::nullopt));
    EXPECT_EQ(shownItemIds(), (QStringList{"22", "3"}));
    // Three calls returned true, and each gave one signal.
    EXPECT_EQ(taken(), 3);
}

TEST_F(WorkspaceRecentTest, RemovingAndClearingCloudEntries)
{
    openCloud({document("1"), document("2")});
    // Id and path match a listed entry, but the first document differs in provider and workspace
    // and the second in workspace alone. Either way the entry of c1 must stay.
    model.removeRecentDocument(MkRecentDocument::cloud("webdav", "c2", "1", "/Notes/doc.md", "x"));
    model.removeRecentDocument(MkRecentDocument::cloud("dropbox", "c2", "1", "/Notes/doc.md", "x"));
    EXPECT_EQ(shownItemIds(), (QStringList{"1", "2"}));
    EXPECT_EQ(taken(), 0);
    model.removeRecentDocument(model.recentDocuments().first());
    EXPECT_EQ(shownItemIds(), QStringList{"2"});
    model.clearRecentDocuments();
    EXPECT_TRUE(model.recentDocuments().isEmpty());
    EXPECT_EQ(taken(), 2);
    model.clearRecentDocuments();
    EXPECT_EQ(taken(), 0);
    // Nothing happens to cloud lists while no cloud workspace is active.
    model.setActiveCloudWorkspaceId(std::nullopt);
    model.addCloudRecentDocument(document("5"));
    EXPECT_FALSE(model.reconcileCloudRecentDocument("2", "x", std::nullopt, false, std::nullopt));
    EXPECT_TRUE(model.cloudWorkspaces().first().recentDocuments().isEmpty());
}

// A cloud entry with an empty name falls back to the last part of its path. The parent label is
// relative to a given root, "." for the root itself, and stays the full folder path when the file
// lies outside that root.
TEST(RecentDocumentTest, NamesAndParentLabels)
{
    const MkRecentDocument inRoot = MkRecentDocument::local("/ws/a.md");
    EXPECT_EQ(inRoot.name(), QStringLiteral("a.md"));
    EXPECT_EQ(inRoot.parentLabel(QStringLiteral("/ws")), QStringLiteral("."));
    EXPECT_EQ(inRoot.parentLabel(), QStringLiteral("/ws"));
    const MkRecentDocument nested = MkRecentDocument::local("/ws/Notes/Work/b.md");
    EXPECT_EQ(nested.parentLabel(QStringLiteral("/ws")), QStringLiteral("Notes/Work"));
    EXPECT_EQ(nested.parentLabel(QStringLiteral("/elsewhere")), QStringLiteral("/ws/Notes/Work"));

    const MkRecentDocument unnamed = MkRecentDocument::cloud("dropbox", "c1", "i", "/Notes/Work/c.md", "");
    EXPECT_EQ(unnamed.name(), QStringLiteral("c.md"));
    EXPECT_EQ(unnamed.parentLabel(), QStringLiteral("/Notes/Work"));
    EXPECT_EQ(MkRecentDocument::cloud("dropbox", "c1", "i", "/c.md", "Shown").name(),
              QStringLiteral("Shown"));
}

} // namespace

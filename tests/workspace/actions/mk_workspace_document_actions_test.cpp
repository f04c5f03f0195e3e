/*
 * Checks how open documents are listed and labelled, and how a document is brought to the front.
 * The harness supplies real panes, tabs and a session, and the tests call the document actions on
 * them, then compare labels or the controllers each pane holds. Controllers are compared by
 * address, which is how a reused tab is told from a new one showing the same file.
 */
#include "workspace/actions/mk_workspace_document_actions.h"

#include "foundation/mk_async.h"
#include "workspace/support/mk_workspace_harness.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

class WorkspaceDocumentActionsTest : public testing::Test
{
protected:
    QStringList labels(bool visible = true) const
    {
        QStringList result;
        for (const MkOpenDocumentStatus &status :
             harness.documentActions->statusDocuments(visible, harness.root())) {
            // The active mark is added here and is not part of the label, so one string comparison
            // covers both the text and the flag.
            result.append(status.label + (status.isActive ? QStringLiteral(" [active]") : QString()));
        }
        return result;
    }

    MkWorkspaceHarness harness;
};

TEST_F(WorkspaceDocumentActionsTest, StatusLabelsNameTheDocumentsRelativeToTheRoot)
{
    EXPECT_EQ(labels(), QStringList{QStringLiteral("Untitled [active]")});

    // The untitled tab takes the file, which is why two labels and not three are expected after
    // the next tab is opened.
    harness.openInActivePane(harness.writeNote(QStringLiteral("sub/a.md")));
    const QString outside = harness.writeOutside(QStringLiteral("x.md"));
    MkDocumentPaneController &second = harness.openInNewTab(outside);
    // A path inside the root is shortened and uses the platform's separators, while one outside
    // keeps its full path.
    EXPECT_EQ(labels(), (QStringList{QDir::toNativeSeparators(QStringLiteral("sub/a.md")),
                                     outside + QStringLiteral(" [active]")}));

    MkWorkspaceHarness::makeDirty(second);
    // The star belongs to the label itself and so stands before the mark that `labels` appends.
    EXPECT_EQ(labels().constLast(), outside + QStringLiteral(" * [active]"));
    EXPECT_TRUE(labels(false).isEmpty());
}

TEST_F(WorkspaceDocumentActionsTest, ACloudNoteIsLabelledByItsRemotePath)
{
    WorkspaceDocumentActionsDependencies dependencies;
    dependencies.documents = &harness.documents;
    // Answers for every controller, even the untouched pane used below that has no file. The
    // remote path must therefore win over the local label and over the root passed in.
    dependencies.cloudRemotePath = [](const MkDocumentPaneController &) {
        return std::optional<QString>(QStringLiteral("Notes/remote.md"));
    };
    WorkspaceDocumentActions actions(std::move(dependencies));
    EXPECT_EQ(actions.locationLabelFor(*harness.documents.controllers().constFirst(), harness.root()),
              QStringLiteral("Notes/remote.md"));
}

TEST_F(WorkspaceDocumentActionsTest, StatusesForGivenPanesFollowTheirOrder)
{
    harness.openInActivePane(harness.writeNote(QStringLiteral("a.md")));
    MkDocumentPaneController *first = harness.documents.controllers().constFirst();
    MkDocumentPaneController &second = harness.openInNewTab(harness.writeNote(QStringLiteral("b.md")));

    // `first` is passed as the active controller although b.md was opened last, so the flag has to
    // follow the argument. With no root given, the label is the full path.
    const QList<MkOpenDocumentStatus> statuses =
        harness.documentActions->statusDocumentsForControllers(first, {&second, first}, std::nullopt);
    ASSERT_EQ(statuses.size(), 2);
    EXPECT_EQ(statuses.at(0).controller, &second);
    EXPECT_FALSE(statuses.at(0).isActive);
    EXPECT_EQ(statuses.at(1).label, *first->filePath());
    EXPECT_TRUE(statuses.at(1).isActive);
}

TEST_F(WorkspaceDocumentActionsTest, OpeningALineOfAnOpenNoteReusesItsTab)
{
    const QString path = harness.writeNote(QStringLiteral("a.md"), "one\ntwo\nthree\n");
    harness.openInActivePane(path);
    MkDocumentPaneController *withFile = harness.documents.controllers().constFirst();
    // Adds a second, empty tab next to the note. Opening the line must return to the first tab, so
    // the count stays at 2 and `withFile` is active.
    harness.session->createNewTabAfterDocument(*withFile);

    mkWaitFor(harness.documentActions->openLine(path, 2));
    EXPECT_EQ(harness.documents.controllers().size(), 2);
    EXPECT_EQ(harness.split->activeController(), withFile);
}

TEST_F(WorkspaceDocumentActionsTest, ShowingADocumentMovesItIntoTheActivePane)
{
    MkDocumentPaneController *first = harness.documents.controllers().constFirst();
    mkWaitFor(harness.split->toggleSplit());
    MkDocumentPaneController *lower = harness.split->secondaryController();
    // Splitting has moved the focus to the lower pane, so `first` now sits in the inactive one and
    // showing it requires a move between panes.
    ASSERT_EQ(harness.split->activePane(), 1);

    // The upper pane's only tab moves down; the lower pane's other tab goes up in its place.
    harness.documentActions->showDocument(*first);
    EXPECT_EQ(harness.split->activeController(), first);
    // The panes have swapped their tabs. Moving `first` alone would have left the upper pane with
    // none.
    EXPECT_EQ(harness.split->paneControllers(1), QList<MkDocumentPaneController *>{first});
    EXPECT_EQ(harness.split->paneControllers(0), QList<MkDocumentPaneController *>{lower});
}

} // namespace

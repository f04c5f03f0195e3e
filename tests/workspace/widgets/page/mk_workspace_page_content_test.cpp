/*
 * Checks which view fills the page's centre and what that view is handed, for the start page, the
 * editor area, the agenda and the review surfaces. A test first puts the harness's controllers or
 * view model into a state, then lets build() or content->setInputs() carry that state to the
 * widgets. Finally it reads the visible widgets, or the input structs that the view factories
 * captured. Plain labels serve as the start, agenda and review views.
 */
#include "workspace/widgets/page/mk_workspace_page_content.h"

#include "foundation/mk_exceptions.h"
#include "workspace/controller/mk_workspace_editor_split_controller.h"
#include "workspace/controller/mk_workspace_surface_controller.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/widgets/mk_workspace_editor_area.h"
#include "workspace/widgets/mk_workspace_return_bar.h"
#include "workspace/widgets/page/mk_workspace_page_test_fixture.h"

#include <QToolButton>

namespace {

class MkWorkspacePageContentTest : public MkWorkspacePageTest
{
protected:
    // The return bar shows the subtitle. The callback is empty because these tests dismiss the
    // target or leave it standing, but do not go back through it.
    WorkspaceReturnTarget agendaTarget()
    {
        return h.surface->buildAgendaReturnTarget(QStringLiteral("Today"), [] {});
    }

    // Whether the view fills the content below the return bar.
    bool isShown(QWidget *view) const
    {
        // The null test has to come before isVisible(): with an empty centre and a null argument
        // the first comparison is true, and the call would go through a null pointer. isVisible()
        // also needs the ancestors shown, so this is false until the window is.
        return content->currentView() == view && view != nullptr && view->isVisible();
    }
};

TEST_F(MkWorkspacePageContentTest, TheCentreIsEmptyUntilThePageIsInitialisedEvenWithANoteOpen)
{
    h.openInActivePane(h.writeNote(QStringLiteral("a.md")));
    pageInitialised = false;
    showWindow();
    EXPECT_EQ(content->currentView(), nullptr);
    // The editor area exists before it is shown, so its accessor can be used while currentView()
    // is null.
    EXPECT_FALSE(content->editorArea()->isVisible());
    EXPECT_FALSE(startPage->isVisible());

    pageInitialised = true;
    build();
    settle();
    EXPECT_TRUE(isShown(content->editorArea()));
}

TEST_F(MkWorkspacePageContentTest, ShowsTheStartPageWhileItIsVisibleElseTheEditorArea)
{
    showWindow();
    ASSERT_TRUE(h.surface->isStartPageVisible());
    EXPECT_TRUE(isShown(startPage));
    EXPECT_FALSE(content->returnBar()->isVisible());

    h.openInActivePane(h.writeNote(QStringLiteral("a.md")));
    build();
    settle();
    ASSERT_FALSE(h.surface->isStartPageVisible());
    EXPECT_TRUE(isShown(content->editorArea()));
    EXPECT_EQ(content->editorArea()->inputs().primaryDocuments.size(), 1);
    EXPECT_EQ(content->editorArea()->inputs().primaryDocuments.first().label,
              QStringLiteral("a.md"));
}

TEST_F(MkWorkspacePageContentTest, AReturnTargetShowsTheBarAboveTheStartPageAndTheEditorArea)
{
    const QString path = h.writeNote(QStringLiteral("todo.md"), "- [ ] one\n");
    h.surface->showAgendaPage();
    mkWaitFor(h.surface->openAgendaTodo(path, 0, agendaTarget()));
    mkSettleEvents();
    ASSERT_TRUE(h.surface->returnTarget().has_value());
    showWindow();
    EXPECT_TRUE(isShown(content->editorArea()));
    EXPECT_TRUE(content->returnBar()->isVisible());
    // Both sides are in the content's coordinates as long as the bar is its direct child.
    // QRect::bottom() is top plus height minus one, so a bar 40 high at y 0 ends at 39 and an area
    // starting at 40 passes, while one pixel of overlap fails.
    EXPECT_LT(content->returnBar()->geometry().bottom(), content->editorArea()->mapTo(content, QPoint()).y());
    EXPECT_EQ(content->returnBar()->inputs().target.subtitle, QStringLiteral("Today"));

    // Closing the note brings the start page back under the same bar.
    mkWaitFor(h.session->closeDocument(*h.split->activeController()));
    mkSettleEvents();
    ASSERT_TRUE(h.surface->isStartPageVisible());
    // Closing the note does not take the target with it, which is why the bar outlives the note.
    ASSERT_TRUE(h.surface->returnTarget().has_value());
    build();
    settle();
    EXPECT_TRUE(isShown(startPage));
    EXPECT_TRUE(content->returnBar()->isVisible());

    // Its dismiss button drops the way back, and the next build the bar.
    content->returnBar()->inputs().onDismiss();
    EXPECT_FALSE(h.surface->returnTarget().has_value());
    build();
    EXPECT_FALSE(content->returnBar()->isVisible());
}

TEST_F(MkWorkspacePageContentTest, BuildingOnTheStartSurfaceRaisesAndKeepsTheView)
{
    showWindow();
    ASSERT_TRUE(isShown(startPage));
    // Complete inputs apart from the surface, so the surface is what the error is about.
    MkWorkspacePageContent::Inputs in = contentInputs();
    in.surface = MkWorkspaceSurface::start;
    try {
        content->setInputs(std::move(in));
        FAIL() << "no error";
    } catch (const MkStateException &error) {
        EXPECT_EQ(error.message(), QStringLiteral("The start surface is rendered by the document page."));
    }
    EXPECT_TRUE(isShown(startPage));
    // The refused inputs must not be stored: the earlier build left surface unset, and that value
    // is still there. A check placed after the assignment would leave start here.
    EXPECT_EQ(content->inputs().surface, std::nullopt);
}

TEST_F(MkWorkspacePageContentTest, TheCompactTabBarHasBackAndOverflowButtonsOnlyFromTwoDocuments)
{
    const QString first = h.writeNote(QStringLiteral("a.md"));
    h.openInActivePane(first);
    window.resize(500, 500);
    showWindow();
    ASSERT_TRUE(frame->buildState().isCompact);
    EXPECT_EQ(content->editorArea()->inputs().leading, nullptr);
    EXPECT_EQ(content->editorArea()->inputs().trailing, nullptr);
    EXPECT_EQ(content->backButton(), nullptr);
    EXPECT_EQ(content->overflowButton(), nullptr);

    // The second document is the boundary: one tab gives null for both slots, two tabs give a
    // button in each.
    h.openInNewTab(h.writeNote(QStringLiteral("b.md")));
    build();
    settle();
    ASSERT_NE(content->backButton(), nullptr);
    ASSERT_NE(content->overflowButton(), nullptr);
    EXPECT_EQ(content->editorArea()->inputs().leading, content->backButton());
    EXPECT_EQ(content->editorArea()->inputs().trailing, content->overflowButton());
    EXPECT_TRUE(content->backButton()->isVisible());
    EXPECT_TRUE(content->overflowButton()->isVisible());
    EXPECT_EQ(content->backButton()->size(), QSize(40, 40));
    EXPECT_EQ(content->backButton()->toolTip(), QStringLiteral("Back"));
    EXPECT_EQ(content->overflowButton()->toolTip(), QStringLiteral("Preferences..."));

    // The desktop layout has neither, whatever the number of documents.
    window.resize(900, 500);
    // Lets the resize reach the widgets first, so that the build works at the new width; the
    // settle after the build runs what it posted.
    settle();
    build();
    settle();
    EXPECT_EQ(content->editorArea()->inputs().leading, nullptr);
    // The accessors go back to null, so a button pointer is not to be kept across builds.
    EXPECT_EQ(content->backButton(), nullptr);
    EXPECT_EQ(content->overflowButton(), nullptr);

    // Compact again: new buttons, since the tab strip dropped the old ones.
    window.resize(500, 500);
    settle();
    build();
    settle();
    ASSERT_NE(content->backButton(), nullptr);
    EXPECT_TRUE(content->backButton()->isVisible());
}

TEST_F(MkWorkspacePageContentTest, TheBackButtonRunsTheBackGesture)
{
    int backs = 0;
    bindings.handleBackGesture = [&backs] { ++backs; };
    h.openInActivePane(h.writeNote(QStringLiteral("a.md")));
    h.openInNewTab(h.writeNote(QStringLiteral("b.md")));
    window.resize(500, 500);
    showWindow();
    ASSERT_NE(content->backButton(), nullptr);
    ASSERT_TRUE(content->backButton()->isVisible());
    QTest::mouseClick(content->backButton(), Qt::LeftButton);
    EXPECT_EQ(backs, 1);
}

TEST_F(MkWorkspacePageContentTest, TheStartPageGetsTheWorkspaceCountsAndActions)
{
    h.viewModel.applyLocalWorkspaceRecentFiles({h.writeNote(QStringLiteral("r.md"))},
                                               MkWorkspaceHarness::kWorkspaceId);
    showWindow();
    ASSERT_TRUE(lastStartPageInputs.has_value());
    // A reference into the fixture's optional, so another build would change what it reads; this
    // test does none after this point.
    const MkWorkspaceStartPageInputs &start = *lastStartPageInputs;
    EXPECT_TRUE(start.hasWorkspace);
    EXPECT_EQ(start.workspaceName, QStringLiteral("Root"));
    EXPECT_EQ(start.rootDirectory, h.root());
    EXPECT_FALSE(start.isCloudWorkspace);
    EXPECT_EQ(start.localWorkspaces.size(), 1);
    EXPECT_EQ(start.recentDocuments.size(), 1);
    // A set callback means the action is offered; an empty one, as further down, means it is left
    // out.
    EXPECT_TRUE(start.onNewNote);
    EXPECT_TRUE(start.onSearchNotes);
    EXPECT_TRUE(start.onOpenAgenda);
    EXPECT_TRUE(start.onStartReview);
    EXPECT_TRUE(start.onOpenRecentDocument);
    // Not given here: no daily-note actions, no file actions.
    EXPECT_FALSE(start.onOpenTodayDailyNote);
    EXPECT_FALSE(start.onOpenWorkspace);

    start.onOpenAgenda();
    EXPECT_EQ(h.surface->selectedSurface(), MkWorkspaceSurface::agenda);
    // The callback writes straight to the view model, so true has to be followed by false or the
    // flag stays set.
    start.onHorizontalScrollActiveChanged(true);
    EXPECT_TRUE(h.viewModel.locationLabelScrolling);
    start.onHorizontalScrollActiveChanged(false);
    EXPECT_FALSE(h.viewModel.locationLabelScrolling);
}

TEST_F(MkWorkspacePageContentTest, TheStartPagesNoteLinksNeedALocalRootOrACloudWorkspace)
{
    // A local workspace whose root is empty text offers nowhere to put a note.
    h.viewModel.setLocalWorkspaces(
        MkWorkspaceHarness::kWorkspaceId,
        {MkWorkspaceConfig(MkWorkspaceHarness::kWorkspaceId, QStringLiteral("Root"), QString())});
    showWindow();
    ASSERT_TRUE(lastStartPageInputs.has_value());
    // The workspace still counts as present, so it is the missing root that removes the four
    // callbacks.
    EXPECT_TRUE(lastStartPageInputs->hasWorkspace);
    EXPECT_FALSE(lastStartPageInputs->onNewNote);
    EXPECT_FALSE(lastStartPageInputs->onSearchNotes);
    EXPECT_FALSE(lastStartPageInputs->onOpenAgenda);
    EXPECT_FALSE(lastStartPageInputs->onStartReview);

    // A cloud workspace has no root but keeps them.
    h.viewModel.setCloudWorkspaces(
        QStringLiteral("c1"),
        {MkCloudWorkspaceConfig(QStringLiteral("c1"), QStringLiteral("dropbox"),
                                QStringLiteral("Cloud"), QStringLiteral("me"), QStringLiteral("acc"),
                                QStringLiteral("root-id"), QStringLiteral("/Notes"))});
    // Setting the cloud workspace is enough for the start page to describe it; the test does not
    // clear the local one first.
    build();
    settle();
    ASSERT_TRUE(lastStartPageInputs.has_value());
    EXPECT_TRUE(lastStartPageInputs->isCloudWorkspace);
    // The root is absent here as well, yet the callbacks are set: either a usable local root or a
    // cloud workspace satisfies the condition.
    EXPECT_EQ(lastStartPageInputs->rootDirectory, std::nullopt);
    EXPECT_TRUE(lastStartPageInputs->onNewNote);
    EXPECT_TRUE(lastStartPageInputs->onSearchNotes);
    EXPECT_TRUE(lastStartPageInputs->onOpenAgenda);
}

TEST_F(MkWorkspacePageContentTest, TheStartPageCountsTheCardsOfFilesNotExcludedFromReview)
{
    h.viewModel.setLocalWorkspaces(
        MkWorkspaceHarness::kWorkspaceId,
        {MkWorkspaceConfig(MkWorkspaceHarness::kWorkspaceId, QStringLiteral("Root"), h.root(), {},
                           {QStringLiteral("skip.md")}, {QStringLiteral("archive")})});
    int loads = 0;
    // Replaced before the first build. The entries differ in size so that a wrongly included one
    // changes the sums in a way of its own.
    core.searchController.loadSrsCardFiles = [&loads] {
        ++loads;
        return QList<SrsCardFileStat>{{QStringLiteral("a.md"), 5, 2},
                                      {QStringLiteral("skip.md"), 7, 7},
                                      {QStringLiteral("archive/old.md"), 11, 3},
                                      {QStringLiteral("notes/b.md"), 1, 1}};
    };
    showWindow();
    ASSERT_TRUE(lastStartPageInputs.has_value());
    // a.md and notes/b.md remain: 5 + 1 cards, of which 2 + 1 are due. Letting skip.md in would
    // give 13 and 10, archive/old.md 17 and 6, so the sums tell which exclusion failed.
    EXPECT_EQ(lastStartPageInputs->totalCardCount, 6);
    EXPECT_EQ(lastStartPageInputs->dueCardCount, 3);
    EXPECT_GT(loads, 0);
}

TEST_F(MkWorkspacePageContentTest, WithoutAWorkspaceTheStartPageOffersNoWorkspaceActions)
{
    h.viewModel.setLocalWorkspaces(std::nullopt, {});
    showWindow();
    ASSERT_TRUE(lastStartPageInputs.has_value());
    EXPECT_FALSE(lastStartPageInputs->hasWorkspace);
    EXPECT_EQ(lastStartPageInputs->workspaceName, std::nullopt);
    EXPECT_FALSE(lastStartPageInputs->onNewNote);
    EXPECT_FALSE(lastStartPageInputs->onOpenAgenda);
    EXPECT_FALSE(lastStartPageInputs->onStartReview);
    // Opening a recent document stays available, since it does not depend on a current workspace.
    EXPECT_TRUE(lastStartPageInputs->onOpenRecentDocument);
}

TEST_F(MkWorkspacePageContentTest, TheAgendaSurfaceShowsThePagesAgendaAndClosesThroughTheSurface)
{
    QLabel agenda(QStringLiteral("agenda"));
    std::optional<MkWorkspaceAgendaPageInputs> given;
    MkWorkspacePageContent::Inputs in = contentInputs();
    in.views.agendaPage = [&](const MkWorkspaceAgendaPageInputs &inputs) -> QWidget * {
        given = inputs;
        return &agenda;
    };
    h.surface->showAgendaPage();
    // This first build uses the fixture's own inputs, which carry no agenda factory although the
    // agenda is already selected; the label arrives with the setInputs() below.
    showWindow();
    content->setInputs(in);
    settle();
    EXPECT_TRUE(isShown(&agenda));
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->rootDirectory, h.root());
    ASSERT_TRUE(given->onClose);
    given->onClose();
    mkSettleEvents();
    EXPECT_EQ(h.surface->selectedSurface(), MkWorkspaceSurface::document);
    // Identical inputs now give another view: the surface is read from the controller, and with no
    // note open the document surface shows the start page.
    content->setInputs(in);
    EXPECT_TRUE(isShown(startPage));
    // A Qt parent deletes its children, and this label lives on the stack, so it is detached
    // before it goes out of scope.
    agenda.setParent(nullptr);
}

TEST_F(MkWorkspacePageContentTest, TheReviewSurfacesShowTheirViewsWithoutTheReturnBar)
{
    QLabel summary(QStringLiteral("summary"));
    QLabel session(QStringLiteral("session"));
    std::optional<MkWorkspaceReviewSessionInputs> sessionInputs;
    std::optional<MkWorkspaceReviewSummaryPageInputs> summaryInputs;
    // Makes fresh inputs for each of the three builds below; the factories write what they are
    // given to the locals above.
    const auto inputs = [&] {
        MkWorkspacePageContent::Inputs in = contentInputs();
        in.reviewSession = &h.reviewSession;
        in.spellCheckEnabled = true;
        in.views.reviewSummaryPage = [&](const MkWorkspaceReviewSummaryPageInputs &given) -> QWidget * {
            summaryInputs = given;
            return &summary;
        };
        in.views.reviewSession = [&](const MkWorkspaceReviewSessionInputs &given) -> QWidget * {
            sessionInputs = given;
            return &session;
        };
        return in;
    };
    const QString path = h.writeNote(QStringLiteral("todo.md"), "- [ ] one\n");
    h.surface->showAgendaPage();
    mkWaitFor(h.surface->openAgendaTodo(path, 0, agendaTarget()));
    mkSettleEvents();
    showWindow();
    ASSERT_TRUE(content->returnBar()->isVisible());

    h.surface->showReviewSessionPage();
    content->setInputs(inputs());
    settle();
    // The session is checked as the review layer, whereas the summary further down is checked as
    // the content's current view.
    EXPECT_EQ(content->reviewLayer(), &session);
    EXPECT_TRUE(session.isVisible());
    EXPECT_FALSE(content->returnBar()->isVisible());
    ASSERT_TRUE(sessionInputs.has_value());
    EXPECT_EQ(sessionInputs->viewModel, &h.reviewSession);
    EXPECT_TRUE(sessionInputs->spellCheckEnabled);
    EXPECT_EQ(sessionInputs->autoPairCharacters, MkWorkspacePageContent::defaultAutoPairCharacters());
    EXPECT_TRUE(sessionInputs->onExit);

    h.surface->showReviewSummaryPage();
    content->setInputs(inputs());
    settle();
    EXPECT_TRUE(isShown(&summary));
    EXPECT_FALSE(session.isVisible());
    ASSERT_TRUE(summaryInputs.has_value() && summaryInputs->onClose);
    summaryInputs->onClose();
    EXPECT_EQ(h.surface->selectedSurface(), MkWorkspaceSurface::document);
    content->setInputs(inputs());
    EXPECT_TRUE(isShown(content->editorArea()));
    // The return target outlasted both review surfaces, so the bar comes back over the note that
    // was open before.
    EXPECT_TRUE(content->returnBar()->isVisible());
    summary.setParent(nullptr);
    session.setParent(nullptr);
}

TEST_F(MkWorkspacePageContentTest, TheDefaultPairsAreTheMarkdownOpeners)
{
    // List equality is order-sensitive, so reordering the defaults fails here too.
    EXPECT_EQ(MkWorkspacePageContent::defaultAutoPairCharacters(),
              QStringList({QStringLiteral("*"), QStringLiteral("$"), QStringLiteral("`"),
                           QStringLiteral("["), QStringLiteral("("), QStringLiteral("{")}));
}

} // namespace

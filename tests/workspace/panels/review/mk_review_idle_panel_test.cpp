/*
 * Checks the idle review panel as a whole: which buttons are visible and enabled for given inputs,
 * what their handlers receive, the notice about duplicate card IDs, and the indexing state. Tests
 * change the Inputs and call show() again to see the panel follow, and they use recorded calls to
 * prove that a click got through. The last test goes one level up to ReviewPanel and follows the
 * state of a session, which decides whether the idle panel or the session panel is present.
 */
#include "workspace/panels/review/mk_review_idle_panel.h"
#include "workspace/panels/review/mk_review_panel.h"

#include "foundation/mk_async.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "workspace/panels/review/mk_review_idle_panel_test_fixture.h"
#include "workspace/panels/review/mk_review_session_panel.h"

#include <QFile>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>

namespace {

class ReviewIdlePanelTest : public MkReviewIdlePanelTestBase
{
protected:
    // Stands in for the recall actions. It never suspends, and a QCoro task starts running when it
    // is called, so the paths are already recorded when click() returns. The list is held by
    // reference and must outlive the call.
    QCoro::Task<void> record(QList<QStringList> &calls, QStringList paths)
    {
        calls.append(std::move(paths));
        co_return;
    }
};

TEST_F(ReviewIdlePanelTest, WithoutAWorkspaceOnlyTheSettingsAndCurrentNoteButtonsAreLeft)
{
    MkReviewIdlePanel::Inputs inputs;
    inputs.viewModel = &model;
    inputs.hasNoActiveWorkspace = true;
    inputs.currentNotePath = QStringLiteral("/elsewhere/a.md");
    inputs.cards = {mkRecallTestCard(QStringLiteral("/elsewhere/a.md"), 2, QStringLiteral("Q"))};
    QList<QStringList> recalls;
    inputs.onRecallCurrentNote = [&](QStringList paths) { return record(recalls, paths); };
    // The summary and due actions are supplied, so their buttons can only be hidden because there
    // is no workspace.
    inputs.onOpenReviewSummary = [] {};
    inputs.onStartReview = [&](QStringList paths) { return record(recalls, paths); };
    show(std::move(inputs));

    EXPECT_TRUE(panel->settingsButton()->isVisible());
    EXPECT_TRUE(panel->currentNoteButton()->isVisible());
    EXPECT_TRUE(panel->currentNoteButton()->isEnabled());
    EXPECT_FALSE(panel->summaryButton()->isVisible());
    EXPECT_FALSE(panel->customRecallButton()->isVisible());
    EXPECT_FALSE(panel->dueRecallButton()->isVisible());
    EXPECT_EQ(panel->notice(), nullptr);
    EXPECT_TRUE(sectionTitles().isEmpty());
    EXPECT_TRUE(inContent<QLabel>(QStringLiteral("recallTagCardHint")).isEmpty());

    // Both recall actions write to the same list, so the single entry also shows that the due
    // action was not run.
    panel->currentNoteButton()->click();
    EXPECT_EQ(recalls, QList<QStringList>{QStringList{QStringLiteral("/elsewhere/a.md")}});
}

TEST_F(ReviewIdlePanelTest, EveryCardFileExcludedDisablesCustomAndDueRecall)
{
    MkReviewIdlePanel::Inputs inputs = workspaceInputs();
    inputs.cardFiles = {{QStringLiteral("a/x.md"), 3, 1}, {QStringLiteral("b.md"), 2, 2}};
    // Excluding folder a removes a/x.md, which leaves b.md as the only path that either button may
    // pass on.
    inputs.excludedFolderPaths = {QStringLiteral("a")};
    QList<QStringList> customs;
    QList<QStringList> dues;
    inputs.onStartCustomRecall = [&](QStringList paths) { return record(customs, paths); };
    inputs.onStartReview = [&](QStringList paths) { return record(dues, paths); };
    show(inputs);
    // Checked before clicking, because click() does nothing on a disabled button and the failure
    // would then show up only as an empty list.
    ASSERT_TRUE(panel->customRecallButton()->isEnabled());
    ASSERT_TRUE(panel->dueRecallButton()->isEnabled());
    panel->customRecallButton()->click();
    panel->dueRecallButton()->click();
    EXPECT_EQ(customs, QList<QStringList>{QStringList{QStringLiteral("b.md")}});
    EXPECT_EQ(dues, QList<QStringList>{QStringList{QStringLiteral("b.md")}});

    // The folder exclusion from above still applies, so the two together now cover both card
    // files.
    inputs.excludedFilePaths = {QStringLiteral("b.md")};
    show(inputs);
    EXPECT_FALSE(panel->customRecallButton()->isEnabled());
    EXPECT_FALSE(panel->dueRecallButton()->isEnabled());
    // The tooltips stay the plain names while the buttons are disabled.
    EXPECT_EQ(panel->customRecallButton()->toolTip(), QStringLiteral("Custom recall"));
    EXPECT_EQ(panel->dueRecallButton()->toolTip(), QStringLiteral("Due recall"));
    // The summary needs no card file, only its action.
    EXPECT_FALSE(panel->summaryButton()->isEnabled());
}

TEST_F(ReviewIdlePanelTest, FourDuplicateIdsListTheFirstThreeWithAtMostThreeOccurrences)
{
    MkReviewIdlePanel::Inputs inputs = workspaceInputs();
    // Four groups of four occurrences exceed both limits of the notice: three groups are listed
    // with three occurrences each, which makes nine lines out of sixteen.
    for (const char *id : {"a1", "b2", "c3", "d4"}) {
        SrsCardIdCollision collision{QString::fromLatin1(id), {}};
        for (int index = 0; index < 4; ++index) {
            collision.occurrences.append(
                mkRecallTestCard(QStringLiteral("n%1.md").arg(index), index * 2,
                     QStringLiteral("Front %1 %2").arg(QString::fromLatin1(id)).arg(index)));
        }
        inputs.cardIdCollisions.append(collision);
    }
    show(inputs);

    ASSERT_NE(panel->notice(), nullptr);
    // Asks the panel for its notice on every call, so it can be used again after show() has
    // changed the notice.
    const auto texts = [this](const QString &name) {
        QStringList found;
        for (QLabel *label : panel->notice()->findChildren<QLabel *>(name)) {
            found.append(label->text());
        }
        return found;
    };
    EXPECT_EQ(texts(QStringLiteral("duplicateCardIdTitle")),
              QStringList{QStringLiteral("4 duplicate card ID groups")});
    EXPECT_EQ(texts(QStringLiteral("duplicateCardId")),
              (QStringList{QStringLiteral("a1"), QStringLiteral("b2"), QStringLiteral("c3")}));
    QStringList occurrences;
    for (MkElidedLabel *label :
         panel->notice()->findChildren<MkElidedLabel *>(QStringLiteral("duplicateCardOccurrence"))) {
        occurrences.append(label->text());
    }
    ASSERT_EQ(occurrences.size(), 9);
    EXPECT_EQ(occurrences.mid(0, 3),
              (QStringList{QStringLiteral("n0.md:1  Front a1 0"), QStringLiteral("n1.md:3  Front a1 1"),
                           QStringLiteral("n2.md:5  Front a1 2")}));
    // Counts the groups left out, four minus the three listed. The fourth occurrence of a listed
    // group is not mentioned.
    EXPECT_EQ(texts(QStringLiteral("duplicateCardIdMore")),
              QStringList{QStringLiteral("And 1 more…")});

    auto *resolve = panel->notice()->findChild<QPushButton *>(QStringLiteral("resolveDuplicateIdsButton"));
    ASSERT_NE(resolve, nullptr);
    EXPECT_EQ(resolve->text(), QStringLiteral("Resolve duplicate IDs"));
    // No onResolveCardIdCollisions has been supplied yet, so the button is present but disabled.
    EXPECT_FALSE(resolve->isEnabled());

    int resolves = 0;
    // One remaining group covers the singular title and the missing "more" line, and the handler
    // added next enables the button.
    inputs.cardIdCollisions = inputs.cardIdCollisions.mid(0, 1);
    inputs.onResolveCardIdCollisions = [&resolves]() -> QCoro::Task<void> {
        ++resolves;
        co_return;
    };
    show(inputs);
    EXPECT_EQ(texts(QStringLiteral("duplicateCardIdTitle")),
              QStringList{QStringLiteral("1 duplicate card ID group")});
    EXPECT_TRUE(texts(QStringLiteral("duplicateCardIdMore")).isEmpty());
    // Fetched anew from the current notice, since the earlier pointer belongs to what was shown
    // before.
    resolve = panel->notice()->findChild<QPushButton *>(QStringLiteral("resolveDuplicateIdsButton"));
    ASSERT_TRUE(resolve->isEnabled());
    resolve->click();
    EXPECT_EQ(resolves, 1);

    inputs.cardIdCollisions.clear();
    show(inputs);
    EXPECT_EQ(panel->notice(), nullptr);
}

TEST_F(ReviewIdlePanelTest, WhileIndexingTheSettingsButtonSpinsAndSaysSo)
{
    MkReviewIdlePanel::Inputs inputs = workspaceInputs();
    int opened = 0;
    inputs.onOpenRecallSettings = [&opened] { ++opened; };
    show(inputs);
    EXPECT_EQ(panel->settingsButton()->toolTip(), QStringLiteral("Recall settings"));
    EXPECT_FALSE(panel->indexingIndicator()->isVisible());
    EXPECT_FALSE(panel->settingsButton()->icon().isNull());

    inputs.isIndexing = true;
    show(inputs);
    EXPECT_EQ(panel->settingsButton()->toolTip(), QStringLiteral("Indexing files · Recall settings"));
    EXPECT_TRUE(panel->indexingIndicator()->isVisible());
    // The icon is removed while the indicator is visible, so the two are not drawn over each
    // other.
    EXPECT_TRUE(panel->settingsButton()->icon().isNull());
    // Indexing changes only the look and the tooltip; the button still opens the settings.
    panel->settingsButton()->click();
    EXPECT_EQ(opened, 1);
}

TEST_F(ReviewIdlePanelTest, ASessionLeavingIdleReplacesTheIdlePanelAndAFreshOneReturns)
{
    QTemporaryDir folder;
    const QString note = folder.filePath(QStringLiteral("a.md"));
    QFile file(note);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Q](mk:card)\nA\n");
    // Closing writes out the buffered text, so the session can read the card from disk when it
    // starts.
    file.close();

    ReviewSessionViewModel session;
    auto *recall = new ReviewPanel(&window);
    window.layout()->addWidget(recall);
    model.setRecallIncludedSectionVisible(true);
    ReviewPanel::Inputs inputs;
    // Assigns only the base part of the inputs. This has to come before cardFiles is set, because
    // it would overwrite that field.
    static_cast<MkReviewIdlePanel::Inputs &>(inputs) = workspaceInputs();
    inputs.session = &session;
    inputs.cardFiles = {{QStringLiteral("d/x.md"), 1, 1}, {QStringLiteral("d/y.md"), 1, 1}};
    recall->setInputs(inputs);
    settle();
    // A QPointer turns null when its object is deleted, which is how the test later proves that
    // the old panel is really gone.
    QPointer<MkReviewIdlePanel> first = recall->idlePanel();
    ASSERT_NE(first, nullptr);
    // The fold key is "dir:" followed by the folder path, and a folder starts collapsed.
    EXPECT_EQ(first->foldMap().foldState(QStringLiteral("dir:d")), ReviewFoldState::collapsed);
    // Unfolded by the user.
    first->content()
        ->findChild<QToolButton *>(QStringLiteral("recallFolderChevron"))
        ->click();
    EXPECT_EQ(first->foldMap().foldState(QStringLiteral("dir:d")), ReviewFoldState::expandedOne);

    mkWaitFor(session.startCustomRecall(note));
    ASSERT_NE(session.state(), ReviewSessionState::idle);
    EXPECT_EQ(recall->idlePanel(), nullptr);
    ASSERT_NE(recall->sessionPanel(), nullptr);
    EXPECT_TRUE(recall->sessionPanel()->isVisible());
    // The idle panel is no longer reported as soon as the session starts, but the widget may be
    // deleted later, so its deletion is checked only after settling.
    settle();
    EXPECT_TRUE(first.isNull());

    session.exit();
    // The new idle panel is there directly after exit(), without settling. The session panel still
    // exists at this point and is only hidden.
    ASSERT_NE(recall->idlePanel(), nullptr);
    EXPECT_FALSE(recall->sessionPanel()->isVisible());
    // A fresh panel: the folders start folded again.
    EXPECT_EQ(recall->idlePanel()->foldMap().foldState(QStringLiteral("dir:d")),
              ReviewFoldState::collapsed);
}

} // namespace

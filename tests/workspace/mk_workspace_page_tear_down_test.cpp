// Taking the workspace page apart: in a fixed order, waiting for nothing, and only as far as it
// was built.

#include "workspace/support/mk_workspace_page_fixture.h"

#include <stdexcept>

namespace {

// Compares the names of the members a page disposes, as the fixture collects them in disposed,
// with one fixed order. A started page reports "listeners" and then this whole list. A page whose
// construction was stopped reports only the steps it had reached, still in this order, so moving a
// step means changing the list too.
const QStringList kDisposalSteps = {
    QStringLiteral("applicationActivityController"),
    QStringLiteral("summonHotKeyActions"),
    QStringLiteral("keyActions"),
    QStringLiteral("settingsController"),
    QStringLiteral("commandFocusNode"),
    QStringLiteral("surfaceController"),
    QStringLiteral("appConfigObserver"),
    QStringLiteral("cloudWorkspaceActions"),
    QStringLiteral("searchController"),
    QStringLiteral("documentLifecycleController"),
    QStringLiteral("editorSplitController"),
    QStringLiteral("documentAutosaveController"),
    QStringLiteral("documentsController"),
    QStringLiteral("customDictionaryController"),
    QStringLiteral("editorServices"),
    QStringLiteral("reviewCoordinator"),
    QStringLiteral("keyEventNormalizer"),
    QStringLiteral("imageViewerController"),
};

class MkWorkspacePageTearDownTest : public MkWorkspacePageFixture
{
protected:
    // Makes a page whose construction fails once `member` is built.
    void createFailingAt(const QString &member)
    {
        // The hook throws in the middle of construction, so create() never yields a page to
        // delete. What disposed holds afterwards was recorded by the failed construction itself.
        services.onBuilt = [member](MkWorkspacePage &, const QString &built) {
            if (built == member) {
                throw std::runtime_error("stopped here");
            }
        };
        EXPECT_THROW(create(), std::runtime_error);
        EXPECT_EQ(page, nullptr);
    }
};

TEST_F(MkWorkspacePageTearDownTest, AStartedPageIsTakenApartInItsFixedOrder)
{
    start();
    EXPECT_TRUE(windowManager.preventsClose());
    destroyPage();
    QStringList expected = kDisposalSteps;
    // The listeners belong to an activated page and go first. They stay out of the shared list
    // because the page that was never activated has none.
    expected.prepend(QStringLiteral("listeners"));
    EXPECT_EQ(disposed, expected);
    // The window closes on its own again.
    EXPECT_FALSE(windowManager.preventsClose());
}

TEST_F(MkWorkspacePageTearDownTest, APageWhoseConstructionStoppedDisposesOnlyWhatComesFirst)
{
    createFailingAt(QStringLiteral("searchController"));
    // Steps lying between these two in the full list, such as keyActions, are skipped without
    // ending the sequence.
    const QStringList expected = {QStringLiteral("applicationActivityController"),
                                  QStringLiteral("commandFocusNode")};
    EXPECT_EQ(disposed, expected);
}

TEST_F(MkWorkspacePageTearDownTest, APageNeverActivatedSkipsTheListenersAndDisposesTheRest)
{
    createFailingAt(QStringLiteral("runtime constructed"));
    EXPECT_EQ(disposed, kDisposalSteps);
    EXPECT_FALSE(windowManager.preventsClose());
}

} // namespace

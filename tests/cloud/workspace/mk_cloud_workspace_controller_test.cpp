/*
 * Tests the folder controller alone, with a directory loader that records its calls and answers
 * from memory. Attaching a session loads the root folder, so the counts in `loads` start at one
 * after connect(); opening, going up and refreshing add further calls. Tests set `held` to stop a
 * load midway, act on the controller meanwhile, and then check whether the late result still
 * counts.
 */
#include "cloud/workspace/mk_cloud_workspace_controller.h"

#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "foundation/mk_async.h"
#include "foundation/mk_time.h"

#include <QPromise>

#include <QCoroFuture>

#include <gtest/gtest.h>

#include <memory>

namespace {

// The arguments of one loader call that the tests compare; the workspace is left out.
struct LoadCall
{
    MkCloudProviderSession session;
    QString remotePath;
    QString itemId;
    bool force = false;
};

class MkCloudWorkspaceControllerTest : public testing::Test
{
protected:
    void SetUp() override
    {
        controller.setDirectoryLoader([this](MkCloudWorkspaceConfig, MkCloudProviderSession session, QString remotePath,
                                             QString itemId, bool force) -> QCoro::Task<QList<MkCloudProviderItem>> {
            // Recorded before the gate, so a load that is still waiting is already counted.
            loads.append({session, remotePath, itemId, force});
            if (held) {
                // The load keeps its own hold on the gate, because a test may reset `held` while
                // the load waits.
                const std::shared_ptr<QPromise<void>> gate = held;
                const QFuture<void> opened = gate->future();
                co_await opened;
            }
            if (failure) {
                std::rethrow_exception(failure);
            }
            // The id is built from the path, so a load of Notes answers with f-Notes.
            co_return QList<MkCloudProviderItem> {folderItem(QStringLiteral("f-") + remotePath, QStringLiteral("Sub"))};
        });
    }

    static MkCloudProviderItem folderItem(const QString &id, const QString &name)
    {
        MkCloudProviderItem item;
        item.id = id;
        item.name = name;
        item.isFolder = true;
        return item;
    }

    MkCloudProviderSession session(int minutesLeft = 60) const
    {
        // One minute is 60,000,000 microseconds. The default of 60 minutes gives 3,600,000,000,
        // too much for a 32-bit int, hence the cast before the multiplication.
        return {QStringLiteral("token"), clock.now().addMicroseconds(qint64(minutesLeft) * 60'000'000), std::nullopt};
    }

    void connect() { mkWaitFor(controller.attachSession(session(), workspace)); }

    MkManualClock clock {*MkDateTime::utc(2024, 3, 5, 8, 0, 0, 0)};
    // Declared after the clock that it is built from, as members are initialised in declaration
    // order.
    MkCloudWorkspaceController controller {clock};
    MkCloudWorkspaceConfig workspace {QStringLiteral("w1"), QStringLiteral("webdav"), QStringLiteral("Home"),
                                      QStringLiteral("me"), QStringLiteral("acct"), QStringLiteral("root"),
                                      QStringLiteral("/")};
    QList<LoadCall> loads;
    std::exception_ptr failure;
    std::shared_ptr<QPromise<void>> held;
};

TEST_F(MkCloudWorkspaceControllerTest, NavigatesDownAndShowsItsPath)
{
    connect();
    EXPECT_EQ(controller.status(), MkCloudWorkspaceStatus::ready);
    EXPECT_FALSE(controller.canGoUp());
    mkWaitFor(controller.openFolder(folderItem(QStringLiteral("n"), QStringLiteral("Notes"))));
    EXPECT_TRUE(controller.canGoUp());
    mkWaitFor(controller.openFolder(folderItem(QStringLiteral("w"), QStringLiteral("Week 1"))));

    // The shown path begins with the provider's name in place of the root folder, while the path
    // given to the loader leaves the root out.
    EXPECT_EQ(controller.displayPath(), QStringLiteral("WebDAV / Notes / Week 1"));
    // One load each for the root, Notes and Week 1.
    ASSERT_EQ(loads.size(), 3);
    EXPECT_EQ(loads.last().remotePath, QStringLiteral("Notes/Week 1"));
    EXPECT_EQ(loads.last().itemId, QStringLiteral("w"));
    mkWaitFor(controller.goUp());
    // Going up asks the loader again for the parent instead of showing an earlier list.
    EXPECT_EQ(loads.last().remotePath, QStringLiteral("Notes"));
}

TEST_F(MkCloudWorkspaceControllerTest, RefreshKeepsTheSelectionAndMovingClearsIt)
{
    connect();
    mkWaitFor(controller.openFolder(folderItem(QStringLiteral("n"), QStringLiteral("Notes"))));
    // The index is stored together with its path, so asking for another path gives -1 and not a
    // row of the wrong folder.
    controller.setFolderSelectedIndex(2, QStringLiteral("Notes"));
    mkWaitFor(controller.refresh());
    EXPECT_EQ(controller.folderSelectedIndexFor(QStringLiteral("Notes")), 2);
    // A refresh sets force.
    EXPECT_TRUE(loads.last().force);
    EXPECT_EQ(controller.folderSelectedIndexFor(QStringLiteral("Other")), -1);

    mkWaitFor(controller.goUp());
    EXPECT_EQ(controller.folderSelectedIndexFor(QStringLiteral("Notes")), -1);
    controller.setFolderSelectedIndex(1, QString());
    mkWaitFor(controller.openFolder(folderItem(QStringLiteral("n"), QStringLiteral("Notes"))));
    // Moving down clears the root's selection just as moving up cleared that of Notes.
    EXPECT_EQ(controller.folderSelectedIndexFor(QString()), -1);
}

TEST_F(MkCloudWorkspaceControllerTest, ARefreshAfterTheSessionExpiredStillUsesIt)
{
    mkWaitFor(controller.attachSession(session(1), workspace));
    // The session had one minute left, so after five it is four minutes past its end. The
    // controller hands it on regardless and does not judge expiry itself.
    clock.advanceMicroseconds(qint64(5) * 60'000'000);
    mkWaitFor(controller.refresh());
    ASSERT_EQ(loads.size(), 2);
    EXPECT_EQ(loads.last().session, loads.first().session);
    EXPECT_EQ(controller.status(), MkCloudWorkspaceStatus::ready);
}

TEST_F(MkCloudWorkspaceControllerTest, APathNotStartingAtTheRootIsIgnored)
{
    connect();
    // The first location must be the workspace's root; this one is not, so nothing is loaded and
    // the current folder stays.
    mkWaitFor(controller.openFolderPath({MkCloudFolderLocation {QStringLiteral("elsewhere"), QStringLiteral("X")}}));
    EXPECT_EQ(loads.size(), 1);
    EXPECT_EQ(controller.locations().size(), 1);
}

TEST_F(MkCloudWorkspaceControllerTest, ALoadWhoseWorkspaceWasForgottenLeavesTheDisconnectedState)
{
    connect();
    held = std::make_shared<QPromise<void>>();
    held->start();
    // A QCoro task runs at once up to its first suspension, so the load is already waiting at the
    // gate when the workspace is forgotten.
    QCoro::Task<void> loading = controller.refresh();
    controller.forgetWorkspace(workspace);
    held->finish();
    mkWaitFor(std::move(loading));

    // The finished load must not bring back its items or the ready state for a workspace that is
    // gone.
    EXPECT_EQ(controller.status(), MkCloudWorkspaceStatus::disconnected);
    EXPECT_FALSE(controller.workspace());
    EXPECT_TRUE(controller.items().isEmpty());
    EXPECT_EQ(controller.displayPath(), QString());
}

TEST_F(MkCloudWorkspaceControllerTest, ForgettingAnotherWorkspaceWhileKeepingItsSessionChangesNothing)
{
    connect();
    int notified = 0;
    QObject::connect(&controller, &MkCloudWorkspaceController::changed, [&] { ++notified; });
    MkCloudWorkspaceConfig other {QStringLiteral("w2"), QStringLiteral("webdav"), QStringLiteral("Other"),
                                  QStringLiteral("me"), QStringLiteral("acct"), QStringLiteral("root"),
                                  QStringLiteral("/Other")};
    controller.forgetWorkspace(other, true);
    EXPECT_EQ(notified, 0);
    EXPECT_EQ(controller.status(), MkCloudWorkspaceStatus::ready);
    // A refresh that reaches the loader again shows that the session is still attached.
    mkWaitFor(controller.refresh());
    EXPECT_EQ(loads.size(), 2);
}

TEST_F(MkCloudWorkspaceControllerTest, FailedLoadsSayWhy)
{
    struct Case
    {
        const char *name;
        bool loader;
        std::exception_ptr error;
        QString message;
    };
    const QList<Case> cases {
        {"no loader", false, nullptr, QStringLiteral("The cloud directory provider is unavailable.")},
        {"runtime error", true,
         std::make_exception_ptr(MkCloudWorkspaceRuntimeException(QStringLiteral("The worker stopped."))),
         QStringLiteral("The worker stopped.")},
        {"other error", true, std::make_exception_ptr(std::runtime_error("boom")),
         QStringLiteral("Could not load this cloud folder.")},
    };
    for (const Case &item : cases) {
        SCOPED_TRACE(item.name);
        MkCloudWorkspaceController fresh {clock};
        if (item.loader) {
            fresh.setDirectoryLoader([error = item.error](MkCloudWorkspaceConfig, MkCloudProviderSession, QString,
                                                          QString, bool) -> QCoro::Task<QList<MkCloudProviderItem>> {
                // The error text reaches the user for a runtime exception alone; "boom" is
                // replaced by a general sentence.
                std::rethrow_exception(error);
                // Not reached, but it makes the lambda a coroutine, so the exception travels
                // inside the task instead of leaving the call directly.
                co_return {};
            });
        }
        // The wait ends normally although the load fails: the controller turns the failure into
        // its status and message.
        mkWaitFor(fresh.attachSession(session(), workspace));
        EXPECT_EQ(fresh.status(), MkCloudWorkspaceStatus::error);
        EXPECT_EQ(fresh.errorMessage(), item.message);
    }
}

TEST_F(MkCloudWorkspaceControllerTest, ASupersededLoadIsDropped)
{
    connect();
    held = std::make_shared<QPromise<void>>();
    held->start();
    QCoro::Task<void> slow = controller.openFolder(folderItem(QStringLiteral("n"), QStringLiteral("Notes")));
    // The gate is kept here and `held` is cleared, so the refresh passes straight through while
    // the folder load still waits.
    const std::shared_ptr<QPromise<void>> first = held;
    held.reset();
    mkWaitFor(controller.refresh());
    first->finish();
    mkWaitFor(std::move(slow));

    // Notes was not entered: the refresh replaced that load, and its late answer changes neither
    // the path nor the status.
    EXPECT_EQ(controller.locations().size(), 1);
    EXPECT_FALSE(controller.canGoUp());
    EXPECT_EQ(controller.status(), MkCloudWorkspaceStatus::ready);
}

} // namespace

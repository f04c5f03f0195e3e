/*
 * Tests the request for broad file access with scripted permission answers and a fake plugin
 * registration channel. The controller first has the permission plugin registered, then asks about
 * permissions step by step and stops at the first one granted. A refusal, a failing step or a
 * failed registration all end in false and not in an exception. On the desktop there is nothing to
 * ask, so neither the channel nor the script comes into play.
 */
#include "platform/file_access/mk_file_access_controller.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Permission answers of a platform that can be asked, recording what was asked in order.
struct PermissionScript
{
    // The test cases below fill these fields by position: two present grants, two request results,
    // the failing step, then the record.
    bool manageAllFilesGranted = false;
    bool storageGranted = false;
    bool manageAllFilesRequestGranted = false;
    bool storageRequestGranted = false;
    QString failingStep;
    QStringList asked;
};

// The parameters are taken by value so that they live in the coroutine itself. The step is
// recorded before a possible throw, so a failing step still appears among those asked.
QCoro::Task<bool> answer(std::shared_ptr<PermissionScript> script, QString step, bool granted)
{
    script->asked.append(step);
    if (script->failingStep == step) {
        throw MkStateException(QString::fromUtf8("permission service gone"));
    }
    co_return granted;
}

MkFileAccessOperations askableOperations(std::shared_ptr<PermissionScript> script)
{
    // The functions are matched by position: whether asking is possible, then check and request
    // for all files, then check and request for storage. This is not the order in which the
    // controller calls them, which is both checks first and then both requests.
    return {
        [] { return true; },
        [script] {
            return answer(script, QStringLiteral("manageGranted"), script->manageAllFilesGranted);
        },
        [script] {
            return answer(script, QStringLiteral("requestManage"),
                          script->manageAllFilesRequestGranted);
        },
        [script] {
            return answer(script, QStringLiteral("storageGranted"), script->storageGranted);
        },
        [script] {
            return answer(script, QStringLiteral("requestStorage"), script->storageRequestGranted);
        },
    };
}

TEST(MkFileAccessControllerTest, OnTheDesktopNothingIsAskedAndTheAnswerIsFalse)
{
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController registrations(channel);
    MkFileAccessController controller(registrations, MkFileAccessOperations::desktop());
    EXPECT_FALSE(controller.canRequestBroadAccess());
    EXPECT_FALSE(mkWaitFor(controller.requestBroadAccess()));
    EXPECT_TRUE(channel.calls().isEmpty());
    // The shared instance must behave like a desktop controller in this test process.
    EXPECT_FALSE(MkFileAccessController::instance().canRequestBroadAccess());
}

TEST(MkFileAccessControllerTest, AsksInOrderUntilOneAnswerGrantsAccess)
{
    struct Case
    {
        const char *name;
        PermissionScript script;
        bool result;
        QStringList asked;
    };
    // The full order of questions. A case that stops early expects a leading part of it: with
    // storage already granted, mid(0, 2) leaves the two checks and no request.
    const QStringList all {QStringLiteral("manageGranted"), QStringLiteral("storageGranted"),
                           QStringLiteral("requestManage"), QStringLiteral("requestStorage")};
    const Case cases[] = {
        {"ManageAllFilesAlreadyGranted", {true, false, false, false, {}, {}}, true, all.mid(0, 1)},
        {"StorageAlreadyGranted", {false, true, false, false, {}, {}}, true, all.mid(0, 2)},
        {"ManageAllFilesRequestGranted", {false, false, true, false, {}, {}}, true, all.mid(0, 3)},
        {"StorageRequestGranted", {false, false, false, true, {}, {}}, true, all},
        {"EverythingRefused", {false, false, false, false, {}, {}}, false, all},
        {"AFailureGivesFalse",
         {false, false, true, true, QStringLiteral("storageGranted"), {}},
         false,
         all.mid(0, 2)},
    };
    for (const Case &testCase : cases) {
        SCOPED_TRACE(testCase.name);
        MkFakePluginRegistrationChannel channel;
        MkPluginRegistrationController registrations(channel);
        // Each case works on its own copy. The pointer is shared so that the test can read what
        // the controller's functions recorded.
        auto script = std::make_shared<PermissionScript>(testCase.script);
        MkFileAccessController controller(registrations, askableOperations(script));
        EXPECT_EQ(mkWaitFor(controller.requestBroadAccess()), testCase.result);
        EXPECT_EQ(script->asked, testCase.asked);
        // The plugin is registered once for a request, however many questions follow.
        ASSERT_EQ(channel.calls().size(), 1);
        EXPECT_EQ(channel.calls().first().argument, QStringLiteral("permissions"));
    }
}

TEST(MkFileAccessControllerTest, AFailedPermissionPluginRegistrationGivesFalseWithoutAsking)
{
    MkFakePluginRegistrationChannel channel;
    channel.failMethod(QStringLiteral("ensureRegistered"), QStringLiteral("missing"),
                       QStringLiteral("not registered"));
    MkPluginRegistrationController registrations(channel);
    auto script = std::make_shared<PermissionScript>();
    // The very first check would grant access, so a false answer can only come from the failed
    // registration.
    script->manageAllFilesGranted = true;
    MkFileAccessController controller(registrations, askableOperations(script));
    EXPECT_FALSE(mkWaitFor(controller.requestBroadAccess()));
    EXPECT_TRUE(script->asked.isEmpty());
}

} // namespace

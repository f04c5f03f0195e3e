/*
 * Checks which native plug-ins have a registration identifier on which platform, and how the
 * controller turns requests into channel messages. A fake channel records the calls and can hold
 * or fail its replies. The controller remembers the outcome for each plug-in, so a repeated
 * request shares the first message and its result, including a failure. The last test goes through
 * the shared instance instead of the fake.
 */
#include "platform/plugin_registration/mk_plugin_registration_controller.h"

#include "foundation/mk_async.h"
#include "platform/mk_platform_exception.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"

#include <gtest/gtest.h>

namespace {

using Call = MkFakePluginRegistrationChannel::Call;

TEST(MkNativePluginTest, IdentifiersFollowThePlatformColumns)
{
    struct Case
    {
        MkNativePlugin plugin;
        bool windows;
        bool android;
        bool apple;
    };
    const Case cases[] = {
        {MkNativePlugin::fileDialogs, true, true, true},
        {MkNativePlugin::imageCapture, false, true, true},
        {MkNativePlugin::packageInformation, false, true, true},
        {MkNativePlugin::globalHotKeys, true, false, false},
        {MkNativePlugin::windowActivation, true, false, false},
        {MkNativePlugin::audioPlayback, true, true, false},
        {MkNativePlugin::urlOpener, true, true, true},
    };
    for (const Case &testCase : cases) {
        // Names the plug-in in a failure message, since the loop reports the same source position
        // for each row.
        SCOPED_TRACE(toCode(testCase.plugin).toStdString());
        // The table tells whether an identifier exists, not how it is spelled.
        EXPECT_EQ(mkNativePluginRegistrationId(testCase.plugin, MkNativePlatform::windows)
                      .has_value(),
                  testCase.windows);
        EXPECT_EQ(mkNativePluginRegistrationId(testCase.plugin, MkNativePlatform::android)
                      .has_value(),
                  testCase.android);
        EXPECT_EQ(
            mkNativePluginRegistrationId(testCase.plugin, MkNativePlatform::apple).has_value(),
            testCase.apple);
    }
}

TEST(MkPluginRegistrationControllerTest,
     PluginsWithoutAWindowsIdentifierCompleteAtOnceAndSendNothing)
{
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController controller(channel, MkNativePlatform::windows);
    // Having no identifier counts as done, not as an error: a caller can ask for a plug-in on any
    // platform in the table and simply go on.
    mkWaitFor(controller.ensureRegistered(MkNativePlugin::imageCapture));
    mkWaitFor(controller.ensureRegistered(MkNativePlugin::packageInformation));
    EXPECT_TRUE(channel.calls().isEmpty());
}

TEST(MkPluginRegistrationControllerTest, OverlappingRequestsSendOneMessageAndBothWaitForIt)
{
    MkFakePluginRegistrationChannel channel;
    // Held before the first request, so that both requests overlap; a reply given at once would
    // let the second find a finished registration instead of a pending one.
    channel.holdReplies();
    MkPluginRegistrationController controller(channel, MkNativePlatform::windows);
    // A QCoro task starts running when it is called, so the message goes out here and not at the
    // wait below.
    QCoro::Task<void> first = controller.ensureRegistered(MkNativePlugin::fileDialogs);
    QCoro::Task<void> second = controller.ensureRegistered(MkNativePlugin::fileDialogs);
    EXPECT_FALSE(first.isReady());
    EXPECT_FALSE(second.isReady());
    channel.releaseReplies();
    mkWaitFor(std::move(first));
    mkWaitFor(std::move(second));
    // A third request after the reply is answered from the finished registration, so the expected
    // list still holds one call.
    mkWaitFor(controller.ensureRegistered(MkNativePlugin::fileDialogs));

    const QList<Call> expected {
        {QStringLiteral("ensureRegistered"), QStringLiteral("fileDialogs")}};
    EXPECT_EQ(channel.calls(), expected);
}

TEST(MkPluginRegistrationControllerTest, AFailedRegistrationStaysFailedAndIsNotRetried)
{
    MkFakePluginRegistrationChannel channel;
    channel.failMethod(QStringLiteral("ensureRegistered"), QStringLiteral("unknown"),
                       QStringLiteral("No such plug-in"));
    MkPluginRegistrationController controller(channel, MkNativePlatform::windows);
    // The second round has to throw the same code from the remembered failure, without a second
    // message.
    for (int call = 0; call < 2; ++call) {
        try {
            mkWaitFor(controller.ensureRegistered(MkNativePlugin::sqliteLibrary));
            // Reached when nothing was thrown; without it a successful registration would pass
            // unnoticed.
            ADD_FAILURE() << "the registration should fail";
        } catch (const MkPlatformException &error) {
            EXPECT_EQ(error.code(), QStringLiteral("unknown"));
        }
    }
    EXPECT_EQ(channel.calls().size(), 1);
    // Another plug-in has its own registration.
    EXPECT_THROW(mkWaitFor(controller.ensureRegistered(MkNativePlugin::urlOpener)),
                 MkPlatformException);
    // The fake fails by method name, so this plug-in fails as well, but the second recorded call
    // shows that it was asked for on its own.
    EXPECT_EQ(channel.calls().size(), 2);
}

TEST(MkPluginRegistrationControllerTest, DeferredPluginsAreRequestedOnceWithoutArgument)
{
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController controller(channel, MkNativePlatform::windows);
    mkWaitFor(controller.registerAfterFirstFramePlugins());
    mkWaitFor(controller.registerAfterFirstFramePlugins());
    // The call carries no plug-in name, which the fake records as an absent argument, and the
    // second request adds no entry.
    const QList<Call> expected {{QStringLiteral("registerAfterFirstFramePlugins"), std::nullopt}};
    EXPECT_EQ(channel.calls(), expected);
}

TEST(MkPluginRegistrationControllerTest, TheDesktopChannelAnswersSuccess)
{
    // Passes when neither wait throws.
    mkWaitFor(MkPluginRegistrationController::instance().ensureRegistered(MkNativePlugin::webView));
    mkWaitFor(MkPluginRegistrationController::instance().registerAfterFirstFramePlugins());
}

} // namespace

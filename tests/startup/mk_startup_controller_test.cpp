/*
 * Checks when startup components start, how often, and what a failed start does to the others. The
 * ordering, on-demand and failure tests run the controller on a RecordingTasks table, whose tasks
 * append begin and end lines to one shared list, so a repeat or an overlap shows up as a different
 * sequence. The last two tests use the program's own table, once by reading its entries and once
 * by running it against a fake plugin channel that records calls. Coroutines are driven to their
 * end with mkWaitFor.
 */
#include "startup/mk_startup_controller.h"

#include "foundation/mk_async.h"
#include "foundation/mk_exceptions.h"
#include "logging/mk_app_log_test_support.h"
#include "logging/mk_app_logger.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"

#include <QStringList>
#include <QTemporaryDir>

#include <QCoroTimer>

#include <gtest/gtest.h>

#include <clocale>

#include <chrono>
#include <memory>

namespace {

// A table whose start functions record that they ran; the named ones fail.
struct RecordingTasks
{
    // Held by shared pointer because each start function keeps its own reference: the tests read
    // the same list that the coroutines write, and it lives as long as any of them.
    std::shared_ptr<QStringList> started = std::make_shared<QStringList>();
    // Codes of the components whose start throws. They are looked up while table() builds the
    // tasks, so this must be filled before that call.
    QStringList failing;

    MkStartupTask task(MkStartupComponent component, MkStartupPolicy policy) const
    {
        auto record = started;
        const bool fails = failing.contains(toCode(component));
        const QString name = toCode(component);
        return {policy,
                [record, fails, name]() -> QCoro::Task<void> {
                    // The lambda only forwards to the static run(), whose by-value parameters are
                    // copied into the coroutine frame. If the lambda were itself the coroutine,
                    // its captures would live in the closure and could be gone after the sleep.
                    return run(record, fails, name);
                },
                {}};
    }

    static QCoro::Task<void> run(std::shared_ptr<QStringList> record, bool fails, QString name)
    {
        record->append(name + QString::fromUtf8(" begins"));
        // A real start takes a while; the next one must wait for it.
        co_await QCoro::sleepFor(std::chrono::milliseconds(2));
        // Recorded before the throw, so a failing component leaves the same two lines as a working
        // one and can be compared with the same sequence.
        record->append(name + QString::fromUtf8(" ends"));
        if (fails) {
            throw MkStateException(name + QString::fromUtf8(" is broken"));
        }
    }

    // The order of entries is the order in which the starts are expected. mediaPlayback stands
    // among the others as the onDemand entry that startAfterFirstRaster must pass over.
    MkStartupTaskTable table() const
    {
        return {
            {MkStartupComponent::nativeAfterFirstRaster,
             task(MkStartupComponent::nativeAfterFirstRaster, MkStartupPolicy::afterFirstRaster)},
            {MkStartupComponent::mediaPlayback,
             task(MkStartupComponent::mediaPlayback, MkStartupPolicy::onDemand)},
            {MkStartupComponent::persistentLogging,
             task(MkStartupComponent::persistentLogging, MkStartupPolicy::afterFirstRaster)},
            {MkStartupComponent::nativeRuntime,
             task(MkStartupComponent::nativeRuntime, MkStartupPolicy::afterFirstRaster)},
        };
    }
};

// Each "begins" is followed by its own "ends", which holds only if the starts run one after
// another. Started side by side, all three would begin before the first 2 ms sleep was over.
const QStringList kAfterFirstRasterSequence {
    QStringLiteral("nativeAfterFirstRaster begins"), QStringLiteral("nativeAfterFirstRaster ends"),
    QStringLiteral("persistentLogging begins"),      QStringLiteral("persistentLogging ends"),
    QStringLiteral("nativeRuntime begins"),          QStringLiteral("nativeRuntime ends"),
};

TEST(MkStartupControllerTest, StartsTheAfterFirstRasterComponentsOnceInTableOrder)
{
    RecordingTasks tasks;
    MkStartupController controller(tasks.table());
    QCoro::Task<void> first = controller.startAfterFirstRaster();
    // Called before the first task is awaited, so the two requests overlap; a third follows once
    // both are done. Together they may produce just one sequence.
    QCoro::Task<void> overlapping = controller.startAfterFirstRaster();
    mkWaitFor(std::move(first));
    mkWaitFor(std::move(overlapping));
    mkWaitFor(controller.startAfterFirstRaster());
    EXPECT_EQ(*tasks.started, kAfterFirstRasterSequence);

    // Already started: the same start is handed back.
    mkWaitFor(controller.ensureReady(MkStartupComponent::persistentLogging));
    EXPECT_EQ(*tasks.started, kAfterFirstRasterSequence);
}

TEST(MkStartupControllerTest, OnDemandComponentsStartOnlyWhenAskedAndOnce)
{
    RecordingTasks tasks;
    MkStartupController controller(tasks.table());
    QCoro::Task<void> first = controller.ensureReady(MkStartupComponent::mediaPlayback);
    QCoro::Task<void> second = controller.ensureReady(MkStartupComponent::mediaPlayback);
    mkWaitFor(std::move(first));
    mkWaitFor(std::move(second));
    // The extra parentheses keep the macro from taking the comma inside the braces as an argument
    // separator.
    EXPECT_EQ(*tasks.started, (QStringList {QStringLiteral("mediaPlayback begins"),
                                            QStringLiteral("mediaPlayback ends")}));
}

TEST(MkStartupControllerTest, AComponentMissingFromTheTableIsAnArgumentError)
{
    // With an empty table no component can be found, and the error reaches the caller through the
    // awaited task.
    MkStartupController controller({});
    EXPECT_THROW(mkWaitFor(controller.ensureReady(MkStartupComponent::nativeRuntime)),
                 MkArgumentException);
}

TEST(MkStartupControllerTest, AFailingStartIsLoggedAndTheOthersStillStart)
{
    QTemporaryDir folder;
    MkAppLoggerOptions options;
    options.filePath = folder.filePath(QStringLiteral("mnemark.log"));
    MkAppLogger::initializeSync(options);

    RecordingTasks tasks;
    tasks.failing = {QStringLiteral("nativeAfterFirstRaster")};
    MkStartupController controller(tasks.table());
    // Must return normally although its first component throws; the full sequence below shows that
    // the other two still ran.
    mkWaitFor(controller.startAfterFirstRaster());
    EXPECT_EQ(*tasks.started, kAfterFirstRasterSequence);
    // The failure stays with its component.
    EXPECT_THROW(mkWaitFor(controller.ensureReady(MkStartupComponent::nativeAfterFirstRaster)),
                 MkStateException);

    MkAppLogger::shutdownSync();
    // Read after the shutdown, when the logger adds nothing more to the file.
    const auto entries = parseLogEntries(readLogFile(*options.filePath));
    ASSERT_TRUE(entries.has_value());
    QList<ParsedLogEntry> errors;
    for (const ParsedLogEntry &entry : *entries) {
        if (entry.level == QLatin1String("ERROR")) {
            errors.append(entry);
        }
    }
    // Exactly one entry: asking for the failed component again throws to the caller but logs no
    // second error.
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first().message, QStringLiteral("Could not initialize startup component"));
    EXPECT_EQ(errors.first().area, QStringLiteral("startup"));
    EXPECT_EQ(errors.first().details,
              QStringLiteral("component=nativeAfterFirstRaster policy=afterFirstRaster"));
    ASSERT_TRUE(errors.first().error.has_value());
    EXPECT_TRUE(errors.first().error->contains(QStringLiteral("nativeAfterFirstRaster is broken")));
}

TEST(MkStartupControllerTest, TheProgramTableStartsPluginsLogWriterAndSpellCheckAfterTheFirstFrame)
{
    const MkStartupTaskTable tasks = MkStartupController::defaultTasks();
    QList<std::pair<MkStartupComponent, MkStartupPolicy>> table;
    for (const auto &[component, task] : tasks) {
        // Collected as a list and not a map, so a changed order fails the comparison as well.
        table.append({component, task.policy});
        EXPECT_TRUE(task.prerequisites.isEmpty());
        EXPECT_TRUE(bool(task.start));
    }
    const QList<std::pair<MkStartupComponent, MkStartupPolicy>> expected {
        {MkStartupComponent::nativeAfterFirstRaster, MkStartupPolicy::afterFirstRaster},
        {MkStartupComponent::mediaPlayback, MkStartupPolicy::onDemand},
        {MkStartupComponent::persistentLogging, MkStartupPolicy::afterFirstRaster},
        {MkStartupComponent::nativeRuntime, MkStartupPolicy::afterFirstRaster},
    };
    EXPECT_EQ(table, expected);
}

TEST(MkStartupControllerTest, MediaPlaybackRegistersTheAudioPluginOnceAndDeferredPluginsAreAskedFor)
{
    // Declared in order of dependence, since locals are destroyed in reverse: the controller's
    // tasks use the registrations, which use the channel.
    MkFakePluginRegistrationChannel channel;
    MkPluginRegistrationController registrations(channel);
    MkStartupController controller(MkStartupController::defaultTasks(registrations));
    // A decimal comma would make the playback library refuse to start.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    mkWaitFor(controller.ensureReady(MkStartupComponent::mediaPlayback));
    // A null locale only queries, so this reads what the start left behind.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    mkWaitFor(controller.ensureReady(MkStartupComponent::mediaPlayback));
    mkWaitFor(controller.ensureReady(MkStartupComponent::nativeAfterFirstRaster));
    // Two playback requests lead to one ensureRegistered call, and the deferred plugins are
    // requested by one call without an argument.
    const QList<MkFakePluginRegistrationChannel::Call> expected {
        {QStringLiteral("ensureRegistered"), QStringLiteral("audioPlayback")},
        {QStringLiteral("registerAfterFirstFramePlugins"), std::nullopt},
    };
    EXPECT_EQ(channel.calls(), expected);
}

} // namespace

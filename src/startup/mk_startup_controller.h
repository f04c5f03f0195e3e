#pragma once

#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "startup/mk_startup_task.h"

#include <QFuture>
#include <QHash>

#include <QCoroTask>

#include <optional>

// Starts the components that the first frame does not need, each at most once per run: the
// after-first-frame ones together once the workspace is restored, any one on demand. Concurrent
// and later requests share one start, and a failed start stays failed.
class MkStartupController
{
public:
    // The table is copied; its order is the start order.
    explicit MkStartupController(MkStartupTaskTable tasks);

    MkStartupController(const MkStartupController &) = delete;
    MkStartupController &operator=(const MkStartupController &) = delete;

    // The process-wide controller over the program's task table, created on first use.
    static MkStartupController &instance();

    // The program's components: the deferred plug-ins, the log writer, the native spell-check
    // library (all after the first frame) and media playback (on demand). The plug-ins are
    // registered through `registrations`.
    static MkStartupTaskTable defaultTasks(
        MkPluginRegistrationController &registrations = MkPluginRegistrationController::instance());

    // Starts every after-first-frame component one after another, once per run. A failing start
    // is logged and the next component still starts; the returned task itself never fails.
    QCoro::Task<void> startAfterFirstRaster();

    // Starts one component unless it was started before. A component missing from the table
    // raises MkArgumentException.
    QCoro::Task<void> ensureReady(MkStartupComponent component);

private:
    QFuture<void> start(MkStartupComponent component);
    QCoro::Task<void> runAfterFirstRaster();

    const MkStartupTaskTable m_tasks;
    QHash<MkStartupComponent, QFuture<void>> m_started;
    std::optional<QFuture<void>> m_afterFirstRaster;
};

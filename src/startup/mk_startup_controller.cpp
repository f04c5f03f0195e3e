/*
 * Runs start-up components from a task table and keeps each start as a shared future in m_started,
 * so the walk after the first frame and a request on demand meet in the same start. The walk
 * itself is held in one more shared future, which startAfterFirstRaster awaits. It follows the
 * table order and waits for one component before it starts the next. The table is const, so
 * references into it stay valid while the walk is suspended.
 */
#include "startup/mk_startup_controller.h"

#include "foundation/mk_exceptions.h"
#include "foundation/mk_shared_future.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_app_logger.h"
#include "spell_check/mk_native_spell_check_bridge.h"

#include <QCoroFuture>

#include <clocale>

namespace {

QCoro::Task<void> registerDeferredPlugins(MkPluginRegistrationController &registrations)
{
    co_await registrations.registerAfterFirstFramePlugins();
}

QCoro::Task<void> startLogWriter()
{
    co_await MkAppLogger::initialize();
}

QCoro::Task<void> initializeNativeRuntime()
{
    // The spell checker awaits the same outcome before its first check.
    co_await MkNativeSpellCheckBridge::instance().ensureNativeLibraryInitialized();
}

// The locale change applies to the whole process: C functions such as printf and strtod use a
// decimal point from then on.
QCoro::Task<void> initializeMediaPlayback(MkPluginRegistrationController &registrations)
{
    co_await registrations.ensureRegistered(MkNativePlugin::audioPlayback);
    // libmpv reads numbers with the C library's locale and refuses to start under any other
    // than "C"; set once, before the first player is created.
    std::setlocale(LC_NUMERIC, "C");
}

} // namespace

MkStartupController::MkStartupController(MkStartupTaskTable tasks) : m_tasks(std::move(tasks)) {}

MkStartupController &MkStartupController::instance()
{
    static MkStartupController controller(defaultTasks());
    return controller;
}

MkStartupTaskTable MkStartupController::defaultTasks(MkPluginRegistrationController &registrations)
{
    // The lambdas capture this pointer and may run long after the call, so the registration
    // controller has to outlive the table.
    MkPluginRegistrationController *const registration = &registrations;
    return {
        {MkStartupComponent::nativeAfterFirstRaster,
         {MkStartupPolicy::afterFirstRaster,
          [registration] { return registerDeferredPlugins(*registration); },
          {}}},
        {MkStartupComponent::mediaPlayback,
         {MkStartupPolicy::onDemand,
          [registration] { return initializeMediaPlayback(*registration); },
          {}}},
        {MkStartupComponent::persistentLogging,
         {MkStartupPolicy::afterFirstRaster, startLogWriter, {}}},
        {MkStartupComponent::nativeRuntime,
         {MkStartupPolicy::afterFirstRaster, initializeNativeRuntime, {}}},
    };
}

// The future is stored whatever its outcome, and a failed one is not removed, so a repeated
// request sees the same failure without running the task again. If a component stood in the table
// twice, its first entry would be started.
QFuture<void> MkStartupController::start(MkStartupComponent component)
{
    auto started = m_started.constFind(component);
    if (started != m_started.constEnd()) {
        return *started;
    }
    for (const auto &[tableComponent, task] : m_tasks) {
        if (tableComponent == component) {
            const QFuture<void> future = mkStartShared<void>(task.start);
            m_started.insert(component, future);
            return future;
        }
    }
    throw MkArgumentException::invalidValue(QStringLiteral("component"), toCode(component),
                                            QStringLiteral("Unknown component"));
}

QCoro::Task<void> MkStartupController::ensureReady(MkStartupComponent component)
{
    // An unknown component throws inside this coroutine, so the caller meets the exception on
    // awaiting the task.
    const QFuture<void> started = start(component);
    co_await started;
}

QCoro::Task<void> MkStartupController::startAfterFirstRaster()
{
    if (!m_afterFirstRaster) {
        m_afterFirstRaster = mkStartShared<void>([this] { return runAfterFirstRaster(); });
    }
    const QFuture<void> running = *m_afterFirstRaster;
    co_await running;
}

// With the default table the walk is nativeAfterFirstRaster, persistentLogging, nativeRuntime;
// mediaPlayback is passed over. A component that was already requested through ensureReady is only
// awaited, since start returns its stored future.
QCoro::Task<void> MkStartupController::runAfterFirstRaster()
{
    for (const auto &[component, task] : m_tasks) {
        if (task.policy != MkStartupPolicy::afterFirstRaster) {
            continue;
        }
        std::exception_ptr failure;
        try {
            const QFuture<void> started = start(component);
            co_await started;
        } catch (...) {
            // Kept for the log entry below and not rethrown, so the loop goes on to the next
            // component.
            failure = std::current_exception();
        }
        if (failure) {
            MkAppLogExtras extras;
            extras.details = QString::fromUtf8("component=") + toCode(component)
                             + QString::fromUtf8(" policy=afterFirstRaster");
            extras.error = mkAppLogErrorText(failure);
            MkAppLogger::error(QString::fromUtf8("Could not initialize startup component"),
                               QString::fromUtf8("startup"), extras);
        }
    }
}

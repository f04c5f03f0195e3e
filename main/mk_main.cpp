#include "editor/mk_editor/view/widget/document/mk_inline_media_controls_overlay.h"
#include "l10n/mk_system_locales.h"
#include "l10n/mk_toolkit_translations.h"
#include "logging/mk_app_log_session_loop.h"
#include "logging/mk_app_logger.h"
#include "platform/file_access/mk_file_access_controller.h"
#include "platform/web_engine_sandbox/mk_web_engine_sandbox.h"
#include "ui/app/mk_app_start_sequence.h"
#include "ui/app/mk_app_window.h"
#include "ui/app/mk_app_zone.h"
#include "ui/app/mk_application.h"
#include "ui/app/mk_system_app_environment.h"
#include "web_engine/mk_qt_web_engine_mermaid_host.h"

#include <QPointer>
#include <QTimer>

#include <QCoroTask>

#include <exception>

namespace {

// A failure before the first screen leaves nothing to look at: the error is written to the log
// file at once (the writer would otherwise start only after a restore) and the process ends.
void exitAfterStartFailure(std::exception_ptr error)
{
    mkReportUncaughtZoneError(error);
    MkAppLogger::initializeSync();
    MkAppLogger::shutdownSync();
    QCoreApplication::exit(1);
}

QCoro::Task<void> startApp(MkAppWindow *window, QStringList arguments,
                           const MkAppEnvironment *environment)
{
    QPointer<MkAppWindow> guard(window);
    try {
        co_await mkRunApp(window, arguments, *environment);
    } catch (...) {
        if (guard && guard->app() != nullptr) {
            mkReportUncaughtZoneError(std::current_exception());
        } else {
            exitAfterStartFailure(std::current_exception());
        }
    }
}

} // namespace

int main(int argc, char *argv[])
{
    std::optional<MkApplication> application;
    try {
        // The Mermaid engine's hidden web page shares the application's GL contexts, which Qt
        // WebEngine requires to be set before the application is made.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        const MkWebEngineSandboxDecision sandbox = mkApplyWebEngineSandbox();
        application.emplace(argc, argv);
        MkAppLogger::installGlobalErrorHandlers();
        if (!sandbox.reason.isEmpty()) {
            MkAppLogger::error(sandbox.reason, QStringLiteral("web engine"));
        }
        MkInlineMediaControlsOverlay::clearTemporaryMedia();

        MkQtSystemLocales systemLocales;
        MkToolkitTranslations toolkitTranslations;
        MkAppWindow window;

        MkAppEnvironment environment = mkSystemAppEnvironment(
            systemLocales, toolkitTranslations, MkQtWebEngineMermaidHost::factory());
        environment.canRequestBroadAccess = [] {
            return MkFileAccessController::instance().canRequestBroadAccess();
        };
        environment.requestBroadAccess = [] {
            return MkFileAccessController::instance().requestBroadAccess();
        };
        environment.quitApp = [] { mkQuitApp(); };
        environment.quitRestoredApp = [&window] {
            mkRunInAppZone(mkQuitRestoredApp(&window));
        };

        const QStringList arguments = QCoreApplication::arguments();
        QTimer::singleShot(0, &window, [&] { startApp(&window, arguments, &environment); });
        // Closing the last window and SIGTERM both end the loop here, and the log session with it.
        return mkExecEndingLogSession();
    } catch (...) {
        // Nothing is shown yet, or the loop itself failed: a process without its window helps
        // nobody.
        mkReportUncaughtZoneError(std::current_exception());
        return 1;
    }
}

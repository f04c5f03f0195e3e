// The road of one setting at typing speed: 40 characters typed into the preferences' word-lookup
// field, each change applied to the page settings and written into the configuration file (the
// whole configuration read, changed and replaced safely under its lock), against 40 safe
// replacements of the same configuration bytes with MkSafeFileOperations::replaceString.
// Prints milliseconds (cold run, and the lowest of seven medians of five warm runs, the two
// figures' rounds taken in turn, since on a shared machine a round is often cut by other work)
// for both and the ratio of the medians; the goal is at most 2, since each keystroke's write should cost little more than the
// write itself.
#include "bench/support/mk_timed_runs.h"
#include "config/mk_app_config_store.h"
#include "filesystem/mk_safe_file_operations.h"
#include "foundation/mk_async.h"
#include "preferences/mk_preferences_dialog.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"
#include "workspace/controller/mk_workspace_page_settings.h"
#include "workspace/controller/mk_workspace_settings_controller.h"
#include "workspace/mk_workspace_view_model.h"

#include <QApplication>
#include <QLineEdit>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kCharacters = 40;
constexpr int kRounds = 7;
// Forty characters.
const QString kTyped = QStringLiteral("https://dictionary.example.org/?q={word}");

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    QTemporaryDir folder;
    MkAppConfigStore store(MkAppConfigLocations::fixed(folder.filePath(QStringLiteral("exe")),
                                                       folder.filePath(QStringLiteral("roaming"))));
    mkWaitFor(store.update([](const MkAppConfig &config) { return config; }));
    const QString file = store.activeFile();

    MkWorkspacePageSettings settings;
    MkWorkspaceViewModel viewModel;
    WorkspaceSettingsControllerDependencies dependencies;
    dependencies.settings = &settings;
    dependencies.viewModel = &viewModel;
    dependencies.configStore = &store;
    dependencies.showMessage = [](const QString &message) {
        std::fprintf(stderr, "message: %s\n", qPrintable(message));
    };
    WorkspaceSettingsController controller(std::move(dependencies));

    QWidget page;
    page.resize(900, 700);
    MkViewContext::install(&page, buildLightTheme(QLocale(QStringLiteral("en"))), false);
    int written = 0;
    PreferencesDialog::Inputs inputs;
    inputs.initialCategory = PreferencesCategory::editor;
    inputs.operations.applyLookupUrlTemplate = [&](QString text) -> QCoro::Task<void> {
        co_await controller.applyLookupUrlTemplate(std::move(text), true);
        ++written;
    };
    PreferencesDialog dialog(std::move(inputs), &page);
    dialog.resize(680, 520);
    page.show();
    QLineEdit *field = dialog.lookupUrlField();

    const auto typeForty = [&] {
        written = 0;
        for (int index = 0; index < kCharacters; ++index) {
            field->insert(kTyped.at(index % kTyped.size()));
        }
        while (written < kCharacters) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        }
    };
    const auto clearField = [&] {
        const QSignalBlocker blocker(field);
        field->clear();
    };
    const QString bytes = QString::fromUtf8(MkAppConfigStore::encode(mkWaitFor(store.load())));
    const MkSafeFileOperations &files = MkSafeFileOperations::instance();
    const auto replaceForty = [&] {
        for (int index = 0; index < kCharacters; ++index) {
            mkWaitFor(files.replaceString(file, bytes));
        }
    };
    MkTimedRuns typed = mkTimeRuns(typeForty, clearField);
    MkTimedRuns plain = mkTimeRuns(replaceForty, [] {});
    for (int round = 1; round < kRounds; ++round) {
        typed.medianMilliseconds =
            std::min(typed.medianMilliseconds, mkTimeRuns(typeForty, clearField).medianMilliseconds);
        plain.medianMilliseconds =
            std::min(plain.medianMilliseconds, mkTimeRuns(replaceForty, [] {}).medianMilliseconds);
    }
    // The last round leaves the typed text in the file.
    typeForty();

    if (mkWaitFor(store.load()).lookupUrlTemplate() != kTyped.left(kCharacters)) {
        std::fprintf(stderr, "the typed template was not stored\n");
        return 1;
    }
    std::printf("%d keystrokes applied and written: cold %.1f ms, median %.1f ms\n", kCharacters,
                typed.coldMilliseconds, typed.medianMilliseconds);
    std::printf("%d replaceString of the same bytes: cold %.1f ms, median %.1f ms\n", kCharacters,
                plain.coldMilliseconds, plain.medianMilliseconds);
    std::printf("ratio %.2f (goal <= 2)\n", typed.medianMilliseconds / plain.medianMilliseconds);
    return 0;
}

// Listing a large folder into the folder panel: WorkspaceFileActions::updateFileEntries (read,
// sort and hand over the entries) and the panel's refresh after the view model notifies (rows
// filtered, the list's model reset, laid out and painted), each against a bare QDirIterator loop
// over the same folder that only tells folders from files. Prints milliseconds (cold run and
// median of five warm runs) and the ratios of the medians; the goals are at most 2.5 for the
// listing and at most 1.0 for the refresh.
//
//   folder_panel_bench [--entries N]    (default 50,000; one in ten is a folder)
#include "bench/support/mk_timed_runs.h"
#include "config/mk_app_config_store.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"
#include "workspace/actions/mk_workspace_file_actions.h"
#include "workspace/mk_workspace_view_model.h"
#include "workspace/panels/mk_folder_panel.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>

namespace {

bool writeFolder(const QString &root, int entries)
{
    QDir folder(root);
    for (int index = 0; index < entries; ++index) {
        const QString name = QStringLiteral("entry %1").arg(index, 6, 10, QLatin1Char('0'));
        if (index % 10 == 0) {
            if (!folder.mkdir(name)) {
                return false;
            }
            continue;
        }
        QFile file(folder.filePath(name + (index % 3 == 0 ? QStringLiteral(".txt")
                                                            : QStringLiteral(".md"))));
        if (!file.open(QIODevice::WriteOnly)) {
            return false;
        }
    }
    return true;
}

// What any listing must do: read the folder and tell folders from files.
qsizetype bareListing(const QString &root)
{
    qsizetype found = 0;
    QDirIterator iterator(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden
                                    | QDir::System);
    while (iterator.hasNext()) {
        iterator.next();
        const QFileInfo info = iterator.fileInfo();
        if (info.isDir() || info.isFile()) {
            ++found;
        }
    }
    return found;
}


} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const int entries = mkIntArgument(argc, argv, "--entries", 50'000);
    QTemporaryDir folder;
    if (!folder.isValid() || entries <= 0 || !writeFolder(folder.path(), entries)) {
        std::fprintf(stderr, "cannot write the folder\n");
        return 1;
    }
    const QString root = folder.path();

    QWidget window;
    window.resize(320, 800);
    MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
    auto *layout = new QVBoxLayout(&window);
    MkWorkspaceViewModel viewModel;
    viewModel.setLocalWorkspaces(QStringLiteral("bench"),
                                 {MkWorkspaceConfig(QStringLiteral("bench"),
                                                    QStringLiteral("Bench"), root)});
    MkAppConfigStore configStore(MkAppConfigLocations::fixed(folder.filePath(QStringLiteral("exe")),
                                                             folder.filePath(QStringLiteral("cfg"))));
    WorkspaceFileActionsDependencies dependencies;
    dependencies.viewModel = &viewModel;
    dependencies.configStore = &configStore;
    WorkspaceFileActions actions(std::move(dependencies));

    qsizetype counted = 0;
    const MkTimedRuns bare = mkTimeRuns([&] { counted = bareListing(root); });
    const MkTimedRuns listing = mkTimeRuns([&] { actions.updateFileEntries(root); });
    if (counted != entries || viewModel.fileEntries().size() != entries) {
        std::fprintf(stderr, "listed %lld and %lld of %d entries\n",
                     static_cast<long long>(counted),
                     static_cast<long long>(viewModel.fileEntries().size()), entries);
        return 1;
    }

    auto *panel = new FolderPanel(&window);
    layout->addWidget(panel);
    panel->setInputs({&viewModel, std::nullopt, {}, {}, {}, {}});
    window.show();
    QApplication::processEvents();
    // Two listings that differ in their last entry, so every refresh builds new rows.
    const QList<WorkspaceFileEntry> full = viewModel.fileEntries();
    const QList<WorkspaceFileEntry> shorter = full.mid(0, full.size() - 1);
    bool useFull = false;
    const MkTimedRuns refresh = mkTimeRuns([&] {
        viewModel.setFiles(root, useFull ? full : shorter);
        QApplication::processEvents();
        useFull = !useFull;
    });
    if (panel->rows().size() < entries - 1) {
        std::fprintf(stderr, "the panel shows %lld rows\n",
                     static_cast<long long>(panel->rows().size()));
        return 1;
    }

    std::printf("folder of %d entries\n", entries);
    mkPrintTimedRuns("QDirIterator loop", bare, bare);
    mkPrintTimedRuns("updateFileEntries", listing, bare);
    mkPrintTimedRuns("panel refresh", refresh, bare);
    std::printf("goals: updateFileEntries ratio <= 2.5, panel refresh ratio <= 1.0\n");
    return 0;
}

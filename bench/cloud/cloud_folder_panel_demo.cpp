// The cloud folder panel over a small listing, offline with one change waiting, saved as a
// picture: what the files tab shows for a cloud workspace (not run by CI).
//
//   cloud_folder_panel_demo OUT.png
#include "bench/support/mk_bench_cloud_actions.h"
#include "cloud/workspace/mk_cloud_folder_panel.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "foundation/mk_async.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QPixmap>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace {

// Paints a cloud folder panel over five made-up items and saves the result as an image. The items
// reach the controller through a directory loader that answers from memory, so neither the session
// nor the panel needs a real cloud. The session is attached and the sync status set before the
// panel gets its inputs and is shown. The event loop then has to run before the grab, and the
// actions are disposed of last, while the window still exists.
MkCloudProviderItem cloudPanelDemoItem(const QString &id, const QString &name, bool folder)
{
    MkCloudProviderItem item;
    item.id = id;
    item.name = name;
    item.isFolder = folder;
    return item;
}

} // namespace

int main(int argc, char **argv)
{
    // QApplication picks its platform plugin when it is constructed, so the variable has to be set
    // before that. A value from the caller's environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: cloud_folder_panel_demo OUT.png\n");
        return 2;
    }
    QTemporaryDir folder;
    MkBenchQuietConnectivity connectivity;
    MkCloudWorkspaceActionsDependencies dependencies =
        mkBenchCloudActionsDependencies(connectivity, folder.filePath(QStringLiteral("data")));
    MkCloudWorkspaceActions actions(std::move(dependencies));
    const MkCloudWorkspaceConfig workspace(QStringLiteral("demo"), QStringLiteral("webdav"),
                                           QStringLiteral("Team notes"), QStringLiteral("me"),
                                           QStringLiteral("account"), QStringLiteral("root"),
                                           QStringLiteral("/Notes"));
    actions.setWorkspaceAuthorized(workspace.id(), true);
    const QList<MkCloudProviderItem> listing {
        cloudPanelDemoItem(QStringLiteral("f1"), QStringLiteral("Daily"), true),
        cloudPanelDemoItem(QStringLiteral("f2"), QStringLiteral("Week 1"), true),
        cloudPanelDemoItem(QStringLiteral("i1"), QStringLiteral("plan.md"), false),
        cloudPanelDemoItem(QStringLiteral("i2"), QStringLiteral("readme.md"), false),
        cloudPanelDemoItem(QStringLiteral("i3"), QStringLiteral("photo.png"), false),
    };
    // The loader keeps its own copy of the listing and ignores its arguments, so whichever folder
    // is asked for gives the same five items.
    actions.controller().setDirectoryLoader(
        [listing](MkCloudWorkspaceConfig, MkCloudProviderSession, QString, QString,
                  bool) -> QCoro::Task<QList<MkCloudProviderItem>> {
            QList<MkCloudProviderItem> listed = listing;
            co_return listed;
        });
    mkWaitFor(actions.controller().attachSession(
        MkCloudProviderSession {QStringLiteral("access"), MkClock::system().now().addSeconds(3600),
                                std::nullopt},
        workspace));
    actions.syncStatus().setValue(MkCloudSyncStatus(false, 1, 0, false));

    QWidget window;
    window.resize(300, 420);
    MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *panel = new MkCloudFolderPanel(&window);
    layout->addWidget(panel);
    MkCloudFolderPanel::Inputs inputs;
    inputs.workspace = workspace;
    inputs.actions = &actions;
    panel->setInputs(inputs);
    window.show();
    // Events handled in one round can post further ones; several rounds give such chained work a
    // chance to finish before the picture is taken.
    for (int round = 0; round < 10; ++round) {
        QApplication::processEvents();
    }
    panel->setSelectedIndex(2);
    QApplication::processEvents();
    // The result is kept until the actions are disposed of: exit code 0 means the picture was
    // written, 1 that saving failed, and 2 above that no path was given.
    const bool saved = window.grab().save(QString::fromLocal8Bit(argv[1]));
    mkWaitFor(actions.dispose());
    return saved ? 0 : 1;
}

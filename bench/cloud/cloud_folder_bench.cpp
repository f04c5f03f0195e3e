// Listing a large cloud folder: the cached snapshot request of the tests' fake sync worker, the
// conversion of its entries to provider items, a folders-first name sort of those items (the
// order the cloud folder pickers list), and the cloud folder panel's fill of its rows model when
// the controller shows a new listing, against a plain QStandardItemModel fill of as many rows.
// Prints milliseconds (cold run and median of warm runs, as thread CPU time for the fill pair)
// and the ratio of the fill to the plain fill; the goal is at most 1.5.
//
//   cloud_folder_bench [--entries N]    (default 10,000; one in ten is a folder)
#include "bench/support/mk_bench_cloud_actions.h"
#include "bench/support/mk_timed_runs.h"
#include "cloud/workspace/mk_cloud_folder_panel.h"
#include "cloud/workspace/actions/mk_cloud_workspace_actions.h"
#include "cloud/workspace/mk_cloud_workspace_controller.h"
#include "foundation/mk_async.h"
#include "support/mk_fake_cloud_runtime_client.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QListView>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const int entries = mkIntArgument(argc, argv, "--entries", 10'000);
    QTemporaryDir folder;
    if (!folder.isValid() || entries <= 1) {
        std::fprintf(stderr, "cannot prepare the folder\n");
        return 1;
    }

    MkFakeCloudRuntimeClient runtime(QStringLiteral("bench"), folder.path());
    for (int index = 0; index < entries; ++index) {
        const QString name = QStringLiteral("Entry %1").arg((index * 7919) % entries, 6, 10, QLatin1Char('0'));
        if (index % 10 == 0) {
            runtime.putFolder(QStringLiteral("Big/") + name, QStringLiteral("f%1").arg(index));
        } else {
            runtime.putFile(QStringLiteral("Big/") + name + QStringLiteral(".md"),
                            QStringLiteral("i%1").arg(index), QByteArray(), QStringLiteral("e1"));
        }
    }

    std::optional<MkCloudDirectorySnapshot> snapshot;
    const MkTimedRuns request = mkTimeRuns(
        [&] { snapshot = mkWaitFor(runtime.cachedDirectorySnapshot(QStringLiteral("Big"))); });
    QList<MkCloudProviderItem> items;
    const MkTimedRuns conversion = mkTimeRuns([&] {
        items.clear();
        items.reserve(snapshot->entries.size());
        for (const MkCloudDirectoryEntry &entry : snapshot->entries) {
            items.append(MkCloudWorkspaceActions::itemForDirectoryEntry(entry));
        }
    });
    // Every run, the cold one too, sorts a fresh copy of the listed items.
    QList<MkCloudProviderItem> sorted = items;
    const MkTimedRuns sort = mkTimeRuns(
        [&] {
            std::stable_sort(sorted.begin(), sorted.end(),
                             [](const MkCloudProviderItem &a, const MkCloudProviderItem &b) {
                                 if (a.isFolder != b.isFolder) {
                                     return a.isFolder;
                                 }
                                 return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
                             });
        },
        [&] { sorted = items; });
    if (items.size() != entries) {
        std::fprintf(stderr, "listed %lld of %d entries\n", static_cast<long long>(items.size()), entries);
        return 1;
    }

    // The actions with the controller listing the items; no worker runs.
    MkBenchQuietConnectivity connectivity;
    MkCloudWorkspaceActionsDependencies dependencies =
        mkBenchCloudActionsDependencies(connectivity, folder.filePath(QStringLiteral("data")));
    MkCloudWorkspaceActions actions(std::move(dependencies));
    const MkCloudWorkspaceConfig workspace(QStringLiteral("bench"), QStringLiteral("webdav"),
                                           QStringLiteral("Bench"), QStringLiteral("me"),
                                           QStringLiteral("account"), QStringLiteral("root"),
                                           QStringLiteral("/Notes"));
    actions.setWorkspaceAuthorized(workspace.id(), true);
    // Two listings that differ in their last item, so every fill builds new rows.
    const QList<MkCloudProviderItem> shorter = items.mid(0, items.size() - 1);
    bool useFull = true;
    actions.controller().setDirectoryLoader(
        [&](MkCloudWorkspaceConfig, MkCloudProviderSession, QString, QString,
            bool) -> QCoro::Task<QList<MkCloudProviderItem>> {
            QList<MkCloudProviderItem> listed = useFull ? items : shorter;
            co_return listed;
        });
    mkWaitFor(actions.controller().attachSession(
        MkCloudProviderSession {QStringLiteral("access"), MkClock::system().now().addSeconds(3600),
                                std::nullopt},
        workspace));

    QWidget window;
    window.resize(320, 800);
    MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
    auto *layout = new QVBoxLayout(&window);
    auto *panel = new MkCloudFolderPanel(&window);
    layout->addWidget(panel);
    MkCloudFolderPanel::Inputs inputs;
    inputs.workspace = workspace;
    inputs.actions = &actions;
    panel->setInputs(inputs);
    window.show();
    QApplication::processEvents();

    const auto [fill, plain] = mkTimeCpuRunsInTurns(
        [&] {
            useFull = !useFull;
            mkWaitFor(actions.controller().refresh(false));
        },
        [&] {
            QStandardItemModel model;
            const QList<MkCloudProviderItem> &listed = useFull ? items : shorter;
            for (const MkCloudProviderItem &item : listed) {
                auto *row = new QStandardItem(item.name);
                row->setData(item.isFolder ? QStringLiteral("folder") : QStringLiteral("description"),
                             Qt::UserRole);
                model.appendRow(row);
            }
        });
    if (panel->visibleItems().size() < entries - 1) {
        std::fprintf(stderr, "the panel shows %lld rows\n",
                     static_cast<long long>(panel->visibleItems().size()));
        return 1;
    }

    std::printf("cloud folder of %d entries\n", entries);
    mkPrintTimedRuns("snapshot request", request, plain);
    mkPrintTimedRuns("entries to items", conversion, plain);
    mkPrintTimedRuns("folders-first sort", sort, plain);
    mkPrintTimedRuns("QStandardItemModel fill", plain, plain);
    mkPrintTimedRuns("panel model fill", fill, plain);
    std::printf("goal: panel model fill ratio <= 1.5\n");
    mkWaitFor(actions.dispose());
    return 0;
}

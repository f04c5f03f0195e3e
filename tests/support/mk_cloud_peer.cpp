// A second window's process over the same storage roots, for the cross-process tests of the cloud
// workspace registry:
//   mk_cloud_peer <exe folder> <config folder> add <count> <prefix>
//       queues <count> updates at once, each adding the workspace "<prefix>-<n>", and prints
//       "done" when all landed;
//   mk_cloud_peer <exe folder> <config folder> hold
//       takes the registry's lock, prints "held" and keeps it until its input closes;
//   mk_cloud_peer <exe folder> <config folder> lease <path>
//       takes the path lease on <path> (a search index's card-identity lease, say), prints
//       "held" and keeps it until its input closes;
//   mk_cloud_peer <exe folder> <config folder> refresh-lease <database path> <scope id>
//       takes a provider account's refresh lease in that coordination database, prints "held"
//       and keeps it until its input closes;
//   mk_cloud_peer <exe folder> <config folder> client <mailbox path>
//       opens a workspace's mailbox as a live client of this process, prints "open", refreshes
//       its heartbeat at every input line and leaves when its input closes;
//   mk_cloud_peer <exe folder> <config folder> remove <mailbox path> claim|commit [kill]
//       claims the workspace's removal, and commits it with "commit"; prints the step reached
//       and holds the claim until its input closes (a claim never committed is then cancelled),
//       or with "kill" ends itself by SIGKILL right after the step.
#include "cloud/mk_cloud_workspace_store.h"
#include "cloud/runtime/mk_cloud_provider_request_coordinator.h"
#include "cloud/runtime/mk_cloud_runtime_mailbox.h"
#include "config/mk_app_config_store.h"
#include "coordination/mk_cross_process_lease_service.h"
#include "foundation/mk_async.h"
#include "foundation/mk_time.h"

#include <QCoreApplication>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <exception>
#include <memory>
#include <vector>

namespace {

MkCloudWorkspaceConfig peerWorkspace(const QString &id)
{
    return MkCloudWorkspaceConfig(id, QStringLiteral("dropbox"), id, QStringLiteral("peer"),
                                  QStringLiteral("account-") + id, QStringLiteral("root-") + id,
                                  QStringLiteral("/Notes"));
}

QCoro::Task<void> addWorkspaces(MkCloudWorkspaceStore &store, int count, QString prefix)
{
    std::vector<QCoro::Task<void>> updates;
    for (int number = 0; number < count; ++number) {
        const QString id = QStringLiteral("%1-%2").arg(prefix).arg(number);
        updates.push_back(store.update([id](const MkCloudWorkspaceRegistry &registry) {
            QList<MkCloudWorkspaceConfig> workspaces = registry.workspaces;
            workspaces.append(peerWorkspace(id));
            return registry.copyWith(workspaces);
        }));
    }
    for (QCoro::Task<void> &update : updates) {
        co_await std::move(update);
    }
}

int usage()
{
    std::fputs("usage: mk_cloud_peer <exe folder> <config folder> add <count> <prefix> | hold | "
               "lease <path> | refresh-lease <database path> <scope id> | client <mailbox path> | "
               "remove <mailbox path> claim|commit [kill]\n",
               stderr);
    return 2;
}

void peerSay(const char *line)
{
    std::puts(line);
    std::fflush(stdout);
}

int openAsClient(const QString &mailboxPath)
{
    const QString pid = QString::number(QCoreApplication::applicationPid());
    std::unique_ptr<MkCloudRuntimeMailbox> mailbox = MkCloudRuntimeMailbox::open(
        QStringLiteral("client:") + pid + QLatin1Char(':') + QString::number(MkClock::system().now().microsecondsSinceEpoch()),
        mailboxPath);
    peerSay("open");
    for (int character = std::getchar(); character != EOF; character = std::getchar()) {
        if (character == '\n') {
            mailbox->touchClient();
            peerSay("touched");
        }
    }
    mailbox->removeClient();
    mailbox->close();
    return 0;
}

int startRemoval(const QString &mailboxPath, const QString &step, bool kill)
{
    const QString pid = QString::number(QCoreApplication::applicationPid());
    const QString remover = QStringLiteral("workspace-removal:") + pid + QStringLiteral(":peer");
    std::unique_ptr<MkCloudRuntimeMailbox> mailbox = MkCloudRuntimeMailbox::open(remover, mailboxPath);
    const MkCloudWorkspaceRemovalClaim claim = mailbox->beginWorkspaceRemoval(pid, remover);
    if (claim.status != MkCloudWorkspaceRemovalClaimStatus::acquired || !claim.state) {
        std::fputs("the removal was not claimed\n", stderr);
        return 1;
    }
    const qint64 generation = claim.state->generation;
    bool committed = false;
    if (step == u"commit") {
        if (!mailbox->commitWorkspaceRemoval(generation, remover)) {
            std::fputs("the removal was not committed\n", stderr);
            return 1;
        }
        committed = true;
    }
    peerSay(committed ? "committed" : "claimed");
    if (kill) {
        std::raise(SIGKILL);
    }
    while (std::getchar() != EOF) {
    }
    if (!committed) {
        mailbox->cancelWorkspaceRemoval(generation, remover);
    }
    mailbox->close();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    if (arguments.size() < 4) {
        return usage();
    }
    MkAppConfigStore configStore(MkAppConfigLocations::fixed(arguments[1], arguments[2]));
    MkCloudWorkspaceStore store(configStore);
    try {
        if (arguments[3] == u"add" && arguments.size() == 6) {
            mkWaitFor(addWorkspaces(store, arguments[4].toInt(), arguments[5]));
            std::puts("done");
            return 0;
        }
        if (arguments[3] == u"hold" && arguments.size() == 4) {
            const QString file = store.resolveActiveFile();
            MkCrossProcessLeaseService::instance().withLeasesSync(
                {MkCrossProcessLeaseResource::explicitLockFile(file + QStringLiteral(".lock"), file)},
                [] {
                    std::puts("held");
                    std::fflush(stdout);
                    while (std::getchar() != EOF) {
                    }
                },
                MkCloudWorkspaceStore::kLockTimeout);
            return 0;
        }
        if (arguments[3] == u"lease" && arguments.size() == 5) {
            MkCrossProcessLeaseService::instance().withPathLeasesSync(
                {arguments[4]},
                [] {
                    std::puts("held");
                    std::fflush(stdout);
                    while (std::getchar() != EOF) {
                    }
                },
                std::chrono::milliseconds(10000));
            return 0;
        }
        if (arguments[3] == u"refresh-lease" && arguments.size() == 6) {
            MkCloudProviderRequestCoordinator coordinator;
            coordinator.open(arguments[4], QStringLiteral("peer:refresh"), arguments[5]);
            mkWaitFor(coordinator.runRefresh<void>([]() -> QCoro::Task<void> {
                std::puts("held");
                std::fflush(stdout);
                while (std::getchar() != EOF) {
                }
                co_return;
            }));
            coordinator.close();
            return 0;
        }
        if (arguments[3] == u"client" && arguments.size() == 5) {
            return openAsClient(arguments[4]);
        }
        if (arguments[3] == u"remove" && (arguments.size() == 6 || arguments.size() == 7)
            && (arguments[5] == u"claim" || arguments[5] == u"commit")
            && (arguments.size() == 6 || arguments[6] == u"kill")) {
            return startRemoval(arguments[4], arguments[5], arguments.size() == 7);
        }
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return usage();
}

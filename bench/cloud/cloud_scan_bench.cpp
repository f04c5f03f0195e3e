// cloud_scan_bench [--folders N] [--files-per-folder M] [--latency-ms L]: a full index scan
// through the runtime client and its worker thread, over an in-memory cloud of N folders holding
// M files each whose every call waits L ms (500, 20 and 20 by default), against the latency of
// the N listings alone, waited one after another on the same event loop. Also prints how long the
// interface thread's mailbox poll and heartbeat ran and how late they fired during the scan.
#include "cloud/runtime/mk_cloud_workspace_runtime.h"
#include "cloud/runtime/mk_in_memory_cloud_provider.h"
#include "cloud/runtime/worker/mk_in_memory_cloud_runtime_worker_entry.h"
#include "foundation/mk_async.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <QCoroTimer>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

namespace {

// Timers of the event loop that record how late each fired and how long its callback ran.
class MkMeasuredTimerFactory : public MkTimerFactory
{
public:
    struct Figures
    {
        qint64 latestFireNanoseconds = 0;
        qint64 longestCallbackNanoseconds = 0;
        int fired = 0;
    };

    // Timers are told apart by the order they were made in: the runtime makes its mailbox poll
    // first, then its heartbeat.
    std::unique_ptr<MkSingleShotTimer> createSingleShotTimer(std::function<void()> callback) const override
    {
        m_figures->push_back(std::make_shared<Figures>());
        return std::make_unique<Timer>(std::move(callback), m_figures->back());
    }
    Figures figures(std::size_t index) const
    {
        return index < m_figures->size() ? *m_figures->at(index) : Figures {};
    }
    void reset() const
    {
        for (const std::shared_ptr<Figures> &figures : *m_figures) {
            *figures = Figures {};
        }
    }

private:
    class Timer : public MkSingleShotTimer
    {
    public:
        Timer(std::function<void()> callback, std::shared_ptr<Figures> figures)
            : m_callback(std::move(callback)), m_figures(std::move(figures))
        {
            m_timer.setSingleShot(true);
            m_timer.setTimerType(Qt::PreciseTimer);
            QObject::connect(&m_timer, &QTimer::timeout, [this] { fire(); });
        }
        void start(std::chrono::milliseconds delay) override
        {
            m_due = m_clock.nsecsElapsed() + delay.count() * 1'000'000;
            m_timer.start(delay);
        }
        void cancel() override { m_timer.stop(); }
        bool isActive() const override { return m_timer.isActive(); }

    private:
        void fire()
        {
            const qint64 began = m_clock.nsecsElapsed();
            m_figures->latestFireNanoseconds = std::max(m_figures->latestFireNanoseconds, began - m_due);
            ++m_figures->fired;
            m_callback();
            m_figures->longestCallbackNanoseconds =
                std::max(m_figures->longestCallbackNanoseconds, m_clock.nsecsElapsed() - began);
        }

        QTimer m_timer;
        std::function<void()> m_callback;
        std::shared_ptr<Figures> m_figures;
        QElapsedTimer m_clock = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        qint64 m_due = 0;
    };

    std::shared_ptr<std::vector<std::shared_ptr<Figures>>> m_figures =
        std::make_shared<std::vector<std::shared_ptr<Figures>>>();
};

int argument(const QStringList &arguments, const QString &name, int fallback)
{
    const qsizetype index = arguments.indexOf(name);
    return index >= 0 && index + 1 < arguments.size() ? arguments.at(index + 1).toInt() : fallback;
}

QCoro::Task<double> listingLatencyAlone(int listings, int latencyMilliseconds)
{
    QElapsedTimer timer;
    timer.start();
    for (int index = 0; index < listings; ++index) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(latencyMilliseconds));
    }
    co_return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = application.arguments();
    const int folders = argument(arguments, QStringLiteral("--folders"), 500);
    const int filesPerFolder = argument(arguments, QStringLiteral("--files-per-folder"), 20);
    const int latency = argument(arguments, QStringLiteral("--latency-ms"), 20);

    QTemporaryDir directory;
    const QString cloudPath = directory.filePath(QStringLiteral("cloud.sqlite"));
    {
        MkInMemoryCloudProvider cloud({.statePath = cloudPath});
        const QString root = QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId);
        for (int folder = 0; folder < folders; ++folder) {
            const MkCloudProviderItem created = cloud.seedItem(
                {.parentItemId = root, .name = QStringLiteral("Folder %1").arg(folder), .isFolder = true});
            for (int file = 0; file < filesPerFolder; ++file) {
                cloud.seedItem({.parentItemId = created.id,
                                .name = QStringLiteral("Note %1.md").arg(file),
                                .bytes = "note"});
            }
        }
    }

    const QVariantMap configuration {
        {QStringLiteral("workspaceId"), QStringLiteral("bench")},
        {QStringLiteral("runtimeDirectory"), directory.filePath(QStringLiteral("runtime"))},
        {QStringLiteral("rootItemId"), QString::fromLatin1(MkInMemoryCloudProvider::kRootItemId)},
        {QStringLiteral("providerCoordinationDatabasePath"),
         directory.filePath(QStringLiteral("coordination.sqlite"))},
        {QStringLiteral("inMemoryProviderStatePath"), cloudPath},
        {QStringLiteral("inMemoryProviderLatencyMilliseconds"), latency},
        {QStringLiteral("accessToken"), QStringLiteral("bench-token")},
        {QStringLiteral("expiresAt"), MkClock::system().now().toUtc().addSeconds(86'400).toIso8601String()},
    };
    const MkMeasuredTimerFactory timers;
    MkCloudWorkspaceRuntimeEnvironment environment {
        .timers = &timers,
        .reviewEventClientId = []() -> QCoro::Task<QString> {
            co_return QStringLiteral("c1_00000000000000000000000000000000");
        }};
    std::unique_ptr<MkCloudWorkspaceRuntime> runtime = mkWaitFor(MkCloudWorkspaceRuntime::spawn(
        configuration,
        [](const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime) {
            inMemoryCloudRuntimeWorkerEntry(bootstrap, lifetime);
        },
        QStringLiteral("bench"), environment));

    timers.reset();
    QElapsedTimer scanTimer;
    scanTimer.start();
    const MkCloudIndexScanResult result = mkWaitFor(runtime->scanIndex());
    const double scanMilliseconds = scanTimer.nsecsElapsed() / 1e6;
    const MkMeasuredTimerFactory::Figures poll = timers.figures(0);
    const MkMeasuredTimerFactory::Figures heartbeat = timers.figures(1);
    const double alone = mkWaitFor(listingLatencyAlone(folders, latency));
    mkWaitFor(runtime->close());

    std::printf("index scan: %d folders x %d files, %d ms per provider call\n", folders,
                filesPerFolder, latency);
    std::printf("scanIndex %9.1f ms (%lld entries, complete %s)  listings' latency alone %9.1f ms"
                "  ratio %.3f (goal <= 1.3)\n",
                scanMilliseconds, static_cast<long long>(result.entries.size()),
                result.isComplete ? "yes" : "no", alone, scanMilliseconds / alone);
    for (const auto &[name, figures] : {std::pair {"mailbox poll", poll}, std::pair {"heartbeat", heartbeat}}) {
        std::printf("interface thread during the scan, %s: %d runs, longest %.2f ms, latest %.2f ms "
                    "behind time (proposal threshold 50 ms)\n",
                    name, figures.fired, figures.longestCallbackNanoseconds / 1e6,
                    figures.latestFireNanoseconds / 1e6);
    }
    return result.isComplete && result.entries.size() == folders * (filesPerFolder + 1) ? 0 : 1;
}

/*
 * Runs a cloud runtime worker against an in-memory provider, turning the bootstrap configuration
 * into provider options and coordinator timings before handing the worker a factory that builds
 * the provider around its request runner.
 */
#include "cloud/runtime/worker/mk_in_memory_cloud_runtime_worker_entry.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "cloud/runtime/mk_in_memory_cloud_provider.h"

#include <algorithm>

void inMemoryCloudRuntimeWorkerEntry(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime,
                                     const MkCloudRuntimeWorkerEnvironment &environment)
{
    const QVariantMap &configuration = bootstrap.configuration;
    const QVariant idValue = configuration.value(QStringLiteral("inMemoryProviderId"));
    // An absent or non-string value falls back to "onedrive", while an empty string is kept as
    // given.
    const QString providerId = idValue.typeId() == QMetaType::QString ? idValue.toString()
                                                                      : QStringLiteral("onedrive");
    const QString statePath =
        configuration.value(QStringLiteral("inMemoryProviderStatePath")).toString();
    MkCloudRuntimeWorkerEnvironment workerEnvironment = environment;
    const QVariant shortTimings = configuration.value(QStringLiteral("shortCoordinatorTimings"));
    // Only a real boolean true counts; the string "true" or the number 1 leaves the caller's
    // timings in place.
    if (shortTimings.typeId() == QMetaType::Bool && shortTimings.toBool()) {
        // With a renewal each second and a lifetime of three, a lease outlasts one missed renewal.
        workerEnvironment.coordinatorTimings = MkCloudProviderCoordinatorTimings {
            .leaseLifetime = std::chrono::seconds(3),
            .renewalPeriod = std::chrono::seconds(1),
            .refreshWait = std::chrono::seconds(3),
        };
    }
    const QVariant latencyValue = configuration.value(QStringLiteral("inMemoryProviderLatencyMilliseconds"));
    // A value that yields no integer becomes 0, and a negative one is raised to 0: 250 waits 250
    // ms, -50 not at all.
    const std::chrono::milliseconds latency(
        std::max<qint64>(mkCloudMessageInteger(latencyValue).value_or(0), 0));
    const MkClock *clock = environment.clock;
    // The factory copies the strings and the latency but only the clock's address, so the clock
    // must outlive every provider built here.
    startMkCloudRuntimeWorker(
        bootstrap, lifetime,
        [providerId, statePath, clock, latency](MkCloudProviderRequestRunner runner) {
            return std::make_unique<MkInMemoryCloudProvider>(MkInMemoryCloudProviderOptions {
                .providerId = providerId,
                .statePath = statePath,
                .requestRunner = std::move(runner),
                .clock = clock,
                .latency = latency,
            });
        },
        providerId, workerEnvironment);
}

/*
 * Brings a cloud worker to life from a configuration map, routes its messages and takes it down
 * again. Start-up builds the request coordinator, the provider and the core, opens the store and
 * mailbox, and then hands the spawner a port for commands. An incoming message either runs at
 * once, joins a scan chain, begins the shutdown, or becomes a step on the serial chain, where
 * later steps wait for earlier ones. The handlers share one state object, so start() has to run
 * before handle(). Shutdown raises the closed flag, waits for the chain and the background tasks,
 * and then closes mailbox, store and coordinator. Leases kept in the store, renewed by timer,
 * guard file work against other instances.
 */
#include "cloud/runtime/worker/mk_cloud_runtime_worker.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "editor/mk_editor/document/assets/mk_media_kind.h"
#include "foundation/mk_shared_future.h"
#include "logging/mk_app_logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QRandomGenerator>
#include <QThread>

#include <QCoroFuture>

#include <algorithm>

namespace {

// Bounds the wait for a lease held elsewhere, not the work done under it: once the lease is
// acquired the action may run longer.
constexpr std::chrono::seconds kIoLeaseWait {30};
// Pause between two attempts; within the 30 second wait this allows roughly 400 tries.
constexpr std::chrono::milliseconds kIoLeaseRetryStep {75};
// 2 GiB, used when the configuration names no limit.
constexpr qint64 kDefaultMaximumCacheBytes = 2'147'483'648LL;
constexpr qint64 kDefaultMaximumCacheEntries = 4096;
// 64 MiB for a single file.
constexpr qint64 kDefaultMaximumFileBytes = 67'108'864LL;
constexpr qint64 kDefaultIoLeaseSeconds = 30;
// Renewal runs at a third of the lease time but not more often than once a second, so three
// seconds is the shortest lease that still gets its renewal at a third.
constexpr qint64 kMinimumIoLeaseSeconds = 3;

QString processIdText()
{
    return QString::number(QCoreApplication::applicationPid());
}

// Configuration failures name the field only: values such as a token reach logs and events.
[[noreturn]] void failConfiguration(const QString &key, const QString &message)
{
    throw MkArgumentException::refused(key, message);
}

// Accepts a value only if it is stored as text. A number is refused instead of converted, and a
// missing key fails the same way because it reads as an invalid variant.
QString requiredConfigurationText(const QVariantMap &configuration, const QString &key)
{
    const QVariant value = configuration.value(key);
    if (value.typeId() != QMetaType::QString || value.toString().isEmpty()) {
        failConfiguration(key, QStringLiteral("must be text"));
    }
    return value.toString();
}

// A value of another type counts as absent, so the caller's default applies. Empty text is
// returned as it is and does not trigger that default.
std::optional<QString> optionalConfigurationText(const QVariantMap &configuration,
                                                 const QString &key)
{
    const QVariant value = configuration.value(key);
    if (value.typeId() == QMetaType::QString) {
        return value.toString();
    }
    return std::nullopt;
}

// Separates absent from wrong: a missing or null value gives nothing and lets the caller use a
// default, while a present value that is no integer stops start-up.
std::optional<qint64> optionalConfigurationInteger(const QVariantMap &configuration,
                                                   const QString &key)
{
    const QVariant value = configuration.value(key);
    if (!value.isValid() || value.isNull()) {
        return std::nullopt;
    }
    const std::optional<qint64> number = mkCloudMessageInteger(value);
    if (!number) {
        failConfiguration(key, QStringLiteral("must be an integer"));
    }
    return number;
}

// Decides just the default number of file lanes, two for these providers and three for others; a
// configured number takes precedence.
bool isTwoLaneProvider(const QString &providerId)
{
    return providerId == QLatin1String("baidu_pan") || providerId == QLatin1String("webdav");
}

QString unknownCommandMessage(const QString &type)
{
    return QStringLiteral("Unknown cloud worker command \"") + type + QStringLiteral("\".");
}

QVariantMap okReply()
{
    return {{QStringLiteral("ok"), true}};
}

// The worker lives as long as this object, a child of the thread's lifetime object.
class MkCloudRuntimeWorkerHolder : public QObject
{
public:
    // Wrapping the core in a QObject gives it a parent that deletes it and a context for the
    // message connection, which Qt drops when the holder is destroyed.
    MkCloudRuntimeWorkerHolder(std::unique_ptr<MkCloudRuntimeWorkerCore> core, QObject *parent)
        : QObject(parent), m_core(std::move(core))
    {
    }
    MkCloudRuntimeWorkerCore &core() { return *m_core; }

private:
    std::unique_ptr<MkCloudRuntimeWorkerCore> m_core;
};

// Ends the event loop of the calling thread. The application's own thread is spared, so a worker
// hosted there can close without ending the program, and nothing happens when no application
// object exists.
void endWorkerThread()
{
    if (QCoreApplication::instance() != nullptr
        && QThread::currentThread() != QCoreApplication::instance()->thread()) {
        QThread::currentThread()->quit();
    }
}

} // namespace

// Answers the spawner through the handshake port in one of two shapes: the command port on
// success, or a map with an "error" text on failure. Parts are built in order of need, since the
// provider wants a runner, the runner wants the coordinator, and the core takes them over.
// Exceptions from these steps end in the catch block, not with the caller.
void startMkCloudRuntimeWorker(const MkCloudWorkerBootstrap &bootstrap, QObject &lifetime,
                               const MkCloudProviderFactory &providerFactory,
                               const QString &providerId,
                               const MkCloudRuntimeWorkerEnvironment &environment)
{
    // Created before the try block so that the failure path can close it as well; the lifetime
    // object owns it.
    auto *commandPort = new MkCloudReceivePort(&lifetime);
    std::unique_ptr<MkCloudProviderRequestCoordinator> coordinator;
    try {
        QVariantMap configuration = bootstrap.configuration;
        // Checked first so that the failure names the field and nothing of the configuration.
        (void)requiredConfigurationText(configuration, QStringLiteral("workspaceId"));
        (void)requiredConfigurationText(configuration, QStringLiteral("runtimeDirectory"));
        // Without a configured id, one is made from process id and clock, for example
        // "instance:4711:1700000000000000" for process 4711. The microseconds tell apart workers
        // started one after another in the same process.
        const QString instanceId =
            optionalConfigurationText(configuration, QStringLiteral("instanceId"))
                .value_or(QStringLiteral("instance:") + processIdText() + QLatin1Char(':')
                          + QString::number(environment.clock->now().microsecondsSinceEpoch()));
        coordinator = MkCloudProviderRequestCoordinator::fromConfiguration(
            configuration, instanceId, providerId, *environment.clock, *environment.timers,
            environment.coordinatorTimings.value_or(MkCloudProviderCoordinatorTimings {}));
        const MkCloudProviderRequestPolicy policy =
            MkCloudProviderRequestPolicy::fromConfiguration(configuration, providerId);
        // The runner keeps a plain pointer because ownership moves to the core further down. The
        // move leaves the coordinator at the same address, so the pointer stays valid for as long
        // as the core keeps it.
        MkCloudProviderRequestCoordinator *requests = coordinator.get();
        const MkCloudProviderRequestRunner runner(
            [requests, policy](MkCloudProviderRequestRunner::Request request) -> QCoro::Task<void> {
                co_await requests->runRequest<void>(policy, std::move(request));
            });
        std::unique_ptr<MkCloudProviderApi> provider = providerFactory(runner);
        // Written back so that the core reads the id the coordinator already uses. Otherwise a
        // generated id would be built a second time from a later clock reading and the two would
        // differ.
        configuration.insert(QStringLiteral("instanceId"), instanceId);
        auto core = std::make_unique<MkCloudRuntimeWorkerCore>(
            configuration, bootstrap.eventPort, std::move(provider), std::move(coordinator),
            policy, environment);
        // Runs before the port is handed out: if a folder or the database cannot be opened, the
        // spawner gets the error instead of a port to a worker that is not running.
        core->start();
        auto *holder = new MkCloudRuntimeWorkerHolder(std::move(core), &lifetime);
        // Called as the last act of close(). The port is closed before the thread's event loop is
        // told to quit.
        holder->core().setEndedHandler([commandPort] {
            commandPort->close();
            endWorkerThread();
        });
        QObject::connect(commandPort, &MkCloudReceivePort::messageReceived, holder,
                         [holder](const QVariant &message) { holder->core().handle(message); });
        // Sent after the connection is made, so a command that arrives in response already has a
        // receiver.
        bootstrap.handshakePort.send(mkCloudPortValue(commandPort->sendPort()));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        // Empty once the core has taken the coordinator over, so this covers failures before that
        // handover.
        if (coordinator) {
            try {
                coordinator->close();
            } catch (...) {
                // The start-up failure is what the spawner needs to hear.
            }
        }
        commandPort->close();
        MkAppLogger::error(QStringLiteral("The cloud worker could not start"),
                           QStringLiteral("cloud runtime"),
                           MkAppLogExtras {.error = mkShownExceptionText(failure)});
        bootstrap.handshakePort.send(QVariantMap {{QStringLiteral("error"),
                                                   mkShownExceptionText(failure)}});
        endWorkerThread();
    }
}

// Turns the configuration into typed state and throws on a bad value. It touches neither folders
// nor the database, which is left to start(), so a refused configuration leaves nothing on disk
// from here.
MkCloudRuntimeWorkerCore::MkCloudRuntimeWorkerCore(
    const QVariantMap &configuration, MkCloudReplyPort eventPort,
    std::unique_ptr<MkCloudProviderApi> provider,
    std::unique_ptr<MkCloudProviderRequestCoordinator> coordinator,
    MkCloudProviderRequestPolicy policy, const MkCloudRuntimeWorkerEnvironment &environment)
    : m_configuration(configuration), m_eventPort(std::move(eventPort)),
      m_coordinator(std::move(coordinator)), m_policy(policy), m_clock(*environment.clock),
      m_timers(*environment.timers)
{
    State &state = m_state;
    state.workspaceId = requiredConfigurationText(configuration, QStringLiteral("workspaceId"));
    const std::optional<QString> instanceId =
        optionalConfigurationText(configuration, QStringLiteral("instanceId"));
    // Matters when the core is built without startMkCloudRuntimeWorker(), which puts an id into
    // the configuration beforehand.
    state.instanceId = instanceId.value_or(
        QStringLiteral("instance:") + processIdText() + QLatin1Char(':')
        + QString::number(m_clock.now().microsecondsSinceEpoch()));
    // Derived from the instance id, so a configured instance id leads to the same client id at the
    // next start. The fallback for a missing instance id hashes the process id without the clock,
    // unlike the instance id above. The result is "c1_" plus at most 32 characters of the digest.
    state.reviewEventClientId =
        optionalConfigurationText(configuration, QStringLiteral("reviewEventClientId"))
            .value_or(QStringLiteral("c1_")
                      + digest(instanceId.value_or(QStringLiteral("instance:") + processIdText())
                                      .toUtf8())
                            .left(32));
    state.rootItemId =
        optionalConfigurationText(configuration, QStringLiteral("rootItemId")).value_or(QString());
    state.runtimeDirectory =
        requiredConfigurationText(configuration, QStringLiteral("runtimeDirectory"));
    // The session is optional, but a token given as text makes the expiry time mandatory: if that
    // does not parse, construction fails with an error that names the expiry field and not the
    // token.
    if (const QVariant token = configuration.value(QStringLiteral("accessToken"));
        token.typeId() == QMetaType::QString) {
        const std::optional<MkDateTime> expiresAt = MkDateTime::parseIso8601(
            optionalConfigurationText(configuration, QStringLiteral("expiresAt")).value_or(QString()));
        if (!expiresAt) {
            failConfiguration(QStringLiteral("expiresAt"), QStringLiteral("must be an ISO-8601 time"));
        }
        state.session = MkCloudProviderSession {token.toString(), expiresAt->toUtc(), std::nullopt};
    }
    state.maximumCacheBytes =
        optionalConfigurationInteger(configuration, QStringLiteral("maximumCacheBytes"))
            .value_or(kDefaultMaximumCacheBytes);
    state.maximumCacheEntries =
        optionalConfigurationInteger(configuration, QStringLiteral("maximumCacheEntries"))
            .value_or(kDefaultMaximumCacheEntries);
    state.maximumFileBytes =
        optionalConfigurationInteger(configuration, QStringLiteral("maximumFileBytes"))
            .value_or(kDefaultMaximumFileBytes);
    // Kept between three seconds and one day: a configured 1 becomes 3, and 100000 becomes 86400.
    const qint64 leaseSeconds = std::clamp<qint64>(
        optionalConfigurationInteger(configuration, QStringLiteral("ioLeaseDurationSeconds"))
            .value_or(kDefaultIoLeaseSeconds),
        kMinimumIoLeaseSeconds, 86'400);
    state.ioLeaseDuration = std::chrono::seconds(leaseSeconds);
    // Read now because the provider is moved into its wrapper at the end of this constructor.
    const QString providerId = provider->providerId();
    // Clamped before the conversion to int, so a huge number cannot overflow it: 0 becomes 1 and
    // 5000 becomes 1024.
    state.maximumFileLanes = int(std::clamp<qint64>(
        optionalConfigurationInteger(configuration,
                                     QStringLiteral("maximumConcurrentFileSynchronizations"))
            .value_or(isTwoLaneProvider(providerId) ? 2 : 3),
        1, 1024));
    // A negative interval becomes zero. If the key is missing, the value the state began with
    // stays in place.
    if (const std::optional<qint64> interval =
            optionalConfigurationInteger(configuration, QStringLiteral("deltaPollingIntervalSeconds"))) {
        state.deltaPollingInterval = std::chrono::seconds(std::max<qint64>(*interval, 0));
    }
    state.retryJitter = environment.retryJitter
                            ? environment.retryJitter
                            : std::function<quint32()>([] { return QRandomGenerator::global()->generate(); });
    // Process id and start time together, so that two cores made at different moments in one
    // process carry different values.
    state.coordinatorGeneration =
        processIdText() + QLatin1Char(':') + QString::number(m_clock.now().microsecondsSinceEpoch());

    // The three timers are created idle and fire once per start. Their callbacks use this object,
    // which is why close() cancels them before it takes the state apart.
    state.retryTimer = m_timers.createSingleShotTimer([this] { scheduleSync(); });
    // The flag is read when the timer fires, not when it is created, so the latest setting
    // decides.
    state.remoteChangePollTimer = m_timers.createSingleShotTimer(
        [this] { startDeltaPoll(m_state.pollBypassesSharedSchedule); });
    state.reachabilityRetryTimer =
        m_timers.createSingleShotTimer([this] { startReachabilityProbe(); });

    // From here on provider calls go through the wrapper that reports reachability. Its handler is
    // set in start(), once the store and mailbox it may lead to exist.
    m_provider = std::make_unique<ReachabilityTrackingProviderApi>(std::move(provider));
    if (state.session) {
        m_provider->attachSession(*state.session);
    }
}

// The handler holds a pointer to this object; clearing it first keeps the provider from calling
// into a core that is being destroyed.
MkCloudRuntimeWorkerCore::~MkCloudRuntimeWorkerCore()
{
    if (m_provider) {
        m_provider->setReachabilityHandler({});
    }
}

// Prepares the folders, the database and the restored state, in that order, and then queues the
// first synchronization. May be called once: the presence of the store marks a started worker.
void MkCloudRuntimeWorkerCore::start()
{
    State &state = m_state;
    if (state.store) {
        throw MkStateException(QStringLiteral("The cloud worker has already started."));
    }
    const QDir runtime(state.runtimeDirectory);
    // QDir::mkpath also succeeds when the folder is already there, so a restart in the same
    // runtime directory passes.
    const auto makeFolder = [](const QString &path) {
        if (!QDir().mkpath(path)) {
            throw MkFileSystemException(QStringLiteral("Could not create folder"), path);
        }
    };
    makeFolder(state.runtimeDirectory);
    state.cacheDirectory = runtime.filePath(QStringLiteral("snapshots"));
    makeFolder(state.cacheDirectory);
    state.snapshotPublicationLeasePath =
        QDir(state.cacheDirectory).filePath(QStringLiteral(".snapshot-publication"));
    state.reviewEventImportCacheDirectory = runtime.filePath(QStringLiteral("review-event-import"));
    makeFolder(state.reviewEventImportCacheDirectory);
    const QString databasePath = runtime.filePath(QStringLiteral("operations.sqlite"));
    // Moved into the state only after open() succeeds, so a failed open does not leave the worker
    // looking started.
    auto store = std::make_unique<MkCloudOperationStore>(m_clock);
    store->open(databasePath);
    state.store = std::move(store);
    restoreReviewEventDetectionState();
    // Leftovers of earlier runs are dealt with before the first synchronization is queued, so that
    // it does not begin on a queue that has yet to be recovered.
    state.store->recoverExpiredIoOperations(m_clock.now(), state.workspaceId);
    state.store->compactCompletedOperations();
    // Opened on the same database file as the store, after the store has opened it. The client
    // name carries the instance id, which keeps workers sharing that file apart.
    state.mailbox = MkCloudRuntimeMailbox::open(QStringLiteral("worker:") + state.instanceId,
                                                databasePath, m_clock);
    m_provider->setReachabilityHandler(
        [this](bool reachable) { onReachabilityChanged(reachable); });
    restoreProviderCooldown();
    restorePendingDocumentWorkingCopies();
    emitStatus();
    // The flush takes the first place on the serial chain, so commands that arrive right after
    // start-up run behind it. Letting go of the returned task does not stop it, since a QCoro task
    // starts at once and runs on without its handle.
    QCoro::Task<void> first = state.serialChain.append([this]() -> QCoro::Task<void> {
        try {
            co_await flushStagedReviewEventBatches();
        } catch (...) {
            // A failed flush is shown in the status and goes no further, so synchronization is
            // still scheduled below.
            emitStatus(MkCloudOperationStore::safeError(std::current_exception()));
        }
        scheduleSync();
    });
}

// Entry point for each message from the command port. Anything that is not a map is dropped, and
// so is any message after shutdown has begun, without a reply even if it carries a reply port.
void MkCloudRuntimeWorkerCore::handle(const QVariant &message)
{
    if (m_state.closed || message.typeId() != QMetaType::QVariantMap) {
        return;
    }
    const QVariantMap map = message.toMap();
    // A type that is not text reads like an absent one: no command has it.
    const QVariant typeValue = map.value(QStringLiteral("type"));
    const QString type = typeValue.typeId() == QMetaType::QString ? typeValue.toString()
                                                                  : QStringLiteral("null");
    const std::optional<MkCloudReplyPort> replyPort =
        mkCloudPortFromValue(map.value(QStringLiteral("replyPort")));
    // These skip the serial chain, so a long command in progress cannot hold them up; a request to
    // cancel a scan would be of little use if it had to queue. They get no reply.
    static const QSet<QString> atOnce = {
        QStringLiteral("sync"), QStringLiteral("cancelIndexScan"),
        QStringLiteral("setNetworkAvailable"), QStringLiteral("setReviewWorkingSet"),
        QStringLiteral("setOpenFileWorkingSet")};
    try {
        if (atOnce.contains(type)) {
            runAtOnce(type, map);
        } else if (type == QLatin1String("close")) {
            // Must not become a step of the serial chain: close() waits for that chain and would
            // then be waiting for itself.
            QCoro::Task<void> closing = close(replyPort);
        } else if (type == QLatin1String("scanIndex")
                   || type == QLatin1String("scanReviewEventFiles")) {
            // Scans have chains of their own, so a long one does not block saves and other serial
            // commands.
            runScanCommand(type, map, replyPort);
        } else {
            appendSerialStep(type, map, replyPort);
        }
    } catch (...) {
        // Only the messages handled at once get here; nobody waits for their answer.
        MkAppLogger::error(QStringLiteral("A cloud worker message failed"),
                           QStringLiteral("cloud runtime"),
                           MkAppLogExtras {.error = mkShownExceptionText(std::current_exception())});
    }
}

// Handles the commands that do not queue. Nothing here suspends, and an exception travels to
// handle(), which logs it.
void MkCloudRuntimeWorkerCore::runAtOnce(const QString &type, const QVariantMap &message)
{
    if (type == QLatin1String("sync")) {
        scheduleSync();
    } else if (type == QLatin1String("cancelIndexScan")) {
        // Cancels by number: a running index scan was given the earlier value and can tell that it
        // is outdated.
        ++m_state.scanGeneration;
    } else if (type == QLatin1String("setNetworkAvailable")) {
        // A missing or non-boolean value is taken as offline.
        const QVariant available = message.value(QStringLiteral("available"));
        setNetworkAvailable(available.typeId() == QMetaType::Bool && available.toBool());
    } else {
        setWorkingSet(message, type == QLatin1String("setReviewWorkingSet"));
    }
}

// Queues a command and answers it when its turn has come. Type, message and port are captured as
// copies because handle() has returned by the time the step runs. An error becomes the reply, so a
// failing command neither breaks the chain nor leaves its caller waiting.
void MkCloudRuntimeWorkerCore::appendSerialStep(const QString &type, const QVariantMap &message,
                                                const std::optional<MkCloudReplyPort> &replyPort)
{
    QCoro::Task<void> step = m_state.serialChain.append(
        [this, type, message, replyPort]() -> QCoro::Task<void> {
            QVariantMap reply;
            try {
                reply = co_await runSerialCommand(type, message);
            } catch (...) {
                reply = mkCloudErrorReply(std::current_exception());
            }
            if (replyPort) {
                replyPort->send(reply);
            }
        });
}

// Parameters are taken by value so that they live in the coroutine frame across suspensions.
// Handlers are tried in three stages: the commands listed here, then runSourceCommand(), then
// runImmediateCommand(). The latter two return nothing for a type they do not know, and a type
// unknown to all of them throws, which the calling step turns into an error reply.
QCoro::Task<QVariantMap> MkCloudRuntimeWorkerCore::runSerialCommand(QString type,
                                                                    QVariantMap message)
{
    // Replies are built outside the coroutine: this compiler mishandles initializer lists in it.
    if (type == QLatin1String("attachProviderSession")) {
        // The session is exchanged while neither a synchronization nor a poll is running, so
        // neither sees it change halfway through.
        co_await awaitSyncLoop();
        co_await awaitRemoteChangePoll();
        co_await attachProviderSession(message);
        co_return okReply();
    }
    if (type == QLatin1String("detachProviderSession")) {
        co_await awaitSyncLoop();
        co_await awaitRemoteChangePoll();
        co_await detachProviderSession();
        co_return okReply();
    }
    // Unlike the item and conflict commands below, the enqueue commands are called without first
    // waiting for the sync loop, so a running synchronization does not delay them at this point.
    if (type == QLatin1String("enqueueDocumentSave")) {
        co_return co_await enqueueDocumentSave(message);
    }
    if (type == QLatin1String("enqueueBackgroundDocumentSave")) {
        co_return co_await enqueueBackgroundDocumentSave(message);
    }
    if (type == QLatin1String("enqueueCardRating")) {
        co_return co_await enqueueCardRating(message);
    }
    if (type == QLatin1String("enqueueReviewEventBatch")) {
        co_await enqueueReviewEventBatch(message);
        co_return okReply();
    }
    if (type == QLatin1String("flushStagedReviewEventBatches")) {
        co_await flushStagedReviewEventBatches();
        co_return okReply();
    }
    if (type == QLatin1String("createItem")) {
        // Item and conflict commands begin after the running synchronization has ended, so the two
        // do not start out working on the same items side by side.
        co_await awaitSyncLoop();
        const MkCloudItemMutationReceipt receipt = co_await createItem(message);
        co_return receipt.toMessage();
    }
    if (type == QLatin1String("deleteItem")) {
        co_await awaitSyncLoop();
        const MkCloudItemMutationReceipt receipt = co_await deleteItem(message);
        co_return receipt.toMessage();
    }
    if (type == QLatin1String("transferItem")) {
        co_await awaitSyncLoop();
        const MkCloudItemTransferReceipt receipt = co_await transferItem(message);
        co_return receipt.toMessage();
    }
    if (type == QLatin1String("combineDailyNotes")) {
        co_await awaitSyncLoop();
        const MkCloudDailyNoteCombineReceipt receipt = co_await combineDailyNotes(message);
        co_return receipt.toMessage();
    }
    if (type == QLatin1String("resolveItemMutationConflict")) {
        co_await awaitSyncLoop();
        const MkCloudItemConflictResolutionReceipt receipt =
            co_await resolveItemMutationConflict(message);
        co_return receipt.toMessage();
    }
    if (type == QLatin1String("resolveDocumentConflict")) {
        co_await awaitSyncLoop();
        const MkCloudConflictResolutionReceipt receipt = co_await resolveDocumentConflict(message);
        co_return receipt.toMessage();
    }
    if (type == QLatin1String("resolveCardRatingConflict")) {
        co_await awaitSyncLoop();
        const MkCloudCardRatingConflictResolutionReceipt receipt =
            co_await resolveCardRatingConflict(message);
        co_return receipt.toMessage();
    }
    if (std::optional<QVariantMap> sourced = co_await runSourceCommand(type, message)) {
        co_return std::move(*sourced);
    }
    std::optional<QVariantMap> reply = runImmediateCommand(type, message);
    if (!reply) {
        // The rest of the table comes with the parts that do its work.
        throw MkStateException(unknownCommandMessage(type));
    }
    co_return std::move(*reply);
}

// Answers commands that need no suspension, mostly from the store. An empty result means the type
// is not known here, which is different from a known command that found nothing.
std::optional<QVariantMap> MkCloudRuntimeWorkerCore::runImmediateCommand(const QString &type,
                                                                         const QVariantMap &message)
{
    State &state = m_state;
    const MkCloudMessageFields fields(message, "cloud worker command");
    if (type == QLatin1String("runtimeStatus")) {
        return QVariantMap {{QStringLiteral("event"), statusMessage()},
                            {QStringLiteral("diagnostics"), diagnosticsMessage()}};
    }
    if (type == QLatin1String("documentSyncStatus")) {
        const QString itemId = fields.requiredText(QStringLiteral("itemId"));
        const QString remotePath = validRemotePath(fields.requiredText(QStringLiteral("remotePath")));
        return state.store->documentSyncStatus(state.workspaceId, remotePath, itemId).toMessage();
    }
    if (type == QLatin1String("cachedDirectorySnapshot")) {
        const QString folder =
            validDirectoryPath(fields.requiredText(QStringLiteral("parentRemotePath")));
        const std::optional<MkCloudDirectorySnapshot> snapshot =
            state.store->directorySnapshot(folder);
        // A missing snapshot is still a reply: the key is present with an invalid value, so the
        // caller can tell "nothing cached" from an unknown command.
        return QVariantMap {
            {QStringLiteral("snapshot"), snapshot ? QVariant(snapshot->toMessage()) : QVariant()}};
    }
    if (type == QLatin1String("directoryEntryForItemId")) {
        const std::optional<MkCloudDirectoryEntry> entry =
            state.store->directoryEntryForItemId(fields.requiredText(QStringLiteral("itemId")));
        return QVariantMap {
            {QStringLiteral("entry"), entry ? QVariant(entry->toMessage()) : QVariant()}};
    }
    if (type == QLatin1String("itemMutationConflicts")
        || type == QLatin1String("cardRatingConflicts")
        || type == QLatin1String("documentConflicts")) {
        return conflictListMessage(type);
    }
    if (type == QLatin1String("syncQueue")) {
        return syncQueueMessage();
    }
    if (type == QLatin1String("commitDocumentSave")) {
        commitDocumentSave(fields.requiredText(QStringLiteral("operationId")));
        return okReply();
    }
    if (type == QLatin1String("discardDocumentSave")) {
        discardDocumentSave(fields.requiredText(QStringLiteral("operationId")));
        return okReply();
    }
    if (type == QLatin1String("recordDirectorySnapshot")) {
        recordDirectorySnapshot(message);
        return okReply();
    }
    if (type == QLatin1String("recordUploadedFile")) {
        return recordUploadedFile(message).toMessage();
    }
    if (type == QLatin1String("moveCachedPath")) {
        return moveCachedPath(message);
    }
    if (type == QLatin1String("removeCachedPath")) {
        removeCachedPath(message);
        return okReply();
    }
    return std::nullopt;
}

// Handles the commands that obtain files, directories or the custom dictionary and may suspend
// while doing so. Returns nothing for other types, so runSerialCommand() goes on to the immediate
// ones.
QCoro::Task<std::optional<QVariantMap>>
MkCloudRuntimeWorkerCore::runSourceCommand(QString type, QVariantMap message)
{
    const MkCloudMessageFields fields(message, "cloud worker command");
    if (type == QLatin1String("acquireFile")) {
        // Both flags count only when sent as real booleans; the text "true" or the number 1 reads
        // as false, like a missing key. A missing size is passed on as 0.
        const QVariant allowStale = message.value(QStringLiteral("allowStaleCache"));
        const QVariant validate = message.value(QStringLiteral("validateRemote"));
        const MkCloudSourceSnapshot snapshot = co_await acquireFile(
            fields.requiredText(QStringLiteral("remotePath")),
            fields.requiredText(QStringLiteral("itemId")),
            fields.requiredText(QStringLiteral("itemName")),
            fields.optionalText(QStringLiteral("eTag")),
            fields.optionalInteger(QStringLiteral("size")).value_or(0),
            allowStale.typeId() == QMetaType::Bool && allowStale.toBool(),
            validate.typeId() == QMetaType::Bool && validate.toBool());
        co_return snapshot.toMessage();
    }
    if (type == QLatin1String("acquireReviewSource")) {
        const MkCloudSourceSnapshot snapshot = co_await acquireReviewSource(
            fields.requiredText(QStringLiteral("remotePath")),
            fields.requiredText(QStringLiteral("itemId")),
            fields.requiredText(QStringLiteral("itemName")));
        co_return snapshot.toMessage();
    }
    if (type == QLatin1String("refreshDirectory")) {
        const MkCloudDirectorySnapshot snapshot =
            co_await refreshDirectory(fields.requiredText(QStringLiteral("parentRemotePath")),
                                      fields.textOrEmpty(QStringLiteral("parentItemId")));
        QVariantMap reply;
        reply.insert(QStringLiteral("snapshot"), snapshot.toMessage());
        co_return reply;
    }
    // Stays unset for a type that is neither dictionary command. An empty dictionary is a set
    // value, so it yields a reply with an empty list and not "unknown".
    std::optional<QSet<QString>> words;
    if (type == QLatin1String("loadCustomDictionary")) {
        words = co_await loadCustomDictionary();
    } else if (type == QLatin1String("addCustomDictionaryWord")) {
        words = co_await addCustomDictionaryWord(fields.requiredText(QStringLiteral("word")));
    }
    if (!words) {
        co_return std::nullopt;
    }
    // QSet has no dependable order; sorting makes the reply the same for the same words.
    QStringList sorted(words->cbegin(), words->cend());
    sorted.sort();
    QVariantMap reply;
    reply.insert(QStringLiteral("words"), QVariant(sorted).toList());
    co_return reply;
}

// Queues a scan behind the previous one of its kind. Two index scans therefore do not overlap,
// while an index scan and a review event scan may run side by side.
void MkCloudRuntimeWorkerCore::runScanCommand(const QString &type, const QVariantMap &message,
                                              const std::optional<MkCloudReplyPort> &replyPort)
{
    const bool index = type == QLatin1String("scanIndex");
    std::optional<QFuture<void>> &chain =
        index ? m_state.indexScanChain : m_state.reviewEventScanChain;
    // A new index scan makes the running one answer what it has.
    const qint64 generation = index ? ++m_state.scanGeneration : m_state.scanGeneration;
    // As an example for the number above: if a scan runs with generation 4, a new index scan
    // raises it to 5 and the older one is outdated. A review event scan reads the number without
    // raising it, so it does not cut an index scan short.
    const QVariant fullValue = message.value(QStringLiteral("full"));
    const bool full = fullValue.typeId() == QMetaType::Bool && fullValue.toBool();
    // Copied before the slot is overwritten, because the new scan has to wait for the old future
    // and not for its own.
    std::optional<QFuture<void>> previous = chain;
    chain = mkStartShared<void>([this, index, generation, full, previous,
                                 replyPort]() -> QCoro::Task<void> {
        if (previous && !previous->isFinished()) {
            try {
                co_await *previous;
            } catch (...) {
                // The previous scan's failure reached its own caller.
            }
        }
        // Filled on success and on failure alike, so a caller that gave a port gets an answer even
        // if the scan throws.
        QVariantMap reply;
        try {
            if (index) {
                const MkCloudIndexScanResult result = co_await scanIndex(generation);
                reply = result.toMessage();
            } else {
                const MkCloudReviewEventScanResult result = co_await scanReviewEventFiles(full);
                reply = result.toMessage();
            }
        } catch (...) {
            reply = mkCloudErrorReply(std::current_exception());
        }
        if (replyPort) {
            replyPort->send(reply);
        }
    });
}

// Checks the slot again after each wait, since a finished loop may have been replaced by a new one
// in the meantime. Returns at once when none is running.
QCoro::Task<void> MkCloudRuntimeWorkerCore::awaitSyncLoop()
{
    while (m_state.syncLoop && !m_state.syncLoop->isFinished()) {
        co_await *m_state.syncLoop;
    }
}

QCoro::Task<void> MkCloudRuntimeWorkerCore::awaitRemoteChangePoll()
{
    while (m_state.remoteChangePoll && !m_state.remoteChangePoll->isFinished()) {
        co_await *m_state.remoteChangePoll;
    }
}

// Shuts the worker down in stages: stop new work, let running work finish, close the resources,
// answer, end the thread. Both callers look at the closed flag first, so it runs once. Resources
// must stay open until the waiting is over, because the remaining steps and tasks may still use
// them.
QCoro::Task<void> MkCloudRuntimeWorkerCore::close(std::optional<MkCloudReplyPort> replyPort)
{
    State &state = m_state;
    // Set before the first suspension, so that handle() drops whatever arrives during the wait.
    state.closed = true;
    // Outdates a running index scan, so the wait below need not last for a complete one.
    ++state.scanGeneration;
    cancelRetryTimer();
    state.remoteChangePollTimer->cancel();
    state.reachabilityRetryTimer->cancel();
    // An empty step goes to the end of the chain; when it has run, the steps queued before it are
    // done.
    std::function<QCoro::Task<void>()> nothing = []() -> QCoro::Task<void> { co_return; };
    co_await state.serialChain.append(std::move(nothing));
    // A task may hand over to a new one while we wait, so look again after each.
    for (std::optional<QFuture<void>> running = runningTask(); running; running = runningTask()) {
        co_await *running;
    }
    std::exception_ptr failure;
    // Runs one closing step and holds back its exception, so that a mailbox that fails to close
    // does not leave the store and coordinator open. The first failure is kept for the log.
    const auto closeQuietly = [&failure](const std::function<void()> &step) {
        try {
            step();
        } catch (...) {
            if (!failure) {
                failure = std::current_exception();
            }
        }
    };
    // Cleared before the store closes, so a late change in reachability cannot lead to work on a
    // closed store.
    m_provider->setReachabilityHandler({});
    closeQuietly([&] {
        state.mailbox->removeClient();
        state.mailbox->close();
    });
    closeQuietly([&] { state.store->close(); });
    closeQuietly([&] { m_coordinator->close(); });
    if (failure) {
        MkAppLogger::error(QStringLiteral("The cloud worker did not close cleanly"),
                           QStringLiteral("cloud runtime"),
                           MkAppLogExtras {.error = mkShownExceptionText(failure)});
    }
    // Sent after the resources are closed, so the caller may treat the reply as the end of their
    // use. A failed closing step shows up in the log and not in this reply.
    if (replyPort) {
        replyPort->send(okReply());
    }
    // Comes last because the handler closes the command port and ends the thread's event loop.
    if (m_endedHandler) {
        m_endedHandler();
    }
}

// Gives the first unfinished background task, or nothing when the worker is idle. close() calls it
// repeatedly until it comes back empty.
std::optional<QFuture<void>> MkCloudRuntimeWorkerCore::runningTask() const
{
    const State &state = m_state;
    for (const std::optional<QFuture<void>> *task :
         {&state.syncLoop, &state.remoteChangePoll, &state.reachabilityProbe, &state.indexScanChain,
          &state.reviewEventScanChain}) {
        if (*task && !(*task)->isFinished()) {
            // Returns a copy of the future, so the waiting caller is not affected when the slot is
            // given a new task.
            return **task;
        }
    }
    return std::nullopt;
}

// Ends use of the session without touching the queued operations in the store. Runs on the serial
// chain after the sync loop and poll have been waited for; the timers are cancelled so that they
// do not start new ones for a session that is gone.
QCoro::Task<void> MkCloudRuntimeWorkerCore::detachProviderSession()
{
    State &state = m_state;
    // An index scan is not waited for by this command, so it is outdated instead.
    ++state.scanGeneration;
    state.session.reset();
    m_provider->detachSession();
    cancelRetryTimer();
    state.remoteChangePollTimer->cancel();
    cancelReachabilityRetry();
    emitStatus(QStringLiteral("offline"));
    co_return;
}

// Builds the reply for the three conflict commands. Any type other than the first two falls into
// the document branch, so a new kind needs a branch of its own here as well as an entry in
// runImmediateCommand().
QVariantMap MkCloudRuntimeWorkerCore::conflictListMessage(const QString &type)
{
    MkCloudOperationStore &store = *m_state.store;
    QVariantList conflicts;
    if (type == QLatin1String("itemMutationConflicts")) {
        for (const MkCloudPendingItemOperation &operation : store.itemOperationConflicts()) {
            // A folder still to be created is recognized by the kind of operation. For other kinds
            // the source entry decides, and an operation without one is listed as a file.
            const bool isFolder = operation.kind == MkCloudItemMutationKind::createFolder
                                  || (operation.source && operation.source->isFolder);
            conflicts.append(QVariantMap {
                {QStringLiteral("operationId"), operation.id},
                {QStringLiteral("kind"), toCode(operation.kind)},
                {QStringLiteral("remotePath"), operation.remotePath},
                {QStringLiteral("itemName"), operation.destinationName},
                {QStringLiteral("isFolder"), isFolder},
                {QStringLiteral("message"),
                 operation.lastError.value_or(
                     QStringLiteral("The cloud item changed before synchronization."))},
            });
        }
    } else if (type == QLatin1String("cardRatingConflicts")) {
        for (const MkCloudPendingCardMutation &rating : store.cardRatingConflicts()) {
            conflicts.append(QVariantMap {
                {QStringLiteral("operationId"), rating.id},
                {QStringLiteral("remotePath"), rating.remotePath},
                {QStringLiteral("itemId"), rating.itemId},
                {QStringLiteral("itemName"), rating.itemName},
                {QStringLiteral("cardId"), mkCloudMessageValue(rating.expectedCard.id())},
                {QStringLiteral("front"), rating.expectedCard.front()},
                {QStringLiteral("remoteCardMissing"), rating.remoteCardMissing},
                {QStringLiteral("message"),
                 rating.remoteCardMissing
                     ? QStringLiteral("The card no longer exists in the cloud file.")
                     : QStringLiteral("The card schedule changed in another client.")},
            });
        }
    } else {
        for (const MkCloudPendingDocumentMutation &save : store.documentConflicts()) {
            conflicts.append(QVariantMap {
                {QStringLiteral("operationId"), save.id},
                {QStringLiteral("remotePath"), save.remotePath},
                {QStringLiteral("itemId"), save.itemId},
                {QStringLiteral("itemName"), save.itemName},
                {QStringLiteral("remoteDeleted"), save.remoteDeleted},
            });
        }
    }
    return {{QStringLiteral("conflicts"), conflicts}};
}

// Lists the waiting work group by group: item operations, staged review sessions, review event
// batches, then content changes. The groups are joined as they come and are not sorted by time
// across each other.
QVariantMap MkCloudRuntimeWorkerCore::syncQueueMessage()
{
    MkCloudOperationStore &store = *m_state.store;
    QList<MkCloudSyncQueueEntry> entries;
    for (const MkCloudPendingItemOperation &operation : store.queuedItemOperations()) {
        entries.append(itemQueueEntry(operation));
    }
    entries.append(stagedReviewSessionQueueEntries());
    for (const MkCloudPendingReviewEventBatch &batch : store.queuedReviewEventBatches()) {
        entries.append(reviewEventQueueEntry(batch));
    }
    for (const MkCloudPendingContentMutation &operation : store.queuedMutations()) {
        entries.append(contentQueueEntry(operation));
    }
    return {{QStringLiteral("entries"), mkCloudMessageList(entries)}};
}

// Makes a single attempt and returns nothing if the lane cannot be had; whether to retry is up to
// the caller. The instance id goes along as the holder.
std::optional<MkCloudIoLease> MkCloudRuntimeWorkerCore::tryAcquireIoLease(
    const QString &laneId, const QString &operationKind,
    const std::optional<QString> &claimedContentOperationId)
{
    return m_state.store->tryAcquireIoLease(m_state.ioLeaseDuration, laneId, m_clock.now(),
                                            operationKind, m_state.instanceId, m_state.workspaceId,
                                            claimedContentOperationId);
}

// Retries until the lane is free and then runs the action under the lease. The deadline is checked
// after a failed attempt, so at least one attempt is made. The pause suspends the coroutine and
// leaves the thread free for other messages.
QCoro::Task<void> MkCloudRuntimeWorkerCore::waitForIoLease(
    std::function<QCoro::Task<void>()> action, QString laneId, QString operationKind)
{
    const MkDateTime deadline = m_clock.now().addSeconds(kIoLeaseWait.count());
    while (true) {
        if (const std::optional<MkCloudIoLease> lease = tryAcquireIoLease(laneId, operationKind)) {
            co_await runWithIoLease(*lease, std::move(action));
            co_return;
        }
        if (m_clock.now() >= deadline) {
            throw MkStateException(
                QStringLiteral("Another Mnemark instance is still synchronizing this file."));
        }
        co_await delay(kIoLeaseRetryStep);
    }
}

// Runs the action while a timer keeps its lease alive, and reports success only if the lease was
// still held at the end. A lost lease does not interrupt the action; the exception follows once it
// has finished. An upload may end the lease itself by setting endedHeld, and from then on that
// value replaces renewal, ownership check and release.
QCoro::Task<void> MkCloudRuntimeWorkerCore::runWithIoLease(
    MkCloudIoLease lease, std::function<QCoro::Task<void>()> action,
    std::shared_ptr<UploadLease> upload)
{
    // Shared by the timer callback and the coroutine. The lease is replaced at each renewal, so
    // the final check and the release must use this copy and not the parameter.
    struct Renewal
    {
        MkCloudIoLease lease;
        bool lost = false;
        std::unique_ptr<MkSingleShotTimer> timer;
    };
    // A 30 second lease is renewed every 10 seconds, which leaves 20 seconds of slack if the timer
    // fires late. The shortest lease of 3 seconds comes out at exactly the one second minimum.
    const auto period = std::max<std::chrono::milliseconds>(m_state.ioLeaseDuration / 3,
                                                             std::chrono::seconds(1));
    auto renewal = std::make_shared<Renewal>();
    renewal->lease = lease;
    // The timer belongs to the renewal object, so a strong pointer in its callback would form a
    // cycle and neither would be freed.
    std::weak_ptr<Renewal> weak = renewal;
    const auto ended = [upload] { return upload && upload->endedHeld.has_value(); };
    renewal->timer = m_timers.createSingleShotTimer([this, weak, period, ended] {
        const std::shared_ptr<Renewal> held = weak.lock();
        // Returning without restarting the single-shot timer is what ends the renewals.
        if (!held || held->lost || ended()) {
            return;
        }
        const std::optional<MkCloudIoLease> renewed =
            m_state.store->renewIoLease(m_state.ioLeaseDuration, held->lease, m_clock.now());
        if (!renewed) {
            // Stays set: a lane that was lost for a while may have been used by someone else, so
            // the result no longer counts even if the action succeeds.
            held->lost = true;
            return;
        }
        held->lease = *renewed;
        held->timer->start(period);
    });
    renewal->timer->start(period);
    // The timer is stopped before the release, so no renewal can be tried on a lease that has been
    // given back. A lease already ended by the upload is not released a second time.
    const auto stopAndRelease = [this, renewal, ended] {
        renewal->timer->cancel();
        if (!ended()) {
            m_state.store->releaseIoLease(renewal->lease);
        }
    };
    try {
        co_await action();
        // The lost flag records a refused renewal and nothing else, so the store is also asked
        // whether the lease holds at this moment.
        const bool held = ended() ? *upload->endedHeld
                                  : m_state.store->ownsIoLease(renewal->lease, m_clock.now().toUtc());
        if (renewal->lost || !held) {
            throw MkStateException(
                QStringLiteral("The cloud file operation lease expired before completion."));
        }
    } catch (...) {
        // Reached for a failing action and also for the expiry exception thrown just above, so the
        // lease is released on these paths too.
        stopAndRelease();
        throw;
    }
    stopAndRelease();
}

// Suspends the calling coroutine without blocking the thread. The timer is a local of the
// coroutine frame and so stays alive until the wait is over; the promise is shared because the
// callback needs it too.
QCoro::Task<void> MkCloudRuntimeWorkerCore::delay(std::chrono::milliseconds duration)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    const std::unique_ptr<MkSingleShotTimer> timer =
        m_timers.createSingleShotTimer([promise] { promise->finish(); });
    timer->start(duration);
    co_await future;
}

// Runs work whose failure the worker cannot carry on from: the error is logged and shutdown
// begins. The exception is not passed on, so waiting for the returned future does not throw it
// again.
QFuture<void> MkCloudRuntimeWorkerCore::startBackgroundTask(
    const QString &name, std::function<QCoro::Task<void>()> work)
{
    return mkStartShared<void>([this, name, work = std::move(work)]() -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await work();
        } catch (...) {
            failure = std::current_exception();
        }
        if (!failure) {
            co_return;
        }
        MkAppLogger::error(name + QStringLiteral(" failed; the cloud worker ends"),
                           QStringLiteral("cloud runtime"),
                           MkAppLogExtras {.error = mkShownExceptionText(failure)});
        if (!m_state.closed) {
            // Started but not awaited: close() waits for the running tasks, this one may be among
            // them, and each would then wait for the other.
            QCoro::Task<void> closing = close(std::nullopt);
        }
    });
}

// Chooses by the text after the last dot, ignoring case: "Notes.MD" becomes markdown, "a.tar.txt"
// plain text, and a name without a dot plain bytes. A name such as ".md" counts as an extension
// too, because the dot may stand at position 0.
QString MkCloudRuntimeWorkerCore::contentTypeForCloudFileName(const QString &fileName)
{
    const QString octetStream = QStringLiteral("application/octet-stream");
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) {
        return octetStream;
    }
    const QString extension = fileName.mid(dot + 1).toLower();
    if (extension == QLatin1String("md") || extension == QLatin1String("markdown")) {
        return QStringLiteral("text/markdown; charset=utf-8");
    }
    if (extension == QLatin1String("txt")) {
        return QStringLiteral("text/plain; charset=utf-8");
    }
    // The embedded images and audio keep their types; pictures drawn as SVG and videos travel
    // as plain bytes.
    const QString media = mimeTypeForFileExtension(extension);
    // SVG is excluded by its extension because its media type begins with "image/" as well.
    const bool raster = media.startsWith(QLatin1String("image/")) && extension != QLatin1String("svg");
    // The condition covers both tests, raster image or audio; anything else, including an
    // extension without a known type, falls back to plain bytes.
    return raster || media.startsWith(QLatin1String("audio/")) ? media : octetStream;
}


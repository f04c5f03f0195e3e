/*
 * Runs one cloud workspace's worker on a thread of its own and turns typed calls into map messages
 * sent to it. Callers go through spawn(), which opens the shared mailbox, starts the worker and
 * waits for its command port; after that request() pairs each command with a private reply port.
 * Events reach filterEvent() both from the worker's port and from polling the mailbox, and leave
 * as queued signals. When a worker ends, waiting requests fail and scheduleRestart() brings up a
 * successor that is sent the remembered working sets and network state. Once m_closed is set,
 * nothing new is started.
 */
#include "cloud/runtime/mk_cloud_workspace_runtime.h"

#include "cloud/runtime/protocol/mk_cloud_message_fields.h"
#include "cloud/runtime/mk_cloud_runtime_mailbox.h"
#include "cloud/runtime/protocol/mk_cloud_runtime_protocol.h"
#include "foundation/mk_shared_future.h"
#include "logging/mk_app_logger.h"
#include "spell_check/mk_custom_dictionary_codec.h"
#include "srs/review_events/mk_review_event_client_id_store.h"
#include "srs/review_events/mk_review_event_codec.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QPromise>
#include <QRegularExpression>

#include <QCoroFuture>

#include <algorithm>

namespace {

const QString kNotRunning = QStringLiteral("The cloud workspace worker is not running.");
const QString kUnavailable = QStringLiteral("This instance cloud worker is unavailable.");
// The text for a request ended by the worker's exit instead of an answer. The caller can't tell
// from it whether the worker had already acted on the command.
const QString kStoppedBeforeReply =
    QStringLiteral("This instance cloud worker stopped before confirming the operation. Its "
                   "durable synchronization state will be retried.");
const QString kStartupTimedOut = QStringLiteral("The cloud workspace worker timed out during startup.");
const QString kWorkspaceRuntimeLogArea = QStringLiteral("cloud runtime");

// The first of several outcomes; later ones are ignored. Copies share the outcome.
template <typename T>
class FirstOutcome
{
public:
    // Started at once, so the future can be awaited before anyone has settled it. The promise is
    // held by shared pointer because each lambda captures its own copy of this object and they
    // must all settle the same future.
    FirstOutcome() : m_promise(std::make_shared<QPromise<T>>()) { m_promise->start(); }

    // Const so that lambdas holding a const copy can call it. The test and the finish are two
    // steps, not one atomic step, so all settlers have to run on the same thread; the connections
    // here use receivers of the runtime's thread for that reason.
    void settle(T value) const
    {
        if (m_promise->future().isFinished()) {
            return;
        }
        m_promise->addResult(std::move(value));
        m_promise->finish();
    }
    QFuture<T> future() const { return m_promise->future(); }

private:
    std::shared_ptr<QPromise<T>> m_promise;
};

QString clientProcessIdText()
{
    return QString::number(QCoreApplication::applicationPid());
}

// The start of every message to the worker: the "type" entry names the command and the callers add
// its arguments under further keys.
QVariantMap command(const char *type)
{
    QVariantMap message;
    message.insert(QStringLiteral("type"), QString::fromLatin1(type));
    return message;
}

QString unavailableMessage(MkCloudRuntimeWorkspaceStatus status)
{
    // preparingRemoval leaves the switch for the text below, which also serves any value outside
    // the listed ones, so the function returns a text in every case.
    switch (status) {
    case MkCloudRuntimeWorkspaceStatus::removed:
        return QStringLiteral("This cloud workspace has been removed from Mnemark.");
    case MkCloudRuntimeWorkspaceStatus::removing:
        return QStringLiteral("This cloud workspace is currently being removed.");
    case MkCloudRuntimeWorkspaceStatus::preparingRemoval:
        break;
    }
    return QStringLiteral("Another Mnemark instance is preparing to remove this cloud workspace.");
}

// Reads a list reply element by element and skips those that are not maps. An invalid QVariant
// converts to an empty list, so a reply without a list gives no records and no error.
template <typename Record>
QList<Record> mapElements(const QVariant &value)
{
    QList<Record> records;
    for (const QVariant &element : value.toList()) {
        if (element.typeId() == QMetaType::QVariantMap) {
            records.append(Record::fromMessage(element.toMap()));
        }
    }
    return records;
}

// Call it only from inside a catch block: it takes the text from the exception being handled at
// that moment.
void logFailure(const QString &what)
{
    MkAppLogger::error(what, kWorkspaceRuntimeLogArea,
                       MkAppLogExtras {.error = mkShownExceptionText(std::current_exception())});
}

} // namespace

// The one-shot notice that the current worker ended: requests waiting for it fail.
struct MkCloudWorkspaceRuntime::ExitSignal
{
    bool fired = false;
    QList<std::function<void()>> listeners;

    // A listener that comes after the exit is called at once. That covers a request sent to a
    // worker that has ended but has not been replaced yet, which would otherwise wait for a reply
    // that can't come.
    void listen(std::function<void()> listener)
    {
        if (fired) {
            listener();
        } else {
            listeners.append(std::move(listener));
        }
    }
    void fire()
    {
        if (fired) {
            return;
        }
        // Set before the listeners run and with the list moved out first, so a listener that
        // registers another one gets it called directly and the list being walked does not change.
        fired = true;
        const QList<std::function<void()>> waiting = std::exchange(listeners, {});
        for (const std::function<void()> &listener : waiting) {
            listener();
        }
    }
};

// One started worker: its thread (whose finished signal is the exit notice), the receiving end
// of its events and, once it has answered the handshake, its command port.
struct MkCloudWorkspaceRuntime::Worker
{
    // Tells the exit notice of this worker from that of an earlier one. Notices cross threads
    // through the event queue and can arrive after the worker has been replaced.
    quint64 serial = 0;
    std::unique_ptr<MkCloudWorkerThread> thread;
    std::unique_ptr<MkCloudReceivePort> events;
    MkCloudReplyPort commands;
};

// Only stores its arguments and creates the timers; none of them is started here.
// environment.timers is dereferenced at once and must not be null. spawn() does the rest of the
// setup.
MkCloudWorkspaceRuntime::MkCloudWorkspaceRuntime(QVariantMap configuration, MkCloudWorkerEntry entry,
                                                 QString workspaceId, QString instanceId,
                                                 MkCloudWorkspaceRuntimeEnvironment environment)
    : m_entry(std::move(entry)), m_configuration(std::move(configuration)),
      m_workspaceId(std::move(workspaceId)), m_instanceId(std::move(instanceId)),
      m_environment(environment)
{
    const MkTimerFactory &timers = *m_environment.timers;
    m_pollTimer = timers.createSingleShotTimer([this] {
        pollMailbox();
        if (!m_closed) {
            // The timer is single-shot and armed again only after the poll has returned, so a slow
            // poll delays the next one and polls never overlap.
            m_pollTimer->start(kMailboxPollPeriod);
        }
    });
    // Keeps this client's entry in the mailbox fresh. A failed touch is logged and the timer is
    // still armed again, so one error does not end the heartbeat; a closed runtime or a released
    // mailbox does.
    m_heartbeatTimer = timers.createSingleShotTimer([this] {
        if (m_closed || !m_mailbox) {
            return;
        }
        try {
            m_mailbox->touchClient();
        } catch (...) {
            logFailure(QStringLiteral("The cloud mailbox heartbeat failed"));
        }
        m_heartbeatTimer->start(kHeartbeatPeriod);
    });
    m_retryTimer = timers.createSingleShotTimer([this] { scheduleRestart(); });
    m_commitRetryTimer = timers.createSingleShotTimer([this] { retryOwedCommits(); });
}

// The blocking way out for a runtime that was not closed with close(). It asks the worker for no
// orderly close, only stops its thread, and may block for up to kCloseTimeout. Mailbox errors are
// logged because a destructor must not let them out.
MkCloudWorkspaceRuntime::~MkCloudWorkspaceRuntime()
{
    if (m_closed) {
        return;
    }
    m_closed = true;
    if (m_worker) {
        stopWorker(std::move(m_worker));
    }
    if (m_mailbox) {
        try {
            m_mailbox->removeClient();
            m_mailbox->close();
        } catch (...) {
            logFailure(QStringLiteral("The cloud mailbox did not close cleanly"));
        }
    }
}

// The mailbox is opened before the worker starts, so a workspace being removed is refused without
// a thread ever running. The caller gets a runtime only after the worker has answered the
// handshake; every failure before that comes as an exception.
QCoro::Task<std::unique_ptr<MkCloudWorkspaceRuntime>>
MkCloudWorkspaceRuntime::spawn(QVariantMap configuration, MkCloudWorkerEntry entry,
                               QString workspaceId, MkCloudWorkspaceRuntimeEnvironment environment)
{
    const QVariant directoryValue = configuration.value(QStringLiteral("runtimeDirectory"));
    if (directoryValue.typeId() != QMetaType::QString || directoryValue.toString().isEmpty()) {
        throw MkCloudWorkspaceRuntimeException(
            QStringLiteral("The cloud workspace runtime directory is missing."));
    }
    const QString runtimeDirectory = directoryValue.toString();
    // The process id and the start time in microseconds together tell instances apart, also
    // several in one process. Process 4120 at 1700000000000000 gives
    // "instance:4120:1700000000000000". filterEvent() compares the source of events with this
    // text.
    const QString instanceId = QStringLiteral("instance:") + clientProcessIdText() + QLatin1Char(':')
                               + QString::number(environment.clock->now().microsecondsSinceEpoch());
    QString reviewEventClientId;
    if (environment.reviewEventClientId) {
        reviewEventClientId = co_await environment.reviewEventClientId();
    } else {
        reviewEventClientId = co_await MkReviewEventClientIdStore::instance().loadShared();
    }
    // Both ids go into the configuration before the runtime takes its copy, because workers are
    // started from that copy, the first one as well as those after a restart.
    configuration.insert(QStringLiteral("instanceId"), instanceId);
    configuration.insert(QStringLiteral("reviewEventClientId"), reviewEventClientId);
    std::unique_ptr<MkCloudWorkspaceRuntime> runtime(new MkCloudWorkspaceRuntime(
        configuration, std::move(entry), workspaceId, instanceId, environment));

    const QString clientId = QStringLiteral("client:") + clientProcessIdText() + QLatin1Char(':')
                             + QString::number(environment.clock->now().microsecondsSinceEpoch());
    if (!QDir().mkpath(runtimeDirectory)) {
        throw MkFileSystemException(QStringLiteral("Could not create folder"), runtimeDirectory);
    }
    try {
        runtime->m_mailbox = MkCloudRuntimeMailbox::open(
            clientId, QDir(runtimeDirectory).filePath(QStringLiteral("operations.sqlite")),
            *environment.clock);
    } catch (const MkCloudRuntimeWorkspaceUnavailableException &refused) {
        // Nothing has been started or registered yet, so marking the runtime closed leaves its
        // destructor with nothing to do. The mailbox's status becomes a text that can be shown to
        // the user.
        runtime->m_closed = true;
        throw MkCloudWorkspaceUnavailableException(unavailableMessage(refused.status()));
    }
    std::unique_ptr<Worker> worker;
    std::exception_ptr failure;
    try {
        const QString fallback = QStringLiteral("The cloud workspace worker could not start.");
        worker = co_await runtime->startWorker(fallback);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // With m_closed set the destructor returns early, so the client's entry has to be removed
        // and the mailbox closed right here. Trouble in doing so is only logged, and the caller
        // still gets the reason why the worker did not start.
        runtime->m_closed = true;
        try {
            runtime->m_mailbox->removeClient();
            runtime->m_mailbox->close();
        } catch (...) {
            logFailure(QStringLiteral("The cloud mailbox did not close cleanly"));
        }
        std::rethrow_exception(failure);
    }
    // The worker is adopted first, so that it is in place as m_worker before mailbox polling is
    // switched on.
    runtime->adopt(std::move(worker));
    runtime->joinMailbox();
    co_return runtime;
}

// Returns a worker only when it has answered the handshake with its command port. Three things
// race to settle the answer: the handshake message, the end of the thread and the startup timeout.
// In every other outcome the thread is stopped and an exception is thrown. The worker is not yet
// m_worker here; adopt() makes it so.
QCoro::Task<std::unique_ptr<MkCloudWorkspaceRuntime::Worker>>
MkCloudWorkspaceRuntime::startWorker(QString fallbackFailure)
{
    // One count for all runtimes in the process. It is raised before use, so the first worker gets
    // 1 and the field's default of 0 belongs to no started worker.
    static quint64 nextSerial = 0;
    auto worker = std::make_unique<Worker>();
    worker->serial = ++nextSerial;
    worker->events = std::make_unique<MkCloudReceivePort>();
    // Connected before the thread starts, so an event the worker sends while still setting up
    // already has its receiver.
    QObject::connect(worker->events.get(), &MkCloudReceivePort::messageReceived, this,
                     [this](const QVariant &message) { onWorkerEvent(message); });
    const auto handshake = std::make_unique<MkCloudReceivePort>();
    // None: the time ran out; an invalid value: the worker ended without answering.
    const FirstOutcome<std::optional<QVariant>> answer;
    QObject::connect(handshake.get(), &MkCloudReceivePort::messageReceived, handshake.get(),
                     [answer](const QVariant &message) { answer.settle(message); });
    const std::unique_ptr<MkSingleShotTimer> timeout = m_environment.timers->createSingleShotTimer(
        [answer] { answer.settle(std::nullopt); });
    // The entry and the configuration are copied, not moved, because the next restart needs them
    // again. The configuration is taken as it is now, with whatever attachProviderSession() and
    // detachProviderSession() have changed since the first start.
    worker->thread = std::make_unique<MkCloudWorkerThread>(
        m_entry, MkCloudWorkerBootstrap {handshake->sendPort(), worker->events->sendPort(),
                                         m_configuration});
    const quint64 serial = worker->serial;
    // The handshake port is the receiver, so the outcome is settled on this thread although the
    // signal is emitted on the worker's, and the connection goes away together with the port.
    QObject::connect(worker->thread.get(), &QThread::finished, handshake.get(),
                     [answer] { answer.settle(QVariant()); });
    // The serial is captured instead of the worker pointer. If the thread ends during the
    // handshake, onWorkerExit() finds no current worker with this serial and ignores the notice;
    // the failure is then reported from here.
    QObject::connect(worker->thread.get(), &QThread::finished, this,
                     [this, serial] { onWorkerExit(serial); });
    timeout->start(kStartupTimeout);
    worker->thread->start();
    const std::optional<QVariant> message = co_await answer.future();
    timeout->cancel();
    handshake->close();
    if (message) {
        if (const std::optional<MkCloudReplyPort> port = mkCloudPortFromValue(*message)) {
            worker->commands = *port;
            co_return worker;
        }
    }
    // A timeout gets its own text, and a worker that ended or answered with something unusable
    // gets the caller's fallback. If the answer is a map with a string under "error", the worker's
    // own words replace the fallback.
    QString failure = message ? fallbackFailure : kStartupTimedOut;
    if (message && message->typeId() == QMetaType::QVariantMap) {
        const QVariant error = message->toMap().value(QStringLiteral("error"));
        if (error.typeId() == QMetaType::QString) {
            failure = error.toString();
        }
    }
    // After a timeout the thread may still be running, so it has to be stopped before the
    // exception leaves. This can block for another kCloseTimeout.
    stopWorker(std::move(worker));
    throw MkCloudWorkspaceRuntimeException(failure);
}

void MkCloudWorkspaceRuntime::adopt(std::unique_ptr<Worker> worker)
{
    // Counts adopted workers, so that a restart put off in onWorkerExit() can see whether the
    // worker it was meant for has been replaced in the meantime.
    ++m_workerGeneration;
    // Every worker gets a signal of its own. A fired one can't be used again, since it would fail
    // new requests at once.
    m_workerExited = std::make_shared<ExitSignal>();
    m_worker = std::move(worker);
    if (m_worker->thread->isFinished()) {
        // It ended before it was adopted; its notice went by unheard.
        const quint64 serial = m_worker->serial;
        // Queued so that the caller can go on using m_worker. Handled directly, the notice could
        // start a restart, which moves m_worker away while restart() is still about to send it the
        // remembered state.
        QMetaObject::invokeMethod(this, [this, serial] { onWorkerExit(serial); }, Qt::QueuedConnection);
    }
}

// Ends a worker without asking it first, blocking the calling thread for up to kCloseTimeout. A
// null worker is accepted, as restart() may have none to stop.
void MkCloudWorkspaceRuntime::stopWorker(std::unique_ptr<Worker> worker)
{
    if (!worker) {
        return;
    }
    // The event port is closed and the exit connection cut before the thread is told to stop.
    // Otherwise this intended end would be reported to onWorkerExit() like an unexpected one.
    worker->events->close();
    worker->thread->disconnect(this);
    worker->thread->stop();
    if (worker->thread->wait(std::chrono::duration_cast<std::chrono::milliseconds>(kCloseTimeout).count())) {
        return;
    }
    // Never terminated: left to finish, and deleted once it has.
    MkCloudWorkerThread *thread = worker->thread.release();
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // The thread may have finished between the end of the wait and the connect above, and then the
    // signal would not come again. Asking twice for deleteLater() is allowed in Qt; the object is
    // deleted once.
    if (thread->isFinished()) {
        thread->deleteLater();
    }
    MkAppLogger::error(QStringLiteral("A cloud worker did not stop in time; it is left to finish"),
                       kWorkspaceRuntimeLogArea);
}

// The orderly end: the worker is sent "close" and given kCloseTimeout to answer, then stopWorker()
// ends its thread whatever came of it. In the worst case this takes twice kCloseTimeout, the first
// half awaited and the second blocking.
QCoro::Task<void> MkCloudWorkspaceRuntime::closeWorker(std::unique_ptr<Worker> worker)
{
    const auto replies = std::make_unique<MkCloudReceivePort>();
    const FirstOutcome<bool> closed;
    // Any answer counts, whatever it contains. Which of the three outcomes came first is not
    // looked at either; they only end the wait.
    QObject::connect(replies.get(), &MkCloudReceivePort::messageReceived, replies.get(),
                     [closed](const QVariant &) { closed.settle(true); });
    QObject::connect(worker->thread.get(), &QThread::finished, replies.get(),
                     [closed] { closed.settle(true); });
    const std::unique_ptr<MkSingleShotTimer> timeout =
        m_environment.timers->createSingleShotTimer([closed] { closed.settle(false); });
    timeout->start(kCloseTimeout);
    QVariantMap message = command("close");
    message.insert(QStringLiteral("replyPort"), mkCloudPortValue(replies->sendPort()));
    worker->commands.send(message);
    // If the thread had finished before the connect above, its signal is gone, and without this
    // test the wait would last for the whole timeout.
    if (!worker->thread->isFinished()) {
        co_await closed.future();
    }
    timeout->cancel();
    replies->close();
    stopWorker(std::move(worker));
}

// Publishes the current working paths to the mailbox and starts polling and the heartbeat. The
// isActive() tests keep a timer that is already running on its schedule.
void MkCloudWorkspaceRuntime::joinMailbox()
{
    if (m_closed || !m_mailbox) {
        return;
    }
    m_mailbox->setReviewWorkingPaths(m_reviewWorkingPaths);
    m_mailbox->setOpenFileWorkingPaths(m_openFileWorkingPaths);
    // Reading starts at the present, so events recorded before this client joined are not
    // replayed. If the latest sequence is 120, the first poll asks for those after 120.
    m_lastEventSequence = m_mailbox->latestEventSequence();
    if (!m_pollTimer->isActive()) {
        m_pollTimer->start(kMailboxPollPeriod);
    }
    if (!m_heartbeatTimer->isActive()) {
        m_heartbeatTimer->start(kHeartbeatPeriod);
    }
}

// The one path for commands that need an answer. It waits for a running restart, sends the message
// with a fresh reply port and returns the reply map. A closed runtime, no worker, the worker's
// exit, a reply that is not a map and a string under "error" all end as
// MkCloudWorkspaceRuntimeException.
QCoro::Task<QVariantMap> MkCloudWorkspaceRuntime::request(QVariantMap message)
{
    if (m_closed) {
        throw MkCloudWorkspaceRuntimeException(kNotRunning);
    }
    if (m_pendingRestart) {
        // Copied because m_pendingRestart is reset before the waiting coroutines resume. If the
        // restart failed, its exception comes out of the co_await and goes on to the caller.
        const QFuture<void> restarting = *m_pendingRestart;
        co_await restarting;
        // Tested again because close() may have run while this coroutine was suspended.
        if (m_closed) {
            throw MkCloudWorkspaceRuntimeException(kNotRunning);
        }
    }
    // This is the gap between a failed restart and the next try: the request fails at once and
    // does not wait for the retry timer.
    if (!m_worker) {
        throw MkCloudWorkspaceRuntimeException(kUnavailable);
    }
    const auto replies = std::make_unique<MkCloudReceivePort>();
    // None stands for the worker's exit before it replied.
    const FirstOutcome<std::optional<QVariant>> reply;
    QObject::connect(replies.get(), &MkCloudReceivePort::messageReceived, replies.get(),
                     [reply](const QVariant &answer) { reply.settle(answer); });
    // Registered before the message is sent, so an exit can't slip in between. There is no time
    // limit on the wait: a slow operation may take as long as it needs, and only a reply or the
    // exit signal ends it.
    if (m_workerExited) {
        m_workerExited->listen([reply] { reply.settle(std::nullopt); });
    }
    message.insert(QStringLiteral("replyPort"), mkCloudPortValue(replies->sendPort()));
    m_worker->commands.send(message);
    const std::optional<QVariant> answer = co_await reply.future();
    replies->close();
    if (!answer) {
        throw MkCloudWorkspaceRuntimeException(kStoppedBeforeReply);
    }
    if (answer->typeId() != QMetaType::QVariantMap) {
        throw MkCloudWorkspaceRuntimeException(
            QStringLiteral("The cloud workspace worker returned an invalid response."));
    }
    const QVariantMap map = answer->toMap();
    if (const QVariant error = map.value(QStringLiteral("error")); error.typeId() == QMetaType::QString) {
        throw MkCloudWorkspaceRuntimeException(error.toString());
    }
    co_return map;
}

// For commands whose reply holds nothing of use. Failure still shows, since request() throws it.
QCoro::Task<void> MkCloudWorkspaceRuntime::requestOk(QVariantMap message)
{
    (void)co_await request(std::move(message));
}

QCoro::Task<QVariantMap> MkCloudWorkspaceRuntime::requestResolution(const char *type,
                                                                   QString operationId,
                                                                   QString resolution)
{
    QVariantMap message = command(type);
    message.insert(QStringLiteral("operationId"), operationId);
    message.insert(QStringLiteral("resolution"), resolution);
    co_return co_await request(std::move(message));
}

// Returns the list stored under the given key. With a non-empty invalidMessage a reply without a
// list is an error with that text; with an empty one the result is an invalid QVariant, which
// mapElements() turns into an empty list.
QCoro::Task<QVariant> MkCloudWorkspaceRuntime::requestList(const char *type, QString key,
                                                           QString invalidMessage)
{
    QVariantMap message = command(type);
    const QVariantMap reply = co_await request(std::move(message));
    const QVariant list = reply.value(key);
    if (list.typeId() == QMetaType::QVariantList) {
        co_return list;
    }
    if (!invalidMessage.isEmpty()) {
        throw MkCloudWorkspaceRuntimeException(invalidMessage);
    }
    co_return QVariant();
}

// Sends a command that expects no reply. With a worker it goes out now, and during a restart it
// goes out afterwards. While only the retry timer is running it is dropped: restart() sends the
// working sets and the network state itself, but a dropped "sync" or "cancelIndexScan" is not
// repeated.
void MkCloudWorkspaceRuntime::sendOneWay(QVariantMap message)
{
    if (m_closed) {
        return;
    }
    if (m_worker) {
        m_worker->commands.send(message);
        return;
    }
    if (!m_pendingRestart) {
        return;
    }
    const QFuture<void> restarting = *m_pendingRestart;
    (void)mkStartShared<void>([this, restarting, message]() -> QCoro::Task<void> {
        try {
            co_await restarting;
        } catch (...) {
            // A failed restart drops it; the next success sends the working sets anyway.
            co_return;
        }
        // Goes through the whole choice again, because by now the runtime may be closed or yet
        // another restart may be under way.
        sendOneWay(message);
    });
}

void MkCloudWorkspaceRuntime::onWorkerEvent(const QVariant &message)
{
    if (message.typeId() != QMetaType::QVariantMap) {
        return;
    }
    // This runs as a Qt slot, and an exception must not escape into the event loop. An unreadable
    // event is logged and lost, and the ones after it still come through.
    try {
        filterEvent(MkCloudRuntimeEvent::fromMessage(message.toMap()));
    } catch (...) {
        logFailure(QStringLiteral("A cloud worker event could not be read"));
    }
}

// The worker's port and the mailbox poll both end here, so an event that arrives by both ways with
// the same id is passed on once.
void MkCloudWorkspaceRuntime::filterEvent(const MkCloudRuntimeEvent &event)
{
    if (m_closed) {
        return;
    }
    // These two kinds describe a particular worker's condition, so those from another instance say
    // nothing about ours and are dropped. Other kinds pass whatever their source, and so does an
    // event that names no source.
    const bool describesOtherWorker = event.kind == MkCloudRuntimeEventKind::status
                                      || event.kind == MkCloudRuntimeEventKind::authenticationRequired;
    if (describesOtherWorker && event.sourceInstanceId && *event.sourceInstanceId != m_instanceId) {
        return;
    }
    // An event without an id can't be recognised again and is always passed on.
    if (event.eventId) {
        if (m_seenEventIds.contains(*event.eventId)) {
            return;
        }
        m_seenEventIds.insert(*event.eventId);
        m_seenEventOrder.append(*event.eventId);
        // The set answers the lookup and the list keeps the order of arrival; both must hold the
        // same ids. Beyond kRememberedEventIds the oldest id is forgotten, and an event with that
        // id would pass again.
        if (m_seenEventOrder.size() > kRememberedEventIds) {
            m_seenEventIds.remove(m_seenEventOrder.takeFirst());
        }
    }
    deliver(event);
}

// Emitted from the event loop, not from inside the caller, so a slot that closes the runtime or
// sends a request does not run in the middle of a poll. Since the runtime is the context object,
// events still queued when it is destroyed are not emitted.
void MkCloudWorkspaceRuntime::deliver(const MkCloudRuntimeEvent &event)
{
    QMetaObject::invokeMethod(this, [this, event] { Q_EMIT eventReceived(event); },
                              Qt::QueuedConnection);
}

void MkCloudWorkspaceRuntime::deliverError(const QString &message)
{
    QMetaObject::invokeMethod(this, [this, message] { Q_EMIT eventErrorReceived(message); },
                              Qt::QueuedConnection);
}

// An extra poll between two ticks. The timer's schedule stays as it is.
void MkCloudWorkspaceRuntime::pollMailboxNow()
{
    pollMailbox();
}

// Passes on the mailbox's new events and then compares the stored authorization state with the
// last one seen. A change between revoked and available is reported as an event made up here, so
// it gets through even to a client that read no event row about it.
void MkCloudWorkspaceRuntime::pollMailbox()
{
    if (m_closed || !m_mailbox) {
        return;
    }
    try {
        const std::optional<MkCloudRuntimeAuthorizationState> authorization =
            m_mailbox->authorizationState();
        for (const MkCloudRuntimeMailboxEvent &row : m_mailbox->eventsAfter(m_lastEventSequence)) {
            // Advanced before the row is read. If fromMessage() throws, the next poll starts after
            // this row and does not fail on it forever; the remaining rows and the authorization
            // state are then handled by that poll.
            m_lastEventSequence = row.sequence;
            const MkCloudRuntimeEvent event = MkCloudRuntimeEvent::fromMessage(row.message);
            // When there is a stored state, it decides about revocation below. Passing on the row
            // as well could report one revocation twice, or one that has since been lifted.
            if (authorization && event.kind == MkCloudRuntimeEventKind::authorizationRevoked) {
                continue;
            }
            filterEvent(event);
        }
        // Only a higher generation than the last one handled counts, so an unchanged state costs
        // nothing more on each tick.
        if (!authorization || authorization->generation <= m_lastAuthorizationGeneration) {
            return;
        }
        m_lastAuthorizationGeneration = authorization->generation;
        // With the flag false, generation 8 "revoking" sets it and gives one revoked event; 9
        // "revoked" leaves it set and gives none; 10 "authorizing" does not touch it; 11
        // "authorized" clears it and gives one available event.
        const bool wasRevoked = m_authorizationRevoked;
        switch (authorization->status) {
        case MkCloudRuntimeAuthorizationStatus::revoking:
        case MkCloudRuntimeAuthorizationStatus::revoked:
            m_authorizationRevoked = true;
            break;
        case MkCloudRuntimeAuthorizationStatus::authorized:
            m_authorizationRevoked = false;
            break;
        // Authorization in progress decides nothing yet, so the flag keeps its value until the
        // state becomes authorized or goes back to revoked.
        case MkCloudRuntimeAuthorizationStatus::authorizing:
            break;
        }
        if (wasRevoked == m_authorizationRevoked) {
            return;
        }
        MkCloudRuntimeEvent derived;
        derived.kind = m_authorizationRevoked ? MkCloudRuntimeEventKind::authorizationRevoked
                                              : MkCloudRuntimeEventKind::authorizationAvailable;
        derived.workspaceId = m_workspaceId;
        // The generation makes the id unique for each change, for example "authorization-state:8",
        // and lets filterEvent() drop a repetition.
        derived.eventId =
            QStringLiteral("authorization-state:") + QString::number(authorization->generation);
        derived.sourceInstanceId = authorization->sourceInstanceId;
        derived.isConnected = false;
        derived.message = m_authorizationRevoked ? QStringLiteral("authorization revoked")
                                                 : QStringLiteral("authorization available");
        filterEvent(derived);
    } catch (...) {
        // The next tick goes on from the last sequence reached.
        logFailure(QStringLiteral("The cloud mailbox poll failed"));
    }
}

// Reached from the thread's finished signal or from adopt(). The serial test discards notices of
// workers that are not, or no longer, the current one.
void MkCloudWorkspaceRuntime::onWorkerExit(quint64 serial)
{
    if (m_closed || !m_worker || m_worker->serial != serial) {
        return;
    }
    // Waiting requests fail first, before a new worker is on its way. They are not sent again,
    // because the old worker may already have carried them out.
    if (m_workerExited) {
        m_workerExited->fire();
    }
    if (!m_pendingRestart) {
        scheduleRestart();
        return;
    }
    // The new worker ended before the restart that brought it had settled, and scheduleRestart()
    // would do nothing while that one is pending. So the next restart waits for it. If it fails,
    // its own back-off takes over, hence the plain return.
    const QFuture<void> restarting = *m_pendingRestart;
    const quint64 generation = m_workerGeneration;
    (void)mkStartShared<void>([this, restarting, generation]() -> QCoro::Task<void> {
        try {
            co_await restarting;
        } catch (...) {
            co_return;
        }
        // A different generation means another worker has been adopted while waiting, and that one
        // must not be torn down for the end of its predecessor.
        if (!m_closed && generation == m_workerGeneration) {
            scheduleRestart();
        }
    });
}

// Starts a restart now unless one is running or the retry timer is counting down, so there is at
// most one at a time. It is both the answer to a worker's exit and what the retry timer calls.
void MkCloudWorkspaceRuntime::scheduleRestart()
{
    if (m_closed || m_pendingRestart || m_retryTimer->isActive()) {
        return;
    }
    const quint64 id = ++m_restartCount;
    QFuture<void> restarting = mkStartShared<void>([this, id]() -> QCoro::Task<void> {
        std::exception_ptr failure;
        try {
            co_await restart();
        } catch (...) {
            failure = std::current_exception();
        }
        // Only the latest restart may clear the pending mark; an older one ending late must not
        // remove the mark of its successor.
        if (m_restartCount == id) {
            m_pendingRestart.reset();
        }
        if (!failure) {
            m_restartFailureCount = 0;
            co_return;
        }
        if (!m_closed) {
            static constexpr std::array<std::chrono::seconds, 4> delays {
                std::chrono::seconds(1), std::chrono::seconds(5), std::chrono::seconds(15),
                std::chrono::seconds(30)};
            // The count is raised after the delay is chosen: the first failure in a row waits 1 s,
            // the second 5 s, the third 15 s, and the fourth and later ones 30 s. A success sets
            // it back to 0.
            m_retryTimer->start(delays.at(std::size_t(std::min(m_restartFailureCount, 3))));
            ++m_restartFailureCount;
        }
        // Passed on so that requests and one-way commands waiting for this restart learn that it
        // failed.
        std::rethrow_exception(failure);
    });
    // The coroutine may have run to its end inside mkStartShared(). Its reset of m_pendingRestart
    // then came before this line, and storing the finished future would leave the runtime
    // restarting for good.
    if (!restarting.isFinished()) {
        m_pendingRestart = restarting;
    }
}

// Replaces the worker. m_worker is null from the stop until adopt(), and stays null if the start
// fails. The failure is sent out as an error event and also thrown, which is what makes
// scheduleRestart() arm the retry.
QCoro::Task<void> MkCloudWorkspaceRuntime::restart()
{
    m_workerExited.reset();
    stopWorker(std::move(m_worker));
    std::unique_ptr<Worker> worker;
    std::exception_ptr failure;
    try {
        const QString fallback = QStringLiteral("The cloud worker could not restart.");
        worker = co_await startWorker(fallback);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        const QString text =
            QStringLiteral("Cloud worker restart failed: ") + mkShownExceptionText(failure);
        if (!m_closed) {
            deliverError(text);
        }
        throw MkCloudWorkspaceRuntimeException(text);
    }
    // close() came while the worker was starting and is waiting for this restart, so the new
    // worker is shut down here without ever becoming m_worker.
    if (m_closed) {
        co_await closeWorker(std::move(worker));
        co_return;
    }
    adopt(std::move(worker));
    // A new worker knows nothing of what its predecessor was told. The state is sent right after
    // adoption and before this coroutine ends, so it is ahead of the commands that were waiting
    // for the restart.
    QVariantMap review = command("setReviewWorkingSet");
    review.insert(QStringLiteral("remotePaths"), QVariant(m_reviewWorkingPaths).toList());
    QVariantMap openFiles = command("setOpenFileWorkingSet");
    openFiles.insert(QStringLiteral("remotePaths"), QVariant(m_openFileWorkingPaths).toList());
    QVariantMap network = command("setNetworkAvailable");
    network.insert(QStringLiteral("available"), m_networkAvailable);
    for (const QVariantMap &message : {review, openFiles, network}) {
        m_worker->commands.send(message);
    }
}

// Shuts down in order: timers, a running restart, the worker, requests still waiting, the mailbox.
// A second call returns at once and does not wait for the first to finish; eventsEnded tells when
// that has happened.
QCoro::Task<void> MkCloudWorkspaceRuntime::close()
{
    if (m_closed || m_closing) {
        co_return;
    }
    m_closing = true;
    // Set before the first suspension, so that new requests are refused from now on, no timer is
    // armed again, and a running restart sees that its worker is not wanted.
    m_closed = true;
    m_heartbeatTimer->cancel();
    m_pollTimer->cancel();
    m_retryTimer->cancel();
    m_commitRetryTimer->cancel();
    if (m_pendingRestart) {
        const QFuture<void> restarting = *m_pendingRestart;
        try {
            co_await restarting;
        } catch (...) {
            // Closing anyway.
        }
    }
    if (m_worker) {
        // Taken out of the member first, so the exit notice of this worker finds no current worker
        // and starts no restart.
        std::unique_ptr<Worker> worker = std::move(m_worker);
        co_await closeWorker(std::move(worker));
    }
    if (m_workerExited) {
        // Nothing will answer a request still waiting now.
        m_workerExited->fire();
        m_workerExited.reset();
    }
    if (m_mailbox) {
        try {
            m_mailbox->removeClient();
            m_mailbox->close();
        } catch (...) {
            logFailure(QStringLiteral("The cloud mailbox did not close cleanly"));
        }
        m_mailbox.reset();
    }
    // Queued behind the events already posted by deliver(), so the signal reaches listeners after
    // the last of them.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT eventsEnded(); }, Qt::QueuedConnection);
}

// True also during the pause before the next try, when there is neither a worker nor a pending
// restart.
bool MkCloudWorkspaceRuntime::isRestarting() const
{
    return m_pendingRestart.has_value() || m_retryTimer->isActive();
}

// A stand-by answer made from the stored configuration alone while no worker can be asked.
// Activity counts are zero because no worker is serving requests, and both process ids are this
// process's own.
MkCloudRuntimeDiagnostics MkCloudWorkspaceRuntime::restartingDiagnostics() const
{
    MkCloudRuntimeDiagnostics diagnostics;
    const QVariant providerId = m_configuration.value(QStringLiteral("providerId"));
    diagnostics.providerId =
        providerId.typeId() == QMetaType::QString ? providerId.toString() : QString();
    diagnostics.role = MkCloudRuntimeRole::instance;
    diagnostics.coordinationState = MkCloudRuntimeCoordinationState::restartingWorker;
    diagnostics.processId = clientProcessIdText();
    diagnostics.coordinatorProcessId = clientProcessIdText();
    diagnostics.isSynchronizing = false;
    diagnostics.maximumFileLanes =
        mkCloudMessageInteger(m_configuration.value(QStringLiteral("maximumConcurrentFileSynchronizations")))
            .value_or(0);
    diagnostics.activeProviderRequests = 0;
    diagnostics.maximumProviderRequests = 0;
    diagnostics.backgroundScanEnabled = false;
    return diagnostics;
}

// The reply to "runtimeStatus" holds the event read here as well as the diagnostics read by
// runtimeDiagnostics(). During a restart this call waits or fails like any other request.
QCoro::Task<MkCloudRuntimeEvent> MkCloudWorkspaceRuntime::currentStatus()
{
    QVariantMap message = command("runtimeStatus");
    const QVariantMap reply = co_await request(std::move(message));
    const QVariant event = reply.value(QStringLiteral("event"));
    if (event.typeId() != QMetaType::QVariantMap) {
        throw MkCloudWorkspaceRuntimeException(
            QStringLiteral("The cloud worker returned an invalid status."));
    }
    co_return MkCloudRuntimeEvent::fromMessage(event.toMap());
}

QCoro::Task<MkCloudRuntimeDiagnostics> MkCloudWorkspaceRuntime::runtimeDiagnostics()
{
    // Answered locally so that diagnostics stay available during a restart and its back-off, when
    // request() would wait or throw.
    if (isRestarting()) {
        co_return restartingDiagnostics();
    }
    QVariantMap message = command("runtimeStatus");
    const QVariantMap reply = co_await request(std::move(message));
    const QVariant diagnostics = reply.value(QStringLiteral("diagnostics"));
    if (diagnostics.typeId() != QMetaType::QVariantMap) {
        throw MkCloudWorkspaceRuntimeException(
            QStringLiteral("The cloud worker returned invalid diagnostics."));
    }
    co_return MkCloudRuntimeDiagnostics::fromWorkerMessage(diagnostics.toMap(), clientProcessIdText());
}

QCoro::Task<MkCloudDocumentSyncStatus> MkCloudWorkspaceRuntime::documentSyncStatus(QString remotePath,
                                                                                   QString itemId)
{
    QVariantMap message = command("documentSyncStatus");
    message.insert(QStringLiteral("remotePath"), remotePath);
    message.insert(QStringLiteral("itemId"), itemId);
    const QVariantMap reply = co_await request(std::move(message));
    co_return MkCloudDocumentSyncStatus::fromMessage(reply);
}

QCoro::Task<MkCloudSourceSnapshot>
MkCloudWorkspaceRuntime::acquireFile(QString remotePath, QString itemId, QString itemName,
                                     std::optional<QString> eTag, std::optional<qint64> size,
                                     bool allowStaleCache, bool validateRemote)
{
    QVariantMap message = command("acquireFile");
    message.insert(QStringLiteral("remotePath"), remotePath);
    message.insert(QStringLiteral("itemId"), itemId);
    message.insert(QStringLiteral("itemName"), itemName);
    // The keys for eTag and size are put in the message even when the caller gave no value;
    // mkCloudMessageValue() supplies what stands for that.
    message.insert(QStringLiteral("eTag"), mkCloudMessageValue(eTag));
    message.insert(QStringLiteral("size"), mkCloudMessageValue(size));
    message.insert(QStringLiteral("allowStaleCache"), allowStaleCache);
    message.insert(QStringLiteral("validateRemote"), validateRemote);
    const QVariantMap reply = co_await request(std::move(message));
    co_return MkCloudSourceSnapshot::fromMessage(reply);
}

// Merges the new entries into the stored configuration, overwriting equal keys and keeping the
// others, before the worker is told. A worker started later thus has the session from the
// beginning, even if this request fails. Only the entries passed in are sent.
QCoro::Task<void> MkCloudWorkspaceRuntime::attachProviderSession(QVariantMap configuration)
{
    for (auto entry = configuration.cbegin(); entry != configuration.cend(); ++entry) {
        m_configuration.insert(entry.key(), entry.value());
    }
    QVariantMap message = command("attachProviderSession");
    message.insert(QStringLiteral("configuration"), configuration);
    co_await requestOk(std::move(message));
}

QCoro::Task<void> MkCloudWorkspaceRuntime::detachProviderSession()
{
    // Removed from the stored configuration before the request is made, so a worker restarted from
    // now on does not get the old session back, whether or not the request succeeds.
    m_configuration.remove(QStringLiteral("accessToken"));
    m_configuration.remove(QStringLiteral("expiresAt"));
    QVariantMap message = command("detachProviderSession");
    co_await requestOk(std::move(message));
}

QCoro::Task<std::optional<MkCloudDirectorySnapshot>>
MkCloudWorkspaceRuntime::cachedDirectorySnapshot(QString parentRemotePath)
{
    QVariantMap message = command("cachedDirectorySnapshot");
    message.insert(QStringLiteral("parentRemotePath"), parentRemotePath);
    const QVariantMap reply = co_await request(std::move(message));
    const QVariant snapshot = reply.value(QStringLiteral("snapshot"));
    // No snapshot in the reply is a normal result here and gives nullopt. refreshDirectory()
    // treats the same reply as an error, because there the worker was asked to produce one.
    if (snapshot.typeId() != QMetaType::QVariantMap) {
        co_return std::nullopt;
    }
    co_return MkCloudDirectorySnapshot::fromMessage(snapshot.toMap());
}

QCoro::Task<std::optional<MkCloudDirectoryEntry>>
MkCloudWorkspaceRuntime::directoryEntryForItemId(QString itemId)
{
    QVariantMap message = command("directoryEntryForItemId");
    message.insert(QStringLiteral("itemId"), itemId);
    const QVariantMap reply = co_await request(std::move(message));
    const QVariant entry = reply.value(QStringLiteral("entry"));
    if (entry.typeId() != QMetaType::QVariantMap) {
        co_return std::nullopt;
    }
    co_return MkCloudDirectoryEntry::fromMessage(entry.toMap());
}

QCoro::Task<MkCloudDirectorySnapshot> MkCloudWorkspaceRuntime::refreshDirectory(QString parentRemotePath,
                                                                                QString parentItemId)
{
    QVariantMap message = command("refreshDirectory");
    message.insert(QStringLiteral("parentRemotePath"), parentRemotePath);
    message.insert(QStringLiteral("parentItemId"), parentItemId);
    const QVariantMap reply = co_await request(std::move(message));
    const QVariant snapshot = reply.value(QStringLiteral("snapshot"));
    if (snapshot.typeId() != QMetaType::QVariantMap) {
        throw MkCloudWorkspaceRuntimeException(
            QStringLiteral("The cloud worker returned an invalid directory snapshot."));
    }
    co_return MkCloudDirectorySnapshot::fromMessage(snapshot.toMap());
}

QCoro::Task<MkCloudItemMutationReceipt>
MkCloudWorkspaceRuntime::createItem(bool isFolder, QString parentRemotePath, QString parentItemId,
                                    QString name, QByteArray bytes)
{
    QVariantMap message = command("createItem");
    message.insert(QStringLiteral("isFolder"), isFolder);
    message.insert(QStringLiteral("parentRemotePath"), parentRemotePath);
    message.insert(QStringLiteral("parentItemId"), parentItemId);
    message.insert(QStringLiteral("name"), name);
    message.insert(QStringLiteral("bytes"), bytes);
    const QVariantMap reply = co_await request(std::move(message));
    co_return MkCloudItemMutationReceipt::fromMessage(reply);
}

QCoro::Task<MkCloudItemMutationReceipt> MkCloudWorkspaceRuntime::deleteItem(MkCloudDirectoryEntry source)
{
    QVariantMap message = command("deleteItem");
    message.insert(QStringLiteral("source"), source.toMessage());
    const QVariantMap reply = co_await request(std::move(message));
    co_return MkCloudItemMutationReceipt::fromMessage(reply);
}

QCoro::Task<MkCloudItemTransferReceipt>
MkCloudWorkspaceRuntime::transferItem(MkCloudDirectoryEntry source, MkCloudItemTransferKind kind,
                                      QString destinationParentRemotePath,
                                      QString destinationParentItemId, QString destinationName)
{
    QVariantMap message = command("transferItem");
    message.insert(QStringLiteral("kind"), toCode(kind));
    message.insert(QStringLiteral("source"), source.toMessage());
    message.insert(QStringLiteral("destinationParentRemotePath"), destinationParentRemotePath);
    message.insert(QStringLiteral("destinationParentItemId"), destinationParentItemId);
    message.insert(QStringLiteral("destinationName"), destinationName);
    const QVariantMap reply = co_await request(std::move(message));
    co_return MkCloudItemTransferReceipt::fromMessage(reply);
}

// A rename is a transfer of the kind move with the new name. The destination parent is passed
// along, so one call can change the folder as well.
QCoro::Task<MkCloudItemTransferReceipt>
MkCloudWorkspaceRuntime::renameItem(MkCloudDirectoryEntry source, QString destinationParentRemotePath,
                                    QString destinationParentItemId, QString destinationName)
{
    const MkCloudItemTransferReceipt receipt =
        co_await transferItem(std::move(source), MkCloudItemTransferKind::move,
                              std::move(destinationParentRemotePath),
                              std::move(destinationParentItemId), std::move(destinationName));
    co_return receipt;
}

QCoro::Task<MkCloudDailyNoteCombineReceipt>
MkCloudWorkspaceRuntime::combineDailyNotes(QString parentRemotePath, QString parentItemId,
                                           MkDateTime today)
{
    QVariantMap message = command("combineDailyNotes");
    message.insert(QStringLiteral("parentRemotePath"), parentRemotePath);
    message.insert(QStringLiteral("parentItemId"), parentItemId);
    message.insert(QStringLiteral("today"), mkCloudUtcText(today));
    const QVariantMap reply = co_await request(std::move(message));
    co_return MkCloudDailyNoteCombineReceipt::fromMessage(reply);
}

// A reply without a list counts as no conflicts here, as with syncQueue().
QCoro::Task<QList<MkCloudItemMutationConflict>> MkCloudWorkspaceRuntime::itemMutationConflicts()
{
    const QString invalid = QString();
    const QString key = QStringLiteral("conflicts");
    const QVariant list = co_await requestList("itemMutationConflicts", key, invalid);
    co_return mapElements<MkCloudItemMutationConflict>(list);
}

QCoro::Task<MkCloudItemConflictResolutionReceipt>
MkCloudWorkspaceRuntime::resolveItemMutationConflict(QString operationId,
                                                     MkCloudItemMutationConflictResolution resolution)
{
    const QString code = toCode(resolution);
    const QVariantMap reply =
        co_await requestResolution("resolveItemMutationConflict", std::move(operationId), code);
    co_return MkCloudItemConflictResolutionReceipt::fromMessage(reply);
}

// Stricter than itemMutationConflicts(): a reply without a list throws, so a broken answer is not
// mistaken for the absence of conflicts. documentConflicts() does the same.
QCoro::Task<QList<MkCloudCardRatingConflict>> MkCloudWorkspaceRuntime::cardRatingConflicts()
{
    const QString invalid =
        QStringLiteral("The cloud workspace worker returned invalid card conflicts.");
    const QString key = QStringLiteral("conflicts");
    const QVariant list = co_await requestList("cardRatingConflicts", key, invalid);
    co_return mapElements<MkCloudCardRatingConflict>(list);
}

QCoro::Task<MkCloudCardRatingConflictResolutionReceipt>
MkCloudWorkspaceRuntime::resolveCardRatingConflict(QString operationId,
                                                   MkCloudCardRatingConflictResolution resolution)
{
    const QString code = toCode(resolution);
    const QVariantMap reply =
        co_await requestResolution("resolveCardRatingConflict", std::move(operationId), code);
    co_return MkCloudCardRatingConflictResolutionReceipt::fromMessage(reply);
}

QCoro::Task<QList<MkCloudDocumentConflict>> MkCloudWorkspaceRuntime::documentConflicts()
{
    const QString invalid =
        QStringLiteral("The cloud workspace worker returned invalid conflicts.");
    const QString key = QStringLiteral("conflicts");
    const QVariant list = co_await requestList("documentConflicts", key, invalid);
    co_return mapElements<MkCloudDocumentConflict>(list);
}

QCoro::Task<MkCloudConflictResolutionReceipt>
MkCloudWorkspaceRuntime::resolveDocumentConflict(QString operationId,
                                                 MkCloudDocumentConflictResolution resolution)
{
    const QString code = toCode(resolution);
    const QVariantMap reply =
        co_await requestResolution("resolveDocumentConflict", std::move(operationId), code);
    co_return MkCloudConflictResolutionReceipt::fromMessage(reply);
}

QCoro::Task<QList<MkCloudSyncQueueEntry>> MkCloudWorkspaceRuntime::syncQueue()
{
    const QString invalid = QString();
    const QString key = QStringLiteral("entries");
    const QVariant list = co_await requestList("syncQueue", key, invalid);
    co_return mapElements<MkCloudSyncQueueEntry>(list);
}

// Sends the card as the caller last saw it together with its new state. If the worker reports the
// card as stale, the caller gets MkCloudStaleCardException and no receipt, and has to start from
// the current card.
QCoro::Task<MkCloudCardMutationReceipt> MkCloudWorkspaceRuntime::enqueueCardRating(
    MkCloudSourceSnapshot snapshot, SrsCard expected, SrsCard updated, MkDateTime reviewedAt,
    SrsRating rating, std::optional<SrsReviewEvent> reviewEvent,
    std::optional<QString> reviewSessionKey)
{
    QVariantMap message = command("enqueueCardRating");
    message.insert(QStringLiteral("snapshot"), snapshot.toMessage());
    message.insert(QStringLiteral("expected"), mkSrsCardToMessage(expected));
    message.insert(QStringLiteral("updated"), mkSrsCardToMessage(updated));
    message.insert(QStringLiteral("reviewedAt"), mkCloudUtcText(reviewedAt));
    message.insert(QStringLiteral("rating"), mkCloudRatingToMessage(rating));
    // The codec writes JSON of another library, so the event goes through text to become the Qt
    // values a message carries. Without an event or a session key, the entry is left out
    // altogether.
    if (reviewEvent) {
        const std::string json = MkReviewEventCodec::eventToJson(*reviewEvent).dump();
        message.insert(QStringLiteral("reviewEvent"),
                       QJsonDocument::fromJson(QByteArray::fromStdString(json)).toVariant());
    }
    if (reviewSessionKey) {
        message.insert(QStringLiteral("reviewSessionKey"), *reviewSessionKey);
    }
    const QVariantMap reply = co_await request(std::move(message));
    // Tested before the receipt is read, since this reply is a refusal and not a receipt. Only a
    // real boolean true counts.
    if (const QVariant stale = reply.value(QStringLiteral("staleCard"));
        stale.typeId() == QMetaType::Bool && stale.toBool()) {
        throw MkCloudStaleCardException();
    }
    co_return MkCloudCardMutationReceipt::fromMessage(reply);
}

QCoro::Task<MkCloudDocumentMutationReceipt>
MkCloudWorkspaceRuntime::enqueueDocumentSave(QString remotePath, QString itemId, QString itemName,
                                             std::optional<QString> baseETag, QByteArray bytes)
{
    QVariantMap message = command("enqueueDocumentSave");
    message.insert(QStringLiteral("remotePath"), remotePath);
    message.insert(QStringLiteral("itemId"), itemId);
    message.insert(QStringLiteral("itemName"), itemName);
    message.insert(QStringLiteral("baseETag"), mkCloudMessageValue(baseETag));
    message.insert(QStringLiteral("bytes"), bytes);
    const QVariantMap reply = co_await request(std::move(message));
    co_return MkCloudDocumentMutationReceipt::fromMessage(reply);
}

QCoro::Task<MkCloudDocumentMutationReceipt>
MkCloudWorkspaceRuntime::enqueueBackgroundDocumentSave(MkCloudSourceSnapshot snapshot,
                                                       QByteArray expectedBytes, QByteArray bytes)
{
    QVariantMap message = command("enqueueBackgroundDocumentSave");
    message.insert(QStringLiteral("snapshot"), snapshot.toMessage());
    message.insert(QStringLiteral("expectedBytes"), expectedBytes);
    message.insert(QStringLiteral("bytes"), bytes);
    const QVariantMap reply = co_await request(std::move(message));
    co_return MkCloudDocumentMutationReceipt::fromMessage(reply);
}

// On failure the commit is noted for a background retry and the exception is still thrown. So a
// caller may see an error for a commit that goes through later without its help.
QCoro::Task<void> MkCloudWorkspaceRuntime::commitDocumentSave(QString operationId)
{
    QVariantMap message = command("commitDocumentSave");
    message.insert(QStringLiteral("operationId"), operationId);
    try {
        co_await requestOk(std::move(message));
    } catch (...) {
        // The working copy already holds the save: only the release is missing, and a worker
        // restarted in this process leaves a live instance's held save alone.
        oweCommit(operationId);
        throw;
    }
}

void MkCloudWorkspaceRuntime::oweCommit(const QString &operationId)
{
    if (m_closed) {
        return;
    }
    // Each operation is listed once. The retry pass calls this again for an entry that is still in
    // the list, only to arm the timer.
    if (!m_owedCommits.contains(operationId)) {
        m_owedCommits.append(operationId);
    }
    // A running pass picks up the new entry in its loop, and a running timer will start one, so
    // neither needs a second timer. The attempt count is raised before the shift: the first wait
    // is 1 << 1 = 2 s, and from the fifth on it stays at 1 << 5 = 32 s.
    if (!m_retryingCommits && !m_commitRetryTimer->isActive()) {
        // The worker's back-off for a failed operation: 2 s, doubling up to 32 s.
        m_commitRetryTimer->start(std::chrono::seconds(1 << std::min(++m_commitRetryAttempts, 5)));
    }
}

// Sends the owed commits one after another, oldest first, and stops at the first failure, leaving
// that one and those behind it for the next pass.
void MkCloudWorkspaceRuntime::retryOwedCommits()
{
    if (m_closed || m_retryingCommits || m_owedCommits.isEmpty()) {
        return;
    }
    m_retryingCommits = true;
    (void)mkStartShared<void>([this]() -> QCoro::Task<void> {
        bool failed = false;
        // The list is looked at afresh in each round because commits can be added while a request
        // is awaited. They are only appended, so the first entry is still the one just sent when
        // it is removed.
        while (!m_closed && !m_owedCommits.isEmpty()) {
            QVariantMap message = command("commitDocumentSave");
            message.insert(QStringLiteral("operationId"), m_owedCommits.first());
            try {
                co_await requestOk(std::move(message));
            } catch (...) {
                logFailure(QStringLiteral("A held cloud save could not be released yet"));
                failed = true;
                break;
            }
            m_owedCommits.removeFirst();
        }
        // Cleared before oweCommit(), which arms no timer while a pass counts as running.
        m_retryingCommits = false;
        if (failed) {
            // The failed commit was not removed, so the list has a first entry here. It is not
            // added again; the call only starts the next, longer wait.
            oweCommit(m_owedCommits.first());
        } else {
            m_commitRetryAttempts = 0;
        }
    });
}

QCoro::Task<void> MkCloudWorkspaceRuntime::discardDocumentSave(QString operationId)
{
    QVariantMap message = command("discardDocumentSave");
    message.insert(QStringLiteral("operationId"), operationId);
    co_await requestOk(std::move(message));
}

QCoro::Task<void> MkCloudWorkspaceRuntime::flushStagedReviewEventBatches()
{
    QVariantMap message = command("flushStagedReviewEventBatches");
    co_await requestOk(std::move(message));
}

// Reads the words of a reply into a set, accepting either Qt list type and throwing for anything
// else. Elements that are not strings and words the codec refuses are skipped, and words that
// normalize to the same text become one.
QSet<QString> MkCloudWorkspaceRuntime::dictionaryWords(const QVariantMap &reply)
{
    const QVariant words = reply.value(QStringLiteral("words"));
    if (words.typeId() != QMetaType::QVariantList && words.typeId() != QMetaType::QStringList) {
        throw MkCloudWorkspaceRuntimeException(
            QStringLiteral("The cloud worker returned an invalid custom dictionary."));
    }
    QSet<QString> set;
    for (const QVariant &word : words.toList()) {
        if (word.typeId() != QMetaType::QString) {
            continue;
        }
        if (const std::optional<QString> normalized = MkCustomDictionaryCodec::normalizeWord(word.toString())) {
            set.insert(*normalized);
        }
    }
    return set;
}

QCoro::Task<QSet<QString>> MkCloudWorkspaceRuntime::loadCustomDictionary()
{
    QVariantMap message = command("loadCustomDictionary");
    const QVariantMap reply = co_await request(std::move(message));
    co_return dictionaryWords(reply);
}

QCoro::Task<QSet<QString>> MkCloudWorkspaceRuntime::addCustomDictionaryWord(QString word)
{
    // Normalized before sending, so a word that can't be accepted fails here without a round trip
    // to the worker.
    const std::optional<QString> normalized = MkCustomDictionaryCodec::normalizeWord(word);
    if (!normalized) {
        throw MkFormatException(QStringLiteral("This word cannot be added to the dictionary."));
    }
    QVariantMap message = command("addCustomDictionaryWord");
    message.insert(QStringLiteral("word"), *normalized);
    const QVariantMap reply = co_await request(std::move(message));
    co_return dictionaryWords(reply);
}

QCoro::Task<MkCloudIndexScanResult> MkCloudWorkspaceRuntime::scanIndex()
{
    QVariantMap message = command("scanIndex");
    const QVariantMap reply = co_await request(std::move(message));
    co_return MkCloudIndexScanResult::fromMessage(reply);
}

QCoro::Task<MkCloudReviewEventScanResult> MkCloudWorkspaceRuntime::scanReviewEventFiles(bool full)
{
    QVariantMap message = command("scanReviewEventFiles");
    message.insert(QStringLiteral("full"), full);
    const QVariantMap reply = co_await request(std::move(message));
    co_return MkCloudReviewEventScanResult::fromMessage(reply);
}

void MkCloudWorkspaceRuntime::requestSync()
{
    sendOneWay(command("sync"));
}

void MkCloudWorkspaceRuntime::cancelIndexScan()
{
    sendOneWay(command("cancelIndexScan"));
}

void MkCloudWorkspaceRuntime::setNetworkAvailable(bool available)
{
    if (m_closed) {
        return;
    }
    // Remembered even if there is no worker to tell, because restart() sends this value to the
    // next one.
    m_networkAvailable = available;
    QVariantMap message = command("setNetworkAvailable");
    message.insert(QStringLiteral("available"), available);
    sendOneWay(std::move(message));
}

// The paths go to three places: the member for later workers, the mailbox, and the current worker.
// A mailbox error is only logged so that the worker still hears of the change. m_mailbox can be
// used without a test because it is set for as long as the runtime is not closed.
void MkCloudWorkspaceRuntime::setReviewWorkingSet(QStringList remotePaths)
{
    if (m_closed) {
        return;
    }
    m_reviewWorkingPaths = remotePaths;
    try {
        m_mailbox->setReviewWorkingPaths(remotePaths);
    } catch (...) {
        logFailure(QStringLiteral("The cloud mailbox did not take the review paths"));
    }
    QVariantMap message = command("setReviewWorkingSet");
    message.insert(QStringLiteral("remotePaths"), QVariant(remotePaths).toList());
    sendOneWay(std::move(message));
}

void MkCloudWorkspaceRuntime::setOpenFileWorkingSet(QSet<QString> remotePaths)
{
    if (m_closed) {
        return;
    }
    // A QSet has no fixed order. Sorting makes equal sets give equal lists in the mailbox and in
    // the messages.
    QStringList paths(remotePaths.cbegin(), remotePaths.cend());
    paths.sort();
    m_openFileWorkingPaths = paths;
    try {
        m_mailbox->setOpenFileWorkingPaths(paths);
    } catch (...) {
        logFailure(QStringLiteral("The cloud mailbox did not take the open-file paths"));
    }
    QVariantMap message = command("setOpenFileWorkingSet");
    message.insert(QStringLiteral("remotePaths"), QVariant(paths).toList());
    sendOneWay(std::move(message));
}

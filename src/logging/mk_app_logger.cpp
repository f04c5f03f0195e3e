#include "logging/mk_app_logger.h"

#include "logging/mk_app_log_entry.h"
#include "persistence/mk_app_storage_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QRandomGenerator>

#include <QCoroFuture>

#include <algorithm>
#include <deque>
#include <mutex>
#include <thread>

namespace {

struct LoggerState
{
    std::mutex mutex;
    MkAppLogPortHandle writerPort;
    std::optional<QString> logFile;
    // How long stopping the running writer waits for it.
    std::chrono::milliseconds writerShutdownTimeout = MkAppLogger::kShutdownTimeout;
    bool buffering = false;
    std::deque<QVariantMap> pendingEntries;
    // The latest initialisation asked for; an earlier one that ends without a writer must not
    // turn buffering off under a later one that is still waiting to run.
    quint64 latestInitialization = 0;

    // Serialises initialisations and shut-downs, so each starts after the previous has finished.
    std::mutex lifecycleMutex;
};

LoggerState &state()
{
    // Never destroyed: workers and static destructors may still log while the process exits.
    static LoggerState *const instance = new LoggerState;
    return *instance;
}

// Runs blocking work on a thread of its own and completes the future afterwards, so the
// interface thread's loop keeps running while the writer starts or stops.
QFuture<void> runApart(std::function<void()> work)
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    std::thread([promise, work = std::move(work)] {
        work();
        promise->finish();
    }).detach();
    return future;
}

bool holdsPort(const QVariant &value)
{
    return value.metaType() == QMetaType::fromType<MkAppLogPortHandle>();
}

} // namespace

void MkAppLogger::error(const QString &message, const QString &area,
                        const MkAppLogExtras &extras) noexcept
{
    try {
        MkAppLogEntry entry;
        entry.area = area;
        entry.message = message;
        entry.details = extras.details;
        entry.error = extras.error;
        entry.stackTrace = extras.stackTrace;
        QVariantMap entryMessage = entry.toMessage(true);

        LoggerState &logger = state();
        std::lock_guard lock(logger.mutex);
        if (logger.writerPort) {
            logger.writerPort->send(std::move(entryMessage));
        } else if (logger.buffering) {
            if (qsizetype(logger.pendingEntries.size()) >= kMaxPendingEntries) {
                logger.pendingEntries.pop_front();
            }
            logger.pendingEntries.push_back(std::move(entryMessage));
        }
    } catch (...) {
        // Logging must never become a second failure for its caller.
    }
}

QCoro::Task<void> MkAppLogger::initialize(MkAppLoggerOptions options)
{
    // Buffering starts now, before the writer is started apart.
    const quint64 ticket = beginInitialization();
    // Built outside the co_await expression: g++ 12 destroys temporaries of a co_await
    // expression twice, which would release the captured options twice.
    const QFuture<void> started =
        runApart([ticket, options = std::move(options)] { runInitialization(ticket, options); });
    co_await started;
}

void MkAppLogger::initializeSync(MkAppLoggerOptions options)
{
    runInitialization(beginInitialization(), options);
}

quint64 MkAppLogger::beginInitialization()
{
    LoggerState &logger = state();
    std::lock_guard lock(logger.mutex);
    logger.buffering = true;
    return ++logger.latestInitialization;
}

void MkAppLogger::runInitialization(quint64 ticket, const MkAppLoggerOptions &options)
{
    LoggerState &logger = state();
    std::lock_guard lifecycle(logger.lifecycleMutex);
    stopWriter();

    QString path;
    MkAppLogPortHandle port;
    try {
        path = options.filePath.value_or(defaultLogFilePath());
        if (!path.isEmpty() && MkAppLogWriter::ensureLogFolder(QFileInfo(path).absolutePath())) {
            const MkAppLogPortHandle reply = MkAppLogPort::create();
            MkAppLogWriterStartRecord record;
            record.maxLogBytes = options.maxLogBytes;
            record.path = path;
            record.processId = QCoreApplication::applicationPid();
            record.readyPort = reply;
            record.retainedLogBytes = std::clamp<qint64>(options.retainedLogBytes, 0,
                                                         qMax<qint64>(0, options.maxLogBytes));
            record.sessionId = makeSessionId(record.processId);
            if (options.startWriter) {
                options.startWriter(record);
            } else {
                MkAppLogWriter::start(record);
            }
            const std::optional<QVariant> answer = reply->receive();
            reply->close();
            if (answer && holdsPort(*answer)) {
                port = answer->value<MkAppLogPortHandle>();
            }
        }
    } catch (...) {
        port = nullptr; // A writer that cannot be started leaves logging off.
    }

    std::lock_guard lock(logger.mutex);
    if (port && !port->isClosed()) {
        logger.logFile = path;
        logger.writerPort = port;
        logger.writerShutdownTimeout = options.shutdownTimeout;
        for (QVariantMap &entry : logger.pendingEntries) {
            port->send(std::move(entry));
        }
        logger.pendingEntries.clear();
    }
    if (ticket == logger.latestInitialization && !logger.writerPort) {
        logger.buffering = false;
        logger.pendingEntries.clear();
    }
}

QCoro::Task<void> MkAppLogger::shutdown()
{
    const QFuture<void> stopped = runApart([] { shutdownSync(); });
    co_await stopped;
}

void MkAppLogger::shutdownSync()
{
    LoggerState &logger = state();
    std::lock_guard lifecycle(logger.lifecycleMutex);
    {
        std::lock_guard lock(logger.mutex);
        logger.buffering = false;
        logger.pendingEntries.clear();
    }
    stopWriter();
}

void MkAppLogger::stopWriter()
{
    LoggerState &logger = state();
    MkAppLogPortHandle port;
    std::chrono::milliseconds timeout{};
    {
        std::lock_guard lock(logger.mutex);
        timeout = logger.writerShutdownTimeout;
        port = std::move(logger.writerPort);
        logger.writerPort = nullptr;
        logger.logFile.reset();
    }
    if (!port) {
        return;
    }
    const MkAppLogPortHandle reply = MkAppLogPort::create();
    const QVariantMap stop{{QStringLiteral("type"), QStringLiteral("shutdown")},
                           {QStringLiteral("replyPort"), QVariant::fromValue(reply)}};
    if (port->send(stop)) {
        // A writer that does not answer in time is left behind; a time-out is not an error.
        reply->receive(timeout);
    }
    reply->close();
}

void MkAppLogger::attachWriter(const MkAppLogPortHandle &port)
{
    Q_UNUSED(port);
}

MkAppLogPortHandle MkAppLogger::writerPort()
{
    LoggerState &logger = state();
    std::lock_guard lock(logger.mutex);
    return logger.writerPort;
}

std::optional<QString> MkAppLogger::logDirectoryPath()
{
    LoggerState &logger = state();
    std::lock_guard lock(logger.mutex);
    if (!logger.logFile) {
        return std::nullopt;
    }
    return QFileInfo(*logger.logFile).absolutePath();
}

QString MkAppLogger::defaultLogFilePath()
{
    const QStringList segments{QStringLiteral("logs"), QStringLiteral("mnemark.log")};
    return MkPathRules::host().join(MkAppStoragePaths::localDataRootSync(), segments);
}

void MkAppLogger::installGlobalErrorHandlers()
{
    LoggerState &logger = state();
    std::lock_guard lock(logger.mutex);
    logger.buffering = true;
}

QString MkAppLogger::makeSessionId(qint64 processId)
{
    QString id = QString::number(processId, 16) + u'-';
    QRandomGenerator *secure = QRandomGenerator::system();
    for (int index = 0; index < 6; ++index) {
        id += QStringLiteral("%1").arg(secure->bounded(256), 2, 16, QLatin1Char('0'));
    }
    return id;
}

#pragma once

#include "logging/mk_app_log_port.h"
#include "logging/mk_app_log_writer.h"

#include <QString>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <optional>

// The optional parts of an error entry: `error` is the text form of the error object (see
// mkAppLogErrorText), `stackTrace` a trace when one is known.
struct MkAppLogExtras
{
    std::optional<QString> details = std::nullopt;
    std::optional<QString> error = std::nullopt;
    std::optional<QString> stackTrace = std::nullopt;
};

struct MkAppLoggerOptions
{
    // None: "logs/mnemark.log" under the local data root.
    std::optional<QString> filePath;
    qint64 maxLogBytes = MkAppLogWriterStartRecord::kDefaultMaxLogBytes;
    qint64 retainedLogBytes = MkAppLogWriterStartRecord::kDefaultRetainedLogBytes;
    // Starts the writer worker; none starts MkAppLogWriter. Tests put a writer here that fails
    // or never answers.
    std::function<void(MkAppLogWriterStartRecord)> startWriter;
    // How long stopping this session's writer waits for its answer.
    static constexpr std::chrono::milliseconds kDefaultShutdownTimeout{2000};
    std::chrono::milliseconds shutdownTimeout = kDefaultShutdownTimeout;
};

// The program's one logging facility. Every part of the program reports errors through
// `error`; a log writer on a thread of its own appends them to the log file that all processes
// of the program share. Until the writer runs, entries are buffered (at most 256, oldest
// dropped) once the process entry has installed the error hooks.
//
// The state is one per process and guarded by a mutex, so `error` may be called from any thread.
// Start-up starts the writer once the first frame is shown (`initialize`); the exit path stops it
// (`shutdown`, which waits at most 2 s for the writer). Neither ever fails.
class MkAppLogger
{
public:
    static constexpr qsizetype kMaxPendingEntries = 256;
    static constexpr std::chrono::milliseconds kShutdownTimeout =
        MkAppLoggerOptions::kDefaultShutdownTimeout;

    MkAppLogger() = delete;

    // Never fails and never waits: sends to the writer, or buffers, or drops when neither runs.
    static void error(const QString &message, const QString &area,
                      const MkAppLogExtras &extras = {}) noexcept;

    // Starts a new writer (stopping the current one first, after any earlier initialisation has
    // finished) and sends it the buffered entries. Completes when the writer runs or could not be
    // started; in the latter case logging stays off and the buffer is cleared.
    static QCoro::Task<void> initialize(MkAppLoggerOptions options = {});
    // The same, blocking the calling thread until the writer answers.
    static void initializeSync(MkAppLoggerOptions options = {});

    // Waits for a pending initialisation, stops buffering, clears the buffer and stops the writer
    // ("Log session ended"), waiting at most kShutdownTimeout for it. Later errors are dropped.
    static QCoro::Task<void> shutdown();
    static void shutdownSync();

    // Threads share this process's logger, so a worker handed writerPort() already reaches the
    // writer through `error`. Attaching is kept for workers that are written against a handed
    // port; it changes nothing, and in particular never drops what the process has buffered.
    static void attachWriter(const MkAppLogPortHandle &port);
    // The running writer's port, none while no writer runs.
    static MkAppLogPortHandle writerPort();
    // The folder of the active log, none while no writer runs; "open log folder" shows it.
    static std::optional<QString> logDirectoryPath();
    // The log path used when `initialize` is given none.
    static QString defaultLogFilePath();

    // Turns buffering on. Called right after the application object exists; its
    // QApplication::notify override and the catch helpers (mk_app_log_catch.h) are the hooks that
    // report what escapes event delivery, coroutines and workers.
    static void installGlobalErrorHandlers();

    // The process id in hex, "-" and 12 random hex digits from the system's secure generator.
    static QString makeSessionId(qint64 processId);

private:
    static quint64 beginInitialization();
    static void runInitialization(quint64 ticket, const MkAppLoggerOptions &options);
    static void stopWriter();
};

#pragma once

#include "editor/note_editor/backing/mk_document_backing_snapshot.h"
#include "editor/note_editor/backing/mk_encoded_document_text.h"
#include "editor/note_editor/backing/mk_open_document_backing.h"
#include "editor/note_editor/backing/mk_open_file_state.h"
#include "foundation/mk_single_shot_timer.h"

#include <QMetaObject>
#include <QObject>
#include <QPromise>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

// Watches the one document a pane shows: holds its backing and the accepted snapshot (the stored
// version the editor's text was loaded from or last saved as), re-verifies the stored version
// 150 ms after the last change signal, and publishes the outcome as a state. Every write of the
// pane goes through writeIfUnchanged, which writes only while the store still holds the accepted
// version; a newer stored version becomes the accepted one only through readAndAcceptCurrent or
// acceptPendingDiskVersion.
//
// Lives on the interface thread. Asynchronous steps check after every wait that they still
// concern the same open document (the generation and the backing) and drop stale results.
class MkOpenFileMonitor : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kDebounce {150};

    explicit MkOpenFileMonitor(const MkTimerFactory &timers = MkTimerFactory::system(),
                               QObject *parent = nullptr);
    ~MkOpenFileMonitor() override;

    MkOpenFileState state() const { return m_state; }
    const std::shared_ptr<MkOpenDocumentBacking> &backing() const { return m_backing; }
    std::optional<MkDocumentBackingSnapshot> acceptedSnapshot() const;
    std::optional<MkDocumentBackingSnapshot> pendingDiskSnapshot() const;
    bool isDisposed() const { return m_disposed; }

    // Opens a local file whose text the caller has just read.
    QCoro::Task<void> open(QString path, QString text);
    // Adopts any backing with the given accepted snapshot.
    QCoro::Task<void> openBacking(std::shared_ptr<MkOpenDocumentBacking> backing,
                                  MkDocumentBackingSnapshot snapshot);
    // Compares the stored version with the accepted one now. Joins a run in progress, which
    // then makes exactly one more pass; while suspended or writing it only asks for a later one.
    QCoro::Task<void> verifyNow();
    // True only when `text` was written; errors of the backing reach the caller.
    QCoro::Task<bool> writeIfUnchanged(QString text);
    // The same for a text whose bytes the caller has made already, right after verifying the
    // file: only the backing's check under the lease runs unless the state is not in step.
    QCoro::Task<bool> writeEncodedIfUnchanged(MkEncodedDocumentText encoded);
    // Makes the pending disk version the accepted one if it is still stored; true when accepted.
    QCoro::Task<bool> acceptPendingDiskVersion();
    // Reads what is stored now, accepts it whatever the state, and yields its source.
    QCoro::Task<std::optional<QString>> readAndAcceptCurrent();
    // Whether the open document is the local file at `path`.
    bool monitorsPath(const QString &path) const;

    void suspendVerification();
    // Ends the pause; one verification always follows.
    QCoro::Task<void> resumeAndVerify();
    // Forgets the open document.
    QCoro::Task<void> close();
    // Ends the monitor for good: the backing is closed without waiting and no change is
    // published any more. Idempotent.
    void dispose();

Q_SIGNALS:
    // The state was set to a new value, or a notification was forced (another version on disk
    // while the state stays changedOnDisk).
    void changed();

private:
    using SnapshotPointer = std::shared_ptr<const MkDocumentBackingSnapshot>;

    QCoro::Task<bool> writeNowIfUnchanged(QString text, std::optional<MkEncodedDocumentText> encoded);
    void setState(MkOpenFileState state, bool forceNotify = false);
    void scheduleVerification();
    QCoro::Task<void> verifyOnce();
    void applyWriteResult(const MkDocumentBackingWriteResult &result);
    void accept(const MkDocumentBackingSnapshot &snapshot);
    void cancelSignalSubscription();
    bool isCurrent(quint64 generation, const std::shared_ptr<MkOpenDocumentBacking> &backing) const;

    std::unique_ptr<MkSingleShotTimer> m_verificationTimer;
    QMetaObject::Connection m_signalSubscription;
    std::shared_ptr<MkOpenDocumentBacking> m_backing;
    // Compared by object: a write goes ahead only if nothing was accepted since it began.
    SnapshotPointer m_acceptedSnapshot;
    SnapshotPointer m_pendingDiskSnapshot;
    MkOpenFileState m_state = MkOpenFileState::synchronized;
    quint64 m_generation = 0;
    bool m_verifying = false;
    bool m_verificationRequested = false;
    bool m_writing = false;
    bool m_verifyAfterWrite = false;
    bool m_suspended = false;
    std::shared_ptr<QPromise<void>> m_runCompletion;
    bool m_disposed = false;
};

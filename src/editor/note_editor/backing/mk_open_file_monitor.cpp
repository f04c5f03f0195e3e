/*
 * Keeps one open document in step with its store. A change signal restarts a timer, the timer runs
 * verifyNow, and verifyOnce compares the revision it reads with the accepted one and sets the
 * state. A write needs that state to be synchronized and hands the accepted revision to the
 * backing as the expected one. Opening, closing and disposing raise m_generation, so a coroutine
 * that resumes can tell from the generation or the backing it captured that its document is gone.
 * A QPointer covers the monitor itself being destroyed during a wait.
 */
#include "editor/note_editor/backing/mk_open_file_monitor.h"

#include "editor/note_editor/backing/mk_local_document_backing.h"
#include "logging/mk_app_log_catch.h"

#include <QFuture>
#include <QPointer>

#include <QCoroFuture>

namespace {

const QString kMonitorLogArea = QStringLiteral("app");

// Closes a backing that nobody waits for (a disposed monitor's).
QCoro::Task<void> closeBackingUnattended(std::shared_ptr<MkOpenDocumentBacking> backing)
{
    co_await mkAwaitAndLog(kMonitorLogArea, QStringLiteral("Could not close an open document"),
                           backing->close());
}

} // namespace

MkOpenFileMonitor::MkOpenFileMonitor(const MkTimerFactory &timers, QObject *parent)
    : QObject(parent)
{
    // A timer has no caller to receive an exception, so a failed verification ends in the log.
    m_verificationTimer = timers.createSingleShotTimer([this] {
        mkAwaitAndLog(kMonitorLogArea, QStringLiteral("Could not verify the open file"),
                      verifyNow());
    });
}

MkOpenFileMonitor::~MkOpenFileMonitor()
{
    dispose();
}

std::optional<MkDocumentBackingSnapshot> MkOpenFileMonitor::acceptedSnapshot() const
{
    if (!m_acceptedSnapshot) {
        return std::nullopt;
    }
    return *m_acceptedSnapshot;
}

std::optional<MkDocumentBackingSnapshot> MkOpenFileMonitor::pendingDiskSnapshot() const
{
    if (!m_pendingDiskSnapshot) {
        return std::nullopt;
    }
    return *m_pendingDiskSnapshot;
}

// Forcing skips only the comparison with the current state; a disposed monitor stays silent either
// way. Callers update the snapshots before they call this, so a slot of changed() sees snapshots
// that match the new state.
void MkOpenFileMonitor::setState(MkOpenFileState state, bool forceNotify)
{
    if (m_disposed || (!forceNotify && state == m_state)) {
        return;
    }
    m_state = state;
    Q_EMIT changed();
}

// The generation is needed beside the backing because the same backing object could be opened
// twice.
bool MkOpenFileMonitor::isCurrent(quint64 generation,
                                  const std::shared_ptr<MkOpenDocumentBacking> &backing) const
{
    return !m_disposed && m_generation == generation && m_backing == backing;
}

// Makes a new object even for an equal text, and writeNowIfUnchanged compares the pointers, so any
// acceptance during its verification stops that write.
void MkOpenFileMonitor::accept(const MkDocumentBackingSnapshot &snapshot)
{
    m_acceptedSnapshot = std::make_shared<const MkDocumentBackingSnapshot>(snapshot);
}

void MkOpenFileMonitor::cancelSignalSubscription()
{
    QObject::disconnect(m_signalSubscription);
    m_signalSubscription = {};
}

QCoro::Task<void> MkOpenFileMonitor::open(QString path, QString text)
{
    co_await openBacking(std::make_shared<MkLocalDocumentBacking>(path),
                         MkDocumentBackingSnapshot::ofText(text));
}

QCoro::Task<void> MkOpenFileMonitor::openBacking(std::shared_ptr<MkOpenDocumentBacking> backing,
                                                 MkDocumentBackingSnapshot snapshot)
{
    QPointer<MkOpenFileMonitor> self(this);
    // Taken before the first wait, so the latest opening wins. If this one gets 5 and another gets
    // 6 while the old backing closes, this one resumes, finds 6, closes the backing it never
    // adopted and returns.
    const quint64 generation = ++m_generation;
    cancelSignalSubscription();
    std::shared_ptr<MkOpenDocumentBacking> oldBacking = std::move(m_backing);
    m_backing.reset();
    m_verificationTimer->cancel();
    if (oldBacking) {
        // A backing that fails to close must not keep the next document from opening.
        co_await mkAwaitAndLog(kMonitorLogArea,
                               QStringLiteral("Could not close the previous document"),
                               oldBacking->close());
    }
    if (!self || m_disposed || m_generation != generation) {
        co_await backing->close();
        co_return;
    }
    m_backing = backing;
    accept(snapshot);
    m_pendingDiskSnapshot.reset();
    setState(MkOpenFileState::synchronized);
    try {
        co_await backing->startWatching();
    } catch (...) {
        // An unwatched document is still open; it is verified when asked.
    }
    // The document may have been closed or replaced while the watch was starting. The slot
    // captures a raw pointer because a shared one, stored in the backing's own connection, would
    // keep the backing alive.
    if (self && isCurrent(generation, backing)) {
        const MkOpenDocumentBacking *watched = backing.get();
        m_signalSubscription =
            connect(watched, &MkOpenDocumentBacking::changeSignals, this, [this, generation, watched] {
                if (m_generation == generation && m_backing.get() == watched) {
                    scheduleVerification();
                }
            });
        co_return;
    }
    // Whoever superseded this opening may have closed the backing already, which is harmless
    // because close is idempotent.
    co_await backing->close();
}

// With the delay of 150 ms, signals at 0, 100 and 200 ms lead to one verification at about 350 ms.
void MkOpenFileMonitor::scheduleVerification()
{
    if (m_suspended) {
        m_verificationRequested = true;
        return;
    }
    // Starting again from now: a burst of signals causes one verification after the last.
    m_verificationTimer->start(kDebounce);
}

QCoro::Task<void> MkOpenFileMonitor::verifyNow()
{
    if (m_suspended) {
        m_verificationRequested = true;
        co_return;
    }
    // A read during a write could find the text being saved while the older version is still the
    // accepted one, and report the monitor's own save as an outside change. The pass therefore
    // waits until the write's result is applied.
    if (m_writing) {
        m_verifyAfterWrite = true;
        co_return;
    }
    if (m_verifying) {
        // The read under way may have begun before this request, so its result is not enough; the
        // flag makes the running loop read once more before the caller is released.
        m_verificationRequested = true;
        QFuture<void> run = m_runCompletion->future();
        co_await run;
        co_return;
    }
    QPointer<MkOpenFileMonitor> self(this);
    m_verifying = true;
    // Held by the coroutine as well as by the member, so the callers that joined are released even
    // if the monitor is destroyed during the run.
    auto completion = std::make_shared<QPromise<void>>();
    completion->start();
    m_runCompletion = completion;
    std::exception_ptr error;
    try {
        // A request during a pass causes exactly one more, however many arrive; one made after
        // a suspension waits for the resume, which verifies anyway.
        do {
            m_verificationRequested = false;
            co_await verifyOnce();
        } while (self && m_verificationRequested && !m_suspended);
    } catch (...) {
        error = std::current_exception();
    }
    if (self) {
        // Lowered before the promise finishes, so a released caller that verifies again starts a
        // new run instead of joining one that has ended.
        m_verifying = false;
        if (m_runCompletion == completion) {
            m_runCompletion.reset();
        }
    }
    // Callers that joined the run are released normally; only its starter hears of an error.
    completion->finish();
    if (error) {
        std::rethrow_exception(error);
    }
}

// With "a" accepted, reading "b" makes it pending and announces it, reading "b" again is silent,
// reading "c" is announced, and reading "a" again drops the pending version and returns the state
// to synchronized.
QCoro::Task<void> MkOpenFileMonitor::verifyOnce()
{
    const quint64 generation = m_generation;
    const std::shared_ptr<MkOpenDocumentBacking> backing = m_backing;
    if (!backing || !m_acceptedSnapshot) {
        co_return;
    }
    QPointer<MkOpenFileMonitor> self(this);
    const MkDocumentBackingReadResult result = co_await backing->read();
    if (!self || !isCurrent(generation, backing)) {
        co_return;
    }
    if (result.status == MkDocumentBackingReadStatus::missing) {
        m_pendingDiskSnapshot.reset();
        setState(MkOpenFileState::deletedOnDisk);
        co_return;
    }
    if (!result.snapshot) {
        m_pendingDiskSnapshot.reset();
        setState(MkOpenFileState::unavailable);
        co_return;
    }
    if (m_acceptedSnapshot && result.snapshot->revision() == m_acceptedSnapshot->revision()) {
        m_pendingDiskSnapshot.reset();
        setState(MkOpenFileState::synchronized);
        co_return;
    }
    // Another version than the one announced last is announced again, although the state stays
    // changedOnDisk; the same version signalled twice is not.
    const bool force = !m_pendingDiskSnapshot
                       || m_pendingDiskSnapshot->revision() != result.snapshot->revision();
    m_pendingDiskSnapshot = std::make_shared<const MkDocumentBackingSnapshot>(*result.snapshot);
    setState(MkOpenFileState::changedOnDisk, force);
}

void MkOpenFileMonitor::applyWriteResult(const MkDocumentBackingWriteResult &result)
{
    switch (result.status) {
    case MkDocumentBackingWriteStatus::saved:
        if (result.snapshot) {
            accept(*result.snapshot);
        }
        m_pendingDiskSnapshot.reset();
        setState(MkOpenFileState::synchronized);
        break;
    // The conflicting version that the backing found becomes the pending one directly, without
    // another read.
    case MkDocumentBackingWriteStatus::conflict:
        if (result.snapshot) {
            m_pendingDiskSnapshot = std::make_shared<const MkDocumentBackingSnapshot>(*result.snapshot);
        } else {
            m_pendingDiskSnapshot.reset();
        }
        setState(MkOpenFileState::changedOnDisk, true);
        break;
    // A refused write says nothing new about the stored version, so state and snapshots stay as
    // they are.
    case MkDocumentBackingWriteStatus::readOnly:
        break;
    case MkDocumentBackingWriteStatus::missing:
        m_pendingDiskSnapshot.reset();
        setState(MkOpenFileState::deletedOnDisk);
        break;
    case MkDocumentBackingWriteStatus::unavailable:
        m_pendingDiskSnapshot.reset();
        setState(MkOpenFileState::unavailable, true);
        break;
    }
}

QCoro::Task<bool> MkOpenFileMonitor::writeIfUnchanged(QString text)
{
    co_return co_await writeNowIfUnchanged(std::move(text), std::nullopt);
}

QCoro::Task<bool> MkOpenFileMonitor::writeEncodedIfUnchanged(MkEncodedDocumentText encoded)
{
    // Copied out first because the order in which arguments are initialised is not fixed, and the
    // move could empty the text before it is read.
    QString text = encoded.text;
    co_return co_await writeNowIfUnchanged(std::move(text), std::move(encoded));
}

QCoro::Task<bool> MkOpenFileMonitor::writeNowIfUnchanged(QString text,
                                                         std::optional<MkEncodedDocumentText> encoded)
{
    QPointer<MkOpenFileMonitor> self(this);
    // Holding the pointer keeps the old snapshot alive, so a new one cannot appear at the same
    // address and pass for it.
    const SnapshotPointer remembered = m_acceptedSnapshot;
    // Bytes encoded for a save come from a caller that verified the file just before; the
    // backing verifies again under the lease right before replacing, so no pass runs first
    // unless one is under way or the file was not in step.
    if (!encoded || m_verifying || m_state != MkOpenFileState::synchronized) {
        // While verification is suspended this returns at once, and the check below then relies on
        // the last known state; the backing still compares the stored text itself.
        co_await verifyNow();
    }
    if (!self) {
        co_return false;
    }
    // A synchronized state alone is not enough. If the text came from version 1 and version 2 was
    // accepted during the verification, the state is synchronized again, yet writing would replace
    // version 2 with a text that never took it in.
    if (!m_backing || !m_acceptedSnapshot || !m_backing->canWrite()
        || m_state != MkOpenFileState::synchronized || m_acceptedSnapshot != remembered) {
        co_return false;
    }
    const std::shared_ptr<MkOpenDocumentBacking> backing = m_backing;
    const quint64 generation = m_generation;
    const QString expectedRevision = m_acceptedSnapshot->revision();
    // From here until the result is applied, verifyNow only leaves a request in
    // m_verifyAfterWrite.
    m_writing = true;
    std::optional<MkDocumentBackingWriteResult> result;
    std::exception_ptr error;
    try {
        if (encoded) {
            result = co_await backing->writeEncodedIfCurrent(expectedRevision, std::move(*encoded));
        } else {
            result = co_await backing->writeIfCurrent(expectedRevision, text);
        }
    } catch (...) {
        error = std::current_exception();
    }
    // The monitor is gone, but the write did run, so its outcome is still reported without
    // touching any member.
    if (!self) {
        if (error) {
            std::rethrow_exception(error);
        }
        co_return result->status == MkDocumentBackingWriteStatus::saved;
    }
    // A write that outlived its document (closed, or another one opened meanwhile) must not
    // make its text the accepted version of the next one.
    if (result && isCurrent(generation, backing)) {
        applyWriteResult(*result);
    }
    m_writing = false;
    // Runs after the result is applied, so the stored text is compared with the version just
    // saved.
    if (m_verifyAfterWrite) {
        m_verifyAfterWrite = false;
        if (error) {
            // The write's own error is what the caller must hear of.
            co_await mkAwaitAndLog(kMonitorLogArea, QStringLiteral("Could not verify the open file"),
                                   verifyNow());
        } else {
            co_await verifyNow();
        }
    }
    if (error) {
        std::rethrow_exception(error);
    }
    co_return result->status == MkDocumentBackingWriteStatus::saved;
}

// Reads again because the pending version may have been replaced since it was announced. If "b"
// was pending and "c" is stored now, "c" becomes pending and is announced, and the caller gets
// false.
QCoro::Task<bool> MkOpenFileMonitor::acceptPendingDiskVersion()
{
    const std::shared_ptr<MkOpenDocumentBacking> backing = m_backing;
    if (!backing || !m_pendingDiskSnapshot) {
        co_return false;
    }
    QPointer<MkOpenFileMonitor> self(this);
    const quint64 generation = m_generation;
    const MkDocumentBackingReadResult result = co_await backing->read();
    // Another document's version must never become this one's.
    if (!self || !isCurrent(generation, backing)) {
        co_return false;
    }
    if (result.status == MkDocumentBackingReadStatus::missing) {
        m_pendingDiskSnapshot.reset();
        setState(MkOpenFileState::deletedOnDisk);
        co_return false;
    }
    if (!result.snapshot) {
        m_pendingDiskSnapshot.reset();
        setState(MkOpenFileState::unavailable);
        co_return false;
    }
    if (m_pendingDiskSnapshot && result.snapshot->revision() == m_pendingDiskSnapshot->revision()) {
        accept(*result.snapshot);
        m_pendingDiskSnapshot.reset();
        setState(MkOpenFileState::synchronized);
        co_return true;
    }
    m_pendingDiskSnapshot = std::make_shared<const MkDocumentBackingSnapshot>(*result.snapshot);
    setState(MkOpenFileState::changedOnDisk, true);
    co_return false;
}

// The returned text is the base of later writes from now on; a caller that does not load it would
// save over a version it never showed.
QCoro::Task<std::optional<QString>> MkOpenFileMonitor::readAndAcceptCurrent()
{
    const std::shared_ptr<MkOpenDocumentBacking> backing = m_backing;
    if (!backing) {
        co_return std::nullopt;
    }
    QPointer<MkOpenFileMonitor> self(this);
    const MkDocumentBackingReadResult result = co_await backing->read();
    // Whatever the state, but only for the same backing: a version read from the previous
    // document must not become the accepted version of the next.
    if (!self || m_disposed || m_backing != backing) {
        co_return std::nullopt;
    }
    if (result.status == MkDocumentBackingReadStatus::missing) {
        m_pendingDiskSnapshot.reset();
        setState(MkOpenFileState::deletedOnDisk);
        co_return std::nullopt;
    }
    if (!result.snapshot) {
        m_pendingDiskSnapshot.reset();
        setState(MkOpenFileState::unavailable);
        co_return std::nullopt;
    }
    accept(*result.snapshot);
    m_pendingDiskSnapshot.reset();
    setState(MkOpenFileState::synchronized);
    co_return result.snapshot->source();
}

// False when no document is open or its backing is not a local file. Identities are compared, so
// differently spelled paths of one file match.
bool MkOpenFileMonitor::monitorsPath(const QString &path) const
{
    const auto *local = dynamic_cast<const MkLocalDocumentBacking *>(m_backing.get());
    return local && local->identity() == MkLocalDocumentBacking::identityForPath(path);
}

void MkOpenFileMonitor::suspendVerification()
{
    if (m_suspended) {
        return;
    }
    m_suspended = true;
    // A verification that was due is dropped without a note, since resumeAndVerify runs one
    // anyway.
    m_verificationTimer->cancel();
}

QCoro::Task<void> MkOpenFileMonitor::resumeAndVerify()
{
    // Must come before the call, because verifyNow does nothing but note the request while
    // suspended.
    m_suspended = false;
    m_verificationRequested = false;
    co_await verifyNow();
}

// Everything is forgotten before the wait, so the monitor is already empty while the old backing
// closes, and reads still under way find a new generation and drop their results.
QCoro::Task<void> MkOpenFileMonitor::close()
{
    ++m_generation;
    m_verificationTimer->cancel();
    cancelSignalSubscription();
    std::shared_ptr<MkOpenDocumentBacking> backing = std::move(m_backing);
    m_backing.reset();
    m_acceptedSnapshot.reset();
    m_pendingDiskSnapshot.reset();
    setState(MkOpenFileState::synchronized);
    if (backing) {
        co_await backing->close();
    }
}

// The destructor calls this and cannot wait, so the close runs in a coroutine of its own that owns
// the backing.
void MkOpenFileMonitor::dispose()
{
    if (m_disposed) {
        return;
    }
    m_disposed = true;
    ++m_generation;
    m_verificationTimer->cancel();
    cancelSignalSubscription();
    std::shared_ptr<MkOpenDocumentBacking> backing = std::move(m_backing);
    m_backing.reset();
    if (backing) {
        closeBackingUnattended(std::move(backing));
    }
    QObject::disconnect(this, &MkOpenFileMonitor::changed, nullptr, nullptr);
}

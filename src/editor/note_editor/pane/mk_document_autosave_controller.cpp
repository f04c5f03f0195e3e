/*
 * Decides when the save operations handed in run for the open panes. The entries mirror the
 * documents controller's panes: a pane's change signal leads to a timer, and the timer, a tab
 * switch, a flush or a user's request all lead to enqueueSave, which puts the save at the end of
 * that pane's saveChain. performSave then judges the pane as it is when its turn comes, not as it
 * was when the save was asked for. A coroutine here may outlive the controller or the pane's
 * entry, so code that touches members after a wait tests a QPointer first and looks the entry up
 * anew.
 */
#include "editor/note_editor/pane/mk_document_autosave_controller.h"

#include "editor/note_editor/backing/mk_open_file_monitor.h"
#include "editor/note_editor/mk_documents_controller.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "logging/mk_app_log_catch.h"

#include <QList>
#include <QPromise>
#include <QTimer>

#include <QCoroFuture>

#include <algorithm>
#include <vector>

namespace {

const QString kAutosaveLogArea = QStringLiteral("autosave");

// An already finished future serves as the first link of a pane's chain, so the pane's first save
// finds its predecessor done and starts without waiting.
QFuture<void> completedSaveChain()
{
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
}

} // namespace

MkDocumentAutosaveController::MkDocumentAutosaveController(
    MkDocumentsController &documents, ErrorReporter reportSaveError, SaveOperation save,
    Eligibility canAutosaveDocument, bool enabled, SaveOperation saveAsDocument,
    const MkTimerFactory &timers, const MkClock &clock, std::chrono::milliseconds idleDelay,
    QObject *parent)
    : QObject(parent), m_documents(documents), m_save(std::move(save)),
      m_saveAsDocument(std::move(saveAsDocument)),
      m_canAutosaveDocument(std::move(canAutosaveDocument)),
      m_reportSaveError(std::move(reportSaveError)), m_timers(timers), m_clock(clock),
      m_idleDelay(idleDelay), m_enabled(enabled)
{
    // With a disposed documents controller m_lastActive stays null, and a null previous pane makes
    // onDocumentsChanged queue no save.
    if (!m_documents.isDisposed()) {
        m_lastActive = &m_documents.activeController();
    }
    synchronizeDocuments();
    m_documentsListener = connect(&m_documents, &MkDocumentsController::changed, this,
                                  [this] { onDocumentsChanged(); });
}

MkDocumentAutosaveController::~MkDocumentAutosaveController()
{
    dispose();
}

// ---- entries ----

MkDocumentAutosaveController::Entry *
MkDocumentAutosaveController::entryFor(const MkDocumentPaneController *pane)
{
    if (!pane || m_disposed) {
        return nullptr;
    }
    const auto found = m_entries.find(pane);
    // The map is keyed by address, and a new pane can get the address of a destroyed one. The
    // entry's QPointer is null once its own pane is gone, so the comparison rejects such a stale
    // entry.
    if (found == m_entries.end() || found->second->pane != pane) {
        return nullptr;
    }
    return found->second.get();
}

void MkDocumentAutosaveController::synchronizeDocuments()
{
    const QList<MkDocumentPaneController *> open =
        m_documents.isDisposed() ? QList<MkDocumentPaneController *>() : m_documents.controllers();
    // Removal runs before insertion, so a pane that reuses the address of a destroyed one gets a
    // fresh entry below instead of the old revision and chain.
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        Entry &entry = *it->second;
        if (entry.pane && open.contains(entry.pane.data())) {
            ++it;
            continue;
        }
        cancelTimer(entry);
        disconnect(entry.listener);
        it = m_entries.erase(it);
    }
    for (MkDocumentPaneController *pane : open) {
        if (m_entries.contains(pane)) {
            continue;
        }
        auto entry = std::make_unique<Entry>();
        entry->pane = pane;
        // Starting from the present revision means that edits made before the pane was listed
        // start no timer; the next revision change does.
        entry->lastRevision = pane->contentRevision();
        entry->saveChain = completedSaveChain();
        entry->listener = connect(pane, &MkDocumentPaneController::changed, this,
                                  [this, pane] { onDocumentChanged(pane); });
        m_entries.emplace(pane, std::move(entry));
    }
}

void MkDocumentAutosaveController::onDocumentsChanged()
{
    if (m_disposed) {
        return;
    }
    // Read before it is overwritten below. The entries are synchronized before the lookup, so a
    // tab that was closed rather than left has no entry and gets no save here.
    const QPointer<MkDocumentPaneController> previous = m_lastActive;
    synchronizeDocuments();
    MkDocumentPaneController *active =
        m_documents.isDisposed() ? nullptr : &m_documents.activeController();
    m_lastActive = active;
    if (!previous || previous.data() == active) {
        return;
    }
    Entry *entry = entryFor(previous.data());
    if (entry && isAutosaveEligible(*previous)) {
        // The save starts now, so the pending timer would only ask for a second one.
        cancelTimer(*entry);
        queueFromEventLoop(previous.data());
    }
}

void MkDocumentAutosaveController::onDocumentChanged(MkDocumentPaneController *pane)
{
    Entry *entry = entryFor(pane);
    if (!entry) {
        return;
    }
    const int revision = pane->contentRevision();
    const int before = entry->lastRevision;
    entry->lastRevision = revision;
    if (isAutosaveEligible(*pane)) {
        // The pane signals changes that are not edits too, such as a new mode or title. Only a new
        // revision restarts the idle delay: going from 7 to 8 does, a second signal at 8 leaves
        // the running timer alone.
        if (revision != before) {
            entry->errorReported = false;
            schedule(*entry);
        }
        return;
    }
    // A pane that is dirty but not eligible, for example because its file changed on disk, keeps
    // firstUnsavedChange, so the maximum delay still counts from the old edit once it is eligible
    // again.
    cancelTimer(*entry);
    if (!pane->isDirty()) {
        entry->firstUnsavedChange.reset();
    }
}

// ---- timing ----

void MkDocumentAutosaveController::schedule(Entry &entry)
{
    using std::chrono::microseconds;
    const qint64 now = m_clock.monotonicMicroseconds();
    if (!entry.firstUnsavedChange) {
        entry.firstUnsavedChange = now;
    }
    const qint64 idleDeadline = now + microseconds(m_idleDelay).count();
    const qint64 maximumDeadline = *entry.firstUnsavedChange + microseconds(kMaximumDelay).count();
    // The earlier deadline wins. With delays of 2 s and 20 s and a first edit at 0 s, an edit at 5
    // s gives 7 s, but one at 19 s gives 20 s rather than 21 s, so steady typing cannot put the
    // save off for ever.
    const qint64 deadline = idleDeadline < maximumDeadline ? idleDeadline : maximumDeadline;
    // A maximum deadline already in the past would give a negative delay; zero makes the timer due
    // at once.
    const qint64 delayMicroseconds = std::max<qint64>(0, deadline - now);
    // Rounded up, so the timer never fires before the deadline.
    const std::chrono::milliseconds delay((delayMicroseconds + 999) / 1000);

    cancelTimer(entry);
    MkDocumentPaneController *pane = entry.pane.data();
    // The callback keeps the pane's address and looks the entry up when it fires, because the
    // entry may have been erased or replaced by then.
    entry.timer = m_timers.createSingleShotTimer([this, pane] {
        Entry *fired = entryFor(pane);
        if (!fired) {
            return;
        }
        // A timer may not be destroyed from inside its own callback: it goes on the next turn.
        QTimer::singleShot(0, [retired = std::shared_ptr<MkSingleShotTimer>(
                                   std::move(fired->timer))] {});
        // The entry holds no timer by now, so a cancelTimer or schedule reached from this save
        // cannot destroy the timer whose callback is still running.
        queueFromEventLoop(pane);
    });
    entry.timer->start(delay);
}

void MkDocumentAutosaveController::cancelTimer(Entry &entry)
{
    if (entry.timer) {
        entry.timer->cancel();
        entry.timer.reset();
    }
}

// ---- queued saves ----

void MkDocumentAutosaveController::queueFromEventLoop(MkDocumentPaneController *pane)
{
    mkAwaitAndLog(kAutosaveLogArea, QStringLiteral("Autosave failed"), enqueueSave(pane));
}

QCoro::Task<bool> MkDocumentAutosaveController::saveNow(MkDocumentPaneController *pane,
                                                        MkDocumentSaveIntent intent)
{
    Entry *entry = entryFor(pane);
    if (!entry) {
        co_return false;
    }
    cancelTimer(*entry);
    // The `true` lets the save pass performSave while autosave is off and for a pane without a
    // writable file.
    co_return co_await enqueueSave(pane, true, intent == MkDocumentSaveIntent::saveAs);
}

QCoro::Task<void> MkDocumentAutosaveController::flushAll()
{
    if (!m_enabled || m_disposed) {
        co_return;
    }
    // Collected first: a save that finishes at once may close panes and change the entries.
    QList<QPointer<MkDocumentPaneController>> eligible;
    for (auto &[key, entry] : m_entries) {
        if (entry->pane && isAutosaveEligible(*entry->pane)) {
            cancelTimer(*entry);
            eligible.append(entry->pane);
        }
    }
    std::vector<QCoro::Task<bool>> saves;
    for (const QPointer<MkDocumentPaneController> &pane : eligible) {
        // Tested again for each pane, since a save started earlier in this loop may have destroyed
        // a later one.
        if (pane) {
            saves.push_back(enqueueSave(pane.data()));
        }
    }
    // Every save started above already runs; this waits for each in turn.
    for (QCoro::Task<bool> &save : saves) {
        // Caught per save, so one failure does not end the wait for the others.
        try {
            co_await save;
        } catch (...) {
            mkLogCurrentException(kAutosaveLogArea, QStringLiteral("Autosave failed"));
        }
    }
}

QCoro::Task<bool> MkDocumentAutosaveController::enqueueSave(MkDocumentPaneController *pane,
                                                            bool allowUntitled, bool forceSaveAs)
{
    Entry *entry = entryFor(pane);
    if (!entry) {
        co_return false;
    }
    // The new link replaces the old one before the first wait. If A is running and B and then C
    // are asked for, B waits for A's future and C for B's, so they run in the order of the
    // requests.
    const QFuture<void> previous = entry->saveChain;
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    entry->saveChain = done->future();
    // The chain moves on whether this save returns, fails or finds everything gone.
    struct Finish
    {
        std::shared_ptr<QPromise<void>> promise;
        ~Finish() { promise->finish(); }
    };
    const Finish finish{done};

    QPointer<MkDocumentAutosaveController> self(this);
    // An idle chain is not waited for, so the save starts within the caller's own call; flushAll
    // relies on this to start its saves side by side.
    if (!previous.isFinished()) {
        co_await previous;
    }
    if (!self) {
        co_return false;
    }
    co_return co_await performSave(pane, allowUntitled, forceSaveAs);
}

QCoro::Task<bool> MkDocumentAutosaveController::performSave(MkDocumentPaneController *pane,
                                                            bool allowUntitled, bool forceSaveAs)
{
    Entry *entry = entryFor(pane);
    // The entry is looked up again because the pane may have closed while the save was queued. The
    // lookup compares addresses only, so `pane` is not dereferenced before it is known to be open.
    if (!entry || (!allowUntitled && !m_enabled)
        || pane->lifecycleState() != MkDocumentPaneLifecycleState::responsive) {
        co_return false;
    }
    QPointer<MkDocumentAutosaveController> self(this);
    if (forceSaveAs) {
        const bool saved = co_await saveWithErrorHandling(pane, true);
        if (self) {
            finishSave(pane, saved);
        }
        co_return saved;
    }
    if (pane->hasOpenedFile() && pane->canSaveInPlace()) {
        // An earlier save in the chain may have written everything already; that counts as success
        // and nothing is written twice.
        if (!pane->isDirty()) {
            entry->firstUnsavedChange.reset();
            co_return true;
        }
        // A file that changed or vanished on disk is not overwritten, not even by a plain save the
        // user asked for; only the save-as branch above passes this state by.
        if (pane->openFileState() != MkOpenFileState::synchronized) {
            cancelTimer(*entry);
            co_return false;
        }
        const bool saved = co_await saveWithErrorHandling(pane);
        if (self) {
            finishSave(pane, saved);
        }
        co_return saved;
    }
    if (!allowUntitled) {
        co_return false;
    }
    co_return co_await saveWithErrorHandling(pane);
}

void MkDocumentAutosaveController::finishSave(MkDocumentPaneController *pane, bool saved)
{
    Entry *entry = entryFor(pane);
    if (!entry) {
        return;
    }
    if (!pane->isDirty()) {
        entry->firstUnsavedChange.reset();
        cancelTimer(*entry);
        return;
    }
    // Still dirty after a successful save means edits came in while it ran, so another save is
    // scheduled. After a failed one nothing is, and the next edit starts the timer again.
    if (saved && pane->openFileState() == MkOpenFileState::synchronized) {
        schedule(*entry);
    }
}

QCoro::Task<bool> MkDocumentAutosaveController::saveWithErrorHandling(MkDocumentPaneController *pane,
                                                                      bool forceSaveAs)
{
    const SaveOperation &operation = forceSaveAs ? m_saveAsDocument : m_save;
    if (!operation) {
        co_return false;
    }
    // Copied: the controller may go away while the save runs.
    const SaveOperation run = operation;
    QPointer<MkDocumentAutosaveController> self(this);
    std::exception_ptr error;
    try {
        co_return co_await run(*pane);
    } catch (...) {
        error = std::current_exception();
    }
    if (!self) {
        co_return false;
    }
    Entry *entry = entryFor(pane);
    // One report per run of failures: the flag stays set until onDocumentChanged sees a new
    // revision on an eligible pane, so repeated attempts do not repeat the message.
    if (entry && !entry->errorReported) {
        entry->errorReported = true;
        if (m_reportSaveError) {
            m_reportSaveError(error);
        }
    }
    co_return false;
}

// ---- eligibility and switches ----

bool MkDocumentAutosaveController::isAutosaveEligible(const MkDocumentPaneController &pane) const
{
    // An unset eligibility callback lets every pane through to the remaining conditions.
    return m_enabled && (!m_canAutosaveDocument || m_canAutosaveDocument(pane))
           && pane.lifecycleState() == MkDocumentPaneLifecycleState::responsive
           && pane.hasOpenedFile() && pane.canSaveInPlace() && pane.isDirty()
           && pane.openFileState() == MkOpenFileState::synchronized;
}

void MkDocumentAutosaveController::setEnabled(bool enabled)
{
    if (m_disposed || m_enabled == enabled) {
        return;
    }
    m_enabled = enabled;
    for (auto &[key, entry] : m_entries) {
        cancelTimer(*entry);
        // Forgetting the first unsaved edit keeps the time spent switched off out of the maximum
        // delay, so a pane scheduled below gets the full idle delay.
        entry->firstUnsavedChange.reset();
    }
    if (!enabled) {
        return;
    }
    for (auto &[key, entry] : m_entries) {
        if (entry->pane && isAutosaveEligible(*entry->pane)) {
            schedule(*entry);
        }
    }
}

void MkDocumentAutosaveController::dispose()
{
    if (m_disposed) {
        return;
    }
    // Set before the entries go, because entryFor gives null from here on and that is how queued
    // saves come to return false.
    m_disposed = true;
    disconnect(m_documentsListener);
    for (auto &[key, entry] : m_entries) {
        cancelTimer(*entry);
        disconnect(entry->listener);
    }
    m_entries.clear();
}

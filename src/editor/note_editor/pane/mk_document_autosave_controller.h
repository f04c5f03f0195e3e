#pragma once

#include "editor/note_editor/pane/mk_document_save_attempt.h"
#include "foundation/mk_single_shot_timer.h"
#include "foundation/mk_time.h"

#include <QFuture>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class MkDocumentPaneController;
class MkDocumentsController;

// Saves open documents without being asked: 2 s after the last edit, never later than 20 s after
// the first unsaved edit, and at once when the user leaves a tab. It also runs the saves the user
// asks for, one after another per pane, so two saves of one pane never overlap. It writes
// nothing itself: the save operations handed in do (the opened-note actions' save path).
//
// Deadlines are measured on the clock's monotonic reading, so a change of the system time can
// neither postpone nor hasten a save. Lives on the interface thread.
class MkDocumentAutosaveController : public QObject
{
    Q_OBJECT

public:
    using SaveOperation = std::function<QCoro::Task<bool>(MkDocumentPaneController &pane)>;
    using ErrorReporter = std::function<void(std::exception_ptr error)>;
    using Eligibility = std::function<bool(const MkDocumentPaneController &pane)>;

    static constexpr std::chrono::milliseconds kIdleDelay{2000};
    static constexpr std::chrono::milliseconds kMaximumDelay{20000};

    // The documents controller, the timers and the clock must outlive the controller.
    MkDocumentAutosaveController(MkDocumentsController &documents, ErrorReporter reportSaveError,
                                 SaveOperation save, Eligibility canAutosaveDocument = {},
                                 bool enabled = false, SaveOperation saveAsDocument = {},
                                 const MkTimerFactory &timers = MkTimerFactory::system(),
                                 const MkClock &clock = MkClock::system(),
                                 std::chrono::milliseconds idleDelay = kIdleDelay,
                                 QObject *parent = nullptr);
    ~MkDocumentAutosaveController() override;

    bool isEnabled() const { return m_enabled; }
    bool isDisposed() const { return m_disposed; }

    // Queued behind the pane's earlier saves; works while autosave is off. False at once for a
    // pane that is not open here.
    QCoro::Task<bool> saveNow(MkDocumentPaneController *pane,
                              MkDocumentSaveIntent intent = MkDocumentSaveIntent::save);
    // While enabled: saves every eligible pane now and waits for all of them.
    QCoro::Task<void> flushAll();
    // Drops every pending timer; switching on schedules the eligible panes afresh.
    void setEnabled(bool enabled);
    // Idempotent; queued saves then give false.
    void dispose();

private:
    friend class MkDocumentAutosaveControllerTestAccess;

    struct Entry
    {
        QPointer<MkDocumentPaneController> pane;
        QMetaObject::Connection listener;
        int lastRevision = 0;
        // Monotonic microseconds of the oldest unsaved edit's first scheduling.
        std::optional<qint64> firstUnsavedChange;
        std::unique_ptr<MkSingleShotTimer> timer;
        QFuture<void> saveChain;
        bool errorReported = false;
    };

    void synchronizeDocuments();
    void onDocumentsChanged();
    void onDocumentChanged(MkDocumentPaneController *pane);
    void schedule(Entry &entry);
    static void cancelTimer(Entry &entry);
    void queueFromEventLoop(MkDocumentPaneController *pane);
    QCoro::Task<bool> enqueueSave(MkDocumentPaneController *pane, bool allowUntitled = false,
                                  bool forceSaveAs = false);
    QCoro::Task<bool> performSave(MkDocumentPaneController *pane, bool allowUntitled,
                                  bool forceSaveAs);
    void finishSave(MkDocumentPaneController *pane, bool saved);
    QCoro::Task<bool> saveWithErrorHandling(MkDocumentPaneController *pane,
                                            bool forceSaveAs = false);
    bool isAutosaveEligible(const MkDocumentPaneController &pane) const;
    Entry *entryFor(const MkDocumentPaneController *pane);

    MkDocumentsController &m_documents;
    SaveOperation m_save;
    SaveOperation m_saveAsDocument;
    Eligibility m_canAutosaveDocument;
    ErrorReporter m_reportSaveError;
    const MkTimerFactory &m_timers;
    const MkClock &m_clock;
    // How long after the last edit a save starts.
    std::chrono::milliseconds m_idleDelay;
    std::map<const MkDocumentPaneController *, std::unique_ptr<Entry>> m_entries;
    bool m_enabled = false;
    QPointer<MkDocumentPaneController> m_lastActive;
    QMetaObject::Connection m_documentsListener;
    bool m_disposed = false;
};

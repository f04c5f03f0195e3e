#pragma once

#include "cloud/mk_cloud_sync_status.h"
#include "cloud/runtime/protocol/mk_cloud_runtime_diagnostics.h"
#include "cloud/runtime/protocol/mk_cloud_sync_queue_entry.h"
#include "foundation/mk_time.h"

#include <QDialog>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>

#include <QCoroTask>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;

// "Cloud synchronization": what the sync worker of the active cloud workspace still has to do,
// read once before the dialog opens. The connection state, one row per queued or conflicted
// operation and, folded away, the worker's runtime diagnostics. Reconnect and Resolve close the
// dialog, then run their callback; Close, or a click outside it, only closes.
class MkCloudSyncQueueDialog final : public QDialog
{
    Q_OBJECT

public:
    static constexpr int kContentWidth = 480;
    static constexpr int kMaximumContentHeight = 520;
    static constexpr int kDiagnosticsLabelWidth = 132;

    MkCloudSyncQueueDialog(MkCloudSyncStatus status, QList<MkCloudSyncQueueEntry> entries,
                           std::optional<MkCloudRuntimeDiagnostics> diagnostics,
                           bool diagnosticsUnavailable, std::function<void()> onReconnect,
                           std::function<void()> onResolve, QWidget *parent,
                           const MkClock &clock = MkClock::system());

    // Opens over a barrier on the context's window that takes its input and closes the dialog on
    // a click; completes once it closed. False when the dialog went away meanwhile.
    QCoro::Task<bool> openAndWait(QWidget *context);
    // The barrier over the context's window while the dialog is open, else none.
    QWidget *outsideBarrier() const { return m_barrier; }

    static QString kindLabel(MkCloudSyncQueueEntryKind kind);
    static QString kindIconName(MkCloudSyncQueueEntryKind kind);
    static QString stateLabel(MkCloudSyncQueueEntryState state);
    static QString stateIconName(MkCloudSyncQueueEntryState state);
    // Local time as "HH:mm:ss".
    static QString timeText(const MkDateTime &time);
    // The diagnostics panel's rows, label and value, in order.
    static QList<QPair<QString, QString>> diagnosticsRows(const MkCloudRuntimeDiagnostics &diagnostics,
                                                         const MkDateTime &now);

    QLabel *summary() const { return m_summary; }
    QScrollArea *content() const { return m_content; }
    // "No pending changes.", or none while entries are listed.
    QLabel *emptyText() const { return m_empty; }
    // Title and subtitle of each entry row, in order.
    const QList<QPair<QLabel *, QLabel *>> &entryTexts() const { return m_entryTexts; }
    // None when the technical section is left out.
    QToolButton *technicalDetailsToggle() const { return m_technicalToggle; }
    QWidget *technicalDetails() const { return m_technicalDetails; }
    // The diagnostics panel's shown rows; empty while no diagnostics arrived.
    const QList<QPair<QString, QString>> &shownDiagnostics() const { return m_shownDiagnostics; }
    // The lines of each active lane: item name, kind and path, lane id.
    const QList<QStringList> &shownLanes() const { return m_shownLanes; }
    // The buttons in their order: Reconnect, Resolve (each when offered) and Close.
    QList<QPushButton *> buttons() const { return m_buttons; }

private:
    QWidget *buildEntryRow(const MkCloudSyncQueueEntry &entry, QWidget *parent);
    QWidget *buildDiagnosticsPanel(const MkCloudRuntimeDiagnostics &diagnostics, const MkDateTime &now,
                                   QWidget *parent);
    // Closes the dialog, then runs the callback.
    void closeThenRun(const std::function<void()> &callback);

    QLabel *m_summary = nullptr;
    QScrollArea *m_content = nullptr;
    QLabel *m_empty = nullptr;
    QList<QPair<QLabel *, QLabel *>> m_entryTexts;
    QToolButton *m_technicalToggle = nullptr;
    QWidget *m_technicalDetails = nullptr;
    QList<QPair<QString, QString>> m_shownDiagnostics;
    QList<QStringList> m_shownLanes;
    QList<QPushButton *> m_buttons;
    QPointer<QWidget> m_barrier;
};

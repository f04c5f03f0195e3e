/*
 * Turns a snapshot of the sync state into a scrollable dialog and waits for it to close. The
 * constructor builds everything once, from connection summary to buttons, and nothing here
 * refreshes it later. Static helpers translate enum values, times and diagnostics into text, while
 * the row builders lay that text out and also keep it in members, so the accessors report what is
 * shown. openAndWait() lays the barrier before showing the dialog, and the action buttons go
 * through closeThenRun(), so their callbacks start only after the dialog was accepted.
 */
#include "cloud/workspace/dialogs/mk_cloud_sync_queue_dialog.h"

#include "cloud/workspace/dialogs/mk_cloud_outside_click_barrier.h"
#include "l10n/mk_app_localizations.h"
#include "theme/mk_theme_data.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_dialog_parts.h"
#include "ui/mk_view_context.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

namespace {

constexpr std::chrono::milliseconds kSyncQueueFadeIn {150};

QFrame *syncQueueDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    return line;
}

// The icon name doubles as the label's object name, so changing a name also changes how the widget
// can be found or styled.
QLabel *syncQueueIcon(const QString &name, int size, const QColor &colour, QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setObjectName(name);
    icon->setFixedSize(size, size);
    icon->setPixmap(mkMaterialIconPixmap(name, size, colour, parent->devicePixelRatioF(),
                                         MkMaterialIconStyle::outlined));
    return icon;
}

// A maximumLines of 0 wraps without a limit, 1 turns wrapping off, and a larger number wraps but
// caps the height, clipping what doesn't fit.
QLabel *syncQueueText(const QString &text, QWidget *parent, int maximumLines = 0)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(maximumLines != 1);
    if (maximumLines > 0) {
        // The cap uses the font the label has at this moment. With a line spacing of 16 and two
        // lines it is 16 * 2 + 2 = 34 pixels.
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * maximumLines + 2);
    }
    return label;
}

// One line, cut at its end with an ellipsis to the width it is given.
class SyncQueueElidedLabel final : public QLabel
{
public:
    // The full text is kept apart from the displayed text, which gets replaced by a shortened form
    // as the width changes.
    SyncQueueElidedLabel(QString text, QWidget *parent) : QLabel(parent), m_full(std::move(text))
    {
        setTextFormat(Qt::PlainText);
        setText(m_full);
        // Without an explicit minimum the label would ask for the width of its whole text, and a
        // long name would push the row wider instead of being cut.
        setMinimumWidth(1);
        setToolTip(m_full);
    }
    const QString &fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        // Eliding starts from the full text each time, so a label that grows again gets its lost
        // characters back.
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

} // namespace

// Theme and texts are looked up through the parent, and the clock is read only when there are
// diagnostics to show. The callbacks may be empty: their buttons still appear and then just close
// the dialog.
MkCloudSyncQueueDialog::MkCloudSyncQueueDialog(MkCloudSyncStatus status,
                                               QList<MkCloudSyncQueueEntry> entries,
                                               std::optional<MkCloudRuntimeDiagnostics> diagnostics,
                                               bool diagnosticsUnavailable,
                                               std::function<void()> onReconnect,
                                               std::function<void()> onResolve, QWidget *parent,
                                               const MkClock &clock)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("cloudSyncQueue"));
    const QString title = QStringLiteral("Cloud synchronization");
    setWindowTitle(title);
    const MkThemeData &theme = MkViewContext::themeOf(parent);
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    auto *layout = new QVBoxLayout(this);
    mkAddDialogHeading(*this, *layout, title);

    m_content = new QScrollArea(this);
    m_content->setFrameShape(QFrame::NoFrame);
    m_content->setWidgetResizable(true);
    m_content->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *body = new QWidget(m_content);
    // Body and scroll area share one fixed width, which fits the horizontal scroll bar being
    // switched off: long text has to wrap or be elided, not scroll sideways.
    body->setFixedWidth(kContentWidth);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Connection summary.
    auto *summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(12);
    // Read once and used for the icon, its colour, the summary text and the Reconnect button, so
    // these can't disagree.
    const bool connected = status.isConnected();
    summaryRow->addWidget(syncQueueIcon(
        connected ? QStringLiteral("cloud_done") : QStringLiteral("cloud_off"), 24,
        mkColor(connected ? theme.colorScheme.primary : theme.colorScheme.error), body));
    QString summaryText;
    if (connected) {
        summaryText = status.isRetrying() ? QStringLiteral("Connected. Some changes are waiting to retry.")
                                          : QStringLiteral("Connected.");
    } else {
        summaryText = status.isRetrying() ? QStringLiteral("Offline. Mnemark will retry automatically.")
                                          : QStringLiteral("Offline.");
    }
    m_summary = syncQueueText(summaryText, body);
    summaryRow->addWidget(m_summary, 1);
    column->addLayout(summaryRow);
    column->addWidget(syncQueueDivider(body));

    // Entries.
    if (entries.isEmpty()) {
        m_empty = syncQueueText(QStringLiteral("No pending changes."), body);
        column->addWidget(m_empty);
    } else {
        for (qsizetype index = 0; index < entries.size(); ++index) {
            if (index > 0) {
                // Dividers go between entries only: three entries get two, and a single entry gets
                // none.
                column->addWidget(syncQueueDivider(body));
            }
            column->addWidget(buildEntryRow(entries.at(index), body));
        }
    }

    // Technical details.
    if (diagnostics || diagnosticsUnavailable) {
        // The section exists if there are diagnostics or if they are flagged unavailable, and real
        // diagnostics win when both hold. With neither, the toggle and the details stay null.
        column->addWidget(syncQueueDivider(body));
        m_technicalToggle = new QToolButton(body);
        m_technicalToggle->setText(QStringLiteral("Technical details"));
        m_technicalToggle->setCheckable(true);
        m_technicalToggle->setChecked(false);
        m_technicalToggle->setAutoRaise(true);
        m_technicalToggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        m_technicalToggle->setArrowType(Qt::RightArrow);
        column->addWidget(m_technicalToggle);
        if (diagnostics) {
            m_technicalDetails = buildDiagnosticsPanel(*diagnostics, clock.now(), body);
        } else {
            m_technicalDetails =
                syncQueueText(QStringLiteral("Runtime diagnostics are temporarily unavailable."), body);
        }
        // Hidden before the body's size hint is taken below, so the folded details don't count
        // towards the initial minimum height.
        m_technicalDetails->setVisible(false);
        column->addWidget(m_technicalDetails);
        // The handler uses both members without a check, which holds because it is connected only
        // here, after both were set.
        connect(m_technicalToggle, &QToolButton::toggled, this, [this](bool expanded) {
            m_technicalToggle->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
            m_technicalDetails->setVisible(expanded);
        });
    }
    // The stretch takes up spare height at the bottom, keeping the rows together at the top.
    column->addStretch(1);
    m_content->setWidget(body);
    m_content->setFixedWidth(kContentWidth);
    m_content->setMaximumHeight(kMaximumContentHeight);
    // A short body is shown whole, and a tall one scrolls. A hint of 300 gives a minimum of 300,
    // while 900 gives 520, the same as the maximum set above. Unfolding the details later can
    // therefore need the scroll bar.
    m_content->setMinimumHeight(std::min(body->sizeHint().height(), kMaximumContentHeight));
    layout->addWidget(m_content);

    // Buttons.
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    // Layout position and place in m_buttons both follow the order of the calls, so the calls
    // below fix the button order.
    const auto addButton = [this, buttonRow](const QString &label) {
        auto *button = new QPushButton(label, this);
        // Keeps Enter from triggering an action such as Reconnect merely because its button comes
        // first.
        button->setAutoDefault(false);
        buttonRow->addWidget(button);
        m_buttons.append(button);
        return button;
    };
    if (!connected) {
        // The lambda holds its own copy of the callback, since the constructor's parameter is gone
        // by the time of a click.
        connect(addButton(texts.actionReconnect()), &QPushButton::clicked, this,
                [this, onReconnect] { closeThenRun(onReconnect); });
    }
    // This doesn't depend on the connection: offline with conflicts gives Reconnect, Resolve and
    // Close, while connected without conflicts gives Close alone.
    if (status.conflictCount() > 0) {
        connect(addButton(texts.actionResolve()), &QPushButton::clicked, this,
                [this, onResolve] { closeThenRun(onResolve); });
    }
    connect(addButton(texts.actionClose()), &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(buttonRow);
}

// Lays out one operation as kind icon, name over subtitle, state text and state icon. It appends
// to m_entryTexts as it goes, so that list matches the entries only as long as this is called once
// per entry and in their order.
QWidget *MkCloudSyncQueueDialog::buildEntryRow(const MkCloudSyncQueueEntry &entry, QWidget *parent)
{
    const MkThemeData &theme = MkViewContext::themeOf(parentWidget());
    const QColor textColour = mkColor(theme.colorScheme.onSurfaceVariant);
    auto *row = new QWidget(parent);
    row->setObjectName(QStringLiteral("cloudSyncQueueEntry"));
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(12);
    line->addWidget(syncQueueIcon(kindIconName(entry.kind), 20, textColour, row), 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    auto *title = new SyncQueueElidedLabel(entry.itemName, row);
    // A message replaces the kind label rather than adding to it. The test is for presence, so a
    // message that is present but empty gives an empty subtitle.
    const QString subtitleText = entry.message ? *entry.message : kindLabel(entry.kind);
    QLabel *subtitle = syncQueueText(subtitleText, row, 2);
    subtitle->setFont(mkFontFromTextStyle(theme.textTheme.bodySmall, subtitle->font()));
    texts->addWidget(title);
    texts->addWidget(subtitle);
    // The stretch factor gives spare width to the texts, which pushes the state to the right edge.
    line->addLayout(texts, 1);
    QLabel *stateText = syncQueueText(stateLabel(entry.state), row, 1);
    line->addWidget(stateText);
    // The row's spacing is 12, so this adds 6 - 12 = -6 to bring the state icon to 6 pixels from
    // its text.
    line->addSpacing(6 - line->spacing());
    // Only a conflict gets the error colour; a waiting retry looks as neutral as a pending entry.
    const QColor stateColour = entry.state == MkCloudSyncQueueEntryState::conflict
        ? mkColor(theme.colorScheme.error)
        : textColour;
    line->addWidget(syncQueueIcon(stateIconName(entry.state), 18, stateColour, row));
    m_entryTexts.append({title, subtitle});
    return row;
}

// Shows the label and value pairs from diagnosticsRows(), then a block for each active file lane.
// It fills m_shownDiagnostics and m_shownLanes along the way, and the constructor calls it at most
// once, so the lanes are not listed twice.
QWidget *MkCloudSyncQueueDialog::buildDiagnosticsPanel(const MkCloudRuntimeDiagnostics &diagnostics,
                                                       const MkDateTime &now, QWidget *parent)
{
    const MkThemeData &theme = MkViewContext::themeOf(parentWidget());
    auto *panel = new QFrame(parent);
    panel->setObjectName(QStringLiteral("cloudRuntimeDiagnostics"));
    // The selector names the panel's object name, so background and rounding apply to the panel
    // and don't spread to the labels inside. Renaming the object means changing the selector too.
    panel->setStyleSheet(QStringLiteral("#cloudRuntimeDiagnostics { background: %1; border-radius: 8px; }")
                             .arg(mkColor(theme.colorScheme.surfaceContainerHighest).name(QColor::HexArgb)));
    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(6);
    QLabel *heading = syncQueueText(QStringLiteral("Runtime"), panel);
    heading->setFont(mkFontFromTextStyle(theme.textTheme.titleSmall, heading->font()));
    column->addWidget(heading);
    // The rows are stored first and the widgets are built from the stored list, which keeps the
    // accessor and the screen in step.
    m_shownDiagnostics = diagnosticsRows(diagnostics, now);
    for (const QPair<QString, QString> &shown : std::as_const(m_shownDiagnostics)) {
        auto *line = new QHBoxLayout;
        QLabel *label = syncQueueText(shown.first, panel, 1);
        // One width for all labels makes the values start at the same column.
        label->setFixedWidth(kDiagnosticsLabelWidth);
        QLabel *value = syncQueueText(shown.second, panel, 2);
        value->setAlignment(Qt::AlignRight | Qt::AlignTop);
        line->addWidget(label, 0, Qt::AlignTop);
        line->addWidget(value, 1);
        column->addLayout(line);
    }
    if (!diagnostics.activeFileLanes.isEmpty()) {
        column->addWidget(syncQueueDivider(panel));
        const QColor iconColour = mkColor(theme.colorScheme.onSurfaceVariant);
        for (const MkCloudRuntimeLaneDiagnostics &lane : diagnostics.activeFileLanes) {
            // The same three strings feed the labels and m_shownLanes, so their positions matter:
            // 0 is the name, 1 the kind and path, 2 the lane id. Name and id are elided to one
            // line, while the path may wrap onto a second.
            const QStringList lines {lane.itemName,
                                     kindLabel(lane.kind) + QStringLiteral(" · ") + lane.remotePath,
                                     QStringLiteral("Lane ") + lane.laneId};
            auto *line = new QHBoxLayout;
            line->setSpacing(8);
            line->addWidget(syncQueueIcon(QStringLiteral("sync"), 16, iconColour, panel), 0, Qt::AlignTop);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(0);
            texts->addWidget(new SyncQueueElidedLabel(lines.at(0), panel));
            texts->addWidget(syncQueueText(lines.at(1), panel, 2));
            texts->addWidget(new SyncQueueElidedLabel(lines.at(2), panel));
            line->addLayout(texts, 1);
            column->addLayout(line);
            m_shownLanes.append(lines);
        }
    }
    return panel;
}

// Depends only on its arguments, so the same diagnostics and time give the same rows, apart from
// the local time zone used by timeText(). The order is fixed, but the generation and provider rows
// drop out when their data is absent, so look rows up by label rather than by index.
QList<QPair<QString, QString>>
MkCloudSyncQueueDialog::diagnosticsRows(const MkCloudRuntimeDiagnostics &diagnostics, const MkDateTime &now)
{
    QList<QPair<QString, QString>> rows;
    rows.append({QStringLiteral("Role"), QStringLiteral("Independent instance")});
    rows.append({QStringLiteral("Coordination"),
                 diagnostics.coordinationState == MkCloudRuntimeCoordinationState::restartingWorker
                     ? QStringLiteral("Restarting worker")
                     : QStringLiteral("Active")});
    rows.append({QStringLiteral("This process"), diagnostics.processId});
    // Stays "Starting" until a coordinator process id is known. If that id equals this process's
    // own, say "42", the row reads "42 (this process)".
    QString worker = QStringLiteral("Starting");
    if (diagnostics.coordinatorProcessId) {
        worker = *diagnostics.coordinatorProcessId;
        if (worker == diagnostics.processId) {
            worker += QStringLiteral(" (this process)");
        }
    }
    rows.append({QStringLiteral("Worker process"), worker});
    if (diagnostics.coordinatorGeneration) {
        rows.append({QStringLiteral("Worker generation"), *diagnostics.coordinatorGeneration});
    }
    if (!diagnostics.providerId.isEmpty()) {
        rows.append({QStringLiteral("Provider"), diagnostics.providerId});
    }
    rows.append({QStringLiteral("Worker"), diagnostics.isSynchronizing ? QStringLiteral("Synchronizing")
                                                                       : QStringLiteral("Idle")});
    rows.append({QStringLiteral("File lanes"), QStringLiteral("%1 of %2 active")
                                                   .arg(diagnostics.activeFileLanes.size())
                                                   .arg(diagnostics.maximumFileLanes)});
    rows.append({QStringLiteral("Provider requests"), QStringLiteral("%1 of %2 active")
                                                          .arg(diagnostics.activeProviderRequests)
                                                          .arg(diagnostics.maximumProviderRequests)});
    QString budget = QStringLiteral("Provider managed");
    // Used and capacity count only as a pair; if either is missing the text stays "Provider
    // managed", and a reset time alone is not shown. With 30, 100 and a reset time it reads "30 of
    // 100 used; resets 14:05:00".
    if (diagnostics.providerRequestBudgetUsed && diagnostics.providerRequestBudgetCapacity) {
        budget = QStringLiteral("%1 of %2 used")
                     .arg(*diagnostics.providerRequestBudgetUsed)
                     .arg(*diagnostics.providerRequestBudgetCapacity);
        if (diagnostics.providerRequestBudgetResetAt) {
            budget += QStringLiteral("; resets ") + timeText(*diagnostics.providerRequestBudgetResetAt);
        }
    }
    rows.append({QStringLiteral("Request budget"), budget});
    QString scan = QStringLiteral("Manual");
    // Three cases: scanning off is "Manual", on with a known time shows that time, and on without
    // one is "Awaiting reservation". A time given while scanning is off is ignored.
    if (diagnostics.backgroundScanEnabled) {
        scan = diagnostics.nextProviderScanAt
            ? QStringLiteral("Next permit ") + timeText(*diagnostics.nextProviderScanAt)
            : QStringLiteral("Awaiting reservation");
    }
    rows.append({QStringLiteral("Background scan"), scan});
    QString cooldown = QStringLiteral("Inactive");
    // The comparison is strict, so a cooldown ending exactly now is already "Inactive", and the
    // remainder below is positive.
    if (diagnostics.providerCooldownUntil && *diagnostics.providerCooldownUntil > now) {
        const qint64 remainingMicroseconds =
            diagnostics.providerCooldownUntil->microsecondsSinceEpoch() - now.microsecondsSinceEpoch();
        const qint64 remainingMilliseconds = remainingMicroseconds / 1000;
        // Rounds up to whole seconds, so 1500 ms gives (1500 + 999) / 1000 = 2, while 2000 ms
        // stays 2. The division before it drops fractions of a millisecond.
        const qint64 seconds = (remainingMilliseconds + 999) / 1000;
        cooldown = QStringLiteral("Until %1 (%2 s remaining)")
                       .arg(timeText(*diagnostics.providerCooldownUntil))
                       .arg(seconds);
    }
    rows.append({QStringLiteral("Provider cooldown"), cooldown});
    return rows;
}

// Each part is padded to two digits with zeros, so 9:05:07 becomes "09:05:07". The date is left
// out, so a time on another day looks the same as one today.
QString MkCloudSyncQueueDialog::timeText(const MkDateTime &time)
{
    const MkDateTime local = time.toLocal();
    return QStringLiteral("%1:%2:%3")
        .arg(local.hour(), 2, 10, QLatin1Char('0'))
        .arg(local.minute(), 2, 10, QLatin1Char('0'))
        .arg(local.second(), 2, 10, QLatin1Char('0'));
}

// Serves both as an entry's fallback subtitle and in the lane lines. The switch has no default,
// which lets compilers with switch warnings point out a kind added without a label.
QString MkCloudSyncQueueDialog::kindLabel(MkCloudSyncQueueEntryKind kind)
{
    switch (kind) {
    case MkCloudSyncQueueEntryKind::createFile:
        return QStringLiteral("Create file");
    case MkCloudSyncQueueEntryKind::createFolder:
        return QStringLiteral("Create folder");
    case MkCloudSyncQueueEntryKind::rename:
        return QStringLiteral("Rename");
    case MkCloudSyncQueueEntryKind::remove:
        return QStringLiteral("Delete");
    case MkCloudSyncQueueEntryKind::reviewEventBatch:
        return QStringLiteral("Save review history");
    case MkCloudSyncQueueEntryKind::documentSave:
        return QStringLiteral("Save document");
    case MkCloudSyncQueueEntryKind::cardRating:
        return QStringLiteral("Save review");
    }
    // Reached only by a value outside the listed kinds, which gets a null string instead of
    // undefined behaviour.
    return {};
}

// These are icon names for the icon lookup, not text for the user, and syncQueueIcon() sets them
// as object names too. A new kind needs a case here as well as in kindLabel().
QString MkCloudSyncQueueDialog::kindIconName(MkCloudSyncQueueEntryKind kind)
{
    switch (kind) {
    case MkCloudSyncQueueEntryKind::createFile:
        return QStringLiteral("note_add");
    case MkCloudSyncQueueEntryKind::createFolder:
        return QStringLiteral("create_new_folder");
    case MkCloudSyncQueueEntryKind::rename:
        return QStringLiteral("drive_file_rename_outline");
    case MkCloudSyncQueueEntryKind::remove:
        return QStringLiteral("delete");
    case MkCloudSyncQueueEntryKind::reviewEventBatch:
        return QStringLiteral("history");
    case MkCloudSyncQueueEntryKind::documentSave:
        return QStringLiteral("save");
    case MkCloudSyncQueueEntryKind::cardRating:
        return QStringLiteral("style");
    }
    return {};
}

// The result is laid out as a single line without wrapping, so a long label takes width from the
// item name beside it.
QString MkCloudSyncQueueDialog::stateLabel(MkCloudSyncQueueEntryState state)
{
    switch (state) {
    case MkCloudSyncQueueEntryState::pending:
        return QStringLiteral("Pending");
    case MkCloudSyncQueueEntryState::syncing:
        return QStringLiteral("Syncing");
    case MkCloudSyncQueueEntryState::retry:
        return QStringLiteral("Waiting to retry");
    case MkCloudSyncQueueEntryState::conflict:
        return QStringLiteral("Conflict");
    }
    return {};
}

// Works together with stateLabel(): a row shows both results side by side, so a new state needs a
// case in each.
QString MkCloudSyncQueueDialog::stateIconName(MkCloudSyncQueueEntryState state)
{
    switch (state) {
    case MkCloudSyncQueueEntryState::pending:
        return QStringLiteral("schedule");
    case MkCloudSyncQueueEntryState::syncing:
        return QStringLiteral("sync");
    case MkCloudSyncQueueEntryState::retry:
        return QStringLiteral("sync_problem");
    case MkCloudSyncQueueEntryState::conflict:
        return QStringLiteral("warning");
    }
    return {};
}

// A null context skips the barrier but still shows the dialog, which then has nothing behind it to
// take the window's input.
QCoro::Task<bool> MkCloudSyncQueueDialog::openAndWait(QWidget *context)
{
    if (context != nullptr && context->window() != nullptr) {
        // Laid before the dialog is shown, so that the dialog ends up above it. The member is a
        // QPointer and turns null by itself once the barrier is deleted.
        m_barrier = mkCloudOutsideClickBarrier(context->window(), this);
    }
    const bool stillOpen = co_await mkShowCloudDialogOverBarrier(this, context, kSyncQueueFadeIn);
    // Only the local result is used after the wait. The dialog may be gone by then, so no member
    // may be touched here.
    co_return stillOpen;
}

void MkCloudSyncQueueDialog::closeThenRun(const std::function<void()> &callback)
{
    // A copy: closing may let the opener delete the dialog.
    const std::function<void()> run = callback;
    // Accepting comes before the callback so that whatever the callback opens doesn't meet this
    // dialog still waiting. From here on only the local copy is used, as members may no longer
    // exist.
    accept();
    // Calling an empty std::function throws, so a missing callback just leaves the dialog closed.
    if (run) {
        run();
    }
}

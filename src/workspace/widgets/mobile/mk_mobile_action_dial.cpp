/*
 * Turns one Inputs struct into a column of optional upper rows, a main row and an optional tools
 * panel. setInputs stores the inputs and rebuild pushes them into the widgets; whether the dial is
 * expanded or the panel open belongs to the owner, so gestures and the collapse timer only run the
 * owner's actions and wait for new inputs. The dial itself keeps just the flags for its upper
 * rows. Mouse presses are observed through an event filter and touches handled in event, and both
 * claim their pointer from the touch coordinator. Actions may destroy the dial, hence the QPointer
 * guards.
 */
#include "workspace/widgets/mobile/mk_mobile_action_dial.h"

#include "foundation/mk_single_shot_timer.h"
#include "l10n/mk_app_localizations.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "ui/mk_mobile_touch_coordinator.h"
#include "ui/mk_view_context.h"
#include "workspace/widgets/mobile/mk_mobile_action_button_row.h"
#include "workspace/widgets/mobile/mk_mobile_action_dial_main_row.h"
#include "workspace/widgets/mobile/mk_mobile_tools_panel.h"

#include <QChildEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Runs an action that may rebuild its owner: the copy keeps it alive while it runs.
void runDialAction(const std::function<void()> &action)
{
    // An empty action is skipped, so callers can pass handlers that were not set.
    if (action) {
        const std::function<void()> copy = action;
        copy();
    }
}

MobileActionButton::Inputs dialButton(const QString &icon, const QString &tooltip,
                                      std::function<void()> action,
                                      MkMaterialIconStyle style = MkMaterialIconStyle::filled)
{
    MobileActionButton::Inputs button;
    button.icon = icon;
    button.iconStyle = style;
    button.tooltip = tooltip;
    button.onPressed = std::move(action);
    return button;
}

} // namespace

MobileActionDial::MobileActionDial(QWidget *parent)
    : MobileActionDial(MkTimerFactory::system(), parent)
{
}

MobileActionDial::MobileActionDial(const MkTimerFactory &timers, QWidget *parent)
    : QWidget(parent)
    , m_timers(timers)
    , m_layout(new QVBoxLayout(this))
    , m_mainRow(new MobileActionDialMainRow(this))
    , m_toolsGap(new QWidget(this))
{
    // Without this attribute Qt delivers no touch events to the dial, and handleTouch would not
    // run.
    setAttribute(Qt::WA_AcceptTouchEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // The rows are made in the order panel, edit, daily, and upperRows, upperRowButtons and
    // rebuild count on these indexes. Each row is followed directly by its spacer, which rebuild
    // looks up at the row's layout index + 1.
    for (int index = 0; index < 3; ++index) {
        auto *row = new MobileActionButtonRow(this);
        row->hide();
        m_layout->addWidget(row, 0, Qt::AlignHCenter);
        m_layout->addSpacing(kRowSpacing);
        m_upperRows.append(row);
    }
    m_layout->addWidget(m_mainRow);
    m_toolsGap->setFixedHeight(kToolsPanelGap);
    m_layout->addWidget(m_toolsGap);
    m_autoCollapseTimer = m_timers.createSingleShotTimer([this] { autoCollapse(); });
    // Runs once the child widgets exist, so the filter covers them from the start; widgets added
    // later are picked up through ChildAdded.
    watchPointers(this);
    rebuild();
}

MobileActionDial::~MobileActionDial()
{
    // The coordinator knows the dial by its pointer, so claims are given back before the object
    // goes. The timer is cancelled because its callback captures this.
    releaseAllPointers();
    if (m_autoCollapseTimer) {
        m_autoCollapseTimer->cancel();
    }
}

void MobileActionDial::setInputs(Inputs inputs)
{
    // Read before the move below replaces the old inputs.
    const bool wasExpanded = m_inputs.isExpanded;
    const bool firstBuild = !m_built;
    if (m_claimCoordinator != nullptr && inputs.touchCoordinator != m_claimCoordinator) {
        // Claims live in the coordinator they were made in.
        releaseAllPointers();
    }
    m_inputs = std::move(inputs);
    m_built = true;
    // The first inputs are a starting state and not a change, so they start no countdown even when
    // they arrive expanded.
    if (!firstBuild) {
        applyExpansionChange(wasExpanded);
    }
    rebuild();
}

// Collapsing forgets which upper rows were open, so the next opening begins without them. Opening
// leaves the flags alone: a swipe on a collapsed dial sets them before the owner answers with
// isExpanded, and they must survive until then. Must run before rebuild, which reads the flags.
void MobileActionDial::applyExpansionChange(bool wasExpanded)
{
    if (wasExpanded && !m_inputs.isExpanded) {
        m_showPanelRow = false;
        m_showEditRow = false;
        m_showDailyRow = false;
        stopAutoCollapseTimer();
    } else if (!wasExpanded && m_inputs.isExpanded) {
        resetAutoCollapseTimer();
    }
    // Checked on every change of inputs, not just on opening: a card can come up while the dial is
    // already expanded and counting down.
    if (isReviewActive()) {
        stopAutoCollapseTimer();
    }
}

// ---- derived values ----

bool MobileActionDial::isReviewActive() const
{
    // True only with a non-null session, which is why leadingGroup and trailingGroup use the
    // session pointer without another check.
    return m_inputs.surface == MkWorkspaceSurface::reviewSession && m_inputs.reviewSession != nullptr
        && m_inputs.reviewSession->isShowingCard();
}

bool MobileActionDial::hasUpperDailyActions() const
{
    return m_inputs.hasActiveWorkspace && m_inputs.surface == MkWorkspaceSurface::document
        && !isReviewActive();
}

bool MobileActionDial::showPageButtons() const
{
    // One of the two page handlers is enough to show the buttons.
    return m_inputs.surface == MkWorkspaceSurface::document && !m_inputs.isExpanded
        && !m_inputs.isEditing && (m_inputs.onPageUp || m_inputs.onPageDown);
}

int MobileActionDial::remainingCount() const
{
    return m_inputs.reviewSession != nullptr ? m_inputs.reviewSession->remainingCount() : 0;
}

bool MobileActionDial::isAutoCollapseTimerActive() const
{
    return m_autoCollapseTimer && m_autoCollapseTimer->isActive();
}

// ---- views ----

MobileToolsPanel *MobileActionDial::toolsPanel() const
{
    return m_inputs.isToolsPanelOpen ? m_toolsPanel : nullptr;
}

QList<MobileActionDial::UpperRow> MobileActionDial::upperRows() const
{
    QList<UpperRow> rows;
    const UpperRow kinds[] = {UpperRow::panel, UpperRow::edit, UpperRow::daily};
    for (int index = 0; index < 3; ++index) {
        // Asks for the row's own hidden flag and not isVisible, so the answer also holds while the
        // dial itself is not on screen.
        if (!m_upperRows[index]->isHidden()) {
            rows.append(kinds[index]);
        }
    }
    return rows;
}

QList<MobileActionButton *> MobileActionDial::upperRowButtons(UpperRow row) const
{
    // The enum value is the index into m_upperRows, so its order has to match the order the
    // constructor creates the rows in.
    MobileActionButtonRow *view = m_upperRows[static_cast<int>(row)];
    return view->isHidden() ? QList<MobileActionButton *>{} : view->buttons();
}

MobileActionButton *MobileActionDial::buttonWithTooltip(const QString &tooltip) const
{
    // Collects the buttons from top to bottom, then the single buttons of the main row. The first
    // match wins, and the tools panel is asked only when none of them fits.
    QList<MobileActionButton *> shown;
    for (UpperRow row : upperRows()) {
        shown += upperRowButtons(row);
    }
    shown += m_mainRow->leadingButtons();
    shown += m_mainRow->trailingButtons();
    for (MobileActionButton *button :
         {m_mainRow->pageUpButton(), m_mainRow->pageDownButton(), m_mainRow->exitButton()}) {
        if (button != nullptr) {
            shown.append(button);
        }
    }
    for (MobileActionButton *button : shown) {
        if (button->inputs().tooltip == tooltip) {
            return button;
        }
    }
    if (MobileToolsPanel *panel = toolsPanel()) {
        return panel->buttonWithTooltip(tooltip);
    }
    return nullptr;
}

// ---- building ----

MobileActionDial::Action MobileActionDial::upperAction(Action action)
{
    // An empty action stays empty. A wrapper around it would count as an action, and the button
    // would look enabled.
    if (!action) {
        return {};
    }
    // The action may destroy the dial, so the guard is checked after it ran and before the rows
    // are closed.
    QPointer<MobileActionDial> guard(this);
    return [guard, action] {
        runDialAction(action);
        if (guard) {
            guard->collapseUpperRows();
        }
    };
}

QList<MobileActionButton::Inputs> MobileActionDial::leadingGroup() const
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const Inputs &in = m_inputs;
    // Building the list changes nothing, but the wrapped actions close the upper rows when they
    // run later, so they need a non-const dial.
    auto *self = const_cast<MobileActionDial *>(this);
    // The order of the cases matters: an active review comes first unless a card is being edited,
    // then the start page, then editing, and what remains is reading.
    if (isReviewActive() && !in.isEditing) {
        const ReviewSessionViewModel *session = in.reviewSession;
        // A step that is not possible now gets an empty action: its button keeps its place and is
        // drawn disabled, so the others do not shift under the finger.
        return {
            dialButton(QStringLiteral("flip_to_front"), texts.uiBackToQuestion(),
                       session->state() == ReviewSessionState::showingBack ? in.onReturnToFront
                                                                           : Action{}),
            dialButton(QStringLiteral("chevron_left"), texts.reviewPreviousCard(),
                       session->canGoToPreviousCard() ? in.onPreviousCard : Action{}),
        };
    }
    if (in.surface == MkWorkspaceSurface::start) {
        QList<MobileActionButton::Inputs> group{
            dialButton(QStringLiteral("settings"), texts.menuPreferences(),
                       self->upperAction(in.onOpenPreferences)),
        };
        // The start page has this button here because panelRowActions leaves it out there.
        if (in.onShowFolder) {
            group.append(dialButton(QStringLiteral("folder"), texts.panelFolder(),
                                    self->upperAction(in.onShowFolder),
                                    MkMaterialIconStyle::outlined));
        }
        return group;
    }
    if (in.isEditing) {
        MobileActionButton::Inputs tools;
        tools.label = QStringLiteral("+");
        tools.tooltip = in.isToolsPanelOpen ? QStringLiteral("Close tools") : QStringLiteral("Tools");
        tools.highlighted = in.isToolsPanelOpen;
        // Not wrapped in upperAction, so toggling the tools leaves open upper rows as they are.
        tools.onPressed = in.onToggleToolsPanel;
        return {
            dialButton(QStringLiteral("undo"), texts.menuUndo(), in.canUndo ? in.onUndo : Action{}),
            dialButton(QStringLiteral("redo"), texts.menuRedo(), in.canRedo ? in.onRedo : Action{}),
            tools,
            dialButton(QStringLiteral("keyboard_arrow_left"), texts.uiCaretLeft(), in.onCaretLeft),
        };
    }
    // With nothing to edit the group is empty, not a disabled button.
    if (!in.hasEditTarget) {
        return {};
    }
    return {dialButton(QStringLiteral("edit"), texts.menuEdit(), in.onToggleInteractionMode,
                       MkMaterialIconStyle::outlined)};
}

QList<MobileActionButton::Inputs> MobileActionDial::trailingGroup() const
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const Inputs &in = m_inputs;
    auto *self = const_cast<MobileActionDial *>(this);
    if (isReviewActive() && !in.isEditing) {
        return {
            dialButton(QStringLiteral("chevron_right"), texts.reviewNextCard(),
                       in.reviewSession->canGoToNextCard() ? in.onNextCard : Action{}),
            dialButton(QStringLiteral("check"), texts.uiOK(), in.onAcceptCard),
        };
    }
    if (in.surface == MkWorkspaceSurface::start) {
        QList<MobileActionButton::Inputs> group;
        // As with the folder button, the search moves from the panel row to the main row on the
        // start page, and only when it has an action.
        if (in.onShowFileSearch) {
            group.append(dialButton(QStringLiteral("search"), texts.panelFiles(),
                                    self->upperAction(in.onShowFileSearch)));
        }
        if (in.hasActiveWorkspace) {
            group.append(dialButton(QStringLiteral("event_note"), texts.uiDaily(),
                                    self->upperAction(in.onOpenDaily),
                                    MkMaterialIconStyle::outlined));
        }
        return group;
    }
    const MobileActionButton::Inputs closeTab =
        dialButton(QStringLiteral("close"), texts.menuCloseTab(), in.onCloseTab);
    if (in.isEditing) {
        // While editing, the save button is always there and merely disabled when nothing has
        // changed. While reading, further below, it appears only when there is something to save.
        QList<MobileActionButton::Inputs> group{
            dialButton(QStringLiteral("keyboard_arrow_right"), texts.uiCaretRight(),
                       in.onCaretRight),
            dialButton(QStringLiteral("save"), texts.menuSave(), in.isDirty ? in.onSave : Action{}),
            dialButton(QStringLiteral("visibility"), texts.menuView(), in.onToggleInteractionMode,
                       MkMaterialIconStyle::outlined),
        };
        // Closing the tab is offered only with an edit target, both here and while reading.
        if (in.hasEditTarget) {
            group.append(closeTab);
        }
        return group;
    }
    QList<MobileActionButton::Inputs> group;
    if (in.isDirty) {
        group.append(dialButton(QStringLiteral("save"), texts.menuSave(), in.onSave));
    }
    if (in.hasSelection) {
        group.append(dialButton(QStringLiteral("content_copy"), texts.actionCopy(), in.onCopy));
    }
    if (in.hasEditTarget) {
        group.append(closeTab);
    }
    return group;
}

QList<MobileActionButton::Inputs> MobileActionDial::panelRowActions() const
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const Inputs &in = m_inputs;
    auto *self = const_cast<MobileActionDial *>(this);
    // Folder, file search and preferences sit in the main row on the start page, so this row
    // leaves them out there and no button shows up twice.
    const bool startPage = in.surface == MkWorkspaceSurface::start;
    QList<MobileActionButton::Inputs> row;
    const auto add = [&](bool shown, const QString &icon, const QString &tooltip,
                         const Action &action, MkMaterialIconStyle style) {
        // Tests the action before it is wrapped. Entries without one are left out entirely, unlike
        // in the main row, where such buttons mostly stay and are disabled.
        if (shown && action) {
            row.append(dialButton(icon, tooltip, self->upperAction(action), style));
        }
    };
    using Style = MkMaterialIconStyle;
    add(in.surface == MkWorkspaceSurface::document, QStringLiteral("toc"), texts.panelOutline(),
        in.onShowOutline, Style::filled);
    add(true, QStringLiteral("psychology"), texts.panelRecall(), in.onShowRecall, Style::outlined);
    add(true, QStringLiteral("check_box"), texts.panelTodo(), in.onShowTodo, Style::outlined);
    add(!startPage, QStringLiteral("folder"), texts.panelFolder(), in.onShowFolder,
        Style::outlined);
    add(!startPage, QStringLiteral("search"), texts.panelFiles(), in.onShowFileSearch,
        Style::filled);
    add(true, QStringLiteral("manage_search"), texts.panelFulltext(), in.onShowFullTextSearch,
        Style::filled);
    if (!startPage) {
        // Shown even without an action, so the row always offers the way to the preferences.
        row.append(dialButton(QStringLiteral("settings"), texts.menuPreferences(),
                              self->upperAction(in.onOpenPreferences)));
    }
    return row;
}

QList<MobileActionButton::Inputs> MobileActionDial::editRowActions() const
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    auto *self = const_cast<MobileActionDial *>(this);
    // The selection decides the whole row: cut and copy with one, paste alone without.
    if (m_inputs.hasSelection) {
        return {
            dialButton(QStringLiteral("content_cut"), texts.actionCut(),
                       self->upperAction(m_inputs.onCut)),
            dialButton(QStringLiteral("content_copy"), texts.actionCopy(),
                       self->upperAction(m_inputs.onCopy)),
        };
    }
    return {dialButton(QStringLiteral("content_paste"), texts.actionPaste(),
                       self->upperAction(m_inputs.onPaste))};
}

QList<MobileActionButton::Inputs> MobileActionDial::dailyRowActions() const
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    auto *self = const_cast<MobileActionDial *>(this);
    QList<MobileActionButton::Inputs> row{
        dialButton(QStringLiteral("zoom_in"), texts.uiZoomIn(), self->upperAction(m_inputs.onZoomIn)),
        dialButton(QStringLiteral("zoom_out"), texts.uiZoomOut(),
                   self->upperAction(m_inputs.onZoomOut)),
        dialButton(QStringLiteral("event_note"), texts.uiDaily(),
                   self->upperAction(m_inputs.onOpenDaily), MkMaterialIconStyle::outlined),
    };
    // The same two conditions decide in rebuild whether the tools panel offers this action.
    if (m_inputs.hasActiveWorkspace && m_inputs.canAddToDaily) {
        row.append(dialButton(QStringLiteral("note_add"), texts.uiAddToDaily(),
                              self->upperAction(m_inputs.onAddToDaily),
                              MkMaterialIconStyle::outlined));
    }
    return row;
}

// Pushes the inputs and the row flags into the widgets. It can run from inside a button's own
// action, so existing rows, buttons and the main row are given new inputs instead of being
// replaced, and what has to go is deleted later.
void MobileActionDial::rebuild()
{
    const Inputs &in = m_inputs;
    const bool expanded = in.isExpanded;

    // In the order of m_upperRows. The flags alone show nothing: a row also needs the expanded
    // state from the owner. The edit and daily rows exclude each other through isEditing, so at
    // most two of the three are visible.
    const bool rowShown[] = {
        expanded && m_showPanelRow,
        expanded && in.isEditing && m_showEditRow,
        expanded && !in.isEditing && hasUpperDailyActions() && m_showDailyRow,
    };
    for (int index = 0; index < 3; ++index) {
        MobileActionButtonRow *row = m_upperRows[index];
        QList<MobileActionButton::Inputs> buttons;
        if (rowShown[index]) {
            buttons = index == 0 ? panelRowActions()
                : index == 1     ? editRowActions()
                                 : dailyRowActions();
        }
        // A hidden row is given an empty list, which drops its buttons and brings its content
        // width to 0.
        row->setButtons(buttons);
        row->setVisible(rowShown[index]);
        // The spacing after a hidden row goes with it.
        m_layout->itemAt(m_layout->indexOf(row) + 1)
            ->spacerItem()
            ->changeSize(0, rowShown[index] ? kRowSpacing : 0, QSizePolicy::Minimum,
                         QSizePolicy::Fixed);
    }

    MobileActionDialMainRow::Inputs row;
    row.isExpanded = expanded;
    row.isEditing = in.isEditing;
    row.isReviewActive = isReviewActive();
    row.remainingCount = remainingCount();
    row.showPageButtons = showPageButtons();
    row.leadingActions = leadingGroup();
    row.trailingActions = trailingGroup();
    row.onPageUp = in.onPageUp;
    row.onPageDown = in.onPageDown;
    row.onToggleExpanded = in.onToggleExpanded;
    row.onExitEdit = in.onToggleInteractionMode;
    row.onExitReview = in.onExitReview;
    // These handlers are handed to the main row and may be called late; once the dial is gone they
    // do nothing.
    QPointer<MobileActionDial> guard(this);
    const auto handler = [guard](void (MobileActionDial::*handle)()) {
        return [guard, handle] {
            if (guard) {
                (guard.data()->*handle)();
            }
        };
    };
    const auto updateHandler = [guard](void (MobileActionDial::*handle)(double)) {
        return [guard, handle](double delta) {
            if (guard) {
                (guard.data()->*handle)(delta);
            }
        };
    };
    MobileDialDragRecognizer::Handlers &drags = row.dragHandlers;
    drags.onVerticalDragStart = handler(&MobileActionDial::handleVerticalDragStart);
    drags.onVerticalDragUpdate = updateHandler(&MobileActionDial::handleVerticalDragUpdate);
    drags.onVerticalDragEnd = handler(&MobileActionDial::handleVerticalDragEnd);
    drags.onVerticalDragCancel = handler(&MobileActionDial::handleVerticalDragCancel);
    drags.onHorizontalDragStart = handler(&MobileActionDial::handleHorizontalDragStart);
    drags.onHorizontalDragUpdate = updateHandler(&MobileActionDial::handleHorizontalDragUpdate);
    drags.onHorizontalDragEnd = handler(&MobileActionDial::handleHorizontalDragEnd);
    drags.onHorizontalDragCancel = handler(&MobileActionDial::handleHorizontalDragCancel);
    m_mainRow->setInputs(std::move(row));

    if (in.isToolsPanelOpen) {
        // Created on the first opening and appended after the gap, which makes it the lowest item.
        // While it stays open, later rebuilds only hand it new inputs.
        if (m_toolsPanel == nullptr) {
            m_toolsPanel = new MobileToolsPanel(this);
            m_layout->addWidget(m_toolsPanel);
        }
        // The closures below hold their own copy and not a reference to m_inputs, since an
        // insertion may bring new inputs before the panel is closed.
        const Action close = in.onToggleToolsPanel;
        // Each insertion closes the panel after it ran.
        const auto thenClose = [close](Action action) -> Action {
            // An empty action stays empty here as well; otherwise the panel would receive a
            // handler that does nothing but close it.
            if (!action) {
                return {};
            }
            return [action, close] {
                runDialAction(action);
                runDialAction(close);
            };
        };
        MobileToolsPanel::Inputs panel;
        panel.height = in.toolsPanelHeight;
        if (in.onInsertSymbol) {
            // Takes a text, so it cannot go through thenClose; it follows the same steps by hand.
            // The copy keeps the handler alive if the call replaces the panel's inputs.
            panel.onInsertSymbol = [insert = in.onInsertSymbol, close](const QString &text) {
                const std::function<void(const QString &)> copy = insert;
                copy(text);
                runDialAction(close);
            };
        }
        panel.onInsertDate = thenClose(in.onInsertDate);
        panel.onInsertTime = thenClose(in.onInsertTime);
        panel.onInsertPhoto = thenClose(in.onInsertPhoto);
        panel.onInsertImage = thenClose(in.onInsertImage);
        panel.onRecordAudio = thenClose(in.onRecordAudio);
        if (in.hasActiveWorkspace && in.canAddToDaily) {
            panel.onAddToDaily = thenClose(in.onAddToDaily);
        }
        panel.resolveDocAction = in.resolveDocAction;
        panel.onToggleToolsPanel = close;
        m_toolsPanel->setInputs(std::move(panel));
        m_toolsPanel->show();
    } else if (m_toolsPanel != nullptr) {
        // Later: the panel's own button may be the one that closed it.
        m_toolsPanel->hide();
        m_layout->removeWidget(m_toolsPanel);
        m_toolsPanel->deleteLater();
        // Cleared at once, so reopening before the deferred deletion builds a new panel instead of
        // using the dying one.
        m_toolsPanel = nullptr;
    }
    // A layout does not notice changeSize on a spacer it already holds, so it has to be told to
    // compute its sizes again.
    m_layout->invalidate();
    updateGeometry();
    if (QWidget *host = parentWidget(); host != nullptr && host->layout() == nullptr) {
        // Placed by hand at the bottom of the page: rows that come and go move the top edge,
        // never the bottom one or the width.
        const int height = m_layout->totalSizeHint().height();
        // An empty geometry means the dial has not been placed yet, and there is no bottom edge to
        // keep.
        if (height != this->height() && !geometry().isEmpty()) {
            // bottom() is y + height - 1, hence the + 1. At y 500 and height 40 it is 539; growing
            // to 90 sets y to 540 - 90 = 450, and the bottom is 539 again.
            setGeometry(x(), geometry().bottom() + 1 - height, width(), height);
        }
    }
}

// ---- gestures ----

void MobileActionDial::handleVerticalDragStart()
{
    // Besides restarting the countdown, this clears what belongs to one drag: the distance,
    // whether the drag has already opened the dial, and whether it has already toggled the tools
    // panel.
    resetAutoCollapseTimer();
    m_dragDistance = 0;
    m_openedByGesture = false;
    m_lowerPanelToggled = false;
}

void MobileActionDial::handleVerticalDragUpdate(double delta)
{
    resetAutoCollapseTimer();
    // The sum is positive downwards. Rows get it negated and the panel as it is, and both ignore
    // distances below 1, so at most one of the two calls acts on an update.
    m_dragDistance += delta;
    QPointer<MobileActionDial> guard(this);
    showRowsForSwipeDistance(-m_dragDistance);
    // Showing the rows may have run the owner's expand action, which can destroy the dial.
    if (guard) {
        toggleLowerPanelForSwipeDistance(m_dragDistance);
    }
}

void MobileActionDial::handleVerticalDragEnd()
{
    resetAutoCollapseTimer();
    const double distance = m_dragDistance;
    m_dragDistance = 0;
    QPointer<MobileActionDial> guard(this);
    // Only the rows are settled again; the panel was toggled during the updates. The two flags are
    // cleared afterwards, because this call still needs m_openedByGesture to avoid expanding a
    // second time.
    showRowsForSwipeDistance(-distance);
    if (guard) {
        m_openedByGesture = false;
        m_lowerPanelToggled = false;
    }
}

void MobileActionDial::handleVerticalDragCancel()
{
    // Clears the same state as a new start. Rows that the drag has already opened stay open.
    handleVerticalDragStart();
}

void MobileActionDial::handleHorizontalDragStart()
{
    resetAutoCollapseTimer();
    // Any sideways drag opens a collapsed dial as soon as it starts; the remaining horizontal
    // handlers merely keep the countdown from running out.
    if (!m_inputs.isExpanded) {
        runDialAction(m_inputs.onToggleExpanded);
    }
}

void MobileActionDial::handleHorizontalDragUpdate(double)
{
    resetAutoCollapseTimer();
}

void MobileActionDial::handleHorizontalDragEnd()
{
    resetAutoCollapseTimer();
}

void MobileActionDial::handleHorizontalDragCancel()
{
    resetAutoCollapseTimer();
}

void MobileActionDial::showRowsForSwipeDistance(double up)
{
    if (up < 1) {
        return;
    }
    // Counts the main row as the first. Less than one step gives 1 and no upper row, one step
    // gives 2 and adds the edit or daily row, and two steps or more give 3 and add the panel row.
    // For example, 1.5 steps are floor(1.5) + 1 = 2.
    const int rows = std::clamp(static_cast<int>(std::floor(up / kRowSwipeStep)) + 1, 1, 3);
    // All three flags are set anew each time, so moving the finger back down closes rows again.
    m_showEditRow = rows >= 2 && m_inputs.isEditing;
    m_showDailyRow = rows >= 2 && !m_inputs.isEditing && hasUpperDailyActions();
    m_showPanelRow = rows == 3;
    rebuild();
    resetAutoCollapseTimer();
    // The expanded state changes only when the owner sends new inputs, which may come later than
    // the next update. The flag makes sure one drag toggles once and does not close the dial
    // again. The action runs last, as it may destroy the dial.
    if (!m_inputs.isExpanded && !m_openedByGesture) {
        m_openedByGesture = true;
        runDialAction(m_inputs.onToggleExpanded);
    }
}

void MobileActionDial::toggleLowerPanelForSwipeDistance(double down)
{
    // Only a downward swipe while editing counts, once per drag, and not while the keyboard
    // restore is pending.
    if (down < 1 || m_lowerPanelToggled || !m_inputs.isEditing
        || m_inputs.isKeyboardRestorePending) {
        return;
    }
    // Set before the actions run, so further updates of the same drag cannot toggle the panel
    // back.
    m_lowerPanelToggled = true;
    QPointer<MobileActionDial> guard(this);
    if (!m_inputs.isExpanded && !m_openedByGesture) {
        m_openedByGesture = true;
        runDialAction(m_inputs.onToggleExpanded);
        if (!guard) {
            return;
        }
    }
    runDialAction(m_inputs.onToggleToolsPanel);
}

void MobileActionDial::collapseUpperRows()
{
    // Nothing to close means no rebuild; this is the usual case for wrapped buttons in the main
    // row of the start page.
    if (!m_showPanelRow && !m_showEditRow && !m_showDailyRow) {
        return;
    }
    m_showPanelRow = false;
    m_showEditRow = false;
    m_showDailyRow = false;
    rebuild();
}

// ---- auto-collapse ----

void MobileActionDial::resetAutoCollapseTimer()
{
    // The old countdown always ends here, even when none follows. A new one starts only for an
    // expanded dial outside an active review, and an open tools panel has its own delay.
    m_autoCollapseTimer->cancel();
    if (!m_inputs.isExpanded || isReviewActive()) {
        return;
    }
    m_autoCollapseTimer->start(m_inputs.isToolsPanelOpen ? kToolsPanelAutoCollapseDelay
                                                         : kAutoCollapseDelay);
}

void MobileActionDial::stopAutoCollapseTimer()
{
    m_autoCollapseTimer->cancel();
}

void MobileActionDial::autoCollapse()
{
    // The dial does not collapse itself. It asks the owner, and the upper rows are cleared once
    // inputs with isExpanded false come back.
    if (m_inputs.isExpanded) {
        runDialAction(m_inputs.onCollapse);
    }
}

// ---- pointers ----

void MobileActionDial::handlePointerDown(int pointer)
{
    resetAutoCollapseTimer();
    MkMobileTouchCoordinator *coordinator = m_inputs.touchCoordinator;
    if (coordinator == nullptr) {
        return;
    }
    // A claim comes first, then the attempt to commit it. If that is refused, the claim is
    // withdrawn and the pointer is not recorded, so handlePointerEnd later has nothing to give
    // back.
    coordinator->claimPointer(pointer, this, MkMobilePointerDomain::local,
                              MkMobilePointerIntent::workspaceControl);
    if (coordinator->tryCommit(pointer, this, MkMobilePointerDomain::local,
                               MkMobilePointerIntent::workspaceControl)) {
        m_claimedPointers.insert(pointer);
        m_claimCoordinator = coordinator;
    } else {
        coordinator->releasePointer(pointer, this);
    }
}

void MobileActionDial::handlePointerEnd(int pointer)
{
    // remove is false for a pointer that was refused or has already ended, so ending one twice
    // does no harm.
    if (!m_claimedPointers.remove(pointer) || m_claimCoordinator == nullptr) {
        return;
    }
    m_claimCoordinator->releasePointer(pointer, this);
    // The mouse comes back with the same id: a commit kept past the press would refuse every
    // other view that pointer for good.
    m_claimCoordinator->releaseCommit(pointer, this);
    // The coordinator is remembered only while claims exist; setInputs compares against it to
    // decide whether claims must be given back.
    if (m_claimedPointers.isEmpty()) {
        m_claimCoordinator = nullptr;
    }
}

void MobileActionDial::releaseAllPointers()
{
    // Loops over a copy, because handlePointerEnd removes entries from the member set.
    const QSet<int> pointers = m_claimedPointers;
    for (int pointer : pointers) {
        handlePointerEnd(pointer);
    }
    m_claimedPointers.clear();
    m_claimCoordinator = nullptr;
}

void MobileActionDial::watchPointers(QObject *object)
{
    // Covers the object and its whole widget subtree. Installing the same filter again is
    // harmless, as Qt keeps one entry for it and only moves it to the front.
    object->installEventFilter(this);
    for (QObject *child : object->children()) {
        if (child->isWidgetType()) {
            watchPointers(child);
        }
    }
}

// Only observes: the base class returns false, so each event still reaches the widget it was meant
// for.
bool MobileActionDial::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildAdded: {
        // The child may still be under construction when this event arrives, so nothing beyond
        // plain QObject calls is made on it.
        QObject *child = static_cast<QChildEvent *>(event)->child();
        if (child->isWidgetType()) {
            watchPointers(child);
        }
        break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // A press made from a touch was seen as that touch already.
        if (mouse->source() == Qt::MouseEventNotSynthesized
            && !m_claimedPointers.contains(kMousePointerId)) {
            // A press that a child ignores travels up and passes the filter again for its parents,
            // and a second mouse button adds another press. Once the pointer is claimed, the check
            // above skips these.
            handlePointerDown(kMousePointerId);
        }
        break;
    }
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // With several mouse buttons down, the pointer ends only when the last one is up.
        if (mouse->source() == Qt::MouseEventNotSynthesized && mouse->buttons() == Qt::NoButton) {
            handlePointerEnd(kMousePointerId);
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

bool MobileActionDial::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
        handleTouch(static_cast<QTouchEvent *>(event));
        // Accepting the begin event makes Qt send the rest of the touch here. It also keeps Qt
        // from turning the touch into mouse events, so the buttons see no press of their own and
        // handleTouch has to tap them.
        event->accept();
        return true;
    default:
        return QWidget::event(event);
    }
}

// Handles each finger by its id. A press either goes to the dial button's recognizer or remembers
// the action button under it; the release completes that same target. A cancelled touch undoes
// both without running a tap.
void MobileActionDial::handleTouch(QTouchEvent *touch)
{
    QPointer<MobileActionDial> guard(this);
    const bool cancelled = touch->type() == QEvent::TouchCancel;
    MobileDialButton *dialButtonView = m_mainRow->dialButton();
    for (const QEventPoint &point : touch->points()) {
        // The action of an earlier finger in this same event may have destroyed the dial.
        if (!guard) {
            return;
        }
        const int id = point.id();
        if (cancelled) {
            if (m_dialButtonTouch == id) {
                m_dialButtonTouch.reset();
                dialButtonView->recognizer().cancel();
            }
            m_touchTargets.remove(id);
            handlePointerEnd(id);
            continue;
        }
        switch (point.state()) {
        case QEventPoint::Pressed: {
            handlePointerDown(id);
            QWidget *target = childAt(point.position().toPoint());
            if (target != nullptr
                && (target == dialButtonView || dialButtonView->isAncestorOf(target))) {
                // One finger at a time drives the recognizer. Another finger on the dial button is
                // claimed as a pointer but does nothing else.
                if (!m_dialButtonTouch) {
                    m_dialButtonTouch = id;
                    dialButtonView->recognizer().press(point.globalPosition(), false);
                }
                break;
            }
            // childAt returns the deepest widget, so the search climbs until it meets an action
            // button or runs out of parents.
            while (target != nullptr && qobject_cast<MobileActionButton *>(target) == nullptr) {
                target = target->parentWidget();
            }
            if (auto *button = qobject_cast<MobileActionButton *>(target)) {
                m_touchTargets.insert(id, button);
            }
            break;
        }
        case QEventPoint::Updated:
            if (m_dialButtonTouch == id) {
                // Global positions are used because the dial's top edge moves when rows appear
                // during the drag; local ones would jump with it.
                dialButtonView->recognizer().move(point.globalPosition());
            }
            break;
        case QEventPoint::Released: {
            if (m_dialButtonTouch == id) {
                // Reset before the recognizer is told, since the release may run an action that
                // destroys the dial.
                m_dialButtonTouch.reset();
                dialButtonView->recognizer().release();
            } else if (const QPointer<MobileActionButton> button = m_touchTargets.take(id)) {
                const QPoint local = button->mapFromGlobal(point.globalPosition().toPoint());
                // The tap goes to the button that was pressed, and only if the finger is still on
                // it; sliding to a neighbour taps neither.
                if (button->rect().contains(local)) {
                    button->tap();
                }
            }
            // If the tap destroyed the dial, the destructor has already given back its pointers.
            if (guard) {
                handlePointerEnd(id);
            }
            break;
        }
        default:
            break;
        }
    }
}

void MobileActionDial::hideEvent(QHideEvent *event)
{
    // A hidden dial sees no release: whatever was down on it counts as lifted.
    if (m_dialButtonTouch) {
        // The stored id is cleared before the cancel, so handlers that run during it no longer
        // find a finger on the dial button.
        m_dialButtonTouch.reset();
        m_mainRow->dialButton()->recognizer().cancel();
    }
    // Remembered buttons are dropped without a tap: a release that still arrives finds no target.
    m_touchTargets.clear();
    releaseAllPointers();
    QWidget::hideEvent(event);
}

void MobileActionDial::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // Gives all rows and the main row their inputs again once the base class has handled the
        // change.
        rebuild();
    }
}

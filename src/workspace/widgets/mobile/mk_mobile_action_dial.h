#pragma once

#include "editor/mk_editor/mk_doc_action_id.h"
#include "workspace/controller/mk_workspace_surface.h"
#include "workspace/widgets/mobile/mk_mobile_action_button.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MkDocActionHandle;
class MkMobileTouchCoordinator;
class MkSingleShotTimer;
class MkTimerFactory;
class MobileActionButtonRow;
class MobileActionDialMainRow;
class MobileToolsPanel;
class QTouchEvent;
class QVBoxLayout;
class ReviewSessionViewModel;

// The floating action control at the bottom of the compact workspace, in place of the menu bar:
// a round button whose row of actions opens to its left and right, up to three more rows above
// it revealed by swiping up on the button, and the tools panel below it opened by swiping down
// while editing. What it offers follows the page: a review card, the start page, a document
// being edited or one being read. An open dial collapses by itself after a short idle time,
// never while a review card shows.
//
// The compact layout keeps whether it is open and hands it new inputs on every rebuild; the
// dial keeps only its gesture and row state. Every pointer that goes down on it is claimed in
// the touch coordinator for as long as it is down.
class MobileActionDial final : public QWidget
{
    Q_OBJECT

public:
    using Action = std::function<void()>;
    using DocActionResolver = std::function<std::shared_ptr<MkDocActionHandle>(MkDocActionId)>;

    // An empty optional action leaves its button out or disabled.
    struct Inputs
    {
        // Not owned; it must outlive the dial or be replaced first.
        MkMobileTouchCoordinator *touchCoordinator = nullptr;
        bool isExpanded = false;
        MkWorkspaceSurface surface = MkWorkspaceSurface::start;
        // The edit target accepts edits.
        bool isEditing = false;
        // A document or the review answer editor is the edit target.
        bool hasEditTarget = false;
        bool isDirty = false;
        bool canUndo = false;
        bool canRedo = false;
        DocActionResolver resolveDocAction;
        bool hasSelection = false;
        bool canAddToDaily = false;
        bool hasActiveWorkspace = false;
        Action onToggleExpanded;
        Action onCollapse;
        bool isToolsPanelOpen = false;
        // The tools panel is closing and the soft keyboard is coming back.
        bool isKeyboardRestorePending = false;
        double toolsPanelHeight = 0;
        Action onToggleToolsPanel;
        Action onToggleInteractionMode;
        // Optional: given only when the tab is available.
        Action onShowOutline;
        Action onShowRecall;
        Action onShowTodo;
        Action onShowFolder;
        Action onShowFileSearch;
        Action onShowFullTextSearch;
        Action onOpenPreferences;
        // An asynchronous action is started without waiting for it.
        Action onSave;
        Action onUndo;
        Action onRedo;
        Action onCut;
        Action onCopy;
        Action onPaste;
        Action onCaretLeft;
        Action onCaretRight;
        // Optional: none when the document cannot scroll further that way.
        Action onPageUp;
        Action onPageDown;
        Action onOpenDaily;
        Action onAddToDaily;
        Action onReturnToFront;
        Action onPreviousCard;
        Action onNextCard;
        Action onAcceptCard;
        Action onZoomOut;
        Action onZoomIn;
        Action onCloseTab;
        // Not owned.
        ReviewSessionViewModel *reviewSession = nullptr;
        Action onExitReview;
        Action onInsertDate;
        Action onInsertTime;
        std::function<void(const QString &text)> onInsertSymbol;
        // Optional: given only when the shown document takes media.
        Action onInsertPhoto;
        Action onInsertImage;
        Action onRecordAudio;
    };

    // The rows above the bottom row, from the top.
    enum class UpperRow
    {
        panel,
        edit,
        daily,
    };

    static constexpr int kRowHeight = 40;
    static constexpr int kRowSpacing = 8;
    static constexpr int kToolsPanelGap = 8;
    static constexpr int kUpperButtonSpacing = 8;
    // How far an upward swipe goes for each further row.
    static constexpr double kRowSwipeStep = 48;
    static constexpr std::chrono::milliseconds kAutoCollapseDelay{5000};
    static constexpr std::chrono::milliseconds kToolsPanelAutoCollapseDelay{60000};
    // The pointer id of the mouse, as the other views of the window use it.
    static constexpr int kMousePointerId = 0;

    explicit MobileActionDial(QWidget *parent = nullptr);
    // The auto-collapse timer comes from `timers`, which must outlive the dial.
    explicit MobileActionDial(const MkTimerFactory &timers, QWidget *parent = nullptr);
    ~MobileActionDial() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // ---- derived from the inputs ----
    bool isReviewActive() const;
    bool hasUpperDailyActions() const;
    bool showPageButtons() const;
    int remainingCount() const;

    // ---- state ----
    bool showsPanelRow() const { return m_showPanelRow; }
    bool showsEditRow() const { return m_showEditRow; }
    bool showsDailyRow() const { return m_showDailyRow; }
    double dragDistance() const { return m_dragDistance; }
    bool isAutoCollapseTimerActive() const;
    const QSet<int> &claimedPointers() const { return m_claimedPointers; }

    // ---- views ----
    MobileActionDialMainRow *mainRow() const { return m_mainRow; }
    // Null while the tools panel is closed.
    MobileToolsPanel *toolsPanel() const;
    // The upper rows shown, from the top.
    QList<UpperRow> upperRows() const;
    QList<MobileActionButton *> upperRowButtons(UpperRow row) const;
    // A shown button of any row with this tooltip, null when there is none.
    MobileActionButton *buttonWithTooltip(const QString &tooltip) const;

    // ---- the dial button's drags (the main row's recogniser calls them) ----
    void handleVerticalDragStart();
    void handleVerticalDragUpdate(double delta);
    void handleVerticalDragEnd();
    void handleVerticalDragCancel();
    void handleHorizontalDragStart();
    void handleHorizontalDragUpdate(double delta);
    void handleHorizontalDragEnd();
    void handleHorizontalDragCancel();

    // ---- raw pointers anywhere on the dial ----
    void handlePointerDown(int pointer);
    void handlePointerEnd(int pointer);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void rebuild();
    void applyExpansionChange(bool wasExpanded);
    void showRowsForSwipeDistance(double up);
    void toggleLowerPanelForSwipeDistance(double down);
    void resetAutoCollapseTimer();
    void stopAutoCollapseTimer();
    void autoCollapse();
    void collapseUpperRows();
    Action upperAction(Action action);
    QList<MobileActionButton::Inputs> leadingGroup() const;
    QList<MobileActionButton::Inputs> trailingGroup() const;
    QList<MobileActionButton::Inputs> panelRowActions() const;
    QList<MobileActionButton::Inputs> editRowActions() const;
    QList<MobileActionButton::Inputs> dailyRowActions() const;
    void watchPointers(QObject *object);
    void handleTouch(QTouchEvent *touch);
    void releaseAllPointers();

    const MkTimerFactory &m_timers;
    Inputs m_inputs;
    bool m_built = false;
    bool m_showPanelRow = false;
    bool m_showEditRow = false;
    bool m_showDailyRow = false;
    bool m_openedByGesture = false;
    bool m_lowerPanelToggled = false;
    std::unique_ptr<MkSingleShotTimer> m_autoCollapseTimer;
    double m_dragDistance = 0;
    QSet<int> m_claimedPointers;
    // The coordinator the claims were made in, in case a rebuild hands over another.
    MkMobileTouchCoordinator *m_claimCoordinator = nullptr;
    // A touch that went down on the dial button drives its recogniser.
    std::optional<int> m_dialButtonTouch;
    // A touch on another button taps it when it ends there.
    QHash<int, QPointer<MobileActionButton>> m_touchTargets;

    QVBoxLayout *m_layout;
    // The panel, edit and daily rows, in that order.
    QList<MobileActionButtonRow *> m_upperRows;
    MobileActionDialMainRow *m_mainRow;
    QWidget *m_toolsGap;
    MobileToolsPanel *m_toolsPanel = nullptr;
};

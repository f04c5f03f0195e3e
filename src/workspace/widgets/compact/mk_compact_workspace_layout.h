#pragma once

#include "workspace/mk_workspace_side_panel.h"
#include "workspace/widgets/compact/mk_compact_swipe_recognizer.h"
#include "workspace/widgets/compact/mk_compact_tools_panel_state.h"
#include "workspace/widgets/compact/mk_compact_workspace_platform.h"
#include "workspace/widgets/compact/mk_compact_workspace_geometry.h"
#include "workspace/widgets/compact/mk_compact_workspace_rules.h"
#include "workspace/widgets/mk_workspace_shell.h"
#include "workspace/widgets/mobile_workspace_chrome/mk_mobile_title_overlay_reveal_notification.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

class MkMobileTouchCoordinator;
class MkQtWindowMetrics;
class MobileActionDial;
class MobilePanelSurface;
class MobileTitleOverlay;
class QPropertyAnimation;
class QGraphicsOpacityEffect;

// The compact half of the workspace shell, for windows narrower than 600: the editor column
// fills the window, the side panels slide in over it behind a scrim, the action dial floats at
// the bottom, the title overlay has its place at the top, and the tools panel can take the
// keyboard's place. On touch screens a sideways swipe opens a panel or steps through its tabs.
//
// It lives as long as its shell, also while the desktop layout shows, so what it learnt of the
// keyboard stays. Its layers are children of the shell stacked above the editor column.
class MkCompactWorkspaceLayout final : public QObject
{
    Q_OBJECT

public:
    using Platform = MkCompactWorkspacePlatform;

    static constexpr double kTitleOverlayHeight = 40;
    static constexpr double kScrimAlpha = 0.14;
    static constexpr double kPanelOpacity = 0.95;
    static constexpr double kBackdropAlpha = 0.96;

    // The editor column is the shell's; the layout places it while compact.
    MkCompactWorkspaceLayout(MkWorkspaceShell &shell, QWidget &editorColumn,
                             Platform platform = {});
    ~MkCompactWorkspaceLayout() override;

    // The shell's new inputs, compared with the last ones.
    void setInputs(const MkWorkspaceShell::Inputs &inputs);
    // Rebuilds the layers from the current inputs and state (the view model notified).
    void refresh();
    // Places the layers in the shell's rectangle.
    void layoutLayers();
    // Unregisters from the window metrics and the view model; nothing runs afterwards.
    void dispose();

    // State ---------------------------------------------------------------------------------
    MobileWorkspacePanel mobilePanel() const { return m_mobilePanel; }
    bool isDialOpen() const { return m_dialOpen; }
    bool isTitleOverlayRevealed() const { return m_titleOverlayRevealed; }
    const MkCompactToolsPanelState &toolsPanel() const { return *m_toolsPanel; }
    const MkCompactSwipeRecognizer &swipes() const { return *m_swipes; }
    MkCompactWorkspaceGeometry geometry() const;

    // Panels --------------------------------------------------------------------------------
    void setMobilePanel(MobileWorkspacePanel panel);
    // Whether a panel was shown.
    bool closeMobilePanel();
    void openMobileLeftPanel(MkLeftPanelTab tab);
    void openMobileRightPanel(MkRightPanelTab tab);
    // Only while compact.
    void revealMobileRightPanel();

    // Dial and tools panel ------------------------------------------------------------------
    void toggleMobileFab();
    void closeMobileFab();
    void toggleMobileToolsPanel();

    // Title overlay -------------------------------------------------------------------------
    bool hasMobileDocumentTabBar() const;
    void hideMobileOverflow();
    void toggleMobileOverflow();
    QString mobileTitle() const;
    void handleTitleOverlayRequest(MobileTitleOverlayIntent intent);

    // Swipes: the pointer listener around the whole stack feeds these -----------------------
    void pointerDown(int pointer, QPointF position);
    void pointerMove(int pointer, QPointF position);
    void pointerEnd(int pointer);
    // Always false: the notification travels on.
    bool handleDocumentScrollNotification(const MkScrollNotification &notification);
    void handleCompactWorkspaceSwipe(double dx);

    // Layers, bottom to top above the editor column -----------------------------------------
    QWidget *scrim() const { return m_scrim; }
    MobilePanelSurface *leftSurface() const { return m_leftSurface; }
    MobilePanelSurface *rightSurface() const { return m_rightSurface; }
    QWidget *toolsBackdrop() const { return m_backdrop; }
    MobileTitleOverlay *titleOverlay() const { return m_titleOverlay; }
    MobileActionDial *dial() const { return m_dial; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    class Scrim;
    class Backdrop;

    bool isCompact() const { return m_inputs.shell.isCompact; }
    MkWorkspaceViewModel *viewModel() const;
    MkMobileTouchCoordinator *touchCoordinator() const;
    bool isPrimaryFocusEditableText() const;
    bool isTouchPlatform() const;
    void attachToViewModel(MkWorkspaceViewModel *model);
    void detachFromViewModel();
    void placeTouchScopes(bool place);
    void applySnapshotRules(const MkCompactSnapshotKey &before, const MkCompactSnapshotKey &after);
    void changeState(const std::function<void()> &change);
    void followWindow();
    void adoptPanels();
    void refreshDial();
    void refreshTitleOverlay();
    void slidePanel(MobilePanelSurface *surface, QPropertyAnimation *animation, QPoint target,
                    bool slide);
    void updateDialHitArea();
    void fadeTitleOverlay(bool visible);
    void followEditorScroll();
    void listenToPointers(bool listen);

    MkWorkspaceShell &m_shell;
    QWidget &m_editorColumn;
    std::unique_ptr<MkQtWindowMetrics> m_ownMetrics;
    MkWindowMetrics *m_metrics = nullptr;
    MkTextInputService *m_textInput = nullptr;
    Platform m_platform;
    MkWorkspaceShell::Inputs m_inputs;
    std::optional<MkCompactSnapshotKey> m_lastSnapshot;
    QPointer<MkWorkspaceViewModel> m_slotsOwner;
    bool m_disposed = false;
    bool m_refreshing = false;

    MobileWorkspacePanel m_mobilePanel = MobileWorkspacePanel::none;
    // The panel the last layout pass placed; none before the first.
    std::optional<MobileWorkspacePanel> m_laidOutPanel;
    bool m_dialOpen = false;
    bool m_titleOverlayRevealed = false;
    std::unique_ptr<MkCompactToolsPanelState> m_toolsPanel;
    std::unique_ptr<MkCompactSwipeRecognizer> m_swipes;
    MkMobileTouchCoordinator *m_swipeCoordinator = nullptr;

    QWidget *m_scrim = nullptr;
    MobilePanelSurface *m_leftSurface = nullptr;
    QWidget *m_leftHolder = nullptr;
    QWidget *m_rightHolder = nullptr;
    MobilePanelSurface *m_rightSurface = nullptr;
    QWidget *m_backdrop = nullptr;
    MobileTitleOverlay *m_titleOverlay = nullptr;
    QGraphicsOpacityEffect *m_titleOpacity = nullptr;
    MobileActionDial *m_dial = nullptr;
    QPropertyAnimation *m_leftAnimation = nullptr;
    QPropertyAnimation *m_rightAnimation = nullptr;
    QPropertyAnimation *m_titleAnimation = nullptr;
    QPointer<MkScrollPosition> m_followedScroll;
    QMetaObject::Connection m_scrollConnection;
    bool m_listeningToPointers = false;
    struct PointerEventKey
    {
        QEvent::Type type = QEvent::None;
        quint64 timestamp = 0;
        QPointF globalPosition;
        bool operator==(const PointerEventKey &) const = default;
    };
    std::optional<PointerEventKey> m_lastPointerEvent;
    // A touch sequence passes here, so the mouse events made from it are left alone.
    bool m_touchSequenceSeen = false;
};

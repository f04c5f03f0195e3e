#pragma once

#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_editor_view_host.h"
#include "platform/input/mk_mobile_pointer_claim.h"

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class MkCaretOverlay;
class MkInlineCardEditOverlay;
class MkInlineMathMeasurementHostWidget;
class MkInlineMathPreviewOverlay;
class MkInlineTodoEditOverlay;
class MkInlineMediaControlsOverlay;
class MkClock;
class MkDocumentSearchController;
class MkDocumentSurface;
class MkDocumentTextInputController;
class MkDocumentViewModeKeyboardController;
class MkEditorFocusKeyHandler;
class MkQtTextInputPlatform;
class MkOverlayLineEdit;
class MkRepeatInputController;
class MkScratchDrawingToolbarOverlay;
class MkSelectionHandleOverlay;
class MkSingleShotTimer;
class MkTableMenuWidget;
class MkTimerFactory;
class MkViewCommand;
class QTouchEvent;

// The layers above the scrolling document, from bottom to top. Each overlay is a child widget
// over the viewport, in the viewport's coordinates; the two hosts come first and place
// themselves (they measure or render off screen). The editor fills the caret itself and leaves
// the others to whoever builds them.
enum class MkDocumentOverlaySlot {
    inlineMathMeasurementHost,
    mermaidRenderHost,
    caret,
    selectionHandles,
    inlineMathPreview,
    inlineCardEdit,
    inlineTodoEdit,
    inlineMediaControls,
    scratchDrawingToolbar,
    searchBar,
};

// The editing surface of one open document: the document's scroll view (the surface) with the
// overlay layers above it, the document's keyboard focus, its key path and its connection to
// the platform's input method. It keeps the lazy viewport's scrolling phase, the viewport's
// extent transitions, the caret reveal and the input method's caret geometry in step with
// focus, scrolling and layout, and offers the scroll operations of the key paths. Showing
// another view detaches everything from the old one and attaches it to the new one.
class MkDocumentWidget : public QWidget, private MkEditorViewHost
{
    Q_OBJECT

public:
    using Executor = std::function<void(const MkViewCommand &)>;

    static constexpr int kMinimumHeight = 240;
    static constexpr QMargins kContentsMargins{16, 8, 0, 2};
    // The scroll bar's gutter at the right of the document.
    static constexpr double kScrollBarGutter = 26;
    static constexpr int kScrollBarThickness = 10;
    static constexpr double kPageFraction = 0.85;
    static constexpr double kLinePixels = 48;
    static constexpr std::chrono::milliseconds kScrollInactivity{90};
    static constexpr std::chrono::milliseconds kExtentSettlement{140};
    static constexpr int kCaretRevealFrames = 8;
    static constexpr int kInitialDemandAttempts = 30;
    static constexpr double kExtentTolerance = 0.5;
    // Mouse events carry no pointer id; the primary mouse is this one.
    static constexpr int kMousePointerId = 0;
    // Presses this close to the editor's right edge belong to the scroll bar and its margin.
    static constexpr double kPointerGutter = 18;
    // A drag selection held past the viewport's edge scrolls this fast, one step per tick.
    static constexpr double kAutoScrollPixelsPerSecond = 480;
    static constexpr std::chrono::milliseconds kAutoScrollTick{16};
    // Touch: a finger held this long without lifting opens the context menu, unless it strays
    // farther than the slop; one that moved this far is no tap.
    static constexpr std::chrono::milliseconds kLongPressDuration{500};
    static constexpr double kLongPressSlop = 18;
    static constexpr double kTouchMoveThreshold = 3;

    // Commands run through the view's own executor (its editor facade's execute).
    explicit MkDocumentWidget(MkDocumentView &view, QWidget *parent = nullptr);
    MkDocumentWidget(MkDocumentView &view, Executor executor, QWidget *parent = nullptr);
    ~MkDocumentWidget() override;

    MkDocumentView *documentView() const { return m_view; }
    MkDocumentSurface &surface() const { return *m_surface; }
    MkDocumentTextInputController &textInputController() const { return *m_textInput; }
    MkCaretOverlay &caretOverlay() const { return *m_caretOverlay; }
    // The floating editors of todo and card links; none once their slot was given away.
    MkInlineTodoEditOverlay *inlineTodoEditOverlay() const;
    MkInlineMediaControlsOverlay *inlineMediaControlsOverlay() const;
    MkInlineCardEditOverlay *inlineCardEditOverlay() const;
    // The preview of the formula being edited; none once its slot was given away.
    MkInlineMathPreviewOverlay *inlineMathPreviewOverlay() const;
    // The touch selection handles, created switched off; none once their slot was given away.
    MkSelectionHandleOverlay *selectionHandleOverlay() const;
    // The drawing toolbar of the active scratch board; none once its slot was given away.
    MkScratchDrawingToolbarOverlay *scratchDrawingToolbarOverlay() const;
    MkRepeatInputController &repeatInputController() const { return *m_repeatInput; }
    MkDocumentSearchController &searchController() const { return *m_searchController; }
    MkDocumentViewModeKeyboardController &viewModeKeyboardController() const
    {
        return *m_viewModeKeyboard;
    }

    // Shows another view: the old one loses its listeners, hook, composition and connection.
    void setDocumentView(MkDocumentView &view, Executor executor = {});
    // Stops showing the view (what the destructor does). Idempotent.
    void detachView();
    // Timers and the stopwatch of the scroll phase, the extent settlement and the caret's blink;
    // the view's (else the system's timers and the frame clock) until set. Not owned.
    void setTimeSources(const MkTimerFactory &timers, const MkClock &stopwatch);
    // Whether touch pointers take the touch path (a phone or tablet build, mkIsMobilePlatform);
    // otherwise they arrive as the mouse events the platform makes of them. Asked per pointer.
    void setMobilePlatformTest(std::function<bool()> isMobilePlatform);

    // The layer widget of a slot (none while empty). The widget is reparented to this one and
    // kept over the viewport; a layer already in the slot is deleted.
    void setOverlay(MkDocumentOverlaySlot slot, QWidget *overlay);
    QWidget *overlay(MkDocumentOverlaySlot slot) const;

    // ---- what the key paths call ----
    void openTextInputConnection();
    void closeTextInputConnection();
    // By 0.85 viewport heights times the direction (any multiple, negative up).
    void scrollPage(double direction);
    // By 48 px times the lines.
    void scrollLine(double lines);
    // To the top for a negative direction, else to the bottom.
    void scrollToBoundary(double direction);
    // Reveals the caret after the next frame, retrying for the remaining frames while the layout
    // cannot resolve it; a reveal for an older caret effect than the view's current is dropped.
    void scheduleEnsureCaretVisible(std::optional<qint64> expectedGeneration = std::nullopt,
                                    int remainingFrames = kCaretRevealFrames,
                                    bool preserveViewportAfterReveal = false);
    void resumePendingCaretReveal();
    void clearProgrammaticScrollTargetForUserInput();
    void scheduleTextInputGeometryUpdate();
    // Gives a touch platform room to keep the caret clear of its keyboard; nothing here.
    void scheduleMobileComfortCaretReveal(bool retry = true);

    // What the input method asks of the editor (the text-input controller answers).
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

    // Called on every layout of the viewport with its height; the second extent is 0 here.
    void observeViewportExtent(double secondExtent, double viewportHeight);

    // ---- state, for the panes and tests ----
    // Whether the widget last told the view that it scrolls.
    bool reportsScrolling() const { return m_reportedScrolling; }
    bool isUserScrollActive() const { return m_userScrollActive; }
    bool isExtentTransitionActive() const { return m_extentTransitionActive; }
    std::optional<qint64> pendingRevealGeneration() const { return m_pendingRevealGeneration; }
    bool isCaretRevealScheduled() const { return m_revealScheduled; }
    bool isAutoScrolling() const;
    // A second finger's selection drag is running (the document does not scroll meanwhile).
    bool isTouchSelecting() const;
    bool isTouchTapSuppressed() const;
    // Touch pointers down on the document.
    int activeTouchPointerCount() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // MkEditorViewHost
    const AppLocalizations &localizations() const override;
    QPointF mapViewportToScreen(QPointF viewportPoint) const override;
    std::optional<QString> showMenu(const MkEditorMenuEntries &entries,
                                    QPointF viewportAnchor) override;
    std::unique_ptr<MkTableMenuPlacement> showTableMenu(MkTableMenuRequest request) override;
    std::optional<MkPointerClaimFunctions> pointerClaims() const override;
    void paintMaterialGlyph(QPainter &painter, const QString &name, const QRectF &rect,
                            MkArgb color, bool outlined) override;
    std::unique_ptr<MkLineEditPlacement> showLineEdit(MkLineEditRequest request) override;
    // Moves the table menus and text fields to their tables after a scroll or a resize.
    void placeTableMenus();

    bool isMounted() const;
    bool isFocusedAndEditable() const;
    void execute(const MkViewCommand &command);
    void createSurface(MkDocumentView &view);
    void attachView(MkDocumentView &view);
    void detachListeners(MkDocumentView &view);
    void disposeState();
    // Takes this widget's hooks, filters and connections off the surface.
    void releaseSurface();
    void rebuild();
    void layoutOverlays();
    // Shows the find bar in its slot while the search controller is open, else hides it.
    void updateSearchBar();
    void createLinkEditOverlays();
    void rebuildLinkEditOverlays();
    void createInlineMathLayers();
    void rebuildInlineMathLayers();
    void applyScrollBarStyle();
    void watchWindow();
    void takePendingFocusRequest();

    void onFocusChanged();
    void onViewChanged();
    void onInteractionChanged();
    void runCaretRevealStep();
    void runScheduledCaretReveal(std::optional<qint64> expectedGeneration, int remainingFrames,
                                 bool preserveViewportAfterReveal);

    void onScrollChanged();
    void onScrollStart();
    void onScrollEnd();
    void onScrollMetricsChanged();
    void onWindowMetricsChanged();
    void setViewportScrolling(bool scrolling, bool allowLazyPreview = true);
    void scheduleViewportScrollInactivityDeadline();
    void handleViewportScrollInactivityDeadline();
    void cancelViewportScrollInactivityDeadline();
    void scheduleScrollViewportRefresh();
    void scheduleViewportExtentSettlement(bool heightChanged);
    void handleViewportExtentSettlement();
    void resetExtentState();
    void evaluateInitialViewportDemand(int attempts);
    std::optional<double> scrollTarget(double delta) const;
    void moveViewportTo(double target, bool animate);
    qint64 elapsedMicroseconds() const;
    void addPostFrameCallback(std::function<void()> callback);

    bool handleSurfaceEvent(QEvent &event);
    void handlePointerDown(const QMouseEvent &mouse);
    void handlePointerMove(const QMouseEvent &mouse);
    void handlePointerUp(const QMouseEvent &mouse);
    bool isInPointerGutter(QPointF viewportPoint) const;
    void dismissViewModeTagOverlay();
    void updatePointerCursor(QPointF viewportPoint);

    // The touch path (its own file). Positions are the viewport's.
    struct TouchState;
    bool isTouchPath() const;
    void applyTouchAcceptance();
    bool handleTouchEvent(QTouchEvent &event);
    void feedLongPressRecognizer(int pointer, QPointF position);
    void handleTouchPointerDown(int pointer, QPointF position);
    void handleTouchPointerMove(int pointer, QPointF position);
    void handleTouchPointerUp(int pointer, QPointF position);
    void handleTouchPointerCancel(int pointer);
    void handleDocumentLongPressStart(QPointF position);
    bool tryCommitDocumentTouch(int pointer, MkMobilePointerIntent intent);
    bool hasMobileContextMenuAnchorOtherThan(int pointer) const;
    void setTouchTapSuppressed(bool suppressed);
    void setTouchSelecting(bool selecting);
    void releaseTouchTapSuppressionAfterPointerSequence();
    void showTouchContextMenu(QPointF position);
    void resetTouchState();

    // Auto-scroll of a drag selection past the viewport's edges.
    std::optional<int> autoScrollDirection() const;
    void synchronizeAutoScroll();
    void scheduleAutoScrollSynchronization();
    void handleAutoScrollTick();
    void extendSelectionToAutoScrollPointer();
    void stopAutoScroll();
    void forgetAutoScrollPointer();

    QPointer<MkDocumentView> m_view;
    Executor m_execute;
    MkDocumentSurface *m_surface = nullptr;
    std::array<QPointer<QWidget>, 10> m_overlays;
    MkCaretOverlay *m_caretOverlay = nullptr;
    // Owned by their slots: valid only while the slot still holds them.
    MkInlineTodoEditOverlay *m_todoEditOverlay = nullptr;
    MkInlineMediaControlsOverlay *m_mediaControlsOverlay = nullptr;
    MkInlineCardEditOverlay *m_cardEditOverlay = nullptr;
    MkSelectionHandleOverlay *m_selectionHandles = nullptr;
    MkInlineMathMeasurementHostWidget *m_mathMeasurementHost = nullptr;
    MkInlineMathPreviewOverlay *m_mathPreview = nullptr;
    MkScratchDrawingToolbarOverlay *m_scratchToolbarOverlay = nullptr;
    std::unique_ptr<MkQtTextInputPlatform> m_textInputPlatform;
    MkDocumentTextInputController *m_textInput = nullptr;
    std::unique_ptr<MkRepeatInputController> m_repeatInput;
    std::unique_ptr<MkEditorFocusKeyHandler> m_keyHandler;
    std::unique_ptr<MkDocumentSearchController> m_searchController;
    std::unique_ptr<MkDocumentViewModeKeyboardController> m_viewModeKeyboard;
    const MkTimerFactory *m_timers = nullptr;
    const MkClock *m_stopwatch = nullptr;
    qint64 m_stopwatchStart = 0;
    QPointer<QWidget> m_watchedWindow;
    bool m_disposed = false;

    // Focus and mode.
    bool m_hasFocus = false;
    // A focus request made while the widget was hidden, served when it shows.
    bool m_focusRequestPending = false;
    bool m_lastEditable = false;

    // Caret reveal.
    bool m_revealScheduled = false;
    std::optional<qint64> m_expectedRevealGeneration;
    std::optional<qint64> m_pendingRevealGeneration;
    int m_revealRemainingFrames = kCaretRevealFrames;
    bool m_preserveViewportAfterReveal = false;

    // Viewport scrolling.
    bool m_userScrollActive = false;
    bool m_reportedScrolling = false;
    std::unique_ptr<MkSingleShotTimer> m_inactivityTimer;
    std::optional<qint64> m_inactivityDeadline;
    bool m_scrollRefreshScheduled = false;

    // Viewport extent.
    std::optional<double> m_lastViewportHeight;
    std::optional<double> m_lastSecondExtent;
    bool m_extentTransitionActive = false;
    bool m_pendingHeightChanged = false;
    std::unique_ptr<MkSingleShotTimer> m_settlementTimer;

    // Mouse drag auto-scroll: the pointer followed, where it is, the periodic timer (re-armed
    // every tick; elapsed ticks come from the stopwatch, since timers count none), the tick of
    // the last step, and whether a queued synchronisation is pending.
    std::optional<int> m_autoScrollPointer;
    std::optional<QPointF> m_autoScrollPosition;
    std::unique_ptr<MkSingleShotTimer> m_autoScrollTimer;
    qint64 m_autoScrollStart = 0;
    qint64 m_autoScrollLastTick = 0;
    bool m_autoScrollSyncScheduled = false;
    Qt::CursorShape m_viewportCursor = Qt::ArrowCursor;
    QList<QPointer<MkTableMenuWidget>> m_tableMenus;
    QList<QPointer<MkOverlayLineEdit>> m_lineEdits;

    std::function<bool()> m_isMobilePlatform;
    std::unique_ptr<TouchState> m_touch;
};

// The editor view for a document view, shown by whoever parents it.
std::unique_ptr<MkDocumentWidget> mkBuildDocumentWidget(MkDocumentView &view,
                                                        QWidget *parent = nullptr);
std::unique_ptr<MkDocumentWidget> mkBuildDocumentWidget(MkDocumentView &view,
                                                        MkDocumentWidget::Executor execute,
                                                        QWidget *parent = nullptr);

#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"

#include <QColor>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class MkDocumentView;
class MkScrollPosition;
class MkSingleShotTimer;
class MkTimerFactory;

// What the editing surface tells the caret each time it rebuilds its overlays.
struct MkCaretOverlayInputs
{
    std::optional<DocumentPosition> caretPosition;
    // The editor has the keyboard focus and is editable.
    bool visible = false;
    // A selection that is not collapsed while no composition runs.
    bool hasExpandedSelection = false;
    MkDocumentView *view = nullptr;
    MkScrollPosition *scrollController = nullptr;
    qint64 caretGeometryGeneration = 0;
};

// The editor's own caret: a layer over the document's viewport (in its coordinates), holding a
// bar 1 px wide at the caret rectangle that the view reports. The bar blinks with a 500 ms
// half-period, is solid again after every caret move, follows scrolling, and stays hidden for a
// frame whenever the block under it is about to be laid out again, so it is never drawn at a
// stale place. Neither the layer nor the bar takes pointer events.
class MkCaretOverlay : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kBlinkHalfPeriod{500};

    // The timers are not owned; the system's when none.
    explicit MkCaretOverlay(QWidget *parent = nullptr, const MkTimerFactory *timers = nullptr);
    ~MkCaretOverlay() override;

    // Creation on the first call, an update on every later one.
    void setInputs(const MkCaretOverlayInputs &inputs);
    const MkCaretOverlayInputs &inputs() const { return m_inputs; }
    // Stops the blink and the scroll subscription; later callbacks do nothing. Idempotent.
    void dispose();

    void setBarColor(const QColor &color);
    bool isBarShown() const;
    // The bar in the layer's (the viewport's) coordinates; empty while it is hidden.
    QRect barGeometry() const;
    bool isBlinkTimerActive() const;
    bool isBlinkPhaseOn() const { return m_blinkOn; }

private:
    bool isMounted() const { return m_created && !m_disposed; }
    bool isWaiting() const;
    void rebuild();
    void scheduleCaretRectRetry();
    void syncCaretBlink(bool restart);
    void startCaretBlink();
    void stopCaretBlink();
    void handleBlinkTick();
    void forgetLastRect();
    void waitForRichTextLayoutIfNeeded();
    void waitForCodeBodyLayoutIfNeeded();
    void waitForTableLayoutIfNeeded();
    void waitForListItemLayoutIfNeeded();
    void waitForInvalidatedGeometry(qint64 generation);
    void handleInvalidatedGeometryCheck();
    void subscribeToScroll(MkScrollPosition *position);
    void handleScrolled();
    void addEndOfFrameCallback(std::function<void()> callback);
    bool caretHasAncestor(const std::function<bool(const MkNode &)> &test) const;

    const MkTimerFactory *m_timers;
    MkCaretOverlayInputs m_inputs;
    QPointer<MkDocumentView> m_view;
    QWidget *m_bar;
    std::unique_ptr<MkSingleShotTimer> m_blinkTimer;
    QMetaObject::Connection m_scrollConnection;
    bool m_created = false;
    bool m_disposed = false;
    bool m_blinkOn = true;
    bool m_caretRectRetryPending = false;
    bool m_scrollRebuildPending = false;
    bool m_waitingForRichText = false;
    bool m_richTextCallbackRegistered = false;
    bool m_waitingForCodeBody = false;
    bool m_codeBodyCallbackRegistered = false;
    bool m_waitingForTable = false;
    bool m_waitingForListItem = false;
    bool m_waitingForGeometry = false;
    bool m_geometryCallbackRegistered = false;
    qint64 m_awaitedGeneration = 0;
    std::optional<QRectF> m_lastRect;
    std::optional<DocumentPosition> m_lastRectPosition;
};

#pragma once

#include "editor/mk_editor/view/mk_document_view.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class MkDocumentSurface;

// The editor view of one document: a host around the document surface that tells the document
// view what the user does to the viewport. Every scroll change marks the view as scrolling and
// updates the user's viewport anchor; scrolling ends kScrollIdle after the last change unless a
// drag still holds it. A size change is an extent transition that keeps the user's place
// reachable. A press or a wheel step begins a user anchor, the first frame captures one, and a
// caret reveal that the layout cannot resolve yet is retried on later frames. Presses, double
// clicks and drags go to the view's pointer controller as document-global points.
class MkDocumentWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kScrollIdle{90};
    static constexpr int kCaretRevealFrames = 8;
    // Mouse events carry no pointer id; the primary mouse is this one.
    static constexpr int kMousePointerId = 0;

    explicit MkDocumentWidget(MkDocumentView &view, QWidget *parent = nullptr);
    ~MkDocumentWidget() override;

    MkDocumentView *documentView() const { return m_view; }
    MkDocumentSurface &surface() const { return *m_surface; }
    // Whether the host last told the view that it scrolls.
    bool reportsScrolling() const { return m_scrolling; }
    // Stops showing the view: its viewport activity is cancelled and the surface detached.
    // Idempotent; the destructor does it too.
    void detachView();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool handleSurfaceEvent(QEvent &event);
    void handleScrollChanged();
    void handleViewportResized();
    void checkScrollIdle();
    void scheduleScrollIdleCheck();
    bool isDragging() const;
    qint64 nowMicroseconds() const;
    void scheduleFirstFrame();
    void scheduleCaretReveal();
    void runCaretReveal();

    QPointer<MkDocumentView> m_view;
    MkDocumentSurface *m_surface;
    QTimer m_scrollIdleTimer;
    qint64 m_lastScrollMicroseconds = 0;
    bool m_scrolling = false;
    bool m_pointerDown = false;
    bool m_scrollIdleCheckScheduled = false;
    bool m_firstFrameScheduled = false;
    bool m_caretRevealScheduled = false;
    int m_caretRevealFramesLeft = 0;
    std::optional<QSize> m_viewportSize;
    int m_extentTransitionsOpen = 0;
};

// The editor view for a document view, shown by whoever parents it.
std::unique_ptr<MkDocumentWidget> mkBuildDocumentWidget(MkDocumentView &view,
                                                        QWidget *parent = nullptr);

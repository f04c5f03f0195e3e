#pragma once

#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_loading.h"
#include "workspace/widgets/image_viewer/mk_image_viewer_viewport.h"
#include "workspace/widgets/image_viewer/mk_image_viewer_zoom.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <utility>

class MkCircularProgressIndicator;
class MkFloatingWindowControlsScope;
class MkImageViewerPanSurface;
class MkImageViewerTitleBar;
class QLabel;
class QScrollArea;
class QTouchEvent;

// The image viewer's content inside its floating window: a title bar with the zoom buttons, and
// the image, fitted to the window until the user zooms with the buttons, the wheel or two
// fingers, pannable by mouse drag or scrolling. The image is decoded away from the interface
// thread; an image that cannot be read shows a failure icon.
class MkImageViewerPage final : public QWidget
{
    Q_OBJECT

public:
    using TitleDragCallback = std::function<void(const QPointF &delta)>;

    struct Inputs
    {
        MkInlineImageProvider image;
        std::function<void()> onClose;
        // Moves the window; none while it is maximised.
        TitleDragCallback onTitleDrag;
        MkFloatingWindowControlsScope *controls = nullptr;
    };

    static constexpr int kDividerThickness = 1;
    static constexpr int kFailureIconSize = 32;
    static constexpr int kProgressDiameter = 36;

    explicit MkImageViewerPage(Inputs inputs, QWidget *parent = nullptr);
    ~MkImageViewerPage() override;

    // A different image (by value) starts over: loading, fitted, no touches.
    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    MkImageViewerTitleBar *titleBar() const { return m_titleBar; }
    QScrollArea *scrollArea() const { return m_scrollArea; }
    MkImageViewerPanSurface *panSurface() const { return m_panSurface; }
    QLabel *failureIcon() const { return m_failureIcon; }
    MkCircularProgressIndicator *progressIndicator() const { return m_progress; }

    // None until the first frame is decoded.
    const std::optional<QSize> &imageSize() const { return m_imageSize; }
    bool isLoadFailed() const { return m_loadFailed; }
    // The viewport as last measured after a frame.
    const QSizeF &viewportSize() const { return m_viewportSize; }
    double scale() const { return effectiveScale(m_viewportSize); }
    bool isFollowingDefault() const { return m_followDefault; }
    std::optional<MkImageViewerZoom> currentZoom() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    class ContentArea;

    void resolveImage();
    QCoro::Task<void> loadImage(MkInlineImageProvider image, quint64 generation);
    void handleImageFrame(const QImage &frame, quint64 generation);
    void handleImageError(quint64 generation);

    void buildContent();
    void refreshTitleBar();
    void syncViewportSize(const QSizeF &viewport);
    double effectiveScale(const QSizeF &viewport) const;
    bool hasMeasuredViewport() const;

    void handleTouch(QTouchEvent &event);
    bool isPinching() const { return m_touches.size() >= 2; }
    void syncPinchBaseline();
    double pointerDistance() const;
    QPointF pointerCentroid() const;
    void applyPinch();

    // A scale change waiting for its frame to put the scroll offsets back.
    struct PendingRestore
    {
        QPointF focal;
        QPointF oldOffset;
        double oldScale = 1.0;
        double newScale = 1.0;
    };

    void applyScale(double scale, std::optional<QPointF> focal = std::nullopt);
    QPointF restoredOffsets(const PendingRestore &restore) const;
    void handleWheelZoom(bool zoomIn, const QPointF &globalPosition);
    void zoomIn();
    void zoomOut();
    void resetToDefault();
    QPointF viewportPointFromGlobal(const QPointF &globalPosition) const;

    Inputs m_inputs;

    MkImageViewerTitleBar *m_titleBar;
    ContentArea *m_content;
    QLabel *m_failureIcon;
    MkCircularProgressIndicator *m_progress;
    QScrollArea *m_scrollArea;
    MkImageViewerPanSurface *m_panSurface;

    // Each image load has its own number; results of an older one are dropped.
    quint64 m_loadGeneration = 0;
    QImage m_image;
    std::optional<QSize> m_imageSize;
    bool m_loadFailed = false;
    QSizeF m_viewportSize{0, 0};
    // The viewport of the latest layout, applied after its frame.
    std::optional<QSizeF> m_pendingViewport;
    double m_scale = 1.0;
    bool m_followDefault = true;
    // Touch pointers by id with their latest global positions, in order of arrival.
    QList<std::pair<int, QPointF>> m_touches;
    std::optional<double> m_pinchBaselineDistance;
    std::optional<double> m_pinchBaselineScale;
    std::optional<PendingRestore> m_pendingRestore;
};

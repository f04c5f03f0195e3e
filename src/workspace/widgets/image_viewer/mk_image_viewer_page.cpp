/*
 * Shows one image with zoom, scrolling and pinch below a title bar. A load hands its frame or
 * failure back with a generation number, and buildContent() turns the page's current state into
 * the visible widgets. Two things are settled only after the next frame: the measured viewport
 * size and the scroll offsets that follow a zoom. While m_followDefault is set, the scale is
 * derived from the viewport; zooming switches to m_scale, and a reset or another image switches
 * back.
 */
#include "workspace/widgets/image_viewer/mk_image_viewer_page.h"

#include "editor/mk_editor/view_model/node_view_model/mk_bounded_http_get.h"
#include "logging/mk_detached_task.h"
#include "platform/app/mk_app_assets.h"
#include "ui/controls/mk_circular_progress_indicator.h"
#include "ui/mk_frame_callback.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/widgets/image_viewer/mk_image_viewer_pan_surface.h"
#include "workspace/widgets/image_viewer/mk_image_viewer_title_bar.h"

#include <QBuffer>
#include <QEvent>
#include <QFuture>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPromise>
#include <QScrollArea>
#include <QScrollBar>
#include <QThreadPool>
#include <QTouchEvent>

#include <QCoroFuture>

#include <algorithm>
#include <cmath>

namespace {

const QString kImageViewerLogArea = QStringLiteral("image viewer");

// The first frame of an image file or of encoded bytes, turned upright as its metadata says;
// a null image when it cannot be read.
QImage readImageViewerFrame(QByteArray bytes, const QString &path)
{
    // The reader only borrows the buffer, and the buffer only borrows the bytes, so both are
    // declared to outlive the reader.
    QBuffer buffer(&bytes);
    QImageReader reader;
    // An empty path selects the bytes; otherwise the file is read and the bytes are ignored.
    if (path.isEmpty()) {
        if (!buffer.open(QIODevice::ReadOnly)) {
            return {};
        }
        reader.setDevice(&buffer);
    } else {
        reader.setFileName(path);
    }
    // The reader ignores the orientation in the metadata unless told to apply it.
    reader.setAutoTransform(true);
    return reader.read();
}

// The provider is taken by value because the coroutine can be suspended long after the caller's
// argument is gone. Failures to fetch, open or decode come back as a null image rather than an
// exception, so the caller has one case to check.
QCoro::Task<QImage> decodeImageViewerFrame(MkInlineImageProvider image)
{
    QByteArray bytes;
    QString path;
    try {
        switch (image.type) {
        case MkInlineImageSourceType::network: {
            const MkHttpGetLimits limits = MkInlineImageLoadSettings::current().httpLimits;
            const QUrl url(image.location);
            std::optional<QByteArray> body = co_await mkBoundedHttpGet(url, limits);
            if (!body) {
                co_return QImage();
            }
            bytes = std::move(*body);
            break;
        }
        case MkInlineImageSourceType::fileUri:
        case MkInlineImageSourceType::filePath:
            // Only the path is kept here; the file is read later on the pool thread. An empty path
            // has to stop now, because the reader would take it as a request to use the byte
            // buffer.
            path = image.location;
            if (path.isEmpty()) {
                co_return QImage();
            }
            break;
        case MkInlineImageSourceType::asset: {
            // The local shared pointer keeps the assets alive while the coroutine is suspended in
            // the load below.
            const std::shared_ptr<const MkAppAssets> assets =
                MkInlineImageLoadSettings::current().assets;
            if (!assets) {
                co_return QImage();
            }
            // The bundle refuses names that leave its folder.
            bytes = co_await assets->loadBytes(image.location);
            break;
        }
        case MkInlineImageSourceType::embedded:
            bytes = std::move(image.bytes);
            break;
        }
    } catch (...) {
        // A missing asset or a refused name: the image cannot be shown.
        co_return QImage();
    }

    // Decoding a large photo takes long enough to stall the window.
    auto promise = std::make_shared<QPromise<QImage>>();
    // QPromise can only be moved, so it sits behind a shared pointer that the pool task can copy
    // along with itself.
    QFuture<QImage> decoded = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, bytes = std::move(bytes), path] {
        QImage frame;
        // An exception leaving a pool task would end the program. Turning it into a null frame
        // also means that the waiting coroutine gets a result either way.
        try {
            frame = readImageViewerFrame(bytes, path);
        } catch (...) {
            frame = QImage();
        }
        promise->addResult(frame);
        promise->finish();
    });
    // Only this coroutine waits for the future; the event loop keeps running meanwhile.
    co_return co_await decoded;
}

// The property names swap with the direction: a vertical bar has its thickness as width and its
// shortest thumb as min-height, and its arrow buttons are removed by a zero height. A horizontal
// bar exchanges the two dimensions.
void styleImageViewerScrollBar(QScrollBar *bar, const QColor &thumb)
{
    const bool vertical = bar->orientation() == Qt::Vertical;
    const QString axis = vertical ? QStringLiteral("vertical") : QStringLiteral("horizontal");
    const QString extent = vertical ? QStringLiteral("width") : QStringLiteral("height");
    const QString length = vertical ? QStringLiteral("min-height") : QStringLiteral("min-width");
    const QString lines = vertical ? QStringLiteral("height") : QStringLiteral("width");
    // Only red, green and blue are taken from the colour. The opacity is written into the rules
    // below, 90 at rest and 150 while hovered or pressed.
    const QString colour = QStringLiteral("%1, %2, %3").arg(thumb.red()).arg(thumb.green()).arg(
        thumb.blue());
    // A plain thumb in a 10-pixel track, always drawn while the bar is there.
    bar->setStyleSheet(
        QStringLiteral("QScrollBar:") + axis + QStringLiteral(" { ") + extent + QStringLiteral(": ")
        + QString::number(static_cast<int>(MkImageViewerViewport::kScrollBarThickness))
        + QStringLiteral("px; margin: 0; border: none; background: transparent; }")
        + QStringLiteral("QScrollBar::handle:") + axis + QStringLiteral(" { background: rgba(")
        + colour + QStringLiteral(", 90); ") + length + QStringLiteral(": 24px; }")
        + QStringLiteral("QScrollBar::handle:") + axis + QStringLiteral(":hover, QScrollBar::handle:")
        + axis + QStringLiteral(":pressed { background: rgba(") + colour
        + QStringLiteral(", 150); }") + QStringLiteral("QScrollBar::add-line:") + axis
        + QStringLiteral(", QScrollBar::sub-line:") + axis + QStringLiteral(" { ") + lines
        + QStringLiteral(": 0; border: none; background: none; }")
        + QStringLiteral("QScrollBar::add-page:") + axis + QStringLiteral(", QScrollBar::sub-page:")
        + axis + QStringLiteral(" { background: none; }"));
}

} // namespace

// The room below the title bar; every change of its size lays the content out again.
class MkImageViewerPage::ContentArea final : public QWidget
{
public:
    // The area is a child of the page, so the reference stays valid for as long as the area
    // exists.
    ContentArea(MkImageViewerPage &page, QWidget *parent) : QWidget(parent), m_page(page) {}

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        m_page.buildContent();
    }

private:
    MkImageViewerPage &m_page;
};

MkImageViewerPage::MkImageViewerPage(Inputs inputs, QWidget *parent)
    : QWidget(parent)
    , m_inputs(std::move(inputs))
    , m_titleBar(new MkImageViewerTitleBar(this))
    , m_content(new ContentArea(*this, this))
    , m_failureIcon(new QLabel(m_content))
    , m_progress(new MkCircularProgressIndicator(kProgressDiameter, m_content))
    , m_scrollArea(new QScrollArea(m_content))
    , m_panSurface(new MkImageViewerPanSurface)
{
    setObjectName(QStringLiteral("imageViewerPage"));
    m_failureIcon->setFixedSize(kFailureIconSize, kFailureIconSize);
    m_failureIcon->hide();
    m_progress->hide();

    m_scrollArea->setFrameShape(QFrame::NoFrame);
    // buildContent() sets the surface's size itself, so the scroll area must not stretch it.
    m_scrollArea->setWidgetResizable(false);
    m_scrollArea->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The scroll area takes ownership of the surface here. This call also turns on the surface's
    // background fill, so switching that off has to come afterwards.
    m_scrollArea->setWidget(m_panSurface);
    // The scroll area fills its widget's background; the image is drawn on the window's surface.
    m_panSurface->setAutoFillBackground(false);
    m_scrollArea->viewport()->setAutoFillBackground(false);
    m_scrollArea->setAutoFillBackground(false);
    m_scrollArea->hide();

    // A null event applies the theme for the first time: it skips the base class and the check of
    // the event type.
    changeEvent(nullptr);
    resolveImage();
    buildContent();
}

MkImageViewerPage::~MkImageViewerPage()
{
    // A decode still running finds a newer generation and drops its frame.
    ++m_loadGeneration;
}

void MkImageViewerPage::setInputs(Inputs inputs)
{
    // The comparison has to come before the old inputs are overwritten. For an equal image only
    // the callbacks and controls are renewed, and the zoom and scroll position survive.
    const bool otherImage = !(inputs.image == m_inputs.image);
    m_inputs = std::move(inputs);
    if (otherImage) {
        m_image = QImage();
        m_imageSize.reset();
        m_loadFailed = false;
        m_followDefault = true;
        m_scale = 1.0;
        m_touches.clear();
        // A pinch or scroll restore begun on the old image would apply that image's scales to the
        // new one.
        m_pinchBaselineDistance.reset();
        m_pinchBaselineScale.reset();
        m_pendingRestore.reset();
        resolveImage();
    }
    buildContent();
}

std::optional<MkImageViewerZoom> MkImageViewerPage::currentZoom() const
{
    // No zoom exists until a frame has arrived, which is how the zoom actions below do nothing
    // during loading.
    if (!m_imageSize) {
        return std::nullopt;
    }
    return MkImageViewerZoom(QSizeF(*m_imageSize), m_viewportSize,
                             effectiveScale(m_viewportSize));
}

double MkImageViewerPage::effectiveScale(const QSizeF &viewport) const
{
    if (!m_followDefault) {
        return m_scale;
    }
    // Layout passes in the viewport it has just calculated, which can be ahead of m_viewportSize
    // by a frame, so the default is worked out from the argument.
    return MkImageViewerZoom::defaultScaleFor(QSizeF(m_imageSize.value_or(QSize())), viewport);
}

bool MkImageViewerPage::hasMeasuredViewport() const
{
    return m_viewportSize.width() > 0 && m_viewportSize.height() > 0;
}

// ---- loading ----

void MkImageViewerPage::resolveImage()
{
    // The new number makes earlier loads stale, so a slow fetch of the previous image cannot
    // replace the current one.
    const quint64 generation = ++m_loadGeneration;
    mkRunDetached(loadImage(m_inputs.image, generation), QStringLiteral("Could not load the image"),
                  kImageViewerLogArea);
}

QCoro::Task<void> MkImageViewerPage::loadImage(MkInlineImageProvider image, quint64 generation)
{
    // The page can be deleted while the load is suspended. The guarded pointer lives in the
    // coroutine and has to be checked before any member is touched.
    QPointer<MkImageViewerPage> self(this);
    const QImage frame = co_await decodeImageViewerFrame(std::move(image));
    if (!self) {
        co_return;
    }
    if (frame.isNull()) {
        handleImageError(generation);
    } else {
        handleImageFrame(frame, generation);
    }
}

void MkImageViewerPage::handleImageFrame(const QImage &frame, quint64 generation)
{
    if (generation != m_loadGeneration) {
        return;
    }
    m_image = frame;
    m_imageSize = frame.size();
    m_loadFailed = false;
    // The viewport may not have been measured yet; syncViewportSize() then works this scale out
    // again once it has been.
    if (m_followDefault) {
        m_scale = MkImageViewerZoom::defaultScaleFor(QSizeF(*m_imageSize), m_viewportSize);
    }
    buildContent();
}

void MkImageViewerPage::handleImageError(quint64 generation)
{
    if (generation != m_loadGeneration) {
        return;
    }
    m_loadFailed = true;
    buildContent();
}

// ---- layout ----

void MkImageViewerPage::buildContent()
{
    const QSize available = m_content->size();
    m_failureIcon->setVisible(m_loadFailed);
    m_progress->setVisible(!m_loadFailed && !m_imageSize);
    // A failure takes precedence over the progress ring, and both hide the scroll area and are
    // centred in the content area.
    if (m_loadFailed || !m_imageSize) {
        m_scrollArea->hide();
        QWidget *shown = m_loadFailed ? static_cast<QWidget *>(m_failureIcon) : m_progress;
        shown->move((available.width() - shown->width()) / 2,
                    (available.height() - shown->height()) / 2);
        // The title bar is refreshed on this path too, so that its zoom buttons are off while
        // there is no image size.
        refreshTitleBar();
        return;
    }

    const QSizeF imageSize(*m_imageSize);
    const MkImageViewerViewport viewport = MkImageViewerViewport::calculate(
        QSizeF(available), imageSize,
        m_followDefault ? std::nullopt : std::optional<double>(m_scale));
    // This only schedules the new size, so the lines below have to use viewport.size rather than
    // m_viewportSize, which may still hold the old value.
    syncViewportSize(viewport.size);

    const QSizeF display = imageSize * effectiveScale(viewport.size);
    const int bar = static_cast<int>(MkImageViewerViewport::kScrollBarThickness);
    // The viewport is rounded down to stay within the content area, while the surface is rounded
    // up so that the image's last partial pixel can be reached: a display width of 450.4 needs 451
    // pixels.
    const QSize viewportPixels(qFloor(viewport.size.width()), qFloor(viewport.size.height()));
    // The policies are fixed from the calculation instead of being left to Qt, whose own choice
    // from rounded sizes could differ from the viewport worked out here.
    m_scrollArea->setHorizontalScrollBarPolicy(viewport.needsHorizontalBar ? Qt::ScrollBarAlwaysOn
                                                                           : Qt::ScrollBarAlwaysOff);
    m_scrollArea->setVerticalScrollBarPolicy(viewport.needsVerticalBar ? Qt::ScrollBarAlwaysOn
                                                                       : Qt::ScrollBarAlwaysOff);
    // The calculated viewport excludes the bars, so their thickness is added back: a viewport 790
    // wide beside a 10-pixel vertical bar makes an area 800 wide.
    m_scrollArea->setGeometry(0, 0,
                              viewportPixels.width() + (viewport.needsVerticalBar ? bar : 0),
                              viewportPixels.height() + (viewport.needsHorizontalBar ? bar : 0));
    // The surface is at least as large as the viewport, so wheel and touch input beside a small
    // image still reaches it.
    m_panSurface->resize(std::max(viewportPixels.width(), qCeil(display.width())),
                         std::max(viewportPixels.height(), qCeil(display.height())));

    MkImageViewerPanSurface::Inputs surface;
    surface.horizontal = m_scrollArea->horizontalScrollBar();
    surface.vertical = m_scrollArea->verticalScrollBar();
    surface.canPan = display.width() > viewport.size.width()
                     || display.height() > viewport.size.height();
    surface.onWheelZoom = [this](bool zoomIn, const QPointF &global) {
        handleWheelZoom(zoomIn, global);
    };
    surface.onTouch = [this](QTouchEvent &event) { handleTouch(event); };
    surface.image = m_image;
    surface.displaySize = display;
    m_panSurface->setInputs(std::move(surface));
    m_scrollArea->show();
    refreshTitleBar();
}

void MkImageViewerPage::refreshTitleBar()
{
    MkImageViewerTitleBar::Inputs bar;
    // Both the image size and a measured viewport are required, matching the conditions under
    // which applyScale() does anything.
    bar.zoomEnabled = m_imageSize.has_value() && hasMeasuredViewport();
    bar.onZoomOut = [this] { zoomOut(); };
    bar.onZoomIn = [this] { zoomIn(); };
    bar.onReset = [this] { resetToDefault(); };
    bar.onClose = m_inputs.onClose;
    bar.onTitleDrag = m_inputs.onTitleDrag;
    bar.controls = m_inputs.controls;
    m_titleBar->setInputs(std::move(bar));
}

void MkImageViewerPage::syncViewportSize(const QSizeF &viewport)
{
    // A measurement equal to the stored size also cancels a change still waiting, as when the page
    // is resized and back within one frame.
    if (viewport == m_viewportSize) {
        m_pendingViewport.reset();
        return;
    }
    const bool scheduled = m_pendingViewport.has_value();
    m_pendingViewport = viewport;
    // A callback is already waiting, so replacing the value is enough: after 800 by 600 and then
    // 790 by 600, it applies only the latter.
    if (scheduled) {
        return;
    }
    // Measured during layout, applied once the frame is out.
    mkAfterNextFrame(this, [this] {
        if (!m_pendingViewport) {
            return;
        }
        const QSizeF measured = *m_pendingViewport;
        m_pendingViewport.reset();
        if (measured == m_viewportSize) {
            return;
        }
        m_viewportSize = measured;
        if (m_followDefault && m_imageSize) {
            m_scale = MkImageViewerZoom::defaultScaleFor(QSizeF(*m_imageSize), m_viewportSize);
        }
        // With the content area unchanged, this second pass measures the size just stored and
        // stops at the first check, so the two functions do not keep calling each other.
        buildContent();
    });
}

// ---- zoom ----

QPointF MkImageViewerPage::restoredOffsets(const PendingRestore &restore) const
{
    // The bars' maxima are read at the time of the call, so buildContent() must already have sized
    // the surface for restore.newScale.
    const QScrollBar *horizontal = m_scrollArea->horizontalScrollBar();
    const QScrollBar *vertical = m_scrollArea->verticalScrollBar();
    return {MkImageViewerZoom::preservedOffset(restore.focal.x(), horizontal->maximum(),
                                               restore.newScale, restore.oldOffset.x(),
                                               restore.oldScale),
            MkImageViewerZoom::preservedOffset(restore.focal.y(), vertical->maximum(),
                                               restore.newScale, restore.oldOffset.y(),
                                               restore.oldScale)};
}

void MkImageViewerPage::applyScale(double scale, std::optional<QPointF> focal)
{
    if (!hasMeasuredViewport()) {
        return;
    }
    const std::optional<MkImageViewerZoom> zoom = currentZoom();
    if (!zoom) {
        return;
    }
    const MkImageViewerZoom next = zoom->withScale(scale);
    // When the requested scale comes out as the current one, nothing changes, and a page that
    // follows the default goes on doing so.
    if (next.scale() == zoom->scale()) {
        return;
    }
    // Without a focal point the centre is held: (400, 300) in a viewport of 800 by 600.
    const QPointF point = focal.value_or(
        QPointF(m_viewportSize.width() / 2.0, m_viewportSize.height() / 2.0));
    // Offsets of the scroll views; a restore still waiting for its frame counts as done.
    QPointF oldOffset;
    // With two wheel steps in one frame, the bars still show the offset from before the first
    // step. The second has to start from the offset that the first would have set, or the image
    // would jump.
    if (m_scrollArea->isVisible()) {
        oldOffset = m_pendingRestore
                        ? restoredOffsets(*m_pendingRestore)
                        : QPointF(m_scrollArea->horizontalScrollBar()->value(),
                                  m_scrollArea->verticalScrollBar()->value());
    }

    // The old offset is read before this point because the rebuild changes the bars' ranges and
    // can thereby change their values.
    m_scale = next.scale();
    m_followDefault = false;
    buildContent();

    const bool scheduled = m_pendingRestore.has_value();
    // The newer restore replaces a waiting one without losing it, as the old offset above already
    // includes its effect. The callback that is already scheduled picks up the new values.
    m_pendingRestore = PendingRestore{point, oldOffset, zoom->scale(), next.scale()};
    if (scheduled) {
        return;
    }
    mkAfterNextFrame(this, [this] {
        // A reset or another image may have cleared the restore while this callback was waiting.
        if (!m_pendingRestore) {
            return;
        }
        const PendingRestore restore = *m_pendingRestore;
        m_pendingRestore.reset();
        if (!m_scrollArea->isVisible()) {
            return;
        }
        const QPointF offsets = restoredOffsets(restore);
        m_scrollArea->horizontalScrollBar()->setValue(qRound(offsets.x()));
        m_scrollArea->verticalScrollBar()->setValue(qRound(offsets.y()));
    });
}

void MkImageViewerPage::handleWheelZoom(bool zoomIn, const QPointF &globalPosition)
{
    const std::optional<MkImageViewerZoom> zoom = currentZoom();
    if (!zoom || !hasMeasuredViewport()) {
        return;
    }
    // The step is worked out here only to get its target scale; applyScale() makes the change and
    // keeps the pointer's position as the focal point.
    const MkImageViewerZoom next = zoomIn ? zoom->zoomedIn() : zoom->zoomedOut();
    applyScale(next.scale(), viewportPointFromGlobal(globalPosition));
}

void MkImageViewerPage::zoomIn()
{
    if (const std::optional<MkImageViewerZoom> zoom = currentZoom()) {
        // No focal point is passed, so the buttons zoom about the centre of the viewport.
        applyScale(zoom->zoomedIn().scale());
    }
}

void MkImageViewerPage::zoomOut()
{
    if (const std::optional<MkImageViewerZoom> zoom = currentZoom()) {
        applyScale(zoom->zoomedOut().scale());
    }
}

void MkImageViewerPage::resetToDefault()
{
    const std::optional<MkImageViewerZoom> zoom = currentZoom();
    if (!hasMeasuredViewport() || !zoom) {
        return;
    }
    m_scale = zoom->defaultScale();
    // Following the default again means that later resizes adjust the scale, which they do not
    // after a manual zoom.
    m_followDefault = true;
    // A restore left waiting would scroll by scales that no longer apply.
    m_pendingRestore.reset();
    buildContent();
}

QPointF MkImageViewerPage::viewportPointFromGlobal(const QPointF &globalPosition) const
{
    if (!m_scrollArea->isVisible()) {
        return {m_viewportSize.width() / 2.0, m_viewportSize.height() / 2.0};
    }
    // The point is relative to the visible viewport, not to the pan surface, so it does not
    // include the scroll offset.
    return m_scrollArea->viewport()->mapFromGlobal(globalPosition);
}

// ---- touches ----

void MkImageViewerPage::handleTouch(QTouchEvent &event)
{
    // Touches from other devices, such as a touchpad, are left alone; an event that names no
    // device is handled.
    if (event.pointingDevice() != nullptr
        && event.pointingDevice()->type() != QInputDevice::DeviceType::TouchScreen) {
        return;
    }
    if (event.type() == QEvent::TouchCancel) {
        // After a cancel no release will follow for these fingers, so they are all forgotten and
        // the pinch baseline with them.
        m_touches.clear();
        syncPinchBaseline();
        return;
    }
    const auto tracked = [this](int id) {
        return std::find_if(m_touches.begin(), m_touches.end(),
                            [id](const auto &touch) { return touch.first == id; });
    };
    bool moved = false;
    // One finger drags the image, as the scroll views would scroll under it.
    QPointF singleFingerDelta;
    for (const QEventPoint &point : event.points()) {
        const auto found = tracked(point.id());
        switch (point.state()) {
        case QEventPoint::Pressed:
            // A press with an id that is already tracked updates its position, so no finger is
            // counted twice.
            if (found == m_touches.end()) {
                m_touches.append({point.id(), point.globalPosition()});
            } else {
                found->second = point.globalPosition();
            }
            // The baseline is taken anew whenever a finger goes down or up, so a changed set of
            // fingers starts from the current scale and causes no jump.
            syncPinchBaseline();
            break;
        case QEventPoint::Updated:
            if (found != m_touches.end()) {
                // The difference has to be taken before the stored position is overwritten. With
                // several fingers the last one wins, but the value is used only when a single
                // finger is tracked.
                singleFingerDelta = point.globalPosition() - found->second;
                found->second = point.globalPosition();
                moved = true;
            }
            break;
        case QEventPoint::Released:
            if (found != m_touches.end()) {
                m_touches.erase(found);
                syncPinchBaseline();
            }
            break;
        default:
            break;
        }
    }
    if (moved && isPinching()) {
        applyPinch();
    } else if (moved && m_touches.size() == 1 && m_scrollArea->isVisible()) {
        QScrollBar *horizontal = m_scrollArea->horizontalScrollBar();
        QScrollBar *vertical = m_scrollArea->verticalScrollBar();
        // Subtracting makes the image follow the finger: a move of 30 to the right lowers the
        // offset by 30. The bar keeps the value within its range.
        horizontal->setValue(horizontal->value() - qRound(singleFingerDelta.x()));
        vertical->setValue(vertical->value() - qRound(singleFingerDelta.y()));
    }
}

void MkImageViewerPage::syncPinchBaseline()
{
    if (!isPinching()) {
        m_pinchBaselineDistance.reset();
        m_pinchBaselineScale.reset();
        return;
    }
    m_pinchBaselineDistance = pointerDistance();
    const std::optional<MkImageViewerZoom> zoom = currentZoom();
    // The scale in effect is preferred because m_scale alone need not be what is shown while the
    // default is followed.
    m_pinchBaselineScale = zoom ? zoom->scale() : m_scale;
}

double MkImageViewerPage::pointerDistance() const
{
    // Only the first two tracked fingers set the distance, whereas the centroid averages all of
    // them.
    if (m_touches.size() < 2) {
        return 0.0;
    }
    const QPointF between = m_touches.at(0).second - m_touches.at(1).second;
    return std::hypot(between.x(), between.y());
}

QPointF MkImageViewerPage::pointerCentroid() const
{
    QPointF sum;
    for (const auto &touch : m_touches) {
        sum += touch.second;
    }
    // With no touches the sum is returned as it is, which avoids dividing by zero.
    return m_touches.isEmpty() ? sum : sum / m_touches.size();
}

void MkImageViewerPage::applyPinch()
{
    // The baseline distance is the divisor below, so two fingers that started on the same point
    // cannot scale the image.
    if (!m_pinchBaselineDistance || !m_pinchBaselineScale || *m_pinchBaselineDistance <= 0) {
        return;
    }
    const double distance = pointerDistance();
    if (distance <= 0) {
        return;
    }
    // Each step is measured from the baseline, not from the step before, so rounding does not pile
    // up: a baseline of 100 pixels at scale 0.5 gives 0.75 once the fingers are 150 apart.
    applyScale(*m_pinchBaselineScale * distance / *m_pinchBaselineDistance,
               viewportPointFromGlobal(pointerCentroid()));
}

// ---- painting ----

void MkImageViewerPage::paintEvent(QPaintEvent *)
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const MkColorScheme &scheme = theme.colorScheme;
    QPainter painter(this);
    // The line fills the gap that resizeEvent() leaves between the title bar and the content area,
    // so the two must use the same height and thickness.
    painter.fillRect(QRect(0, MkImageViewerTitleBar::kHeight, width(), kDividerThickness),
                     mkColor(theme.dividerColor != 0 ? theme.dividerColor : scheme.outlineVariant));
}

void MkImageViewerPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int top = MkImageViewerTitleBar::kHeight + kDividerThickness;
    m_titleBar->setGeometry(0, 0, width(), MkImageViewerTitleBar::kHeight);
    // A page shorter than its title bar gives the content a height of 0 instead of a negative one.
    // A changed size here leads to buildContent() through the content area's own resize event.
    m_content->setGeometry(0, top, width(), std::max(0, height() - top));
}

void MkImageViewerPage::changeEvent(QEvent *event)
{
    if (event != nullptr) {
        QWidget::changeEvent(event);
        // Other changes do not affect the colours, so the pixmap and style sheets are left as they
        // are.
        if (event->type() != QEvent::PaletteChange) {
            return;
        }
    }
    const MkColorScheme &scheme = MkViewContext::themeOf(this).colorScheme;
    const QColor foreground = mkColor(scheme.onSurfaceVariant != 0 ? scheme.onSurfaceVariant
                                                                   : scheme.onSurface);
    // The tint is drawn into the pixmap, so a new palette needs a new pixmap.
    m_failureIcon->setPixmap(mkMaterialIconPixmap(QStringLiteral("image_not_supported"),
                                                  kFailureIconSize, foreground,
                                                  devicePixelRatioF()));
    m_progress->setColor(mkColor(scheme.primary));
    styleImageViewerScrollBar(m_scrollArea->horizontalScrollBar(), mkColor(scheme.onSurface));
    styleImageViewerScrollBar(m_scrollArea->verticalScrollBar(), mkColor(scheme.onSurface));
}

/*
 * Turns a loader's bytes into a still picture in two stages: resolving the source, then building
 * what is shown. Both mount and update end in ensureFuture, which starts a resolution only when
 * the loader's cache key calls for one. The outcome, a text or an error, comes back through a
 * queued acceptResolution, and build then shows either the picture or the placeholder. A serial
 * number ties each outcome to the request it answers, so loads may finish in any order.
 */
#include "pictavia/svg/mk_static_svg_view.h"

#include "pictavia/src/animation/mk_svg_dom.h"
#include "pictavia/src/animation/mk_svg_parser.h"
#include "pictavia/src/mk_default_theme.h"

#include <QFuture>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace {

// A failed load, an empty result and a parse error all become an error resolution instead of
// leaving as exceptions. The parse result is dropped, since only the text goes on to the picture.
SvgResolution staticSvgResolutionOf(QFuture<QByteArray> bytes)
{
    try {
        bytes.waitForFinished();
        if (bytes.resultCount() == 0) {
            throw std::runtime_error("the picture's source produced no bytes");
        }
        // Malformed UTF-8 is replaced, not rejected.
        const QString text = QString::fromUtf8(bytes.result());
        (void)SvgParser::parse(text);
        return SvgResolution::fromText(text);
    } catch (...) {
        return SvgResolution::fromError(std::current_exception());
    }
}

} // namespace

StaticSvgView::StaticSvgView(SvgPicture picture, QObject *parent)
    : QObject(parent), m_picture(std::move(picture))
{
}

StaticSvgView::~StaticSvgView() = default;

void StaticSvgView::mount()
{
    ensureFuture();
}

void StaticSvgView::update(SvgPicture picture)
{
    const std::shared_ptr<const SvgLoader> old = std::exchange(m_picture, std::move(picture)).loader;
    // When either loader is null there is nothing to compare, and they count as the same only if
    // both are null.
    const bool sameLoader = old && m_picture.loader ? old->equals(*m_picture.loader) : old == m_picture.loader;
    if (!sameLoader) {
        m_key.reset();
        m_resolution.reset();
        m_pending = false;
        // Raised here as well as in resolveSource, because a new picture without a loader starts
        // no resolution, yet a load still running must be refused. With a loader: mounted at 1,
        // raised to 2 here and to 3 in resolveSource, a late result carrying 1 is dropped.
        ++m_resolutionSerial;
        build();
    }
    ensureFuture();
}

void StaticSvgView::ensureFuture()
{
    if (!m_picture.loader) {
        return;
    }
    const SvgCacheKey key = m_picture.loader->cacheKey(this);
    // A failed resolution is kept in m_resolution too, so the same key is not tried again after an
    // error.
    if ((m_pending || m_resolution) && m_key && *m_key == key) {
        return;
    }
    m_key = key;
    resolveSource();
}

void StaticSvgView::resolveSource()
{
    const int serial = ++m_resolutionSerial;
    m_pending = true;
    m_resolution.reset();
    QFuture<QByteArray> bytes;
    try {
        bytes = m_picture.loader->loadBytes(this);
    } catch (...) {
        // Queued like a failure that arrives later, so the outcome is not accepted inside mount or
        // update.
        const SvgResolution failed = SvgResolution::fromError(std::current_exception());
        QMetaObject::invokeMethod(
            this, [this, serial, failed] { acceptResolution(serial, failed); },
            Qt::QueuedConnection);
        return;
    }
    const QPointer<StaticSvgView> self(this);
    // The resolution reaches the view through the event loop even when the bytes are there at
    // once, so the view never changes inside the call that configured it.
    bytes.then(QtFuture::Launch::Sync, [self, serial](QFuture<QByteArray> done) {
        // The continuation takes the future itself, not its value, so it also runs for a failed
        // load and the error is caught in here.
        SvgResolution resolution = staticSvgResolutionOf(done);
        if (!self) {
            return;
        }
        QMetaObject::invokeMethod(
            self.data(),
            [self, serial, resolution] {
                if (self) {
                    self->acceptResolution(serial, resolution);
                }
            },
            Qt::QueuedConnection);
    });
}

void StaticSvgView::acceptResolution(int serial, SvgResolution resolution)
{
    if (serial != m_resolutionSerial) {
        return; // a source replaced meanwhile
    }
    m_pending = false;
    m_resolution = std::move(resolution);
    build();
}

void StaticSvgView::build()
{
    if (!m_resolution || m_resolution->hasError() || !m_resolution->svgText()) {
        buildDefaultPlaceholder();
    } else {
        buildResolved(*m_resolution->svgText());
    }
    Q_EMIT repaintNeeded();
}

void StaticSvgView::buildResolved(const QString &text)
{
    (void)DefaultSvgTheme::of(this);
    AnimatedSvgPicture widget;
    widget.source = text;
    widget.autoPlay = false;
    widget.clipToViewBox = true;
    // A changed cache key under an equal loader leaves the old picture standing while the source
    // resolves; the result then updates that picture in place.
    if (m_resolvedPicture) {
        m_resolvedPicture->update(std::move(widget));
        return;
    }
    m_resolvedPicture = std::make_unique<AnimatedSvgPictureState>(std::move(widget), this);
    connect(m_resolvedPicture.get(), &AnimatedSvgPictureState::repaintNeeded, this,
            &StaticSvgView::repaintNeeded);
    m_resolvedPicture->setLocalImageFolder(m_localImageFolder);
    m_resolvedPicture->mount();
}

void StaticSvgView::buildDefaultPlaceholder()
{
    if (m_resolvedPicture) {
        m_resolvedPicture->unmount();
        m_resolvedPicture.reset();
    }
}

QSizeF StaticSvgView::layoutSize(const QSizeF &maximum) const
{
    // Without a picture a width of 300 gives 300 by 0, and an infinite or negative width gives 0
    // by 0.
    if (m_resolvedPicture) {
        return m_resolvedPicture->layoutSize(maximum);
    }
    // The placeholder: the full width and the smallest height there is.
    return QSizeF(std::isfinite(maximum.width()) ? std::max(0.0, maximum.width()) : 0.0, 0);
}

void StaticSvgView::paint(QPainter &painter, const QRectF &rect) const
{
    if (!m_resolvedPicture) {
        return;
    }
    painter.save();
    // Intersecting keeps a clip the host has already set, and restore takes this one off again.
    painter.setClipRect(rect, Qt::IntersectClip);
    m_resolvedPicture->paint(painter, rect);
    painter.restore();
}

std::optional<SvgPictureSemantics> StaticSvgView::semantics() const
{
    if (m_resolvedPicture) {
        if (std::optional<SvgPictureSemantics> own = m_resolvedPicture->semantics()) {
            return own;
        }
    }
    SvgPictureSemantics image;
    image.role = QStringLiteral("img");
    return image;
}

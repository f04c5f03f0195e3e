/*
 * Shows an SVG text through one of two views, an animated state or a still view, picked by whether
 * the text contains animations. The constructor and setString both run buildResolvedSvg, which
 * updates the current view when the kind stays the same and otherwise replaces it, so the two
 * never exist side by side. Layout, painting and semantics go to that view, while pointer events
 * go to the picture it shows, if that accepts input.
 */
#include "pictavia/svg/mk_f_svg_picture.h"

#include "pictavia/src/animation/mk_animation_detector.h"
#include "pictavia/svg/mk_static_svg_view.h"

#include <QHashFunctions>
#include <QPainter>

QString fSvgSourceTypeText(FSvgSourceType type)
{
    switch (type) {
    case FSvgSourceType::string:
        return QStringLiteral("_FSvgSourceType.string");
    case FSvgSourceType::asset:
        return QStringLiteral("_FSvgSourceType.asset");
    case FSvgSourceType::file:
        return QStringLiteral("_FSvgSourceType.file");
    case FSvgSourceType::network:
        return QStringLiteral("_FSvgSourceType.network");
    case FSvgSourceType::memory:
        return QStringLiteral("_FSvgSourceType.memory");
    }
    return {};
}

FSvgPicture::FSvgPicture(QString string, QObject *parent) : FSvgPicture(std::move(string), QString(), parent) {}

FSvgPicture::FSvgPicture(QString string, QString localImageFolder, QObject *parent)
    : QObject(parent), m_string(std::move(string)), m_localImageFolder(std::move(localImageFolder))
{
    buildResolvedSvg();
}

FSvgPicture::~FSvgPicture() = default;

void FSvgPicture::setString(const QString &string)
{
    // Taken before the text changes, so the stored resolution key is dropped only when the new
    // hash differs. The view is built or updated either way.
    const size_t oldKey = sourceCacheKey();
    m_string = string;
    if (sourceCacheKey() != oldKey) {
        m_cachedResolutionKey.reset();
    }
    buildResolvedSvg();
}

size_t FSvgPicture::sourceCacheKey() const
{
    return qHashMulti(0, int(sourceType), m_string);
}

void FSvgPicture::buildResolvedSvg()
{
    if (AnimationDetector::hasAnimations(m_string)) {
        buildAnimated(m_string);
    } else {
        buildStatic(m_string);
    }
    Q_EMIT repaintNeeded();
}

void FSvgPicture::buildAnimated(const QString &text)
{
    AnimatedSvgPicture widget;
    widget.source = text;
    widget.autoPlay = true;
    widget.clipToViewBox = false;
    // An existing animated view takes the new source in place and keeps its connection, muting and
    // image folder; the setup below is only for a new one.
    if (m_road == Road::animated && m_animated) {
        m_animated->update(std::move(widget));
        return;
    }
    m_static.reset();
    m_road = Road::animated;
    m_animated = std::make_unique<AnimatedSvgPictureState>(std::move(widget), this);
    connect(m_animated.get(), &AnimatedSvgPictureState::repaintNeeded, this,
            &FSvgPicture::repaintNeeded);
    // Muting and image folder are handed over before mount, so the view already has them when it
    // is mounted.
    m_animated->setTickerMuted(m_tickerMuted);
    m_animated->setLocalImageFolder(m_localImageFolder);
    m_animated->mount();
}

void FSvgPicture::buildStatic(const QString &text)
{
    SvgPicture picture = SvgPicture::string(text);
    if (m_road == Road::still && m_static) {
        m_static->update(std::move(picture));
        return;
    }
    if (m_animated) {
        // Unmounted before it is destroyed, to match the mount in buildAnimated. It must be gone
        // once the still view takes over, because the other methods ask m_animated first and would
        // keep using it.
        m_animated->unmount();
        m_animated.reset();
    }
    m_road = Road::still;
    m_static = std::make_unique<StaticSvgView>(std::move(picture), this);
    connect(m_static.get(), &StaticSvgView::repaintNeeded, this, &FSvgPicture::repaintNeeded);
    m_static->setLocalImageFolder(m_localImageFolder);
    m_static->mount();
}

AnimatedSvgPictureState *FSvgPicture::shownPicture() const
{
    // A still view has a picture state of its own, and that is what pointer input reaches; callers
    // check the result for null.
    return m_animated ? m_animated.get() : m_static ? m_static->resolvedPicture() : nullptr;
}

QSizeF FSvgPicture::layoutSize(const QSizeF &maximum) const
{
    if (m_animated) {
        return m_animated->layoutSize(maximum);
    }
    return m_static ? m_static->layoutSize(maximum) : QSizeF();
}

void FSvgPicture::paint(QPainter &painter, const QRectF &rect) const
{
    painter.save();
    // Intersecting keeps the caller's clip in force: if that spans x 0 to 50 and rect spans 20 to
    // 80, drawing is limited to 20 to 50.
    painter.setClipRect(rect, Qt::IntersectClip);
    if (m_animated) {
        m_animated->paint(painter, rect);
    } else if (m_static) {
        m_static->paint(painter, rect);
    }
    painter.restore();
}

std::optional<SvgPictureSemantics> FSvgPicture::semantics() const
{
    if (m_animated) {
        return m_animated->semantics();
    }
    return m_static ? m_static->semantics() : std::nullopt;
}

bool FSvgPicture::acceptsPointerInput() const
{
    const AnimatedSvgPictureState *picture = shownPicture();
    return picture && picture->acceptsPointerInput();
}

void FSvgPicture::setTickerMuted(bool muted)
{
    // Remembered even while a still picture shows, so an animated one built later gets the same
    // setting.
    m_tickerMuted = muted;
    if (m_animated) {
        m_animated->setTickerMuted(muted);
    }
}

AnimatedSvgPictureState *FSvgPicture::inputPicture() const
{
    // The gate for the pointer handlers below: null when there is no picture or it takes no input,
    // and the event is then dropped.
    AnimatedSvgPictureState *picture = shownPicture();
    return picture && picture->acceptsPointerInput() ? picture : nullptr;
}

void FSvgPicture::pointerPressed(QPointF position, double slop)
{
    if (AnimatedSvgPictureState *picture = inputPicture()) {
        picture->pointerPressed(position, slop);
    }
}

void FSvgPicture::pointerMoved(QPointF position)
{
    if (AnimatedSvgPictureState *picture = inputPicture()) {
        picture->pointerMoved(position);
    }
}

void FSvgPicture::pointerReleased(QPointF position)
{
    if (AnimatedSvgPictureState *picture = inputPicture()) {
        picture->pointerReleased(position);
    }
}

void FSvgPicture::pointerCancelled()
{
    if (AnimatedSvgPictureState *picture = inputPicture()) {
        picture->pointerCancelled();
    }
}

void FSvgPicture::pointerEntered(QPointF position)
{
    if (AnimatedSvgPictureState *picture = inputPicture()) {
        picture->handleMouseEnter(position);
    }
}

void FSvgPicture::pointerHovered(QPointF position)
{
    if (AnimatedSvgPictureState *picture = inputPicture()) {
        picture->updateHoveredElement(position);
    }
}

void FSvgPicture::pointerLeft()
{
    if (AnimatedSvgPictureState *picture = inputPicture()) {
        picture->handleMouseExit();
    }
}

bool FSvgPicture::isOverLink() const
{
    // Uses the same gate, so a picture that takes no input never reports a link.
    const AnimatedSvgPictureState *picture = inputPicture();
    return picture && picture->hoveredLink().has_value();
}

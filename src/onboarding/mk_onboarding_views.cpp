/*
 * Implements the widgets of the introductory pages: a draggable pager, a row of page dots and a
 * framed picture. Pager and dots do not know each other; they report through signals, and their
 * owner has to connect them. In the pager, drags, animations and jumps all pass through one
 * fractional position, from which the page geometry and the current page are derived. The picture
 * widget starts a detached load in its constructor and paints an empty frame until the result is
 * in.
 */
#include "onboarding/mk_onboarding_views.h"

#include "logging/mk_detached_task.h"
#include "platform/app/mk_app_assets.h"
#include "ui/appearance/mk_material_icon.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>

#include <algorithm>
#include <cmath>

namespace {

// A drag past this share of the width turns the page even when released early.
constexpr qreal kSwipeThreshold = 0.2;
constexpr int kScreenshotMaximumWidth = 900;
constexpr qreal kScreenshotCornerRadius = 18;
constexpr int kBrokenImageIconSize = 48;

QColor mixColors(const QColor &from, const QColor &to, qreal amount)
{
    const auto mix = [amount](int a, int b) { return qRound(a + (b - a) * amount); };
    return QColor(mix(from.red(), to.red()), mix(from.green(), to.green()),
                  mix(from.blue(), to.blue()), mix(from.alpha(), to.alpha()));
}

} // namespace

// The animation finds the property by its name at run time, so each of its steps goes through
// setPosition; the string must match the Q_PROPERTY declaration.
MkOnboardingPager::MkOnboardingPager(QWidget *parent)
    : QWidget(parent), m_animation(new QPropertyAnimation(this, "position", this))
{
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
}

// Reparenting hands the page to the pager, which then deletes it with its other children. A page's
// index is the order in which it was added.
void MkOnboardingPager::addPage(QWidget *page)
{
    page->setParent(this);
    m_pages.append(page);
    layoutPages();
    page->show();
}

void MkOnboardingPager::setPosition(qreal position)
{
    // With no pages the upper bound is held at 0 rather than -1, which keeps the clamp's range
    // valid.
    m_position = std::clamp(position, qreal(0), qreal(std::max(0, pageCount() - 1)));
    layoutPages();
    const int nearest = qRound(m_position);
    if (nearest != m_currentPage) {
        // The new page is stored before the signal, so a listener that asks for currentPage() gets
        // the same index. The signal comes only when the rounded value changes: moving from 0.4 to
        // 0.5 announces page 1, going on to 0.9 announces nothing.
        m_currentPage = nearest;
        Q_EMIT pageChanged(nearest);
    }
}

// Starts from the present position, so an interrupted move continues from where it stands. Pages
// passed on the way can be announced too, as each step runs through setPosition, which also clamps
// an index out of range.
void MkOnboardingPager::animateToPage(int index, int milliseconds)
{
    m_animation->stop();
    m_animation->setDuration(milliseconds);
    m_animation->setStartValue(m_position);
    // Start and end must hold the same type for the animation to interpolate between them, hence
    // the conversion from int.
    m_animation->setEndValue(qreal(index));
    m_animation->start();
}

void MkOnboardingPager::jumpToPage(int index)
{
    // A running animation would overwrite the new position at its next step.
    m_animation->stop();
    setPosition(index);
}

bool MkOnboardingPager::animating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void MkOnboardingPager::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutPages();
}

void MkOnboardingPager::layoutPages()
{
    const int pageWidth = width();
    for (qsizetype index = 0; index < m_pages.size(); ++index) {
        // At width 400 and position 0.25, page 0 starts at -100, page 1 at 300 and page 2 at 700,
        // so the first two are in sight and the third is not.
        const int left = qRound((qreal(index) - m_position) * pageWidth);
        m_pages[index]->setGeometry(left, 0, pageWidth, height());
        // Pages out of sight take no focus and no input.
        m_pages[index]->setVisible(left < pageWidth && left + pageWidth > 0);
    }
}

void MkOnboardingPager::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Stopping here lets the pointer take over a moving page. The stored start may therefore lie
    // between two pages, such as 1.4.
    m_animation->stop();
    m_dragStart = event->position();
    m_dragStartPosition = m_position;
}

void MkOnboardingPager::mouseMoveEvent(QMouseEvent *event)
{
    // An empty drag start means that no left press began a drag here; the width check keeps the
    // division below from dividing by zero.
    if (!m_dragStart || width() <= 0) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    // Dragging left makes this negative and so raises the position: 100 pixels left at width 400
    // is -0.25, which moves position 1 to 1.25.
    const qreal dragged = (event->position().x() - m_dragStart->x()) / width();
    setPosition(m_dragStartPosition - dragged);
}

void MkOnboardingPager::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_dragStart || width() <= 0) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const qreal dragged = (event->position().x() - m_dragStart->x()) / width();
    m_dragStart.reset();
    // The target counts from the page nearest the start of the drag, so one drag turns at most one
    // page however far it goes. At width 400, 80 pixels to the left reach the threshold and turn
    // the page; 79 do not.
    int target = qRound(m_dragStartPosition);
    if (dragged <= -kSwipeThreshold) {
        target += 1;
    } else if (dragged >= kSwipeThreshold) {
        target -= 1;
    }
    // The pager stays where it was dragged until a listener calls animateToPage or jumpToPage. The
    // signal also follows a press without movement, which matters when that press stopped an
    // animation halfway.
    Q_EMIT dragReleased(std::clamp(target, 0, std::max(0, pageCount() - 1)));
}

MkOnboardingDot::MkOnboardingDot(QColor active, QColor inactive, QWidget *parent)
    : QWidget(parent)
    , m_activeColor(std::move(active))
    , m_inactiveColor(std::move(inactive))
    , m_animation(new QPropertyAnimation(this, "activeness", this))
{
    setCursor(Qt::PointingHandCursor);
    // Gives the widget its first fixed size, which is otherwise set only when the activeness
    // changes.
    setActiveness(0);
}

void MkOnboardingDot::setActiveness(qreal activeness)
{
    m_activeness = activeness;
    // The widget grows from 16 to 30 wide with the bar, so the surrounding row is laid out again
    // during the animation. Its height is 24 for a bar of 8, which leaves more room to hit the
    // dot.
    setFixedSize(barWidth() + 2 * kMargin, 2 * (kHeight + kMargin));
    update();
}

int MkOnboardingDot::barWidth() const
{
    // Halfway, at 0.5, the bar is 8 + 14 * 0.5 = 15 wide.
    return qRound(kInactiveWidth + (kActiveWidth - kInactiveWidth) * m_activeness);
}

// A duration of zero or less applies the state at once. Otherwise the change starts from the
// present activeness, so a dot reversed midway does not jump.
void MkOnboardingDot::setActive(bool active, int milliseconds)
{
    m_animation->stop();
    const qreal target = active ? 1 : 0;
    if (milliseconds <= 0) {
        setActiveness(target);
        return;
    }
    m_animation->setDuration(milliseconds);
    m_animation->setStartValue(m_activeness);
    m_animation->setEndValue(target);
    m_animation->start();
}

void MkOnboardingDot::setColors(QColor active, QColor inactive)
{
    m_activeColor = std::move(active);
    m_inactiveColor = std::move(inactive);
    update();
}

void MkOnboardingDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mixColors(m_inactiveColor, m_activeColor, m_activeness));
    const QRectF bar(kMargin, (height() - kHeight) / 2.0, barWidth(), kHeight);
    painter.drawRoundedRect(bar, kHeight / 2.0, kHeight / 2.0);
}

void MkOnboardingDot::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing outside the dot abandons the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        Q_EMIT clicked();
    }
}

MkOnboardingPageIndicators::MkOnboardingPageIndicators(int count, QColor active, QColor inactive,
                                                       QWidget *parent)
    : QWidget(parent)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // Together with the stretch after the last dot this keeps the row centred while the dots
    // change width.
    layout->addStretch(1);
    for (int index = 0; index < count; ++index) {
        auto *dot = new MkOnboardingDot(active, inactive, this);
        dot->setObjectName(QStringLiteral("onboarding-page-%1").arg(index));
        connect(dot, &MkOnboardingDot::clicked, this, [this, index] {
            // The flag is read at the time of the tap, so setTapsEnabled takes effect without
            // reconnecting the dots.
            if (m_tapsEnabled) {
                Q_EMIT pageSelected(index);
            }
        });
        m_dots.append(dot);
        layout->addWidget(dot, 0, Qt::AlignVCenter);
    }
    layout->addStretch(1);
}

// Each dot is told its state, which also clears the former one; an index outside the row leaves no
// dot active.
void MkOnboardingPageIndicators::setCurrent(int index, bool animated)
{
    for (qsizetype dot = 0; dot < m_dots.size(); ++dot) {
        m_dots[dot]->setActive(dot == index, animated ? kAnimationMilliseconds : 0);
    }
}

MkOnboardingScreenshot::MkOnboardingScreenshot(QString assetPath,
                                               std::shared_ptr<const MkAppAssets> assets,
                                               QWidget *parent)
    : QWidget(parent), m_assetPath(std::move(assetPath))
{
    setObjectName(QStringLiteral("onboarding-image-") + m_assetPath);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumHeight(60);
    QPointer<MkOnboardingScreenshot> self(this);
    auto load = [self, assets = std::move(assets), path = m_assetPath]() -> QCoro::Task<void> {
        QPixmap image;
        try {
            const QByteArray bytes = co_await assets->loadBytes(path);
            image.loadFromData(bytes);
        } catch (...) {
            // A missing picture is shown as such, not reported.
        }
        if (!self) {
            co_return;
        }
        self->m_image = image;
        // Bytes that cannot be decoded leave the pixmap null just as a failed load does, so both
        // end as broken. Until this point both flags are false.
        self->m_loaded = !image.isNull();
        self->m_broken = image.isNull();
        self->update();
        Q_EMIT self->loadFinished();
    };
    mkRunDetached(load(), QStringLiteral("Could not show an onboarding picture"),
                  QStringLiteral("onboarding"));
}

// Takes the full width first and falls back to the height when 4:3 would be too tall. A widget of
// 400 by 500 gives a 400 by 300 frame at y 200; one of 1000 by 500 would need 675 for a width of
// 900, so the frame becomes 666 by 500 at x 167.
QRect MkOnboardingScreenshot::frameRect() const
{
    const int availableWidth = std::min(width(), kScreenshotMaximumWidth);
    int frameWidth = availableWidth;
    int frameHeight = frameWidth * 3 / 4;
    if (frameHeight > height()) {
        frameHeight = height();
        frameWidth = frameHeight * 4 / 3;
    }
    return QRect((width() - frameWidth) / 2, height() - frameHeight, frameWidth, frameHeight);
}

// The constructor leaves these colours invalid, so the owner has to set them before the frame is
// painted as intended.
void MkOnboardingScreenshot::setColors(QColor fill, QColor border, QColor icon)
{
    m_fill = std::move(fill);
    m_border = std::move(border);
    m_icon = std::move(icon);
    update();
}

void MkOnboardingScreenshot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The half-pixel inset puts the one-pixel border on pixel centres and keeps it wholly inside
    // the frame.
    const QRectF frame = QRectF(frameRect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(frame, kScreenshotCornerRadius, kScreenshotCornerRadius);
    painter.fillPath(clip, m_fill);
    if (m_loaded) {
        painter.save();
        painter.setClipPath(clip);
        // The picture keeps its own proportions; where they differ from the frame's, the fill
        // stays visible beside it.
        const QSize fitted = m_image.size().scaled(frame.size().toSize(), Qt::KeepAspectRatio);
        const QRectF target(frame.center().x() - fitted.width() / 2.0,
                            frame.center().y() - fitted.height() / 2.0, fitted.width(),
                            fitted.height());
        painter.drawPixmap(target, m_image, m_image.rect());
        // The clip must be lifted before the border is drawn, since half of the line lies outside
        // the clip path and would be cut away.
        painter.restore();
    } else if (m_broken) {
        const QPixmap icon = mkMaterialIconPixmap(QStringLiteral("broken_image"),
                                                  kBrokenImageIconSize, m_icon,
                                                  devicePixelRatioF());
        // Centring uses the icon's logical size, not its pixel size, which may be larger on a
        // high-density screen.
        painter.drawPixmap(QPointF(frame.center().x() - kBrokenImageIconSize / 2.0,
                                   frame.center().y() - kBrokenImageIconSize / 2.0),
                           icon);
    }
    painter.setPen(QPen(m_border, 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(clip);
}

/*
 * Shows short messages one at a time at the bottom of a window and keeps the rest in a queue.
 * showNext() moves a message from m_queue to m_current and fades it in; the display timer then
 * leads to hideCurrentSnackBar(), which fades it out, and finishCurrent() cleans up, notifies the
 * controller and turns to the next. m_current is set while a message is up, and m_hiding is true
 * during its fade-out.
 */
#include "ui/controls/mk_snack_bar_messenger.h"

#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

#include <algorithm>

namespace {

constexpr std::chrono::milliseconds kDefaultAnimation{250};
constexpr int kMargin = 12;
constexpr int kMinimumWidth = 320;

QWidget *createView(QWidget *window, const MkSnackBar &snackBar)
{
    const MkThemeData &theme = MkViewContext::themeOf(window);
    // A plain child of the window, outside any layout, so it lies over the content and placeView()
    // has to position it.
    auto *view = new QWidget(window);
    view->setObjectName(QStringLiteral("mkSnackBar"));
    view->setAutoFillBackground(true);
    QPalette palette = view->palette();
    palette.setColor(QPalette::Window, mkColor(theme.colorScheme.inverseSurface));
    palette.setColor(QPalette::WindowText, mkColor(theme.colorScheme.inverseOnSurface));
    view->setPalette(palette);
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(16, 14, 16, 14);
    auto *label = new QLabel(view);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setText(snackBar.text);
    layout->addWidget(label);
    return view;
}

} // namespace

MkSnackBarController::MkSnackBarController(const MkSnackBar &snackBar, QObject *parent)
    : QObject(parent)
    , m_snackBar(snackBar)
{
}

MkSnackBarMessenger::MkSnackBarMessenger(QWidget *window)
    : m_window(window)
    , m_displayTimer(new QTimer(this))
{
    m_displayTimer->setSingleShot(true);
    connect(m_displayTimer, &QTimer::timeout, this, &MkSnackBarMessenger::hideCurrentSnackBar);
    if (window != nullptr) {
        window->installEventFilter(this);
    }
}

MkSnackBarMessenger::~MkSnackBarMessenger()
{
    // The view is a child of the window, not of the messenger, so it would otherwise stay on
    // screen.
    delete m_view.data();
}

MkSnackBarController *MkSnackBarMessenger::showSnackBar(
    const MkSnackBar &snackBar, const std::optional<MkAnimationStyle> &style)
{
    // The messenger owns the controller and deletes it some time after closed() has been emitted,
    // so callers should not keep the pointer beyond that signal.
    auto *controller = new MkSnackBarController(snackBar, this);
    m_queue.append(Entry{controller, style.value_or(MkAnimationStyle{kDefaultAnimation, kDefaultAnimation})});
    // If a message is already up, this one waits until finishCurrent() reaches it.
    if (!m_current) {
        showNext();
    }
    return controller;
}

void MkSnackBarMessenger::clearSnackBars()
{
    // The queue is emptied before the signals go out, so a message that a slot adds meanwhile goes
    // into the new queue and is not dropped. The message on screen stays.
    const QList<Entry> dropped = std::exchange(m_queue, {});
    for (const Entry &entry : dropped) {
        if (entry.controller) {
            Q_EMIT entry.controller->closed();
            entry.controller->deleteLater();
        }
    }
}

void MkSnackBarMessenger::removeCurrentSnackBar()
{
    if (!m_current) {
        return;
    }
    // Ends the message at once, without a fade-out, even in the middle of an animation.
    if (m_animation) {
        m_animation->stop();
    }
    finishCurrent();
}

void MkSnackBarMessenger::hideCurrentSnackBar()
{
    // Stops a second call, from the timer or a caller, from restarting a fade-out in progress.
    if (!m_current || m_hiding) {
        return;
    }
    m_hiding = true;
    m_displayTimer->stop();
    // The opacity effect exists only if the message faded in, so one with a zero fade-in also
    // disappears at once, whatever its reverse duration.
    if (m_current->style.reverseDuration.count() <= 0 || !m_opacity) {
        finishCurrent();
        return;
    }
    // A fade-in may still be running. The new animation starts from the opacity reached so far, so
    // a message at 0.4 fades from there instead of jumping to full.
    delete m_animation.data();
    m_animation = new QPropertyAnimation(m_opacity.data(), "opacity", this);
    m_animation->setDuration(static_cast<int>(m_current->style.reverseDuration.count()));
    m_animation->setStartValue(m_opacity->opacity());
    m_animation->setEndValue(0.0);
    connect(m_animation, &QPropertyAnimation::finished, this, &MkSnackBarMessenger::finishCurrent);
    m_animation->start();
}

MkSnackBarController *MkSnackBarMessenger::currentSnackBar() const
{
    return m_current ? m_current->controller.data() : nullptr;
}

std::optional<MkAnimationStyle> MkSnackBarMessenger::currentAnimationStyle() const
{
    if (!m_current) {
        return std::nullopt;
    }
    return m_current->style;
}

QList<MkSnackBarController *> MkSnackBarMessenger::queuedSnackBars() const
{
    QList<MkSnackBarController *> result;
    for (const Entry &entry : m_queue) {
        if (entry.controller) {
            result.append(entry.controller);
        }
    }
    return result;
}

QWidget *MkSnackBarMessenger::currentView() const
{
    return m_view;
}

bool MkSnackBarMessenger::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::Resize) {
        placeView();
    }
    // Returning false lets the window handle its own resize as well.
    return false;
}

void MkSnackBarMessenger::showNext()
{
    // Entries whose controller was deleted while they waited are skipped, which makes the
    // controller safe to use below.
    while (!m_queue.isEmpty() && !m_queue.first().controller) {
        m_queue.removeFirst();
    }
    if (m_queue.isEmpty() || !m_window) {
        return;
    }
    m_current = m_queue.takeFirst();
    m_hiding = false;
    m_view = createView(m_window, m_current->controller->snackBar());
    // Placed before it is shown, so it does not appear at a default position first.
    placeView();
    m_view->raise();
    m_view->show();

    const auto duration = m_current->controller->snackBar().duration;
    if (m_current->style.duration.count() > 0) {
        m_opacity = new QGraphicsOpacityEffect(m_view);
        m_opacity->setOpacity(0.0);
        // The view owns the effect from here on, so finishCurrent() only clears its pointer to it.
        m_view->setGraphicsEffect(m_opacity);
        delete m_animation.data();
        m_animation = new QPropertyAnimation(m_opacity.data(), "opacity", this);
        m_animation->setDuration(static_cast<int>(m_current->style.duration.count()));
        m_animation->setStartValue(0.0);
        m_animation->setEndValue(1.0);
        // The display time counts from the end of the fade-in: with 250 ms and a duration of 4000
        // ms, the fade-out starts after about 4250 ms. A message that is already hiding gets no
        // timer.
        connect(m_animation, &QPropertyAnimation::finished, this, [this, duration] {
            if (m_current && !m_hiding) {
                m_displayTimer->start(duration);
            }
        });
        m_animation->start();
    } else {
        m_displayTimer->start(duration);
    }
}

void MkSnackBarMessenger::finishCurrent()
{
    if (!m_current) {
        return;
    }
    m_displayTimer->stop();
    if (m_animation) {
        m_animation->stop();
        // This can run from the animation's own finished signal, so the animation must not be
        // deleted right here.
        m_animation->deleteLater();
    }
    if (m_view) {
        m_view->hide();
        m_view->deleteLater();
    }
    m_view = nullptr;
    m_opacity = nullptr;
    // Copied out first, because the reset destroys the entry that holds the pointer.
    const QPointer<MkSnackBarController> controller = m_current->controller;
    m_current.reset();
    m_hiding = false;
    if (controller) {
        Q_EMIT controller->closed();
        controller->deleteLater();
    }
    showNext();
}

void MkSnackBarMessenger::placeView()
{
    if (!m_view || !m_window) {
        return;
    }
    // The bar is at least 320 pixels wide but never wider than the window less its margins. With a
    // size hint of 200, a window of 800 gives a width of 320 at x = 240, and a window of 300 gives
    // 276 at x = 12.
    const int available = std::max(0, m_window->width() - 2 * kMargin);
    const int width = std::min(available, std::max(m_view->sizeHint().width(), kMinimumWidth));
    // The label wraps, so the height must be taken for the final width; the size hint alone could
    // cut off lines.
    const int height = m_view->hasHeightForWidth() ? m_view->heightForWidth(width) : m_view->sizeHint().height();
    m_view->setGeometry((m_window->width() - width) / 2, m_window->height() - height - kMargin, width, height);
}

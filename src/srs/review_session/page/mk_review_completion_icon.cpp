/*
 * Draws a small icon that slides in from the left on a hop and settles at the horizontal centre.
 * Constructing the widget or changing its session takes a counted share of that session's glyph
 * from a process-wide table, drawing one at random if the session has none yet. The share goes
 * back on a change of session or on destruction, and the entry is dropped with its last user or
 * with the session itself. The first show event starts the run, whose progress the paint code
 * turns into a position through offsetAt.
 */
#include "srs/review_session/page/mk_review_completion_icon.h"

#include "srs/review_session/mk_review_session_view_model.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_motion.h"

#include <QEasingCurve>
#include <QHash>
#include <QPainter>
#include <QRandomGenerator>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace {

constexpr QRgb kIconColor = 0xFF4CAF50;
// The part of the run spent coming in from the left; the rest settles the overshoot.
constexpr double kArrival = 0.85;
// Pixels past the centre that the icon reaches at the end of the arrival, before it eases back to
// 0.
constexpr double kOvershoot = 8.0;

struct CompletionIconSelection
{
    QString icon;
    int useCount = 0;
};

// Shared by every completion icon of the process. An entry goes with its session view model.
struct CompletionIconSelections
{
    // Entries are keyed by address, so one left behind by a dead session could pass its glyph to a
    // new session allocated at the same place.
    QHash<const ReviewSessionViewModel *, CompletionIconSelection> bySession;
    QHash<const ReviewSessionViewModel *, QMetaObject::Connection> watches;
    // Outlives the entries, so a new draw still avoids the previous glyph after its session has
    // been released.
    std::optional<int> lastIndex;
};

CompletionIconSelections &selections()
{
    static CompletionIconSelections shared;
    return shared;
}

QEasingCurve bezier(QPointF first, QPointF second)
{
    // Qt needs a spline easing curve to end at (1, 1), so the caller supplies just the two control
    // points.
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(first, second, QPointF(1.0, 1.0));
    return curve;
}

double eased(const QEasingCurve &curve, double fraction)
{
    return curve.valueForProgress(std::clamp(fraction, 0.0, 1.0));
}

} // namespace

const QStringList &ReviewCompletionIcon::iconNames()
{
    static const QStringList names{
        QStringLiteral("check_circle"),     QStringLiteral("sentiment_very_satisfied"),
        QStringLiteral("coffee"),           QStringLiteral("beach_access"),
        QStringLiteral("sports_esports"),   QStringLiteral("music_note"),
        QStringLiteral("self_improvement"), QStringLiteral("rocket"),
        QStringLiteral("roller_skating"),   QStringLiteral("skateboarding"),
        QStringLiteral("surfing"),          QStringLiteral("downhill_skiing"),
        QStringLiteral("sledding"),         QStringLiteral("kayaking"),
        QStringLiteral("paragliding"),      QStringLiteral("directions_run"),
        QStringLiteral("cruelty_free"),     QStringLiteral("flutter_dash"),
        QStringLiteral("pets"),             QStringLiteral("celebration"),
        QStringLiteral("icecream"),         QStringLiteral("emoji_events"),
        QStringLiteral("star"),
    };
    return names;
}

// For a width of 400 the run starts at x = -264, far enough left to hide a centred icon up to 128
// wide, reaches +8 at t = 0.85 and returns to 0 at t = 1. The sine lifts y from 0 to -24 at t =
// 0.5 and back to 0.
QPointF ReviewCompletionIcon::offsetAt(double t, double width)
{
    static const QEasingCurve easeOutCubic = bezier({0.215, 0.61}, {0.355, 1.0});
    static const QEasingCurve easeInOut = bezier({0.42, 0.0}, {0.58, 1.0});
    const double start = -(width / 2.0 + 64.0);
    const double x = t <= kArrival
                         ? start + (kOvershoot - start) * eased(easeOutCubic, t / kArrival)
                         : kOvershoot
                               * (1.0 - eased(easeInOut, (t - kArrival) / (1.0 - kArrival)));
    const double y = -kHopHeight * std::sin(std::numbers::pi * t);
    return {x, y};
}

int ReviewCompletionIcon::useCountOf(const ReviewSessionViewModel *session)
{
    // A lookup by value yields a default entry with count 0 for an unknown session and inserts
    // nothing.
    return selections().bySession.value(session).useCount;
}

QString ReviewCompletionIcon::acquireIcon(const ReviewSessionViewModel *session)
{
    CompletionIconSelections &shared = selections();
    if (auto found = shared.bySession.find(session); found != shared.bySession.end()) {
        ++found->useCount;
        return found->icon;
    }
    const int count = static_cast<int>(iconNames().size());
    QRandomGenerator *random = QRandomGenerator::global();
    int index = random->bounded(count);
    if (shared.lastIndex == index) {
        // Never the same picture twice in a row.
        index = (index + random->bounded(count - 1) + 1) % count;
    }
    shared.lastIndex = index;
    shared.bySession.insert(session, {iconNames().at(index), 1});
    if (session != nullptr) {
        // Runs while the session is being destroyed, so the pointer serves purely as a key here
        // and must not be dereferenced.
        shared.watches.insert(session, QObject::connect(session, &QObject::destroyed, [session] {
            selections().bySession.remove(session);
            selections().watches.remove(session);
        }));
    }
    return iconNames().at(index);
}

void ReviewCompletionIcon::releaseIcon(const ReviewSessionViewModel *session)
{
    CompletionIconSelections &shared = selections();
    auto found = shared.bySession.find(session);
    if (found == shared.bySession.end()) {
        return;
    }
    if (found->useCount > 1) {
        --found->useCount;
        return;
    }
    shared.bySession.erase(found);
    // Without this, a session shown again later would gather a second connection. For a session
    // with no watch, take returns an empty connection and the disconnect does nothing.
    QObject::disconnect(shared.watches.take(session));
}

ReviewCompletionIcon::ReviewCompletionIcon(const ReviewSessionViewModel *session, int size,
                                           QWidget *parent)
    : QWidget(parent), m_guard(session), m_session(session), m_size(size),
      m_icon(acquireIcon(session))
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The extra height above the icon is the room for the hop, since painting is clipped to the
    // widget.
    setFixedHeight(size + kHopHeight);
}

ReviewCompletionIcon::~ReviewCompletionIcon()
{
    // A session already gone took its selection with it.
    if (m_guard) {
        releaseIcon(m_session);
    }
}

void ReviewCompletionIcon::setSession(const ReviewSessionViewModel *session)
{
    if (session == m_session) {
        return;
    }
    // The old share is returned while m_session still names the old session; reassigning first
    // would release the wrong entry.
    if (m_guard) {
        releaseIcon(m_session);
    }
    m_session = session;
    m_guard = session;
    m_icon = acquireIcon(session);
    update();
}

QSize ReviewCompletionIcon::sizeHint() const
{
    return {m_size, m_size + kHopHeight};
}

QSize ReviewCompletionIcon::minimumSizeHint() const
{
    return sizeHint();
}

void ReviewCompletionIcon::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_animationStarted) {
        return;
    }
    // Set before the duration is known, so hiding and showing the widget again never replays the
    // run, even when it was skipped.
    m_animationStarted = true;
    const std::chrono::milliseconds duration =
        MkMotion::durationOf(this, std::chrono::milliseconds(kAnimationMilliseconds));
    // With no duration to animate, the icon is placed at its final position at once.
    if (duration.count() <= 0) {
        m_progress = 1.0;
        update();
        return;
    }
    m_animation = new QVariantAnimation(this);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(static_cast<int>(duration.count()));
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_progress = value.toDouble();
        update();
    });
    m_animation->start();
}

void ReviewCompletionIcon::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QPointF offset = offsetAt(m_progress, width());
    // The resting top edge is kHopHeight down, so at the peak of the hop, where the offset is -24,
    // the icon just touches the widget's top.
    const QPointF topLeft((width() - m_size) / 2.0 + offset.x(), kHopHeight + offset.y());
    painter.drawPixmap(topLeft, mkMaterialIconPixmap(m_icon, m_size, QColor::fromRgba(kIconColor),
                                                     devicePixelRatioF(),
                                                     MkMaterialIconStyle::outlined));
}

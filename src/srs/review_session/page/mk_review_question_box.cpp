/*
 * Turns presses, drags and releases on the box and its four rating cells into review actions, and
 * lays the question out and draws it over them. Inputs arrive whole through setInputs(), after
 * which refresh() updates the cells, cuts the question into lines and repaints. Mouse events
 * follow one path whether they land on the box (event()) or on a cell (eventFilter()): a press
 * opens m_press, moves may turn it into a drag, and the matching release closes it and runs a
 * click or swipe handler. The handlers act through the callbacks in m_inputs or through the
 * session. The text paintOverlay() draws is whatever measureQuestion() last left in
 * m_questionLines, so measuring has to come before painting.
 */
#include "srs/review_session/page/mk_review_question_box.h"

#include "l10n/mk_app_localizations.h"
#include "logging/mk_app_log_catch.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "srs/review_session/page/mk_review_page_style.h"
#include "srs/review_session/page/mk_review_rating_zone.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_frame_callback.h"
#include "ui/mk_mobile_touch_coordinator.h"
#include "ui/mk_view_context.h"
#include "workspace/controller/mk_workspace_layout_controller.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextLayout>

#include <cmath>

namespace {

// A press that moves farther than this is a drag, not a click.
constexpr double kDragSlop = 3.0;
// The fling velocity is measured over the last part of the drag.
constexpr qint64 kVelocityWindowMs = 100;
constexpr int kTableIconSize = 18;
constexpr int kTableIconInset = 12;
constexpr int kRatingSideBottomExtra = 16;

// Paints the box's outline and question over its zones, letting every pointer event through.
class QuestionOverlay final : public QWidget
{
public:
    // The paint callback captures the box itself; that holds because the overlay is the box's
    // child and goes with it.
    QuestionOverlay(std::function<void(QPainter &)> paint, QWidget *parent)
        : QWidget(parent), m_paint(std::move(paint))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        m_paint(painter);
    }

private:
    std::function<void(QPainter &)> m_paint;
};

// How one rating's cell looks. Of the three opacities one is used at a time, chosen in
// refreshZones().
struct ZoneLook
{
    SrsRating rating;
    QRgb color;
    int flex;
    // Opacity: in colour, in e-ink on a dark theme, in e-ink on a light one.
    double opacity;
    double eInkDark;
    double eInkLight;
};

// The order here is the order on screen, and an index into this table is also the index into
// m_zones. The flex values add up to 10, so a box 400 wide gives cells of about 80, 120, 120 and
// 80. In e-ink the cells share one colour and differ by opacity alone; the light theme's steps are
// the dark theme's in reverse.
constexpr std::array<ZoneLook, 4> kZones{{
    {SrsRating::again, 0xFFEF4444, 2, 0.24, 0.14, 0.46},
    {SrsRating::hard, 0xFFF59E0B, 3, 0.24, 0.22, 0.38},
    {SrsRating::good, 0xFF3B82F6, 3, 0.24, 0.38, 0.22},
    {SrsRating::easy, 0xFF22C55E, 2, 0.24, 0.46, 0.14},
}};

} // namespace

ReviewQuestionBox::ReviewQuestionBox(Inputs inputs, QWidget *parent)
    : QWidget(parent), m_inputs(std::move(inputs))
{
    setObjectName(QStringLiteral("reviewQuestionBox"));
    // Started before any press can arrive, because recordSample() reads the elapsed time from it.
    m_clock.start();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (std::size_t index = 0; index < kZones.size(); ++index) {
        auto *zone = new ReviewRatingZone(this);
        zone->setObjectName(QStringLiteral("reviewRatingZone_") + srsRatingName(kZones[index].rating));
        // Lets the box see a cell's mouse events before the cell does, which is how it can take a
        // swipe that starts on a cell.
        zone->installEventFilter(this);
        row->addWidget(zone, kZones[index].flex);
        m_zones[index] = zone;
    }
    // Has to exist before refresh(), which raises and updates it. It is kept out of the row
    // layout, so resizeEvent() sizes it by hand.
    m_overlay = new QuestionOverlay([this](QPainter &painter) { paintOverlay(painter); }, this);
    m_overlay->setObjectName(QStringLiteral("reviewQuestionText"));
    refresh();
}

ReviewQuestionBox::~ReviewQuestionBox()
{
    releaseClaims();
}

void ReviewQuestionBox::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    refresh();
}

int ReviewQuestionBox::margin() const
{
    return isMkCompactWorkspace(*this) ? kCompactMargin : kMargin;
}

QPainterPath ReviewQuestionBox::outline() const
{
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), kCornerRadius, kCornerRadius);
    return path;
}

QString ReviewQuestionBox::questionText() const
{
    return m_inputs.front.isEmpty() ? MkViewContext::localizationsOf(this).reviewNoFrontText()
                                    : m_inputs.front;
}

// The area the question is centred in. At the normal height of 96 with margin 16 it is 64 high;
// the compact 112 with margin 24 also gives 64. On the rating side the bottom gives up 16 more,
// leaving 48, which moves the text up and away from the day labels in the cells' lower corners.
QRect ReviewQuestionBox::questionRect() const
{
    const int inner = margin();
    const int bottom = inner + (m_inputs.showRatingSide ? kRatingSideBottomExtra : 0);
    return rect().adjusted(inner, inner, -inner, -bottom);
}

QStringList ReviewQuestionBox::shownQuestionLines() const
{
    return m_questionLines;
}

void ReviewQuestionBox::refresh()
{
    const bool compact = isMkCompactWorkspace(*this);
    setFixedHeight(compact ? kCompactHeight : kHeight);
    // The box itself is one click target while the question shows or once the card is deleted.
    // Otherwise the cells are the targets, and they set their own cursor.
    const bool clickable = !m_inputs.showRatingSide || m_inputs.isDeleted;
    if (clickable) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    refreshZones();
    measureQuestion();
    // The cells are siblings of the overlay, so it has to stay on top of them for the question and
    // border to be seen.
    m_overlay->raise();
    update();
    m_overlay->update();
}

void ReviewQuestionBox::refreshZones()
{
    // Hidden cells receive no mouse events, so while the question shows, or the answer cannot be
    // rated yet, presses land on the box directly.
    const bool zonesShown = m_inputs.showRatingSide && m_inputs.canRate;
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const bool dark = theme.colorScheme.brightness == MkBrightness::dark;
    // The cells' callbacks hold a guarded pointer and look up onRate and onRetry at the moment of
    // the click, so they do nothing once the box is gone and otherwise use the current inputs.
    const QPointer<ReviewQuestionBox> self(this);
    for (std::size_t index = 0; index < kZones.size(); ++index) {
        const ZoneLook &look = kZones[index];
        ReviewRatingZone::Inputs zone;
        zone.color = m_inputs.eInkModeEnabled ? mkColor(theme.colorScheme.onSurface)
                                              : QColor::fromRgba(look.color);
        zone.opacity = !m_inputs.eInkModeEnabled ? look.opacity
                       : dark                    ? look.eInkDark
                                                 : look.eInkLight;
        zone.flex = look.flex;
        // A deleted card gets no label, even if projections are still in the inputs.
        if (!m_inputs.isDeleted && m_inputs.projectionLabels.contains(look.rating)) {
            zone.label = m_inputs.projectionLabels.value(look.rating);
        }
        const SrsRating rating = look.rating;
        zone.onTap = [self, rating] {
            if (self && self->m_inputs.onRate) {
                self->m_inputs.onRate(rating);
            }
        };
        if (rating == SrsRating::again) {
            zone.onSecondaryTap = [self] {
                if (self && self->m_inputs.onRetry) {
                    self->m_inputs.onRetry();
                }
            };
        }
        m_zones[index]->setInputs(std::move(zone));
        m_zones[index]->setVisible(zonesShown);
    }
}

// Lays out the whole text first, without a line limit, so that overflow is judged on all of it,
// and only then builds the lines to show. It uses no state of the box.
ReviewQuestionBox::QuestionLayout ReviewQuestionBox::layoutQuestion(const QString &text,
                                                                    const QFont &font, int width,
                                                                    int height, int maximumLines)
{
    QuestionLayout result;
    QString shaped = text;
    // QTextLayout breaks a line at a line separator, not at a plain newline. The swap is one
    // character for one, so the line positions used below still fit the text.
    shaped.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(shaped, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal total = 0;
    int count = 0;
    QList<QTextLine> lines;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) {
            break;
        }
        // A box narrower than its two margins gives a negative width: 20 wide with margin 16 gives
        // -12. The line then gets width 1 instead.
        line.setLineWidth(std::max(1, width));
        total += line.height();
        lines.append(line);
        ++count;
    }
    layout.endLayout();
    result.overflows = count > maximumLines || total > height;

    const QFontMetricsF metrics(font);
    for (int index = 0; index < std::min<int>(count, maximumLines); ++index) {
        const QTextLine &line = lines.at(index);
        QString piece = shaped.mid(line.textStart(), line.textLength());
        piece.remove(QChar::LineSeparator);
        const bool last = index == maximumLines - 1 && count > maximumLines;
        if (last) {
            // The last permitted line takes all the text that is left, with its line breaks turned
            // into spaces, and is then cut to the width. With five lines and a limit of three,
            // lines one and two stay as they are and the third is made from lines three to five.
            const QString rest = shaped.mid(line.textStart()).replace(QChar::LineSeparator, u' ');
            piece = metrics.elidedText(rest, Qt::ElideRight, width);
        }
        result.lines.append(piece.trimmed());
    }
    return result;
}

// Has to run whenever the text, font, margin or size changes, since painting does no layout of its
// own.
void ReviewQuestionBox::measureQuestion()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const QFont font = mkFontFromTextStyle(theme.textTheme.titleMedium, QWidget::font());
    const QRect area = questionRect();
    const QuestionLayout layout =
        layoutQuestion(questionText(), font, area.width(), area.height(), kMaximumQuestionLines);
    m_questionLines = layout.lines;
    reportTextOverflow(layout.overflows);
}

// Tells the card view about a change of overflow once the next frame is over, and only if the
// value differs from the last one told. Waiting keeps the callback out of the layout or resize
// that is doing the measuring.
void ReviewQuestionBox::reportTextOverflow(bool overflows)
{
    // Nothing to do if this value is already waiting, or if none is waiting and it was the last
    // one reported. An empty optional equals neither true nor false, so the first measurement is
    // always reported.
    if (m_pendingTextOverflow == overflows
        || (!m_pendingTextOverflow && m_reportedTextOverflow == overflows)) {
        return;
    }
    m_pendingTextOverflow = overflows;
    const QPointer<ReviewQuestionBox> self(this);
    mkAfterNextFrame(this, [self, overflows] {
        // A newer measurement overrides an older one. If true is followed by false before the
        // frame ends, the first callback finds false waiting and stops, and the second one does
        // the reporting.
        if (!self || self->m_pendingTextOverflow != overflows) {
            return;
        }
        self->m_pendingTextOverflow.reset();
        if (self->m_reportedTextOverflow != overflows) {
            self->m_reportedTextOverflow = overflows;
            if (self->m_inputs.onTextOverflow) {
                // Called through a copy, because the receiver may call setInputs() and so replace
                // the stored function while it runs.
                const std::function<void(bool)> report = self->m_inputs.onTextOverflow;
                report(overflows);
            }
        }
    });
}

void ReviewQuestionBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    m_overlay->setGeometry(rect());
    m_overlay->raise();
    measureQuestion();
}

void ReviewQuestionBox::paintEvent(QPaintEvent *)
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const MkColorScheme &colours = theme.colorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = outline();
    // Visible cells paint their own fill, so the box fills its background only while they are
    // hidden, with one colour for the question and another for an answer that cannot be rated yet.
    const bool zonesShown = m_inputs.showRatingSide && m_inputs.canRate;
    if (!m_inputs.showRatingSide) {
        painter.fillPath(path, mkColor(mkReviewColorOr(colours.surfaceContainerLow, colours.surface)));
    } else if (!zonesShown) {
        painter.fillPath(path, mkColor(mkReviewColorOr(colours.surfaceContainerHigh, colours.surface)));
    }
}

void ReviewQuestionBox::paintOverlay(QPainter &painter) const
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const MkColorScheme &colours = theme.colorScheme;
    painter.setRenderHint(QPainter::Antialiasing);
    const QFont font = mkFontFromTextStyle(theme.textTheme.titleMedium, QWidget::font());
    painter.setFont(font);
    painter.setPen(mkColor(colours.onSurface));
    const QRect area = questionRect();
    const QFontMetricsF metrics(font);
    const double lineHeight = metrics.lineSpacing();
    const double total = lineHeight * m_questionLines.size();
    // Centres the block of lines vertically: two lines of 24 in an area 64 high start 8 below its
    // top. A block taller than the area starts at the top and runs over the bottom, so its first
    // line stays in place.
    double y = area.top() + std::max(0.0, (area.height() - total) / 2.0);
    for (const QString &line : m_questionLines) {
        painter.drawText(QRectF(area.left(), y, area.width(), lineHeight),
                         Qt::AlignHCenter | Qt::AlignVCenter, line);
        y += lineHeight;
    }
    if (m_inputs.hideTable) {
        QColor ink = mkColor(mkReviewColorOr(colours.onSurfaceVariant, colours.onSurface));
        ink.setAlphaF(ink.alphaF() * 0.45);
        painter.drawPixmap(kTableIconInset, kTableIconInset,
                           mkMaterialIconPixmap(QStringLiteral("table_view"), kTableIconSize, ink,
                                                devicePixelRatioF(), MkMaterialIconStyle::outlined));
    }
    const bool eInk = m_inputs.eInkModeEnabled;
    const double lineWidth = eInk ? 2.0 : 1.0;
    const QColor border = mkColor(eInk ? mkReviewColorOr(colours.outline, colours.onSurface)
                                       : mkReviewColorOr(colours.outlineVariant, colours.onBackground));
    painter.setPen(QPen(border, lineWidth));
    painter.setBrush(Qt::NoBrush);
    // A pen draws half its width on either side of the path. Moving the path in by that half, 1
    // for the e-ink width of 2, keeps the whole border inside the widget.
    const double inset = lineWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kCornerRadius,
                            kCornerRadius);
}

bool ReviewQuestionBox::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends the second press of a quick pair as a double click in place of a press; without
    // this case the second click would be lost.
    case QEvent::MouseButtonDblClick:
        if (handlePress(static_cast<QMouseEvent &>(*event))) {
            return true;
        }
        break;
    case QEvent::MouseMove:
        if (handleMove(static_cast<QMouseEvent &>(*event))) {
            return true;
        }
        break;
    case QEvent::MouseButtonRelease:
        if (handleRelease(static_cast<QMouseEvent &>(*event), this)) {
            return true;
        }
        break;
    case QEvent::Show:
        measureQuestion();
        break;
    case QEvent::PaletteChange:
    case QEvent::FontChange:
        refresh();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

// Presses and moves are only watched and still go on to the cell. A release is withheld from the
// cell when handleRelease() has used it up, so one gesture cannot count both as a swipe and as a
// tap.
bool ReviewQuestionBox::eventFilter(QObject *watched, QEvent *event)
{
    // The zones' presses are followed here too: a press that becomes a drag is a swipe.
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        handlePress(static_cast<QMouseEvent &>(*event));
        return false;
    case QEvent::MouseMove:
        handleMove(static_cast<QMouseEvent &>(*event));
        if (m_press && m_press->panning) {
            if (auto *zone = qobject_cast<ReviewRatingZone *>(watched)) {
                // The cell has already noted the press as a possible click, so it has to be told
                // to forget it.
                zone->cancelClick();
            }
        }
        return false;
    case QEvent::MouseButtonRelease:
        return handleRelease(static_cast<QMouseEvent &>(*event), watched);
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void ReviewQuestionBox::recordSample(const QMouseEvent &event)
{
    const qint64 now = m_clock.elapsed();
    // The event's own time is preferred, since an event may be handled some time after it
    // happened.
    const qint64 stamp = event.timestamp() != 0 ? static_cast<qint64>(event.timestamp()) : now;
    m_samples.append({stamp, event.globalPosition()});
    // Drops old samples until the rest span at most 100 ms, but keeps two so that a velocity can
    // be worked out. Samples at 0, 60 and 120 ms become 60 and 120. A pause before letting go
    // therefore lowers the velocity.
    while (m_samples.size() > 2 && m_samples.constLast().milliseconds
                                           - m_samples.constFirst().milliseconds
                                       > kVelocityWindowMs) {
        m_samples.removeFirst();
    }
}

// Pixels per second, negative when moving up: from y 300 to y 270 in 50 ms is -600.
double ReviewQuestionBox::verticalVelocity() const
{
    if (m_samples.size() < 2) {
        return 0.0;
    }
    const Sample &first = m_samples.constFirst();
    const Sample &last = m_samples.constLast();
    // Events of one instant still move: count them as a millisecond apart.
    const double seconds = std::max<qint64>(1, last.milliseconds - first.milliseconds) / 1000.0;
    return (last.position.y() - first.position.y()) / seconds;
}

bool ReviewQuestionBox::handlePress(QMouseEvent &event)
{
    // One gesture at a time: a second button pressed during it does not start another or move the
    // starting point.
    if (m_press) {
        return false;
    }
    m_press = Press{event.globalPosition(), event.button(), false, {}};
    m_samples.clear();
    recordSample(event);
    event.accept();
    return true;
}

bool ReviewQuestionBox::handleMove(QMouseEvent &event)
{
    if (!m_press) {
        return false;
    }
    recordSample(event);
    // Drags start at the pointer-down position: the slop counts toward the swipe.
    const QPointF offset = event.globalPosition() - m_press->start;
    if (!m_press->panning && std::hypot(offset.x(), offset.y()) > kDragSlop) {
        m_press->panning = true;
    }
    if (m_press->panning) {
        m_press->offset = offset;
    }
    return true;
}

bool ReviewQuestionBox::handleRelease(QMouseEvent &event, QObject *target)
{
    // Only the button that began the gesture can end it.
    if (!m_press || m_press->button != event.button()) {
        return false;
    }
    recordSample(event);
    // The press is taken out of m_press before any handler runs, so an event that arrives during a
    // callback finds no gesture in progress.
    Press press = *std::exchange(m_press, std::nullopt);
    const QPointF offset = event.globalPosition() - press.start;
    // A quick drag can reach its release without a move in between, so the distance is checked
    // once more here.
    if (!press.panning && std::hypot(offset.x(), offset.y()) > kDragSlop) {
        press.panning = true;
    }
    const double velocity = verticalVelocity();
    m_samples.clear();
    if (press.panning) {
        if (m_inputs.showRatingSide) {
            handleAnswerPanEnd(offset, velocity);
        } else {
            handleQuestionPanEnd(offset, velocity);
        }
        return true;
    }
    // A click on a zone is the zone's own, unless the whole box is one target.
    const bool onZone = target != this;
    // Returning false lets the release go on to the cell, which calls its own tap. On a deleted
    // card the box keeps the release and moves to the next card, so a cell that is still visible
    // cannot rate it.
    if (onZone && m_inputs.showRatingSide && !m_inputs.isDeleted) {
        return false;
    }
    handleClick(press.button);
    return true;
}

void ReviewQuestionBox::handleClick(Qt::MouseButton button)
{
    // Checked before the side, because a deleted card reacts alike on both: the left or right
    // button goes on to the next card.
    if (m_inputs.isDeleted) {
        if (button == Qt::LeftButton || button == Qt::RightButton) {
            if (m_inputs.onNextCard) {
                m_inputs.onNextCard();
            }
        }
        return;
    }
    // A click that reaches the box on the answer side, for instance while the cells are hidden,
    // does nothing.
    if (m_inputs.showRatingSide) {
        return;
    }
    ReviewSessionViewModel *session = m_inputs.reviewSession;
    if (button == Qt::LeftButton) {
        if (m_inputs.onHideTitleOverlay) {
            m_inputs.onHideTitleOverlay();
        }
        if (session != nullptr) {
            mkAwaitAndLog(kReviewPageLogArea, QStringLiteral("Could not show the answer"), session->revealBack());
        }
    } else if (button == Qt::RightButton && session != nullptr) {
        mkAwaitAndLog(kReviewPageLogArea, QStringLiteral("Could not skip the card"), session->skip());
    }
}

void ReviewQuestionBox::handleQuestionPanEnd(QPointF offset, double velocity)
{
    if (m_inputs.isDeleted) {
        // Speed alone decides here, not distance: 30 px upward within 100 ms is -300 and passes
        // the limit of -200, while a slow, long drag does not.
        if (velocity < kFlingVelocity && m_inputs.onNextCard) {
            m_inputs.onNextCard();
        }
        return;
    }
    // Direction does not matter, only straight-line distance: 30 across and 30 down is about 42
    // and skips. The claim is tried last, so a swipe that is too short never commits one.
    if (std::hypot(offset.x(), offset.y()) < kQuestionSwipeDistance || !tryCommitReviewSwipe()) {
        return;
    }
    if (m_inputs.onHideTitleOverlay) {
        m_inputs.onHideTitleOverlay();
    }
    if (m_inputs.reviewSession != nullptr) {
        mkAwaitAndLog(kReviewPageLogArea, QStringLiteral("Could not skip the card"),
                      m_inputs.reviewSession->skip());
    }
}

void ReviewQuestionBox::handleAnswerPanEnd(QPointF offset, double velocity)
{
    if (m_inputs.isDeleted) {
        if (velocity < kFlingVelocity && m_inputs.onNextCard) {
            m_inputs.onNextCard();
        }
        return;
    }
    // While the answer cannot be rated, a swipe neither rates nor retries.
    if (!m_inputs.canRate) {
        return;
    }
    const double vertical = std::abs(offset.y());
    // The swipe has to be at least 64 px tall and more vertical than horizontal: 70 down and 10
    // across rates easy, 70 down and 70 across does nothing.
    if (vertical < kAnswerSwipeDistance || vertical <= std::abs(offset.x())
        || !tryCommitReviewSwipe()) {
        return;
    }
    if (offset.y() >= 0) {
        if (m_inputs.onRate) {
            m_inputs.onRate(SrsRating::easy);
        }
    } else if (m_inputs.onRetry) {
        m_inputs.onRetry();
    }
}

bool ReviewQuestionBox::tryCommitReviewSwipe()
{
    if (m_pointerClaims.isEmpty()) {
        return true;
    }
    const auto first = m_pointerClaims.constBegin();
    return first.value()->tryCommit(first.key(), this, MkMobilePointerDomain::local,
                                    MkMobilePointerIntent::reviewQuestionSwipe);
}

void ReviewQuestionBox::releaseClaims()
{
    for (auto claim = m_pointerClaims.constBegin(); claim != m_pointerClaims.constEnd(); ++claim) {
        claim.value()->releasePointer(claim.key(), this);
    }
    m_pointerClaims.clear();
}

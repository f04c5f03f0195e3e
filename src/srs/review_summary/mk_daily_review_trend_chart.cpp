/*
 * Draws the daily review chart: stacked bars by rating, with one line for due cards and one for
 * reviewed cards over them. DailyReviewTrendChart keeps the inputs and, in refresh(), either shows
 * a text for a range without activity or builds a new immutable painter, which paintEvent() then
 * runs inside the frame. The painter does all geometry from the size it is given, so it keeps
 * nothing between paints. A small separate widget draws the line sample for the legend.
 */
#include "srs/review_summary/mk_daily_review_trend_chart.h"

#include "l10n/mk_app_localizations.h"
#include "theme/mk_theme_data.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Bars are stacked in this order from the bottom up.
constexpr SrsRating kStackOrder[] = {SrsRating::again, SrsRating::hard, SrsRating::good,
                                     SrsRating::easy};

// Labels are laid out at a text scale of 1: pixel sizes, whatever the user's text size.
QFont labelFont(double pixelSize)
{
    QFont font;
    font.setPixelSize(int(pixelSize));
    return font;
}

// Joins the points with a line and puts a dot on each one. A single point has no line, so it gets
// a slightly larger dot to stay noticeable.
void paintSeries(QPainter &painter, const QList<QPointF> &points, const QColor &color)
{
    if (points.isEmpty()) {
        return;
    }
    painter.setBrush(color);
    if (points.size() == 1) {
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(points.constFirst(), 3.5, 3.5);
        return;
    }
    QPainterPath path(points.constFirst());
    for (qsizetype index = 1; index < points.size(); ++index) {
        path.lineTo(points.at(index));
    }
    // The path must be stroked without a brush, or Qt would fill the area between the line and the
    // chord that closes it.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(path);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    for (const QPointF &point : points) {
        painter.drawEllipse(point, 3, 3);
    }
}

} // namespace

// Null pointers are replaced by empty containers, so the other methods can dereference both
// members without checking.
DailyReviewTrendPainter::DailyReviewTrendPainter(
    std::shared_ptr<const QList<SrsReviewTrendDay>> days,
    std::shared_ptr<const QMap<SrsRating, QColor>> ratingColors, QColor dueColor,
    QColor reviewedColor, QColor gridColor, QColor labelColor)
    : m_days(days ? std::move(days) : std::make_shared<const QList<SrsReviewTrendDay>>()),
      m_ratingColors(ratingColors ? std::move(ratingColors)
                                  : std::make_shared<const QMap<SrsRating, QColor>>()),
      m_dueColor(dueColor), m_reviewedColor(reviewedColor), m_gridColor(gridColor),
      m_labelColor(labelColor)
{
}

// Compares the shared pointers and not their contents: an equal list in a new object counts as a
// change. The two line colours are not part of this test; DailyReviewTrendChart::refresh()
// compares those itself.
bool DailyReviewTrendPainter::shouldRepaint(const DailyReviewTrendPainter &previous) const
{
    return previous.m_days != m_days || previous.m_ratingColors != m_ratingColors
           || previous.m_gridColor != m_gridColor || previous.m_labelColor != m_labelColor;
}

int DailyReviewTrendPainter::scaleMaximum() const
{
    // Starts at 1 so that paint() never divides by zero, even when all counts are 0.
    int maximum = 1;
    for (const SrsReviewTrendDay &day : *m_days) {
        maximum = std::max({maximum, day.reviewedCount(), day.dueCount()});
    }
    return maximum;
}

QStringList DailyReviewTrendPainter::valueLabels() const
{
    const int maximum = scaleMaximum();
    // Top, middle and bottom label, matching the three grid lines. The middle one is rounded to a
    // whole number, halves upwards: a maximum of 5 gives 5, 3, 0 and a maximum of 1 gives 1, 1, 0.
    return {QString::number(maximum), QString::number(std::lround(maximum / 2.0)),
            QStringLiteral("0")};
}

QList<int> DailyReviewTrendPainter::labelIndexes() const
{
    const int count = int(m_days->size());
    QList<int> indexes;
    // Index 0 is returned for an empty list as well; paint() has already left by then, so it only
    // looks up days that exist.
    if (count <= 1) {
        indexes.append(0);
        return indexes;
    }
    for (int index = 0; index < count; ++index) {
        const SrsReviewTrendDay &day = m_days->at(index);
        // Below the dense limit every day is labelled. From the limit on, only the first day, the
        // last day and days with activity are, which leaves more room between the labels.
        if (count < kDenseDayCount || index == 0 || index == count - 1 || day.reviewedCount() > 0
            || day.dueCount() > 0) {
            indexes.append(index);
        }
    }
    return indexes;
}

QString DailyReviewTrendPainter::dateLabel(const SrsReviewTrendDay &day)
{
    // Month before day, without leading zeros: 5 March becomes "3/5".
    return QString::number(day.date().month()) + u'/' + QString::number(day.date().day());
}

void DailyReviewTrendPainter::paint(QPainter &painter, const QSizeF &size) const
{
    const double width = size.width();
    const double height = size.height();
    // Written as a negated comparison so that a NaN size is rejected along with zero and negative
    // ones.
    if (m_days->isEmpty() || !(width > 0) || !(height > 0)) {
        return;
    }
    const int maximum = scaleMaximum();
    const double left = kLeft;
    const double top = kTop;
    // The max() calls keep the plot from turning inside out: a canvas smaller than its margins
    // gives a width or height of 0 instead of a negative one.
    const double right = kLeft + std::max(0.0, width - kLeft);
    const double bottom = kTop + std::max(0.0, height - kTop - kBottomSpace);
    const double plotHeight = bottom - top;
    const int dayCount = int(m_days->size());
    // Each day gets an equally wide slot; bars, points and date labels are all centred in it.
    const double slot = (right - left) / dayCount;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);

    // Grid.
    QColor grid = m_gridColor;
    grid.setAlphaF(grid.alphaF() * 0.6f);
    painter.setPen(QPen(grid, 1));
    for (int line = 0; line < 3; ++line) {
        // Gives y at 0, one half and the full plot height, so the lines run from the maximum at
        // the top to 0 at the bottom.
        const double y = top + line / 2.0 * plotHeight;
        painter.drawLine(QPointF(left, y), QPointF(right, y));
    }

    // Value labels, right-aligned 6 px left of the plot.
    const QFont valueFont = labelFont(10);
    painter.setFont(valueFont);
    painter.setPen(m_labelColor);
    const QFontMetricsF valueMetrics(valueFont);
    const QStringList values = valueLabels();
    const double labelSpace = std::max(0.0, left - 4);
    for (int line = 0; line < 3; ++line) {
        // Values too wide for the left margin are shortened with an ellipsis instead of running
        // out of the canvas.
        const QString text = valueMetrics.elidedText(values[line], Qt::ElideRight, labelSpace);
        const double textWidth = std::min(valueMetrics.horizontalAdvance(text), labelSpace);
        const double y = top + line / 2.0 * plotHeight;
        const QRectF box(left - 6 - textWidth, y - 5, textWidth, 10);
        painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter | Qt::TextDontClip, text);
    }

    // Bars.
    const double barWidth = std::clamp(0.68 * slot, 2.0, 18.0);
    painter.setPen(Qt::NoPen);
    for (int index = 0; index < dayCount; ++index) {
        const SrsReviewTrendDay &day = m_days->at(index);
        const double x = left + index * slot + (slot - barWidth) / 2;
        // y grows downwards, so base starts at the bottom and moves up by each segment. With a
        // maximum of 8 and a plot height of 160, 2 cards take 40 pixels, and 3 cards of the next
        // rating take the 60 pixels above them.
        double base = bottom;
        for (const SrsRating rating : kStackOrder) {
            const int count = day.ratingCounts().value(rating, 0);
            if (count == 0) {
                continue;
            }
            const double segment = count * plotHeight / maximum;
            // A rating without a colour of its own is drawn in the label colour.
            painter.setBrush(m_ratingColors->value(rating, m_labelColor));
            painter.drawRoundedRect(QRectF(x, base - segment, barWidth, segment), 2, 2);
            base -= segment;
        }
    }

    // Lines: due first, then reviewed; days with 0 give no point.
    const auto pointsOf = [&](auto value) {
        QList<QPointF> points;
        for (int index = 0; index < dayCount; ++index) {
            const int count = value(m_days->at(index));
            if (count != 0) {
                points.append(QPointF(left + (index + 0.5) * slot,
                                      bottom - count * plotHeight / maximum));
            }
        }
        return points;
    };
    // Drawn before the reviewed series, which therefore lies on top where the two meet.
    paintSeries(painter, pointsOf([](const SrsReviewTrendDay &day) { return day.dueCount(); }),
                m_dueColor);
    paintSeries(painter,
                pointsOf([](const SrsReviewTrendDay &day) { return day.reviewedCount(); }),
                m_reviewedColor);

    // Date labels.
    const bool dense = isDense();
    const QFont dateFont = labelFont(dense ? 9 : 10);
    const QFontMetricsF dateMetrics(dateFont);
    painter.setFont(dateFont);
    painter.setPen(m_labelColor);
    painter.setBrush(Qt::NoBrush);
    const double lineHeight = dense ? 9 : 10;
    for (const int index : labelIndexes()) {
        const QString text = dateLabel(m_days->at(index));
        const double textWidth = dateMetrics.horizontalAdvance(text);
        const double centre = left + (index + 0.5) * slot;
        if (!dense) {
            // Kept inside the canvas; a label wider than the canvas starts at its left edge.
            const double x = std::max(0.0, std::min(centre - textWidth / 2, width - textWidth));
            painter.drawText(QRectF(x, bottom + 8, textWidth, lineHeight),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, text);
        } else {
            // Saved and restored for each label, so that the shift and rotation do not add up from
            // one label to the next.
            painter.save();
            painter.translate(centre - textWidth / 2, bottom + 12);
            // This is 36 degrees counterclockwise about the label's top left corner, so the text
            // rises to the right.
            painter.rotate(-180.0 / 5);
            painter.drawText(QRectF(0, 0, textWidth, lineHeight),
                             Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, text);
            painter.restore();
        }
    }
    painter.restore();
}

// Uses the same pen width and dot radius as paintSeries(), so the legend sample looks like the
// line in the chart.
void TrendLegendLinePainter::paint(QPainter &painter, const QSizeF &size) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const double middle = size.height() / 2;
    painter.setPen(QPen(m_color, 2, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(0, middle), QPointF(size.width(), middle));
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawEllipse(QPointF(size.width() / 2, middle), 3, 3);
    painter.restore();
}

DailyReviewTrendChart::DailyReviewTrendChart(QWidget *parent)
    : QWidget(parent), m_empty(new QLabel(this))
{
    auto *layout = new QVBoxLayout(this);
    // The same 8 pixels by which paintEvent() insets the chart, so the empty text and the chart
    // fill the same area.
    layout->setContentsMargins(8, 8, 8, 8);
    m_empty->setObjectName(QStringLiteral("trendChartEmpty"));
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    layout->addWidget(m_empty);
    refresh();
}

DailyReviewTrendChart::~DailyReviewTrendChart() = default;

void DailyReviewTrendChart::setInputs(std::shared_ptr<const QList<SrsReviewTrendDay>> days,
                                      std::shared_ptr<const QMap<SrsRating, QColor>> ratingColors,
                                      QColor dueColor, QColor reviewedColor)
{
    m_days = std::move(days);
    m_ratingColors = std::move(ratingColors);
    m_dueColor = dueColor;
    m_reviewedColor = reviewedColor;
    refresh();
}

bool DailyReviewTrendChart::showsEmptyText() const
{
    // refresh() keeps a painter exactly while some day has activity, so a missing painter means
    // the text is showing.
    return m_painter == nullptr;
}

void DailyReviewTrendChart::refresh()
{
    // One day with a reviewed or due card is enough to draw the chart. Null days, an empty list
    // and a list of all zeros show the text instead.
    bool active = false;
    if (m_days) {
        for (const SrsReviewTrendDay &day : *m_days) {
            if (day.reviewedCount() >= 1 || day.dueCount() >= 1) {
                active = true;
                break;
            }
        }
    }
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const MkColorScheme &scheme = theme.colorScheme;
    const QColor muted =
        mkColor(scheme.onSurfaceVariant != 0 ? scheme.onSurfaceVariant : scheme.onSurface);
    m_empty->setText(MkViewContext::localizationsOf(this).uiNoReviewHistoryInRange());
    QPalette palette = m_empty->palette();
    palette.setColor(QPalette::WindowText, muted);
    m_empty->setPalette(palette);
    m_empty->setVisible(!active);
    if (!active) {
        // Dropping the painter also makes the next active refresh() repaint, whatever the inputs
        // are.
        m_painter.reset();
        update();
        return;
    }
    // m_days cannot be null here, because active was only set while reading it.
    auto next = std::make_unique<DailyReviewTrendPainter>(
        m_days, m_ratingColors, m_dueColor, m_reviewedColor,
        mkColor(scheme.outlineVariant != 0 ? scheme.outlineVariant : scheme.onBackground), muted);
    // The same days and colours draw the same picture.
    const bool repaint = m_painter == nullptr || next->shouldRepaint(*m_painter)
                         || m_dueColor != m_shownDueColor || m_reviewedColor != m_shownReviewedColor;
    // The new painter is kept even without a repaint. The shown colours change only together with
    // update(), so they record what was last requested for the screen.
    m_painter = std::move(next);
    if (repaint) {
        m_shownDueColor = m_dueColor;
        m_shownReviewedColor = m_reviewedColor;
        update();
    }
}

void DailyReviewTrendChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const MkColorScheme &scheme = MkViewContext::themeOf(this).colorScheme;
    painter.setPen(QPen(mkColor(scheme.outlineVariant != 0 ? scheme.outlineVariant
                                                           : scheme.onBackground),
                        1));
    painter.setBrush(Qt::NoBrush);
    // Moving the edges in by half a pixel puts the 1 pixel wide pen on whole pixels and keeps it
    // inside the widget. The frame is drawn with or without a chart.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    if (m_painter != nullptr) {
        // Counts paints of the chart itself; drawing only the frame does not add to it.
        ++m_paintCount;
        painter.translate(8, 8);
        // Takes 8 pixels off each side. In a widget of 16 pixels or less the size is not positive,
        // and the painter draws nothing.
        m_painter->paint(painter, QSizeF(width() - 16, height() - 16));
    }
}

void DailyReviewTrendChart::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The painter works out its geometry from the size at each paint, so a resize needs a repaint
    // but no new painter.
    update();
}

void DailyReviewTrendChart::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The theme colours are built into the painter, so a new palette has to go through refresh().
    // That sets a palette only on the child label, so this handler is not entered again.
    if (event->type() == QEvent::PaletteChange) {
        refresh();
    }
}

TrendLegendLine::TrendLegendLine(QColor color, QWidget *parent)
    : QWidget(parent), m_painter(color)
{
    // The size is fixed, and sizeHint() reports the same value, so layouts neither stretch nor
    // squeeze the sample.
    setFixedSize(TrendLegendLinePainter::kSize.toSize());
}

QSize TrendLegendLine::sizeHint() const
{
    return TrendLegendLinePainter::kSize.toSize();
}

void TrendLegendLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    m_painter.paint(painter, QSizeF(size()));
}

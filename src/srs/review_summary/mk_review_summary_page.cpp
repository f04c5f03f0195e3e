/*
 * Shows the review statistics of one range as metric tiles, adherence bars and a history chart
 * with chips, under a header that picks the range. A change of inputs, range, palette or language
 * goes through rebuild(), which loads the summary on the calling thread, replaces the header and
 * builds new content from the stored summary. Pointers to the header, its buttons, the grid or the
 * chart therefore last only until the next rebuild. Crossing the compact width replaces the header
 * alone, and hiding the page on a range other than 30 days marks it stale, so that the next show
 * rebuilds it.
 */
#include "srs/review_summary/mk_review_summary_page.h"

#include "l10n/mk_app_localizations.h"
#include "foundation/mk_exceptions.h"
#include "logging/mk_app_log_catch.h"
#include "logging/mk_app_logger.h"
#include "srs/review_summary/mk_daily_review_trend_chart.h"
#include "srs/review_summary/mk_review_summary_controller.h"
#include "theme/mk_theme_data.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_elided_label.h"
#include "ui/controls/mk_wrapping_row.h"
#include "ui/mk_view_context.h"

#include <QButtonGroup>
#include <QEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace {

// The range buttons follow this order; a range left out here gets no button, and rangeButton()
// finds none for it.
constexpr ReviewSummaryRange kRanges[] = {ReviewSummaryRange::last7Days,
                                          ReviewSummaryRange::last30Days, ReviewSummaryRange::all};
// buildContent() pairs these by index with its four rating labels, so both must keep the same
// order and length.
constexpr SrsRating kRatings[] = {SrsRating::again, SrsRating::hard, SrsRating::good,
                                  SrsRating::easy};

// The plain text format keeps a string that looks like markup from being rendered as rich text.
QLabel *summaryLabel(const QString &text, QWidget *parent = nullptr)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}

// Scales whichever size the font was set with: Qt gives a pixel size of -1 for a font set in
// points, and a point size of -1 for one set in pixels. A 14 pixel base times 22.0 / 14.0 gives 22
// pixels. A negative weight keeps the weight of the base.
QFont scaled(const QFont &base, double factor, int weight = -1)
{
    QFont font = base;
    if (font.pixelSize() > 0) {
        font.setPixelSize(std::max(1, int(std::lround(font.pixelSize() * factor))));
    } else {
        font.setPointSizeF(font.pointSizeF() * factor);
    }
    if (weight >= 0) {
        font.setWeight(QFont::Weight(weight));
    }
    return font;
}

// A zero onSurfaceVariant is taken as not set, and onSurface stands in for it.
QColor mutedOf(const MkThemeData &theme)
{
    const MkColorScheme &scheme = theme.colorScheme;
    return mkColor(scheme.onSurfaceVariant != 0 ? scheme.onSurfaceVariant : scheme.onSurface);
}

QColor outlineOf(const MkThemeData &theme)
{
    const MkColorScheme &scheme = theme.colorScheme;
    return mkColor(scheme.outlineVariant != 0 ? scheme.outlineVariant : scheme.onBackground);
}

// A box with a thin border and rounded corners.
class FramedBox final : public QWidget
{
public:
    FramedBox(QColor border, QWidget *parent = nullptr) : QWidget(parent), m_border(border) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(m_border, 1));
        // The pen is centred on the path, so the half-pixel inset keeps the one-wide line inside
        // the widget: at a width of 100 the sides run along 0.5 and 99.5 and cover 0 to 1 and 99
        // to 100.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    QColor m_border;
};

// A horizontal bar filled to a fraction in one colour over a faint track.
class FillBar final : public QWidget
{
public:
    // The fraction is drawn as given, without clamping, so the caller has to keep it between 0 and
    // 1. It is also set as a property, which makes it readable from outside although the class has
    // no getter.
    FillBar(double fraction, QColor color, QColor track, QWidget *parent = nullptr)
        : QWidget(parent), m_fraction(fraction), m_color(color), m_track(track)
    {
        setFixedHeight(8);
        setMinimumWidth(40);
        setObjectName(QStringLiteral("reviewSummaryFillBar"));
        setProperty("fraction", fraction);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_track);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
        if (m_fraction > 0) {
            painter.setBrush(m_color);
            painter.drawRoundedRect(QRectF(0, 0, width() * m_fraction, height()), 4, 4);
        }
    }

private:
    double m_fraction;
    QColor m_color;
    QColor m_track;
};

// A pill tinted with its colour.
class TintedChip final : public QWidget
{
public:
    TintedChip(QColor color, QWidget *parent = nullptr) : QWidget(parent), m_tint(color)
    {
        m_tint.setAlphaF(0.14f);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_tint);
        painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    }

private:
    QColor m_tint;
};

} // namespace

// Colours the rating chips, while the chart's stacked bars take their colours from m_ratingColors,
// filled in the page's constructor. The two lists must agree, or the chips no longer explain the
// bars.
QColor MkReviewSummaryColors::ofRating(SrsRating rating)
{
    switch (rating) {
    case SrsRating::again:
        return kRed;
    case SrsRating::hard:
        return kOrange;
    case SrsRating::good:
        return kBlue;
    case SrsRating::easy:
        return kGreen;
    }
    return kBlue;
}

MkReviewSummaryMetricGrid::MkReviewSummaryMetricGrid(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("reviewSummaryMetricGrid"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag a parent layout would not ask heightForWidth(), and the grid would not get
    // taller when its tiles wrap into more rows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Takes the tile as a child. setParent() hides a widget, hence the show(), and updateGeometry()
// has the parent layout ask for the new height. The tile gets its place only in the next
// resizeEvent().
void MkReviewSummaryMetricGrid::addTile(QWidget *tile)
{
    tile->setParent(this);
    m_tiles.append(tile);
    tile->show();
    updateGeometry();
}

// 419 gives one column, 420 to 759 two, and 760 four.
int MkReviewSummaryMetricGrid::columnCountFor(int width)
{
    if (width < 420) {
        return 1;
    }
    return width < 760 ? 2 : 4;
}

// Measures the rows and, with apply set, also places the tiles, so the height reported to the
// layout and the real placement follow the same arithmetic. Each row is as tall as its tallest
// size hint. Five tiles at a width of 500 make rows of two, two and one.
int MkReviewSummaryMetricGrid::arrange(int width, bool apply) const
{
    const int columns = columnCountFor(width);
    // Gaps lie only between columns. With a gap of 12, for example, a width of 765 leaves (765 -
    // 36) / 4 = 182.25 for each tile.
    const double tileWidth = (width - (columns - 1) * kGap) / double(columns);
    int y = 0;
    for (qsizetype start = 0; start < m_tiles.size(); start += columns) {
        int rowHeight = 0;
        for (qsizetype index = start; index < std::min<qsizetype>(start + columns, m_tiles.size());
             ++index) {
            rowHeight = std::max(rowHeight, m_tiles.at(index)->sizeHint().height());
        }
        for (qsizetype index = start; index < std::min<qsizetype>(start + columns, m_tiles.size());
             ++index) {
            if (apply) {
                const int column = int(index - start);
                // Both edges are rounded from their exact positions, so rounding errors do not add
                // up over the columns. In that example the last tile runs from 582.75, rounded to
                // 583, to exactly 765.
                const int left = int(std::lround(column * (tileWidth + kGap)));
                const int right = int(std::lround(column * (tileWidth + kGap) + tileWidth));
                m_tiles.at(index)->setGeometry(left, y, right - left, rowHeight);
            }
        }
        y += rowHeight + kGap;
    }
    // Each row added a gap below itself; the last one is taken off again, and an empty grid has
    // none to take off.
    return m_tiles.isEmpty() ? 0 : y - kGap;
}

int MkReviewSummaryMetricGrid::heightForWidth(int width) const
{
    return arrange(width, false);
}

QSize MkReviewSummaryMetricGrid::sizeHint() const
{
    return QSize(760, arrange(760, false));
}

// The zero width lets the grid shrink down to one column, while the height still covers the rows
// that the present width needs.
QSize MkReviewSummaryMetricGrid::minimumSizeHint() const
{
    return QSize(0, arrange(std::max(width(), 1), false));
}

void MkReviewSummaryMetricGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    arrange(width(), true);
}

ReviewSummaryPage::ReviewSummaryPage(QWidget *parent)
    : QWidget(parent), m_layout(new QVBoxLayout(this)), m_scroll(new QScrollArea(this)),
      m_error(new QLabel(this))
{
    setObjectName(QStringLiteral("reviewSummaryPage"));
    // Made once and shared with each chart built later, so the colours stay the very same object
    // across rebuilds.
    m_ratingColors = std::make_shared<const QMap<SrsRating, QColor>>(QMap<SrsRating, QColor>{
        {SrsRating::again, MkReviewSummaryColors::kRed},
        {SrsRating::hard, MkReviewSummaryColors::kOrange},
        {SrsRating::good, MkReviewSummaryColors::kBlue},
        {SrsRating::easy, MkReviewSummaryColors::kGreen},
    });
    m_layout->setContentsMargins(24, 16, 24, 16);
    m_layout->setSpacing(16);
    m_error->setObjectName(QStringLiteral("reviewSummaryError"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setWordWrap(true);
    m_error->hide();
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_layout->addWidget(m_error);
    m_layout->addWidget(m_scroll, 1);
    rebuild();
}

ReviewSummaryPage::~ReviewSummaryPage() = default;

// Keeps the chosen range: the new controller is asked for the one shown so far. Inputs without a
// controller show an empty summary.
void ReviewSummaryPage::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    rebuild();
}

void ReviewSummaryPage::setRange(ReviewSummaryRange range)
{
    m_range = range;
    rebuild();
}

QString ReviewSummaryPage::rangeText(ReviewSummaryRange range)
{
    switch (range) {
    case ReviewSummaryRange::last7Days:
        return QStringLiteral("7 days");
    case ReviewSummaryRange::last30Days:
        return QStringLiteral("30 days");
    case ReviewSummaryRange::all:
        return QStringLiteral("All");
    }
    return {};
}

// Shows the largest whole unit, cut and not rounded, with the sign of the delay: 47 hours give
// +1d, 90 minutes +1h and -45 minutes -45m.
QString ReviewSummaryPage::formatDelay(std::chrono::microseconds delay)
{
    using namespace std::chrono;
    // The cast cuts towards zero, so less than a minute either way counts as on time: 59 and -59
    // seconds both give 0 minutes.
    if (duration_cast<minutes>(delay).count() == 0) {
        return QStringLiteral("On time");
    }
    const QString sign = delay.count() < 0 ? QStringLiteral("-") : QStringLiteral("+");
    const microseconds magnitude = delay.count() < 0 ? -delay : delay;
    const qint64 days = duration_cast<hours>(magnitude).count() / 24;
    if (days >= 1) {
        return sign + QString::number(days) + u'd';
    }
    const qint64 wholeHours = duration_cast<hours>(magnitude).count();
    if (wholeHours < 1) {
        return sign + QString::number(duration_cast<minutes>(magnitude).count()) + u'm';
    }
    return sign + QString::number(wholeHours) + u'h';
}

QString ReviewSummaryPage::formatRate(double rate)
{
    return QString::number(std::lround(rate * 100)) + u'%';
}

// Looks among the buttons of the current header, by the id they got in rebuildHeader(). Do not
// keep the result: the next rebuild discards that button.
QAbstractButton *ReviewSummaryPage::rangeButton(ReviewSummaryRange range) const
{
    return m_rangeGroup != nullptr ? m_rangeGroup->button(int(range)) : nullptr;
}

// Only crossing kCompactWidth replaces the header; other resizes leave it alone, and neither kind
// loads the summary again.
void ReviewSummaryPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if ((width() < kCompactWidth) != m_compact) {
        rebuildHeader();
    }
}

// Colours and texts are fixed in the widgets as they are built, so a new palette or language needs
// new widgets. The summary is read again as well.
void ReviewSummaryPage::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange) {
        rebuild();
    }
}

// A spontaneous hide, such as minimising the window, keeps the range. A hide by the program sets
// it back to 30 days, while the old content stays in place until showEvent() rebuilds it.
void ReviewSummaryPage::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Only noted here: the page may be going away with its window.
    if (!event->spontaneous() && m_range != ReviewSummaryRange::last30Days) {
        m_range = ReviewSummaryRange::last30Days;
        m_stale = true;
    }
}

void ReviewSummaryPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_stale) {
        rebuild();
    }
}

void ReviewSummaryPage::rebuild()
{
    // Cleared before the load, so a load that fails is not repeated by the next show.
    m_stale = false;
    m_error->hide();
    try {
        m_summary = m_inputs.controller != nullptr ? m_inputs.controller->loadSummary(m_range)
                                                   : SrsReviewSummary(m_range, {}, {}, {}, {});
    } catch (...) {
        // The query's failure shows in place of the statistics; it must not leave the build.
        const std::exception_ptr error = std::current_exception();
        MkAppLogger::error(QStringLiteral("Could not load the review summary"),
                           QStringLiteral("review"),
                           MkAppLogExtras{std::nullopt, mkAppLogErrorText(error), std::nullopt});
        m_error->setText(mkShownExceptionText(error));
        m_error->show();
        // Leaves buildContent() an empty summary of the current range instead of figures from an
        // earlier load.
        m_summary = SrsReviewSummary(m_range, {}, {}, {}, {});
    }
    rebuildHeader();
    // setWidget() would delete the old content at once. Taking it out first hands it to the page,
    // which lets it live until control is back in the event loop.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    m_content = buildContent();
    m_scroll->setWidget(m_content);
    m_content->setVisible(!m_error->isVisible());
}

// Builds the header for the present width from the theme, the texts and m_range, without touching
// the summary. m_header, m_rangeGroup and m_closeButton are replaced together, so none of them
// points into an old header.
void ReviewSummaryPage::rebuildHeader()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const QColor muted = mutedOf(theme);
    m_compact = width() < kCompactWidth;
    if (m_header != nullptr) {
        m_layout->removeWidget(m_header);
        m_header->hide();
        // The close or a range button may be the sender of what led here.
        m_header->deleteLater();
    }
    m_header = new QWidget(this);
    m_header->setObjectName(QStringLiteral("reviewSummaryHeader"));
    m_header->setProperty("compact", m_compact);

    auto *icon = new QLabel(m_header);
    icon->setPixmap(mkMaterialIconPixmap(QStringLiteral("insights"), 24, muted,
                                         devicePixelRatioF()));
    auto *title = new MkElidedLabel(m_header);
    title->setObjectName(QStringLiteral("reviewSummaryTitle"));
    title->setText(texts.uiReviewSummary());
    title->setFont(scaled(font(), 22.0 / 14.0, QFont::Bold));

    auto *selector = new QWidget;
    selector->setObjectName(QStringLiteral("reviewSummaryRanges"));
    auto *segments = new QHBoxLayout(selector);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    m_rangeGroup = new QButtonGroup(selector);
    m_rangeGroup->setExclusive(true);
    for (const ReviewSummaryRange range : kRanges) {
        auto *segment = new QPushButton(rangeText(range), selector);
        segment->setCheckable(true);
        segment->setChecked(range == m_range);
        segment->setCursor(Qt::PointingHandCursor);
        // The range is the button's id; the click handler and rangeButton() rely on that to get
        // from one to the other.
        m_rangeGroup->addButton(segment, int(range));
        segments->addWidget(segment);
    }
    connect(m_rangeGroup, &QButtonGroup::idClicked, this, [this](int id) {
        const auto range = ReviewSummaryRange(id);
        // A click on the button already checked is reported too, and would otherwise load the same
        // range again.
        if (range != m_range) {
            setRange(range);
        }
    });

    m_closeButton = new QToolButton(m_header);
    m_closeButton->setObjectName(QStringLiteral("reviewSummaryClose"));
    m_closeButton->setAutoRaise(true);
    m_closeButton->setIcon(mkMaterialIcon(QStringLiteral("close"), muted));
    m_closeButton->setIconSize(QSize(20, 20));
    m_closeButton->setToolTip(texts.uiCloseSummary());
    m_closeButton->setAccessibleName(texts.uiCloseSummary());
    connect(m_closeButton, &QToolButton::clicked, this, [this] {
        // Calls a copy, so the function stays alive even if the call replaces m_inputs.
        if (const std::function<void()> close = m_inputs.onClose) {
            close();
        }
    });

    auto *column = new QVBoxLayout(m_header);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(icon);
    row->addWidget(title, 1);
    if (m_compact) {
        row->addWidget(m_closeButton);
        column->addLayout(row);
        // In the narrow layout the ranges get a line of their own that scrolls sideways when they
        // do not fit, while the title shares the first line with the close button.
        auto *strip = new QScrollArea(m_header);
        strip->setObjectName(QStringLiteral("reviewSummaryRangeStrip"));
        strip->setFrameShape(QFrame::NoFrame);
        strip->setWidgetResizable(true);
        strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        strip->viewport()->setAutoFillBackground(false);
        strip->setWidget(selector);
        strip->setFixedHeight(selector->sizeHint().height() + 4);
        column->addWidget(strip);
    } else {
        row->addWidget(selector);
        row->addWidget(m_closeButton);
        column->addLayout(row);
    }
    m_layout->insertWidget(0, m_header);
    m_header->show();
}

// Builds everything from m_summary without loading, and returns it without a parent; the scroll
// area takes it over in rebuild(). m_grid and m_chart point into this content, so they are
// replaced with it.
QWidget *ReviewSummaryPage::buildContent()
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const SrsReviewSummary &summary = m_summary;

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("reviewSummaryContent"));
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);

    m_grid = new MkReviewSummaryMetricGrid(content);
    // With 2 early, 5 on time, 2 slightly late and 1 very late, onSchedule is 7 and timed is 10,
    // shown as 7/10. The percentage comes from the summary itself.
    const int onSchedule = summary.earlyCount() + summary.onTimeCount();
    const int timed = onSchedule + summary.slightlyLateCount() + summary.veryLateCount();
    m_grid->addTile(buildTile(texts.uiReviewed(), QString::number(summary.reviewedCount()),
                              rangeText(m_range)));
    m_grid->addTile(buildTile(texts.uiOnSchedule(), formatRate(summary.onScheduleRate()),
                              QString::number(onSchedule) + u'/' + QString::number(timed)));
    m_grid->addTile(buildTile(texts.uiAverageDelay(), formatDelay(summary.averageDelay()),
                              texts.uiReviewedVsLongTermDue()));
    m_grid->addTile(buildTile(texts.uiAllDueNow(), QString::number(summary.dueNowCount()),
                              texts.uiOverdueCount(summary.overdueCount())));
    column->addWidget(m_grid);

    auto *bars = new QWidget;
    auto *barColumn = new QVBoxLayout(bars);
    barColumn->setContentsMargins(0, 0, 0, 0);
    barColumn->setSpacing(8);
    // The four counts below add up to this total, so the bars share one scale; in that example
    // they fill to 0.2, 0.5, 0.2 and 0.1.
    const int total = timed;
    barColumn->addWidget(
        buildCountBar(texts.uiEarly(), summary.earlyCount(), total, MkReviewSummaryColors::kBlue));
    barColumn->addWidget(buildCountBar(texts.uiOnTime(), summary.onTimeCount(), total,
                                       MkReviewSummaryColors::kGreen));
    barColumn->addWidget(buildCountBar(texts.uiSlightlyLate(), summary.slightlyLateCount(), total,
                                       MkReviewSummaryColors::kOrange));
    barColumn->addWidget(buildCountBar(texts.uiVeryLate(), summary.veryLateCount(), total,
                                       MkReviewSummaryColors::kRed));
    column->addWidget(buildSection(texts.uiScheduleAdherence(), bars));

    auto *history = new QWidget;
    auto *historyColumn = new QVBoxLayout(history);
    historyColumn->setContentsMargins(0, 0, 0, 0);
    historyColumn->setSpacing(12);
    m_chart = new DailyReviewTrendChart(history);
    m_chart->setObjectName(QStringLiteral("reviewSummaryChart"));
    m_chart->setFixedHeight(kChartHeight);
    // The red and teal of the two lines must match the line samples of the legend chips below.
    m_chart->setInputs(std::make_shared<const QList<SrsReviewTrendDay>>(summary.trendDays()),
                       m_ratingColors, MkReviewSummaryColors::kRed, MkReviewSummaryColors::kTeal);
    historyColumn->addWidget(m_chart);
    auto *chips = new MkWrappingRow(history, 8, 8);
    chips->setObjectName(QStringLiteral("reviewSummaryChips"));
    const QString ratingLabels[] = {texts.ratingAgain(), texts.ratingHard(), texts.ratingGood(),
                                    texts.ratingEasy()};
    for (int index = 0; index < 4; ++index) {
        const SrsRating rating = kRatings[index];
        chips->add(buildChip(ratingLabels[index] + u' '
                                 + QString::number(summary.ratingCounts().value(rating, 0)),
                             MkReviewSummaryColors::ofRating(rating), nullptr));
    }
    chips->add(buildChip(texts.uiLongTermDue(), MkReviewSummaryColors::kRed,
                         new TrendLegendLine(MkReviewSummaryColors::kRed)));
    chips->add(buildChip(texts.uiReviewed(), MkReviewSummaryColors::kTeal,
                         new TrendLegendLine(MkReviewSummaryColors::kTeal)));
    historyColumn->addWidget(chips);
    column->addWidget(buildSection(texts.uiHistoryGraph(), history));
    column->addStretch(1);
    Q_UNUSED(theme);
    return content;
}

// The label and the detail share one muted palette, while the value keeps the normal text colour.
QWidget *ReviewSummaryPage::buildTile(const QString &label, const QString &value,
                                      const QString &detail)
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    auto *tile = new FramedBox(outlineOf(theme));
    tile->setObjectName(QStringLiteral("reviewSummaryTile"));
    tile->setAccessibleName(label);
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(14, 12, 14, 12);
    column->setSpacing(4);
    QLabel *name = summaryLabel(label, tile);
    name->setObjectName(QStringLiteral("reviewSummaryTileLabel"));
    name->setFont(scaled(font(), 12.0 / 14.0, QFont::Medium));
    QPalette palette = name->palette();
    palette.setColor(QPalette::WindowText, mutedOf(theme));
    name->setPalette(palette);
    auto *shown = new MkElidedLabel(tile);
    shown->setObjectName(QStringLiteral("reviewSummaryTileValue"));
    shown->setText(value);
    shown->setFont(scaled(font(), 28.0 / 14.0, QFont::Bold));
    QLabel *more = summaryLabel(detail, tile);
    more->setObjectName(QStringLiteral("reviewSummaryTileDetail"));
    more->setFont(scaled(font(), 12.0 / 14.0));
    more->setPalette(palette);
    column->addWidget(name);
    column->addWidget(shown);
    column->addWidget(more);
    return tile;
}

QWidget *ReviewSummaryPage::buildSection(const QString &title, QWidget *body)
{
    auto *frame = new FramedBox(outlineOf(MkViewContext::themeOf(this)));
    frame->setObjectName(QStringLiteral("reviewSummarySection"));
    frame->setAccessibleName(title);
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(12);
    QLabel *heading = summaryLabel(title, frame);
    heading->setFont(scaled(font(), 16.0 / 14.0, QFont::Bold));
    column->addWidget(heading);
    body->setParent(frame);
    column->addWidget(body);
    return frame;
}

// The name and the number have fixed widths and the bar takes the rest, so the bars of stacked
// rows start and end in line.
QWidget *ReviewSummaryPage::buildCountBar(const QString &label, int count, int total,
                                          const QColor &color)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("reviewSummaryCountBar"));
    row->setAccessibleName(label);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    QLabel *name = summaryLabel(label, row);
    name->setFixedWidth(112);
    layout->addWidget(name);
    QColor track = color;
    track.setAlphaF(0.15f);
    // Without timed reviews the total is 0, and the bar stays empty instead of dividing by it. The
    // cast keeps this from being a whole-number division: 3 of 12 gives 0.25, not 0.
    layout->addWidget(new FillBar(total > 0 ? double(count) / total : 0.0, color, track, row), 1);
    QLabel *number = summaryLabel(QString::number(count), row);
    number->setObjectName(QStringLiteral("reviewSummaryCount"));
    number->setFixedWidth(48);
    number->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(number);
    return row;
}

QWidget *ReviewSummaryPage::buildChip(const QString &label, const QColor &color, QWidget *sample)
{
    auto *chip = new TintedChip(color);
    chip->setObjectName(sample != nullptr ? QStringLiteral("reviewSummaryLegendChip")
                                          : QStringLiteral("reviewSummaryRatingChip"));
    chip->setAccessibleName(label);
    QPalette palette = chip->palette();
    // The text takes a darker shade of the chip's colour, to stand out from the pale fill; 140
    // divides the colour's brightness by 1.4.
    palette.setColor(QPalette::WindowText, color.darker(140));
    auto *layout = new QHBoxLayout(chip);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(6);
    if (sample != nullptr) {
        sample->setParent(chip);
        layout->addWidget(sample);
    }
    QLabel *text = summaryLabel(label, chip);
    text->setPalette(palette);
    layout->addWidget(text);
    return chip;
}

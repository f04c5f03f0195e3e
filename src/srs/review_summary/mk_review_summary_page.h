#pragma once

#include "search/review/mk_review_summary_range.h"
#include "search/review/mk_srs_review_summary.h"
#include "srs/scheduling/mk_srs_rating.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

class DailyReviewTrendChart;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class ReviewSummaryController;

// The colours of the review statistics, shared by the chart, the chips and the count bars.
namespace MkReviewSummaryColors {
inline const QColor kRed = QColor::fromRgba(0xFFEF4444);
inline const QColor kOrange = QColor::fromRgba(0xFFF59E0B);
inline const QColor kBlue = QColor::fromRgba(0xFF3B82F6);
inline const QColor kGreen = QColor::fromRgba(0xFF22C55E);
inline const QColor kTeal = QColor::fromRgba(0xFF14B8A6);
QColor ofRating(SrsRating rating);
} // namespace MkReviewSummaryColors

// The four metric tiles, laid out in 1, 2 or 4 columns by the grid's own width.
class MkReviewSummaryMetricGrid final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kGap = 12;

    explicit MkReviewSummaryMetricGrid(QWidget *parent = nullptr);

    void addTile(QWidget *tile);
    const QList<QWidget *> &tiles() const { return m_tiles; }
    static int columnCountFor(int width);
    int columnCount() const { return columnCountFor(width()); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    int arrange(int width, bool apply) const;

    QList<QWidget *> m_tiles;
};

// The statistics page of the flashcards for the last 7 days, the last 30 days or all time:
// reviews and how closely they kept to schedule, the average delay, the cards due now, the
// reviews by rating and the daily trend. It keeps only the chosen range and loads the summary
// again at every build.
class ReviewSummaryPage final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kCompactWidth = 560;
    static constexpr int kChartHeight = 184;

    struct Inputs
    {
        // Must outlive the page; none shows the empty summary.
        const ReviewSummaryController *controller = nullptr;
        std::function<void()> onClose;
    };

    explicit ReviewSummaryPage(QWidget *parent = nullptr);
    ~ReviewSummaryPage() override;

    // Builds the page again, which loads the summary again.
    void setInputs(Inputs inputs);
    ReviewSummaryRange range() const { return m_range; }
    void setRange(ReviewSummaryRange range);

    // "7 days", "30 days", "All".
    static QString rangeText(ReviewSummaryRange range);
    // "On time" under a whole minute either way, else a sign and whole days ("d"), minutes
    // ("m", under an hour) or hours ("h").
    static QString formatDelay(std::chrono::microseconds delay);
    // The rate as a whole percentage, halves away from zero.
    static QString formatRate(double rate);

    bool isCompact() const { return m_compact; }
    const SrsReviewSummary &summary() const { return m_summary; }
    QToolButton *closeButton() const { return m_closeButton; }
    QAbstractButton *rangeButton(ReviewSummaryRange range) const;
    QWidget *header() const { return m_header; }
    MkReviewSummaryMetricGrid *metricGrid() const { return m_grid; }
    DailyReviewTrendChart *chart() const { return m_chart; }
    // The error text when the summary could not be loaded; else hidden.
    QLabel *errorLabel() const { return m_error; }
    // The content column, replaced at every build.
    QWidget *content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;
    // Leaving the summary forgets the range: the next opening starts at 30 days.
    void hideEvent(QHideEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    void rebuildHeader();
    QWidget *buildContent();
    QWidget *buildTile(const QString &label, const QString &value, const QString &detail);
    QWidget *buildSection(const QString &title, QWidget *body);
    QWidget *buildCountBar(const QString &label, int count, int total, const QColor &color);
    QWidget *buildChip(const QString &label, const QColor &color, QWidget *sample);

    Inputs m_inputs;
    ReviewSummaryRange m_range = ReviewSummaryRange::last30Days;
    SrsReviewSummary m_summary;
    bool m_compact = false;
    // The range was reset while hidden; the next showing builds again.
    bool m_stale = false;
    QVBoxLayout *m_layout;
    QWidget *m_header = nullptr;
    QToolButton *m_closeButton = nullptr;
    QButtonGroup *m_rangeGroup = nullptr;
    QScrollArea *m_scroll;
    QLabel *m_error;
    QWidget *m_content = nullptr;
    MkReviewSummaryMetricGrid *m_grid = nullptr;
    DailyReviewTrendChart *m_chart = nullptr;
    std::shared_ptr<const QMap<SrsRating, QColor>> m_ratingColors;
};

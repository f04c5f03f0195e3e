#pragma once

#include "search/review/mk_srs_review_trend_builder.h"
#include "srs/scheduling/mk_srs_rating.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QSizeF>
#include <QStringList>
#include <QWidget>

#include <memory>

class QLabel;
class QPainter;

// The review summary's daily trend: one bar per day stacked from its reviews by rating, the due
// and the reviewed counts as two lines across the days, a three-line grid with value labels and
// the date labels below. It draws straight on the painter in one pass per element.
class DailyReviewTrendPainter
{
public:
    static constexpr double kLeft = 30;
    static constexpr double kTop = 4;
    static constexpr double kBottomSpace = 50;
    static constexpr int kDenseDayCount = 9;

    // The days and colours are shared, so a painter made for the same ones can tell it needs no
    // repaint.
    DailyReviewTrendPainter(std::shared_ptr<const QList<SrsReviewTrendDay>> days,
                            std::shared_ptr<const QMap<SrsRating, QColor>> ratingColors,
                            QColor dueColor, QColor reviewedColor, QColor gridColor,
                            QColor labelColor);

    void paint(QPainter &painter, const QSizeF &size) const;
    // True unless `previous` has the very same days and rating colours and the same grid and
    // label colours.
    bool shouldRepaint(const DailyReviewTrendPainter &previous) const;

    // The largest due or reviewed count of a day, at least 1.
    int scaleMaximum() const;
    // The value labels of the top, middle and bottom grid line.
    QStringList valueLabels() const;
    // Nine days or more: smaller date labels, thinned and slanted.
    bool isDense() const { return m_days->size() >= kDenseDayCount; }
    // The days that get a date label, ascending.
    QList<int> labelIndexes() const;
    // "M/D" without leading zeros.
    static QString dateLabel(const SrsReviewTrendDay &day);

private:
    std::shared_ptr<const QList<SrsReviewTrendDay>> m_days;
    std::shared_ptr<const QMap<SrsRating, QColor>> m_ratingColors;
    QColor m_dueColor;
    QColor m_reviewedColor;
    QColor m_gridColor;
    QColor m_labelColor;
};

// The short line with a dot that a legend chip of the trend shows before its label.
class TrendLegendLinePainter
{
public:
    static constexpr QSizeF kSize{22, 10};

    explicit TrendLegendLinePainter(QColor color) : m_color(color) {}

    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const TrendLegendLinePainter &previous) const
    {
        return previous.m_color != m_color;
    }

private:
    QColor m_color;
};

// The chart in a rounded, bordered box: the painter while some day has reviews or due cards,
// else "No review history in this range yet.".
class DailyReviewTrendChart final : public QWidget
{
    Q_OBJECT

public:
    explicit DailyReviewTrendChart(QWidget *parent = nullptr);
    ~DailyReviewTrendChart() override;

    void setInputs(std::shared_ptr<const QList<SrsReviewTrendDay>> days,
                   std::shared_ptr<const QMap<SrsRating, QColor>> ratingColors, QColor dueColor,
                   QColor reviewedColor);

    bool showsEmptyText() const;
    QLabel *emptyLabel() const { return m_empty; }
    const DailyReviewTrendPainter *painter() const { return m_painter.get(); }
    // How many times the chart was painted; for tests of the repaint rule.
    int paintCount() const { return m_paintCount; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    std::shared_ptr<const QList<SrsReviewTrendDay>> m_days;
    std::shared_ptr<const QMap<SrsRating, QColor>> m_ratingColors;
    QColor m_dueColor;
    QColor m_reviewedColor;
    QColor m_shownDueColor;
    QColor m_shownReviewedColor;
    std::unique_ptr<DailyReviewTrendPainter> m_painter;
    QLabel *m_empty;
    int m_paintCount = 0;
};

// A legend chip's line sample, 22 by 10.
class TrendLegendLine final : public QWidget
{
    Q_OBJECT

public:
    explicit TrendLegendLine(QColor color, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TrendLegendLinePainter m_painter;
};

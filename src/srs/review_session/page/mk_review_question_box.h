#pragma once

#include "srs/scheduling/mk_srs_rating.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPainterPath>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class MkMobilePointerClaimScope;
class QFont;
class QPainter;
class ReviewRatingZone;
class ReviewSessionViewModel;

// The fixed-height box under a review card. While the question shows it is one large button: a
// click reveals the answer, a right click or a swipe of 40 px skips. While the answer shows it is
// the rating control: four rating zones (again, hard, good, easy), each with the days until the
// card would be due again, and a vertical swipe that rates easy (down) or retries (up). The
// question is always written over it, at most three lines; the box tells the card view, after
// the frame, when the question does not fit.
//
// The card view makes a new box for each card, so no gesture outlives its card.
class ReviewQuestionBox final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kHeight = 96;
    static constexpr int kCompactHeight = 112;
    static constexpr int kMargin = 16;
    static constexpr int kCompactMargin = 24;
    static constexpr int kCornerRadius = 12;
    static constexpr int kMaximumQuestionLines = 3;
    static constexpr double kQuestionSwipeDistance = 40.0;
    static constexpr double kAnswerSwipeDistance = 64.0;
    // Logical pixels per second, upward.
    static constexpr double kFlingVelocity = -200.0;

    struct Inputs
    {
        ReviewSessionViewModel *reviewSession = nullptr;
        QString front;
        // The card's link hides answer tables; a marker shows it.
        bool hideTable = false;
        QMap<SrsRating, QString> projectionLabels;
        // The answer shows and is ready.
        bool showRatingSide = false;
        bool canRate = false;
        bool isDeleted = false;
        bool eInkModeEnabled = false;
        std::function<void()> onHideTitleOverlay;
        std::function<void(SrsRating rating)> onRate;
        std::function<void()> onRetry;
        std::function<void()> onNextCard;
        std::function<void(bool overflows)> onTextOverflow;
    };

    explicit ReviewQuestionBox(Inputs inputs, QWidget *parent = nullptr);
    ~ReviewQuestionBox() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // The box's rounded outline in its own coordinates; the zones clip to it.
    QPainterPath outline() const;
    // The zones, again to easy; hidden while the rating side is not shown or cannot rate.
    const std::array<ReviewRatingZone *, 4> &zones() const { return m_zones; }
    // The lines the question is drawn as now.
    QStringList shownQuestionLines() const;
    // The last overflow told to the card view.
    std::optional<bool> reportedTextOverflow() const { return m_reportedTextOverflow; }

    // The question's text as a layout of at most `maximumLines` lines at `width`, the last cut
    // with an ellipsis; `overflows` when the whole text needs more lines or more than `height`.
    struct QuestionLayout
    {
        QStringList lines;
        bool overflows = false;
    };
    static QuestionLayout layoutQuestion(const QString &text, const QFont &font, int width,
                                         int height, int maximumLines);

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Press
    {
        QPointF start;
        Qt::MouseButton button = Qt::NoButton;
        bool panning = false;
        QPointF offset;
    };
    struct Sample
    {
        qint64 milliseconds = 0;
        QPointF position;
    };

    void refresh();
    void refreshZones();
    void paintOverlay(QPainter &painter) const;
    int margin() const;
    QRect questionRect() const;
    QString questionText() const;
    void measureQuestion();
    void reportTextOverflow(bool overflows);

    // Pointer handling, for presses on the box and on its zones alike (global positions).
    bool handlePress(QMouseEvent &event);
    bool handleMove(QMouseEvent &event);
    bool handleRelease(QMouseEvent &event, QObject *target);
    void recordSample(const QMouseEvent &event);
    double verticalVelocity() const;
    void handleClick(Qt::MouseButton button);
    void handleQuestionPanEnd(QPointF offset, double velocity);
    void handleAnswerPanEnd(QPointF offset, double velocity);
    bool tryCommitReviewSwipe();
    void releaseClaims();

    Inputs m_inputs;
    std::array<ReviewRatingZone *, 4> m_zones{};
    QWidget *m_overlay = nullptr;
    std::optional<Press> m_press;
    QList<Sample> m_samples;
    QElapsedTimer m_clock;
    // Touch claims held on the workspace's touch coordinator, by pointer; the box takes none on
    // its own, so every swipe may commit.
    QHash<int, MkMobilePointerClaimScope *> m_pointerClaims;
    std::optional<bool> m_reportedTextOverflow;
    std::optional<bool> m_pendingTextOverflow;
    QStringList m_questionLines;
};

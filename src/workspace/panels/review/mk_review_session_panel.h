#pragma once

#include "foundation/mk_time.h"
#include "srs/scheduling/mk_srs_rating.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <optional>

class QLabel;
class QScrollArea;
class QToolButton;
class ReviewSessionViewModel;

// The left panel's review tab while a review runs: loading, why the start failed, or a box of
// counts with the running time, the four ratings' colours with the interval each would give the
// current card, the kind of review and the remaining count, and buttons to the previous or next
// file's first card and out of the review; at the end the result and a way out. It follows the
// session's every change; the time is redrawn each second while the review's stopwatch runs.
class MkReviewSessionPanel final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        ReviewSessionViewModel *session = nullptr;
        // Leaves the review.
        std::function<void()> onExit;
        // What "now" is for the intervals; the system clock when none. Must outlive the panel.
        const MkClock *clock = nullptr;
    };

    explicit MkReviewSessionPanel(QWidget *parent = nullptr);
    ~MkReviewSessionPanel() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // "0:07", "59:59", "1:02:03".
    static QString formatDuration(std::chrono::microseconds elapsed);
    // The calendar days from today to the projected due of a rating ("0 days", "1 day"), none
    // without one; empty for a card that cannot be rated.
    QString intervalLabel(SrsRating rating) const;

    // The one-second tick of the time, running only while the stopwatch runs.
    bool isTicking() const { return m_tick.isActive(); }
    // The shown time, for the summary box's tick.
    QString timeText() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();
    QWidget *buildLoading();
    QWidget *buildError();
    QWidget *buildFinished();
    QWidget *buildActive();
    using SectionBuilder = QWidget *(MkReviewSessionPanel::*)();
    // The summary and the action message, then each section 20 px below the one before.
    QWidget *buildColumn(std::initializer_list<SectionBuilder> sections);
    QWidget *buildSummary();
    QWidget *buildLegend();
    QWidget *buildActivity();
    QWidget *buildFileBar();
    QWidget *buildActionMessage();
    QWidget *buildFinishedView();
    void updateTime();
    void exit();
    const MkClock &clock() const;

    Inputs m_inputs;
    QMetaObject::Connection m_sessionConnection;
    QScrollArea *m_scroll;
    QPointer<QLabel> m_time;
    QTimer m_tick;
};

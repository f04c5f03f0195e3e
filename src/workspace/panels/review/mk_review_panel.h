#pragma once

#include "workspace/panels/review/mk_review_idle_panel.h"

#include <QMetaObject>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class MkReviewSessionPanel;
class ReviewSessionViewModel;

// The recall tab of the left side panel: the idle panel while the review session is idle, the
// session panel in every other state. It follows the session's changes itself; the idle panel
// (with its fold states) is made afresh whenever it comes back: after a review, or when the
// tab is shown again.
class ReviewPanel final : public QWidget
{
    Q_OBJECT

public:
    using AsyncAction = std::function<QCoro::Task<void>()>;

    struct Inputs : MkReviewIdlePanel::Inputs
    {
        ReviewSessionViewModel *session = nullptr;
        // Leaves the review; used by the session panel.
        AsyncAction onExit;
    };

    explicit ReviewPanel(QWidget *parent = nullptr);
    ~ReviewPanel() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }
    // None while a review runs.
    MkReviewIdlePanel *idlePanel() const { return m_idlePanel; }
    // Shown while the review session is anything but idle; none before the first review.
    MkReviewSessionPanel *sessionPanel() const { return m_sessionPanel; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showForSession();
    void dropIdlePanel();

    Inputs m_inputs;
    QPointer<MkReviewIdlePanel> m_idlePanel;
    MkReviewSessionPanel *m_sessionPanel = nullptr;
    QMetaObject::Connection m_sessionConnection;
};

/*
 * Switches one tab between the idle recall panel and the panel of a running review.
 * showForSession() makes the choice; new inputs, a change in the session and the tab being shown
 * all lead to it. The session panel is kept once made and only hidden, while the idle panel is
 * deleted when a review starts or the tab is left, and is built anew when needed.
 */
#include "workspace/panels/review/mk_review_panel.h"

#include "logging/mk_app_log_catch.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "workspace/panels/review/mk_review_session_panel.h"

#include <QHideEvent>
#include <QVBoxLayout>

ReviewPanel::ReviewPanel(QWidget *parent) : QWidget(parent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(0);
}

ReviewPanel::~ReviewPanel() = default;

// The old session is disconnected before the inputs are replaced, so it can no longer switch the
// panels. A null session counts as idle.
void ReviewPanel::setInputs(Inputs inputs)
{
    disconnect(m_sessionConnection);
    m_inputs = std::move(inputs);
    if (m_inputs.session != nullptr) {
        m_sessionConnection = connect(m_inputs.session, &ReviewSessionViewModel::changed, this,
                                      [this] { showForSession(); });
    }
    showForSession();
}

void ReviewPanel::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous()) {
        showForSession();
    }
}

void ReviewPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Leaving the tab drops the idle panel's fold states; minimising the window does not.
    if (!event->spontaneous()) {
        dropIdlePanel();
    }
}

void ReviewPanel::dropIdlePanel()
{
    if (m_idlePanel != nullptr) {
        layout()->removeWidget(m_idlePanel);
        m_idlePanel->hide();
        // One of its buttons may be the sender of what led here.
        m_idlePanel->deleteLater();
        // Cleared at once, so that showForSession() makes a new panel instead of reusing one
        // awaiting deletion.
        m_idlePanel = nullptr;
    }
}

void ReviewPanel::showForSession()
{
    ReviewSessionViewModel *session = m_inputs.session;
    const bool running = session != nullptr && session->state() != ReviewSessionState::idle;
    if (running) {
        dropIdlePanel();
        if (m_sessionPanel == nullptr) {
            m_sessionPanel = new MkReviewSessionPanel(this);
            layout()->addWidget(m_sessionPanel);
        }
        // A panel already showing this session keeps its inputs; otherwise every change of the
        // session would set them again.
        const bool wasShown = m_sessionPanel->inputs().session == session
                              && !m_sessionPanel->isHidden();
        if (!wasShown) {
            MkReviewSessionPanel::Inputs inputs;
            inputs.session = session;
            if (const AsyncAction exit = m_inputs.onExit) {
                inputs.onExit = [exit] {
                    mkAwaitAndLog(QStringLiteral("review"),
                                  QStringLiteral("Could not leave the review"), exit());
                };
            }
            m_sessionPanel->setInputs(std::move(inputs));
        }
        m_sessionPanel->show();
        return;
    }
    if (m_sessionPanel != nullptr && !m_sessionPanel->isHidden()) {
        // Empty inputs let go of the ended session before the panel is hidden.
        m_sessionPanel->setInputs({});
        m_sessionPanel->hide();
    }
    // A hidden tab keeps no idle panel, so it comes back fresh.
    if (isHidden()) {
        return;
    }
    if (m_idlePanel == nullptr) {
        m_idlePanel = new MkReviewIdlePanel(this);
        layout()->addWidget(m_idlePanel);
    }
    m_idlePanel->setInputs(m_inputs);
    m_idlePanel->show();
}

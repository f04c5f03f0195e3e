/*
 * Shows one view at a time for the review session's state: loading, error, finished or the card,
 * and nothing when idle. Both a change signalled by the session and new inputs end in refresh(),
 * which updates the view in place if it still suits the state and otherwise has show() replace it.
 * m_view and m_shownState describe what is on screen and are changed together when a view is
 * replaced.
 */
#include "srs/review_session/page/mk_review_session_widget.h"

#include "srs/review_session/page/mk_review_card_view.h"
#include "srs/review_session/page/mk_review_state_views.h"

#include <QVBoxLayout>

ReviewSessionWidget::ReviewSessionWidget(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("reviewSessionWidget"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

ReviewSessionWidget::~ReviewSessionWidget()
{
    // Cut first, so that a change signalled while the child views are being destroyed cannot call
    // refresh() on a half-destroyed widget.
    disconnect(m_listener);
}

void ReviewSessionWidget::setInputs(ReviewPageInputs inputs)
{
    // The old view is dropped before m_inputs changes. Otherwise refresh() could see an equal
    // state in the new session and keep a view that was built for the old one.
    if (inputs.reviewSession != m_inputs.reviewSession) {
        disconnect(m_listener);
        if (inputs.reviewSession != nullptr) {
            m_listener = connect(inputs.reviewSession, &ReviewSessionViewModel::changed, this,
                                 [this] { refresh(); });
        }
        // Another session: nothing shown carries over.
        show(nullptr, std::nullopt);
    }
    m_inputs = std::move(inputs);
    refresh();
}

ReviewCardView *ReviewSessionWidget::cardView() const
{
    return qobject_cast<ReviewCardView *>(m_view.data());
}

void ReviewSessionWidget::show(QWidget *view, std::optional<ReviewSessionState> state)
{
    if (m_view && m_view != view) {
        // Possibly inside one of its own callbacks: it goes once they return, but lets go of the
        // session at once, before a later card view takes its place.
        if (auto *card = qobject_cast<ReviewCardView *>(m_view.data())) {
            card->release();
        }
        m_view->hide();
        m_view->deleteLater();
    }
    m_view = view;
    m_shownState = state;
    if (view != nullptr) {
        layout()->addWidget(view);
        view->show();
    }
}

void ReviewSessionWidget::refresh()
{
    ReviewSessionViewModel *session = m_inputs.reviewSession;
    const ReviewSessionState state = session != nullptr ? session->state() : ReviewSessionState::idle;
    // Front and back share one card view, so turning the card over updates that view instead of
    // building a new one. Going from loading to the front does build one.
    const bool cardState =
        state == ReviewSessionState::showingFront || state == ReviewSessionState::showingBack;
    const bool sameKind = m_view && m_shownState
                          && (*m_shownState == state
                              || (cardState
                                  && (*m_shownState == ReviewSessionState::showingFront
                                      || *m_shownState == ReviewSessionState::showingBack)));
    if (sameKind) {
        m_shownState = state;
        if (auto *card = qobject_cast<ReviewCardView *>(m_view.data())) {
            card->setInputs(m_inputs);
        } else if (auto *finished = qobject_cast<ReviewFinishedView *>(m_view.data())) {
            // The exit callback may have changed with the inputs, so the existing view is given
            // the current one.
            finished->setOnExit(m_inputs.onExit);
            finished->refresh();
        } else if (auto *failed = qobject_cast<ReviewErrorView *>(m_view.data())) {
            failed->refresh();
        } else if (auto *loading = qobject_cast<ReviewLoadingView *>(m_view.data())) {
            loading->refresh();
        }
        return;
    }
    switch (state) {
    case ReviewSessionState::idle:
        // Idle has no view and so never counts as the same kind; coming here again simply shows
        // nothing once more.
        show(nullptr, state);
        return;
    case ReviewSessionState::loading:
        show(new ReviewLoadingView(session, this), state);
        return;
    case ReviewSessionState::error:
        show(new ReviewErrorView(session, m_inputs.onExit, this), state);
        return;
    case ReviewSessionState::finished:
        show(new ReviewFinishedView(session, m_inputs.onExit, this), state);
        return;
    case ReviewSessionState::showingFront:
    case ReviewSessionState::showingBack:
        show(new ReviewCardView(m_inputs, this), state);
        return;
    }
}

#include "srs/review_session/mk_review_session_view_model.h"

#include <algorithm>

int ReviewSessionViewModel::remainingCount() const
{
    return std::max(0, m_totalCount - m_reviewedCount - m_removedCount);
}

void ReviewSessionViewModel::setState(ReviewSessionState state)
{
    if (m_state != state) {
        m_state = state;
        Q_EMIT changed();
    }
}

void ReviewSessionViewModel::setMode(ReviewSessionMode mode)
{
    if (m_mode != mode) {
        m_mode = mode;
        Q_EMIT changed();
    }
}

void ReviewSessionViewModel::setCounts(int total, int reviewed, int removed)
{
    if (m_totalCount == total && m_reviewedCount == reviewed && m_removedCount == removed) {
        return;
    }
    m_totalCount = total;
    m_reviewedCount = reviewed;
    m_removedCount = removed;
    Q_EMIT changed();
}

void ReviewSessionViewModel::setNavigation(bool canGoToPreviousCard, bool canGoToNextCard)
{
    if (m_canGoToPreviousCard == canGoToPreviousCard && m_canGoToNextCard == canGoToNextCard) {
        return;
    }
    m_canGoToPreviousCard = canGoToPreviousCard;
    m_canGoToNextCard = canGoToNextCard;
    Q_EMIT changed();
}

void ReviewSessionViewModel::setStartErrorText(const std::optional<QString> &text)
{
    if (m_startErrorText != text) {
        m_startErrorText = text;
        Q_EMIT changed();
    }
}

void ReviewSessionViewModel::setActionMessage(const std::optional<QString> &text)
{
    if (m_actionMessage != text) {
        m_actionMessage = text;
        Q_EMIT changed();
    }
}

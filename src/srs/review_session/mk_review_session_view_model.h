#pragma once

#include <QObject>
#include <QString>

#include <optional>

enum class ReviewSessionState {
    idle,
    loading,
    showingFront,
    showingBack,
    finished,
    error,
};

enum class ReviewSessionMode {
    scheduled,
    customRecall,
};

// The running review as the workspace reads it: its state, mode, messages and counts. The
// session logic that drives it comes with the review screens; until then it stays idle unless
// its setters put it into another state.
class ReviewSessionViewModel : public QObject
{
    Q_OBJECT

public:
    explicit ReviewSessionViewModel(QObject *parent = nullptr) : QObject(parent) {}

    ReviewSessionState state() const { return m_state; }
    ReviewSessionMode mode() const { return m_mode; }
    // A front or a back is shown.
    bool isShowingCard() const
    {
        return m_state == ReviewSessionState::showingFront
               || m_state == ReviewSessionState::showingBack;
    }
    const std::optional<QString> &startErrorText() const { return m_startErrorText; }
    const std::optional<QString> &actionMessage() const { return m_actionMessage; }
    // The queue length when the queue was started.
    int totalCount() const { return m_totalCount; }
    int reviewedCount() const { return m_reviewedCount; }
    int removedCount() const { return m_removedCount; }
    // What the summary shows as remaining; never below zero.
    int remainingCount() const;
    bool canGoToPreviousCard() const { return m_canGoToPreviousCard; }
    bool canGoToNextCard() const { return m_canGoToNextCard; }

    // Each notifies only on a change.
    void setState(ReviewSessionState state);
    void setMode(ReviewSessionMode mode);
    void setCounts(int total, int reviewed, int removed);
    void setNavigation(bool canGoToPreviousCard, bool canGoToNextCard);
    void setStartErrorText(const std::optional<QString> &text);
    void setActionMessage(const std::optional<QString> &text);

Q_SIGNALS:
    void changed();

private:
    ReviewSessionState m_state = ReviewSessionState::idle;
    ReviewSessionMode m_mode = ReviewSessionMode::scheduled;
    std::optional<QString> m_startErrorText;
    std::optional<QString> m_actionMessage;
    int m_totalCount = 0;
    int m_reviewedCount = 0;
    int m_removedCount = 0;
    bool m_canGoToPreviousCard = false;
    bool m_canGoToNextCard = false;
};

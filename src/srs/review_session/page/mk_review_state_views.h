#pragma once

#include <QString>
#include <QWidget>

#include <QCoroTask>

#include <functional>

class QLabel;
class QPushButton;
class ReviewCompletionIcon;
class ReviewSessionViewModel;
class ReviewSourceFilePathText;

// The review page's screens besides the card: the loading view, the error view of a session that
// could not start, and the finished view of a done queue. Each offers at most one action,
// leaving the review page. They hold no state of their own: the session widget refreshes them
// at every change of the session.

// "Removed 1 card." or "Removed <count> cards."; fixed English, also on the side panel.
QString reviewRemovedCardsText(qint64 count);

class ReviewLoadingView final : public QWidget
{
    Q_OBJECT

public:
    explicit ReviewLoadingView(ReviewSessionViewModel *session, QWidget *parent = nullptr);

    void refresh();

private:
    ReviewSessionViewModel *m_session;
    ReviewSourceFilePathText *m_path;
    QLabel *m_text;
};

class ReviewErrorView final : public QWidget
{
    Q_OBJECT

public:
    ReviewErrorView(ReviewSessionViewModel *session, std::function<QCoro::Task<void>()> onExit,
                    QWidget *parent = nullptr);

    void refresh();

private:
    ReviewSessionViewModel *m_session;
    std::function<QCoro::Task<void>()> m_onExit;
    ReviewSourceFilePathText *m_path;
    QLabel *m_title;
    QLabel *m_message;
    QPushButton *m_back;
};

class ReviewFinishedView final : public QWidget
{
    Q_OBJECT

public:
    ReviewFinishedView(ReviewSessionViewModel *session, std::function<QCoro::Task<void>()> onExit,
                       QWidget *parent = nullptr);

    void setOnExit(std::function<QCoro::Task<void>()> onExit) { m_onExit = std::move(onExit); }
    void refresh();
    ReviewCompletionIcon *completionIcon() const { return m_icon; }

private:
    ReviewSessionViewModel *m_session;
    std::function<QCoro::Task<void>()> m_onExit;
    ReviewSourceFilePathText *m_path;
    ReviewCompletionIcon *m_icon;
    QLabel *m_done;
    QPushButton *m_back;
    QLabel *m_result;
    QLabel *m_removed;
    QLabel *m_status;
};

#pragma once

#include <QCoroTask>

#include <functional>

// The page's ways of going back, handed to the back-gesture handler by the workspace page.
struct MobileBackNavigation
{
    std::function<void()> closeImageViewer;
    std::function<void()> closePreferences;
    std::function<void()> closeAgendaPage;
    std::function<QCoro::Task<void>()> closeActiveFile;
    std::function<void()> returnToStartPage;
    std::function<QCoro::Task<void>()> exitApp;
    // Leaves the review page, or first the note opened beside it.
    std::function<QCoro::Task<void>()> leaveReview;
    // Asks before the answer editor's unsaved changes are left.
    std::function<QCoro::Task<void>()> leaveReviewAnswerEditing;
};

// The workspace page's back-gesture handler. It holds the page's back navigation, but a back
// gesture has no effect on this platform: `handleBackGesture` leaves the page as it is. Built once
// by the page after the key actions; lives as long as the page.
class MobileBackActions
{
public:
    explicit MobileBackActions(MobileBackNavigation navigation)
        : m_navigation(std::move(navigation))
    {
    }

    const MobileBackNavigation &navigation() const { return m_navigation; }

    void handleBackGesture() {}

private:
    MobileBackNavigation m_navigation;
};

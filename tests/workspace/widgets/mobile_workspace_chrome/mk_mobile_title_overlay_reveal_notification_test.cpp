/*
 * Sends title overlay requests up chains of widgets and checks who receives them. A request starts
 * at the sender's parent and climbs until a widget accepts it; dispatch then answers true, or
 * false when the top is reached without a taker.
 */
#include "workspace/widgets/mobile_workspace_chrome/mk_mobile_title_overlay_reveal_notification.h"

#include <QWidget>

#include <gtest/gtest.h>

#include <optional>

namespace {

// A view of the page that takes the requests and stops them, as the compact layout does.
class RevealCatcher final : public QWidget
{
public:
    using QWidget::QWidget;

    std::optional<MobileTitleOverlayIntent> caught;
    int seen = 0;
    // When false, the catcher still counts the request but leaves it unaccepted.
    bool accepts = true;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == MobileTitleOverlayRevealNotification::eventType()) {
            ++seen;
            if (accepts) {
                caught = static_cast<MobileTitleOverlayRevealNotification *>(event)->intent();
                // Acceptance, not the return value, stops the climb: `event` returns true in both
                // cases, yet the request goes on past a catcher that did not accept.
                event->accept();
            }
            return true;
        }
        return QWidget::event(event);
    }
};

TEST(MobileTitleOverlayRevealNotificationTest, TheNearestAncestorThatAcceptsStopsTheRequest)
{
    RevealCatcher page;
    auto *layout = new RevealCatcher(&page);
    auto *passing = new RevealCatcher(layout);
    passing->accepts = false;
    auto *card = new QWidget(passing);

    // The chain is card, passing, layout, page. The request is seen by `passing`, taken by
    // `layout` and so does not get to `page`.
    EXPECT_TRUE(MobileTitleOverlayRevealNotification::dispatch(card, MobileTitleOverlayIntent::toggle));
    EXPECT_EQ(passing->seen, 1);
    EXPECT_EQ(layout->caught, MobileTitleOverlayIntent::toggle);
    EXPECT_EQ(page.seen, 0);

    // The sender itself is not asked.
    EXPECT_TRUE(MobileTitleOverlayRevealNotification::dispatch(passing, MobileTitleOverlayIntent::hide));
    EXPECT_EQ(passing->seen, 1);
    EXPECT_EQ(layout->caught, MobileTitleOverlayIntent::hide);
}

TEST(MobileTitleOverlayRevealNotificationTest, WithoutACatcherNobodyTakesIt)
{
    QWidget page;
    auto *card = new QWidget(&page);
    // Covers three ways to find no taker: a parent that ignores the request, a sender without a
    // parent, and a null sender.
    EXPECT_FALSE(MobileTitleOverlayRevealNotification::dispatch(card, MobileTitleOverlayIntent::show));
    EXPECT_FALSE(MobileTitleOverlayRevealNotification::dispatch(&page, MobileTitleOverlayIntent::show));
    EXPECT_FALSE(MobileTitleOverlayRevealNotification::dispatch(nullptr, MobileTitleOverlayIntent::show));
}

} // namespace

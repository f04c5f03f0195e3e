/*
 * Checks the bar at the top of the mobile page, which shows a title for zero or one open document
 * and a compact tab strip for two. The fixture puts one overlay at the top of the window and
 * supplies callbacks that log a word each, so a click can be traced to its callback. Calling
 * setInputs again switches between title and strip, and the getter of the absent one returns null.
 * The overflow menu is tested through a handler that acts while the menu is open.
 */
#include "workspace/widgets/mobile_workspace_chrome/mk_mobile_title_overlay.h"

#include "ui/controls/mk_plain_tool_tip.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"
#include "workspace/widgets/mk_document_tab_button.h"
#include "workspace/widgets/mk_document_tab_strip.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QLabel>
#include <QScrollBar>
#include <QToolButton>
#include <QWidgetAction>

namespace {

class MobileTitleOverlayTest : public MkWorkspaceWidgetTest
{
protected:
    MobileTitleOverlayTest()
    {
        window.resize(480, 800);
        overlay = new MobileTitleOverlay(&window);
        layout->addWidget(overlay);
        layout->addStretch();
    }

    MobileTitleOverlay::Inputs inputs(QList<MkOpenDocumentStatus> documents)
    {
        MobileTitleOverlay::Inputs in;
        // The tags are there on purpose: a label that took the title for rich text would swallow
        // them and show "plan" in bold.
        in.title = QStringLiteral("projects/<b>plan</b>.md");
        in.documents = std::move(documents);
        // The callbacks log just their own name and drop the controller, so the tests prove which
        // callback ran but not for which document.
        in.onSelectDocument = [this](MkDocumentPaneController *) { calls.append("select"); };
        in.onCloseDocument = [this](MkDocumentPaneController *) { calls.append("close"); };
        in.onCloseOtherDocuments = [this](MkDocumentPaneController *) {
            calls.append("closeOthers");
        };
        in.onCloseAllDocuments = [this] { calls.append("closeAll"); };
        in.onNewTabAfter = [this](MkDocumentPaneController *) { calls.append("newTab"); };
        in.onBack = [this] { calls.append("back"); };
        in.onOpenPreferences = [this] { calls.append("preferences"); };
        return in;
    }

    MobileTitleOverlay *overlay = nullptr;
    QStringList calls;
};

TEST_F(MobileTitleOverlayTest, WithOneDocumentTheTitleShows)
{
    MkDocumentPaneController *pane = openPane(QStringLiteral("plan.md"));
    overlay->setInputs(inputs(statuses({pane}, pane)));
    showWindow();

    EXPECT_EQ(overlay->height(), 40);
    ASSERT_NE(overlay->titleText(), nullptr);
    EXPECT_TRUE(overlay->titleText()->isVisible());
    EXPECT_EQ(overlay->titleText()->text(), QStringLiteral("projects/<b>plan</b>.md"));
    // Plain text format keeps a file name with markup characters readable as it is.
    EXPECT_EQ(overlay->titleText()->label()->textFormat(), Qt::PlainText);
    EXPECT_EQ(overlay->titleText()->label()->font().weight(), QFont::DemiBold);
    EXPECT_EQ(overlay->tabStrip(), nullptr);
    EXPECT_EQ(overlay->backButton()->size(), QSize(40, 40));
    EXPECT_EQ(overlay->backButton()->toolTip(), mkPlainToolTip(QStringLiteral("Back")));
    EXPECT_EQ(overlay->overflowButton()->toolTip(),
              mkPlainToolTip(QStringLiteral("Preferences...")));
    // Back at the left, the menu at the right, the title between them.
    EXPECT_EQ(overlay->backButton()->x(), 0);
    // QRect::right() is x + width - 1, so a button flush with the edge ends at the overlay's width
    // minus one.
    EXPECT_EQ(overlay->overflowButton()->geometry().right(), overlay->width() - 1);

    overlay->backButton()->click();
    EXPECT_EQ(calls, QStringList{"back"});

    // A short title is centred; a long one fills the middle and shows its end.
    const QRect shortTitle = overlay->titleText()->geometry();
    EXPECT_NEAR(shortTitle.center().x(), overlay->width() / 2, 2);
    // The 80 stands for the two buttons of 40 at the sides. A short title must be narrower than
    // the space between them, or centring could not be told from filling.
    EXPECT_LT(shortTitle.width(), overlay->width() - 80);
    MobileTitleOverlay::Inputs longTitle = inputs(statuses({pane}, pane));
    // Eight times 24 characters plus "plan.md" makes 199, far more than fits between the buttons.
    longTitle.title = QStringLiteral("a/very/long/folder/path/").repeated(8) + QStringLiteral("plan.md");
    overlay->setInputs(longTitle);
    // The title's new geometry and scroll position are read only after pending layout work is
    // done.
    settleEvents();
    EXPECT_EQ(overlay->titleText()->x(), 40);
    EXPECT_EQ(overlay->titleText()->width(), overlay->width() - 80);
    QScrollBar *bar = overlay->titleText()->horizontalScrollBar();
    EXPECT_GT(bar->maximum(), 0);
    // Standing at the maximum means the end of the path is in view, so the file name is readable
    // while the leading folders are cut off.
    EXPECT_EQ(bar->value(), bar->maximum());

    // No document at all shows the title as well.
    overlay->setInputs(inputs({}));
    EXPECT_NE(overlay->titleText(), nullptr);
}

TEST_F(MobileTitleOverlayTest, WithTwoDocumentsTheCompactTabStripShowsWithoutMoveOrSplit)
{
    MkDocumentPaneController *first = openPane(QStringLiteral("a.md"));
    MkDocumentPaneController *second = openPane(QStringLiteral("b.md"));
    overlay->setInputs(inputs(statuses({first, second}, second)));
    showWindow();

    EXPECT_EQ(overlay->titleText(), nullptr);
    DocumentTabStrip *strip = overlay->tabStrip();
    ASSERT_NE(strip, nullptr);
    EXPECT_TRUE(strip->isVisible());
    EXPECT_TRUE(strip->inputs().compact);
    EXPECT_EQ(strip->tabKeys(), (QList<MkDocumentPaneController *>{first, second}));
    // An empty callback tests as false. Without these two the strip must also leave the matching
    // entries out of its context menu, which is checked further down.
    EXPECT_FALSE(strip->inputs().onMoveToOtherPane);
    EXPECT_FALSE(strip->inputs().onSplitDown);
    EXPECT_TRUE(strip->inputs().leading.isNull());
    EXPECT_TRUE(strip->inputs().trailing.isNull());
    const QList<DocumentTabContextAction> entries = strip->contextActions();
    EXPECT_FALSE(entries.contains(DocumentTabContextAction::moveToOtherPane));
    EXPECT_FALSE(entries.contains(DocumentTabContextAction::splitDown));

    QTest::mouseClick(strip->tabFor(first), Qt::LeftButton);
    // These three are called straight from the strip's inputs, without opening the context menu.
    // That shows the overlay passed its callbacks on; selecting and closing go through real
    // clicks.
    strip->inputs().onCloseOthers(first);
    strip->inputs().onCloseAll();
    strip->inputs().onNewTab(first);
    strip->tabFor(second)->closeButton()->click();
    EXPECT_EQ(calls, (QStringList{"select", "closeOthers", "closeAll", "newTab", "close"}));

    // Back to one document: the title again.
    overlay->setInputs(inputs(statuses({first}, first)));
    EXPECT_NE(overlay->titleText(), nullptr);
    // Title and strip exclude each other, so going back to one document has to remove the strip as
    // well.
    EXPECT_FALSE(overlay->tabStrip() != nullptr);
}

TEST_F(MobileTitleOverlayTest, TheOverflowMenuOpensThePreferences)
{
    overlay->setInputs(inputs({}));
    showWindow();
    int entryHeight = 0;
    QString entryText;
    // The handler must be set before the click, because it does its work while the menu is open
    // and the results are read directly after the click returns.
    whenMenuOpens([&](MkPopupMenu &menu) {
        ASSERT_EQ(menu.actions().size(), 1);
        // The entry is a widget action with a widget of its own, which is why height and text are
        // read from that widget and not from the action.
        auto *entry = qobject_cast<QWidgetAction *>(menu.actions().first());
        ASSERT_NE(entry, nullptr);
        // Height and text are copied out now, as the menu's widgets need not outlive the menu.
        entryHeight = entry->defaultWidget()->height();
        const QList<QLabel *> labels = entry->defaultWidget()->findChildren<QLabel *>();
        for (QLabel *label : labels) {
            // The glyph's label has no text, so the one label with text gives the entry's wording.
            if (!label->text().isEmpty()) {
                entryText = label->text();
            }
        }
        EXPECT_EQ(labels.size(), 2); // the settings glyph and the text
        // Chooses the entry by its data, which lets the click below end with a choice made.
        menu.select(entry->data());
    });
    overlay->overflowButton()->click();
    EXPECT_EQ(calls, QStringList{"preferences"});
    EXPECT_EQ(entryHeight, 48);
    EXPECT_EQ(entryText, QStringLiteral("Preferences..."));

    // Dismissed, it opens nothing.
    whenMenuOpens([](MkPopupMenu &menu) { menu.close(); });
    // The list still holds the one "preferences" from the first round, so closing the menu without
    // a choice adds nothing.
    overlay->showOverflowMenu();
    EXPECT_EQ(calls, QStringList{"preferences"});
}

} // namespace

/*
 * Checks the workspace start page by the texts, links and operations it offers for given inputs. A
 * test changes the inputs and passes them to show(), then reads the texts back in order or clicks
 * a link found by its label. Widgets of an earlier build can still be children of the page, so the
 * reading helpers pass over those marked "mkRemoved". Most operations append a name to calls,
 * which lets one comparison check both what ran and in which order.
 */
#include "workspace/panels/mk_workspace_start_page.h"

#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"
#include "ui/controls/mk_elided_label.h"
#include "workspace/helpers/mk_end_aligned_scroll_text.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class MkWorkspaceStartPageDashboardTest : public testing::Test
{
protected:
    // The view context is installed on the window before the page is created below it, so the page
    // finds it from the start. The window is shown at the end because later tests ask for
    // isVisible() and geometry(), which need a window on screen.
    MkWorkspaceStartPageDashboardTest()
    {
        window.resize(800, 700);
        MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
        auto *layout = new QVBoxLayout(&window);
        page = new MkWorkspaceStartPage(&window);
        layout->addWidget(page);
        window.show();
    }

    // A local workspace at /w/notes with every operation given, counting what is called.
    MkWorkspaceStartPageInputs overview()
    {
        MkWorkspaceStartPageInputs in;
        in.hasWorkspace = true;
        in.workspaceName = QStringLiteral("Notes");
        in.rootDirectory = QStringLiteral("/w/notes");
        // Builds one recording callback per name. The inner lambda keeps just the pointer, which
        // is enough because the names are string literals and live as long as the program.
        const auto count = [this](const char *name) { return [this, name] { calls.push_back(name); }; };
        in.onNewNote = count("new note");
        in.onOpenTodayDailyNote = count("daily note");
        in.onSearchNotes = count("search");
        in.onStartReview = count("start review");
        in.onStartCustomRecall = count("custom recall");
        in.onOpenAgenda = count("agenda");
        in.onClearRecentDocuments = count("clear");
        in.onOpenRecentDocument = [this](const MkRecentDocument &entry) {
            calls.push_back("open " + entry.path().toStdString());
        };
        return in;
    }

    // Can be called repeatedly on the same page, which is how the tests check that a rebuild drops
    // what no longer applies. Events are processed so that layout and visibility are current
    // before anything is read.
    void show(const MkWorkspaceStartPageInputs &in)
    {
        page->setInputs(in);
        QApplication::processEvents();
    }

    // The texts of the labels and links shown, in order.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (QWidget *child : page->findChildren<QWidget *>()) {
            // isVisibleTo() asks about visibility relative to the page, so a widget hidden inside
            // it is skipped whether or not the window itself is on screen.
            if (child->property("mkRemoved").toBool() || !child->isVisibleTo(page)) {
                continue;
            }
            if (auto *label = qobject_cast<QLabel *>(child)) {
                // Labels without text, as an icon label may be, would add empty strings and upset
                // the comparisons by position.
                if (!label->text().isEmpty()) {
                    texts.append(label->text());
                }
            } else if (auto *button = qobject_cast<QAbstractButton *>(child)) {
                texts.append(button->text());
            }
        }
        return texts;
    }

    // The title, summary and links of a summary row ("review" or "agenda").
    QStringList summaryRow(const QString &section) const
    {
        for (QWidget *row : page->findChildren<QWidget *>(QStringLiteral("startPageSummaryRow"))) {
            // The summary rows share one object name; the "section" property is what tells them
            // apart.
            if (row->property("section").toString() != section
                || row->property("mkRemoved").toBool()) {
                continue;
            }
            QStringList texts;
            for (QWidget *child : row->findChildren<QWidget *>()) {
                if (auto *label = qobject_cast<QLabel *>(child); label && !label->text().isEmpty()) {
                    texts.append(label->text());
                } else if (auto *button = qobject_cast<QAbstractButton *>(child)) {
                    texts.append(QStringLiteral("[") + button->text() + u']');
                }
            }
            return texts;
        }
        return {};
    }

    // Leaves out dividers of earlier builds, which would otherwise add to the count after a second
    // show().
    int dividers() const
    {
        int count = 0;
        for (QWidget *divider : page->findChildren<QWidget *>(QStringLiteral("startPageDivider"))) {
            count += divider->property("mkRemoved").toBool() ? 0 : 1;
        }
        return count;
    }

    QWidget window;
    MkWorkspaceStartPage *page = nullptr;
    std::vector<std::string> calls;
};

TEST_F(MkWorkspaceStartPageDashboardTest, WithoutAnyWorkspaceOnlyTheWelcomeAndTwoLinksShow)
{
    MkWorkspaceStartPageInputs in;
    int switches = 0;
    // Only this operation is given. The "Add workspace..." link is nevertheless expected among the
    // texts.
    in.onSwitchWorkspace = [&] { ++switches; };
    show(in);
    EXPECT_EQ(shownTexts(),
              QStringList({"Welcome",
                           "Add or select a workspace to start writing, reviewing, and organizing "
                           "your Markdown notes.",
                           "Switch workspace...", "Add workspace..."}));
    page->link(QStringLiteral("Switch workspace..."))->click();
    EXPECT_EQ(switches, 1);
}

TEST_F(MkWorkspaceStartPageDashboardTest, TheWelcomeListsLocalWorkspacesUnderTheirNameOrFolder)
{
    QList<MkWorkspaceConfig> opened;
    MkWorkspaceStartPageInputs in;
    // The second workspace has no name, so its link takes the last part of the root:
    // "/home/me/diary" becomes "diary".
    in.localWorkspaces = {MkWorkspaceConfig(QStringLiteral("a"), QStringLiteral("Notes"),
                                            QStringLiteral("/home/me/notes")),
                          MkWorkspaceConfig(QStringLiteral("b"), QString(),
                                            QStringLiteral("/home/me/diary"))};
    in.onOpenWorkspace = [&](const MkWorkspaceConfig &workspace) { opened.append(workspace); };
    show(in);

    const QStringList texts = shownTexts();
    // Positions 0 and 1 hold the title and the introduction, so the heading is at 2 and the two
    // names follow at 3 and 4. mid() accepts a list that is too short, so a missing text fails the
    // comparison instead of reading past the end.
    EXPECT_EQ(texts.mid(2, 1), QStringList{QStringLiteral("Local workspace")});
    EXPECT_EQ(texts.mid(3, 2), (QStringList{QStringLiteral("Notes"), QStringLiteral("diary")}));
    ASSERT_NE(page->link(QStringLiteral("diary")), nullptr) << "an unnamed one goes by its folder";
    page->link(QStringLiteral("diary"))->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().id(), QStringLiteral("b"));

    // Each root below its link, in small muted text.
    QStringList roots;
    for (auto *root : page->findChildren<MkElidedLabel *>(QStringLiteral("startPageWorkspaceRoot"))) {
        roots.append(root->text());
    }
    EXPECT_EQ(roots, (QStringList{QStringLiteral("/home/me/notes"), QStringLiteral("/home/me/diary")}));
}

TEST_F(MkWorkspaceStartPageDashboardTest, TheReviewRowOffersTheTotalAndStartOnlyWhenThereAreCards)
{
    struct Case
    {
        int due;
        int total;
        bool customRecall;
        QStringList row;
    };
    // Without cards there is no total. Three cards add the total as a link, but only if custom
    // recall is available; without it the total disappears along with its dot. One due card adds
    // "Start" and switches to the singular "1 card due".
    const Case cases[] = {
        {0, 0, true, {"Recall", "0 cards due"}},
        {0, 3, true, {"Recall", "0 cards due", " \u00B7 ", "[3 cards total]"}},
        {0, 3, false, {"Recall", "0 cards due"}},
        {1, 3, true, {"Recall", "1 card due", " \u00B7 ", "[3 cards total]", "[Start]"}},
    };
    // The cases run on one page, so each also checks that nothing is left over from the case
    // before it.
    for (const Case &c : cases) {
        MkWorkspaceStartPageInputs in = overview();
        in.dueCardCount = c.due;
        in.totalCardCount = c.total;
        if (!c.customRecall) {
            in.onStartCustomRecall = {};
        }
        show(in);
        EXPECT_EQ(summaryRow(QStringLiteral("review")), c.row) << c.due << " of " << c.total;
    }
    // The page still shows the last case, 1 due of 3, which is the one with both links. A case
    // appended to the table has to offer both as well, or link() will not find them here.
    calls.clear();
    page->link(QStringLiteral("Start"))->click();
    page->link(QStringLiteral("3 cards total"))->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"start review", "custom recall"}));
}

TEST_F(MkWorkspaceStartPageDashboardTest, TheAgendaSummaryLeavesOutCountsOfZeroAndOpensTheAgenda)
{
    MkWorkspaceStartPageInputs in = overview();
    in.overdueTodoCount = 1;
    in.upcomingTodoCount = 0;
    in.openTodoCount = 2;
    show(in);
    EXPECT_EQ(summaryRow(QStringLiteral("agenda")),
              (QStringList{"Agenda", "1 overdue \u00B7 2 todos total", "[Open]"}));
    page->link(QStringLiteral("Open"))->click();
    EXPECT_EQ(calls, std::vector<std::string>{"agenda"});

    in.overdueTodoCount = 0;
    in.upcomingTodoCount = 4;
    in.openTodoCount = 1;
    in.onOpenAgenda = {};
    show(in);
    EXPECT_EQ(summaryRow(QStringLiteral("agenda")),
              (QStringList{"Agenda", "4 upcoming \u00B7 1 todo total"}));
}

TEST_F(MkWorkspaceStartPageDashboardTest, ContinueNotingListsTheFiveNewestWithTheirFolders)
{
    MkWorkspaceStartPageInputs in = overview();
    // Gives n0.md to n6.md, with the second one replaced below. The first five in list order are
    // n0, deep, n2, n3 and n4, so n4.md is the last one shown and n5.md the first left out.
    for (int index = 0; index < 7; ++index) {
        in.recentDocuments.append(
            MkRecentDocument::local(QStringLiteral("/w/notes/n%1.md").arg(index)));
    }
    in.recentDocuments[1] = MkRecentDocument::local(QStringLiteral("/w/notes/sub/deep.md"));
    std::vector<bool> scrolling;
    in.onHorizontalScrollActiveChanged = [&](bool active) { scrolling.push_back(active); };
    show(in);

    const QStringList texts = shownTexts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Continue noting")));
    EXPECT_TRUE(texts.contains(QStringLiteral("n4.md")));
    EXPECT_FALSE(texts.contains(QStringLiteral("n5.md"))) << "five at most";
    EXPECT_EQ(dividers(), 3);
    // Only the note in a sub-folder has a folder label; one in the root has none.
    const QList<EndAlignedScrollText *> folders =
        page->findChildren<EndAlignedScrollText *>(QStringLiteral("startPageRecentFolder"));
    ASSERT_EQ(folders.size(), 1);
    // The label holds the folder relative to the workspace root: "/w/notes/sub/deep.md" below
    // "/w/notes" leaves "sub".
    EXPECT_EQ(folders.first()->text(), QStringLiteral("sub"));
    // Press and release are sent separately because the page reports both: true when the
    // horizontal scroll text is pressed, false when it is let go.
    QTest::mousePress(folders.first()->label(), Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(folders.first()->label(), Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(scrolling, (std::vector<bool>{true, false}));

    page->link(QStringLiteral("deep.md"))->click();
    page->link(QStringLiteral("Clear"))->click();
    EXPECT_EQ(calls, (std::vector<std::string>{"open /w/notes/sub/deep.md", "clear"}));

    in.recentDocuments.clear();
    show(in);
    EXPECT_FALSE(shownTexts().contains(QStringLiteral("Continue noting")));
    EXPECT_EQ(dividers(), 2) << "the section goes with its divider";
}

TEST_F(MkWorkspaceStartPageDashboardTest, ACloudWorkspaceKeepsItsLinksAndShowsItsCloudLabel)
{
    MkWorkspaceStartPageInputs in = overview();
    // overview() describes a local workspace, so the root has to be taken away besides setting the
    // cloud flag.
    in.rootDirectory.reset();
    in.isCloudWorkspace = true;
    in.workspaceName = QStringLiteral("Team drive");
    show(in);
    for (const char *label : {"Today's daily note", "New note", "Search notes"}) {
        ASSERT_NE(page->link(QString::fromUtf8(label)), nullptr) << label;
        EXPECT_TRUE(page->link(QString::fromUtf8(label))->isEnabled()) << label;
    }
    EXPECT_NE(page->link(QStringLiteral("Open")), nullptr);
    auto *cloud = page->findChild<QLabel *>(QStringLiteral("startPageCloudIcon"));
    ASSERT_NE(cloud, nullptr);
    EXPECT_TRUE(cloud->toolTip().contains(QStringLiteral("Cloud workspace")));
    auto *label = page->findChild<MkElidedLabel *>(QStringLiteral("startPageWorkspaceLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Team drive"));
    // The icon comes first on the label's line.
    EXPECT_LT(cloud->geometry().x(), label->geometry().x());
}

TEST_F(MkWorkspaceStartPageDashboardTest, ALinkWithoutAnOperationIsADisabledButtonThatDoesNothing)
{
    MkWorkspaceStartPageInputs in = overview();
    in.onOpenTodayDailyNote = {};
    show(in);
    QAbstractButton *link = page->link(QStringLiteral("Today's daily note"));
    ASSERT_NE(link, nullptr);
    // The link stays on the page but disabled, unlike the agenda's "Open", which is left out when
    // its operation is missing.
    EXPECT_FALSE(link->isEnabled());
    EXPECT_EQ(link->cursor().shape(), Qt::ArrowCursor);
    // A link that does have its operation serves as the counterpart, so the arrow above is shown
    // to come from the missing operation and not from links in general.
    EXPECT_EQ(page->link(QStringLiteral("New note"))->cursor().shape(), Qt::PointingHandCursor);
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(link);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Button);
    EXPECT_TRUE(accessible->state().disabled);
    QTest::mouseClick(link, Qt::LeftButton);
    EXPECT_TRUE(calls.empty());
    // Drawn at half opacity: the muted colour's pixels are lighter than full strength.
    const QImage drawn = link->grab().toImage();
    // qGray() runs from 0 for black to 255 for white, so the search starts at the lightest value
    // and keeps the lowest. One pixel at 100 or below is enough to fail the check.
    int darkest = 255;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            darkest = std::min(darkest, qGray(drawn.pixel(x, y)));
        }
    }
    EXPECT_GT(darkest, 100);
}

TEST_F(MkWorkspaceStartPageDashboardTest, TheIndexingCountFollowsTheInputsAndIsAnnounced)
{
    MkWorkspaceStartPageInputs in = overview();
    show(in);
    EXPECT_EQ(page->indexingIndicator(), nullptr);

    // One indicator across the rebuilds, so assistive technology hears a changed value rather
    // than a new widget each time.
    QWidget *first = nullptr;
    for (const qint64 count : {3, 12}) {
        in.indexScanCount = count;
        show(in);
        QWidget *indicator = page->indexingIndicator();
        ASSERT_NE(indicator, nullptr);
        EXPECT_TRUE(indicator->isVisible());
        // Remembers the indicator of the first round, with count 3. The second round, with count
        // 12, then has to find that same widget.
        first = first != nullptr ? first : indicator;
        EXPECT_EQ(indicator, first);
        EXPECT_EQ(indicator->accessibleName(), QStringLiteral("Indexing files"));
        EXPECT_EQ(indicator->findChild<QLabel *>(QStringLiteral("startPageIndexingCount"))->text(),
                  QString::number(count));
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(indicator);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Indexing files"));
        // The changing number is in the accessible description, while the name stays "Indexing
        // files" in both rounds.
        EXPECT_EQ(accessible->text(QAccessible::Description), QString::number(count));
    }
    // Without a count there is no indicator at all, not one that shows zero. The pointer kept in
    // first is no longer used from here on.
    in.indexScanCount.reset();
    show(in);
    EXPECT_EQ(page->indexingIndicator(), nullptr);
}

} // namespace

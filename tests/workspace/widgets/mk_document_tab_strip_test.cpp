/*
 * Checks a strip of document tabs together with its document menu, its context menu and the
 * scrolling that brings the active tab into view. Each test describes the wanted state in an
 * Inputs value and passes it to setInputs(); calling that again with a changed value is how a test
 * activates, closes or reorders tabs. The strip reports back only through callbacks, which the
 * fixture turns into lines of a log. A callback doesn't change the strip's inputs, so clicking a
 * tab leaves the active one as it was until the test passes new inputs.
 */
#include "workspace/widgets/mk_document_tab_strip.h"

#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/appearance/mk_shell_style.h"
#include "workspace/widgets/mk_document_tab_button.h"
#include "workspace/widgets/mk_workspace_widget_test_fixture.h"

#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QToolButton>
#include <QWidgetAction>

namespace {

// What the strip's callbacks were called with, in order.
struct Calls
{
    QStringList log;

    // The returned callback keeps a pointer to this object, so the Calls value has to stay in
    // place for as long as the strip may call back. A null pane is logged as "none".
    DocumentTabStrip::PaneCallback record(const QString &name)
    {
        return [this, name](MkDocumentPaneController *pane) {
            log.append(name + QLatin1Char(':') + (pane ? pane->title() : QStringLiteral("none")));
        };
    }
};

class DocumentTabStripTest : public MkWorkspaceWidgetTest
{
protected:
    DocumentTabStripTest()
    {
        strip = new DocumentTabStrip(&window);
        layout->addWidget(strip);
        layout->addStretch(1);
    }

    DocumentTabStrip::Inputs inputs(const QList<MkDocumentPaneController *> &list,
                                    const MkDocumentPaneController *active, bool moveAndSplit = false)
    {
        DocumentTabStrip::Inputs result;
        result.documents = statuses(list, active);
        result.onSelect = calls.record(QStringLiteral("select"));
        result.onClose = calls.record(QStringLiteral("close"));
        result.onCloseOthers = calls.record(QStringLiteral("closeOthers"));
        result.onCloseAll = [this] { calls.log.append(QStringLiteral("closeAll")); };
        result.onNewTab = calls.record(QStringLiteral("newTab"));
        // Without this the two callbacks stay empty, and the context menu then leaves out the
        // entries that belong to them.
        if (moveAndSplit) {
            result.onMoveToOtherPane = calls.record(QStringLiteral("move"));
            result.onSplitDown = calls.record(QStringLiteral("split"));
        }
        return result;
    }

    QList<MkDocumentPaneController *> openPanes(int count)
    {
        QList<MkDocumentPaneController *> list;
        for (int index = 0; index < count; ++index) {
            list.append(openPane(QStringLiteral("note-%1.md").arg(index)));
        }
        return list;
    }

    // Its value is the x, in the row's full content, of the first visible pixel, so it can be
    // compared directly with a tab's geometry.
    QScrollBar *scrollBar() const { return strip->tabRow()->horizontalScrollBar(); }

    // The tab's extent in the row's visible part.
    bool isFullyVisible(const MkDocumentPaneController *pane) const
    {
        const QRect tab = strip->tabFor(pane)->geometry();
        const int start = scrollBar()->value();
        // right() is the last pixel inside the tab, hence the strict comparison: with offset 0 and
        // a view 300 wide, a tab ending at pixel 299 is still whole.
        return tab.left() >= start && tab.right() < start + strip->tabRow()->viewport()->width();
    }

    Calls calls;
    DocumentTabStrip *strip = nullptr;
};

TEST_F(DocumentTabStripTest, OnlyTheActiveTabsCloseButtonReactsAndNoTabChangesWidth)
{
    const QList<MkDocumentPaneController *> list = openPanes(2);
    strip->setInputs(inputs(list, list[0]));
    showWindow();
    DocumentTabButton *first = strip->tabFor(list[0]);
    DocumentTabButton *second = strip->tabFor(list[1]);
    const int firstWidth = first->width();
    const int secondWidth = second->width();

    // Three clicks follow but only two may be logged: this one goes straight to the close button
    // of the inactive tab and has to be without effect.
    QTest::mouseClick(second->closeButton(), Qt::LeftButton);
    // The pointer goes through the inactive close button to the tab, which selects its pane.
    QTest::mouseClick(second, Qt::LeftButton, {},
                      second->closeButton()->geometry().center());
    QTest::mouseClick(first->closeButton(), Qt::LeftButton);
    EXPECT_EQ(calls.log, QStringList({QStringLiteral("select:note-1.md"),
                                      QStringLiteral("close:note-0.md")}));
    EXPECT_FALSE(second->closeButton()->isEnabled());
    EXPECT_TRUE(second->closeButton()->testAttribute(Qt::WA_TransparentForMouseEvents));

    // Swaps the active tab. The close buttons change roles, while the widths measured above must
    // stay, so that no tab jumps sideways on activation.
    strip->setInputs(inputs(list, list[1]));
    settleEvents();
    EXPECT_TRUE(second->isActive());
    EXPECT_TRUE(second->closeButton()->isEnabled());
    EXPECT_EQ(second->closeButton()->toolTip(), QStringLiteral("Close Tab"));
    EXPECT_TRUE(first->closeButton()->toolTip().isEmpty());
    EXPECT_EQ(first->width(), firstWidth);
    EXPECT_EQ(second->width(), secondWidth);
}

TEST_F(DocumentTabStripTest, RowHeightAndTitleCutFollowTheLayout)
{
    const struct
    {
        bool compact;
        int height;
        int titleWidth;
        QSize closeBox;
    } cases[] = {
        {false, 34, 220, QSize(14, 18)},
        {true, 40, 160, QSize(32, 32)},
    };
    // Sixty wide letters are too long for either title width, so both layouts have to cut the
    // text.
    const QString longName = QString(60, QLatin1Char('w')) + QStringLiteral(".md");
    MkDocumentPaneController *pane = openPane(longName);
    showWindow();
    // Both layouts are given to the same strip in turn, so an existing tab has to take on the new
    // sizes as well.
    for (const auto &expected : cases) {
        SCOPED_TRACE(expected.compact ? "compact" : "desktop");
        DocumentTabStrip::Inputs given = inputs({pane}, pane);
        given.compact = expected.compact;
        strip->setInputs(given);
        settleEvents();
        DocumentTabButton *tab = strip->tabFor(pane);
        EXPECT_EQ(strip->height(), expected.height);
        EXPECT_EQ(tab->titleLabel()->width(), expected.titleWidth);
        EXPECT_TRUE(tab->titleLabel()->text().endsWith(QChar(0x2026)));
        // Only the label's text is cut; title() and the tooltip keep the full name.
        EXPECT_EQ(tab->title(), longName);
        EXPECT_EQ(tab->toolTip(), mkPlainToolTip(longName));
        EXPECT_EQ(tab->closeButton()->size(), expected.closeBox);
        EXPECT_EQ(strip->documentMenuButton()->width(), expected.compact ? 40 : 32);
    }
}

TEST_F(DocumentTabStripTest, TheTitleFollowsThePaneAndItsDirtyMark)
{
    MkDocumentPaneController *pane = openPane(QStringLiteral("a.md"));
    strip->setInputs(inputs({pane}, pane));
    showWindow();
    DocumentTabButton *tab = strip->tabFor(pane);
    EXPECT_EQ(tab->titleLabel()->text(), QStringLiteral("a.md"));
    // The title changes in the pane itself. The label has to follow at once, with neither a new
    // setInputs() nor a run of the event loop.
    pane->closeSourceFile();
    EXPECT_EQ(tab->titleLabel()->text(), pane->title());
    EXPECT_NE(tab->titleLabel()->text(), QStringLiteral("a.md"));
}

TEST_F(DocumentTabStripTest, TooltipsWaitHalfASecond)
{
    MkDocumentPaneController *pane = openPane(QStringLiteral("a.md"));
    strip->setInputs(inputs({pane}, pane));
    DocumentTabButton *tab = strip->tabFor(pane);
    // The casts give the list one element type, since the three pointers have different classes.
    for (const QWidget *widget : {static_cast<const QWidget *>(tab),
                                  static_cast<const QWidget *>(tab->closeButton()),
                                  static_cast<const QWidget *>(strip->documentMenuButton())}) {
        // The delay is asked of each widget's own style, in milliseconds, so the test needs no
        // real waiting.
        EXPECT_EQ(widget->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, widget),
                  500);
    }
    // A menu is a window of its own, so it is checked separately from the strip's child widgets.
    MkPopupMenu menu(strip);
    EXPECT_EQ(menu.style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, &menu), 500);
}

TEST_F(DocumentTabStripTest, DocumentMenuListsEveryDocumentWithACheckBeforeTheActiveOne)
{
    QList<MkDocumentPaneController *> list = openPanes(2);
    const QString longName = QString(120, QLatin1Char('m')) + QStringLiteral(".md");
    list.append(openPane(longName));
    strip->setInputs(inputs(list, list[1]));
    showWindow();

    bool inspected = false;
    // The handler is set before the click that opens the menu. The checks after the click rely on
    // it having run by the time mouseClick() returns.
    whenMenuOpens([&](MkPopupMenu &menu) {
        // Set first, because a failing ASSERT leaves only this lambda; the check at the end then
        // still tells whether the menu opened.
        inspected = true;
        EXPECT_GE(menu.width(), 220);
        EXPECT_LE(menu.width(), 420);
        EXPECT_TRUE(menu.toolTipsVisible());
        const QList<QAction *> entries = menu.actions();
        ASSERT_EQ(entries.size(), 3);
        for (int index = 0; index < 3; ++index) {
            auto *entry = qobject_cast<QWidgetAction *>(entries[index]);
            auto *view = qobject_cast<MkPopupMenuItemView *>(entry->defaultWidget());
            EXPECT_EQ(menu.actionGeometry(entry).height(), 32);
            // list[1] is the active document, so only the middle entry may show its check mark.
            EXPECT_EQ(view->checkMark()->isVisible(), index == 1);
            EXPECT_EQ(entry->toolTip(), mkPlainToolTip(list[index]->title()));
        }
        auto *longView = qobject_cast<MkPopupMenuItemView *>(
            qobject_cast<QWidgetAction *>(entries[2])->defaultWidget());
        EXPECT_TRUE(longView->label()->text().endsWith(QChar(0x2026)));
        // Below its button.
        const QPoint below = strip->documentMenuButton()->mapToGlobal(
            QPoint(0, strip->documentMenuButton()->height()));
        EXPECT_EQ(menu.geometry().top(), below.y());
        // Chooses the entry whose label is cut. The log must still hold the full title, since the
        // callback gets the pane and not the label's text.
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(entries[2]).center());
    });
    QTest::mouseClick(strip->documentMenuButton(), Qt::LeftButton);
    EXPECT_TRUE(inspected);
    EXPECT_EQ(calls.log, QStringList({QStringLiteral("select:") + longName}));
}

TEST_F(DocumentTabStripTest, ContextMenuOpensAtThePointerWithTheOfferedEntries)
{
    const QList<MkDocumentPaneController *> list = openPanes(2);
    showWindow();
    const struct
    {
        bool moveAndSplit;
        QStringList texts;
    } cases[] = {
        {false, {QStringLiteral("New Tab"), QStringLiteral("Close Tab"),
                 QStringLiteral("Close Other Tabs"), QStringLiteral("Close All Tabs")}},
        {true, {QStringLiteral("New Tab"), QStringLiteral("Move to Other Pane"),
                QStringLiteral("Split Down"), QStringLiteral("Close Tab"),
                QStringLiteral("Close Other Tabs"), QStringLiteral("Close All Tabs")}},
    };
    for (const auto &expected : cases) {
        SCOPED_TRACE(expected.moveAndSplit ? "with move and split" : "without");
        strip->setInputs(inputs(list, list[0], expected.moveAndSplit));
        settleEvents();
        // The right click goes to the inactive tab. The empty log at the end shows that opening
        // its menu doesn't select it.
        DocumentTabButton *tab = strip->tabFor(list[1]);
        const QPoint click(6, tab->height() / 2);
        QStringList texts;
        QPoint menuAt;
        whenMenuOpens([&](MkPopupMenu &menu) {
            menuAt = menu.geometry().topLeft();
            for (QAction *entry : menu.actions()) {
                auto *view = qobject_cast<MkPopupMenuItemView *>(
                    qobject_cast<QWidgetAction *>(entry)->defaultWidget());
                texts.append(view->label()->text());
                EXPECT_EQ(menu.actionGeometry(entry).height(), 32);
            }
            // Closes the menu without choosing an entry, so that the click returns and no callback
            // runs.
            menu.close();
        });
        QTest::mouseClick(tab, Qt::RightButton, {}, click);
        EXPECT_EQ(texts, expected.texts);
        // The menu's top left corner has to be the clicked point itself, not a corner of the tab.
        EXPECT_EQ(menuAt, tab->mapToGlobal(click));
    }
    EXPECT_TRUE(calls.log.isEmpty()) << calls.log.join(u',').toStdString();
}

TEST_F(DocumentTabStripTest, EachContextEntryCallsItsCallbackWithTheTabsPane)
{
    const QList<MkDocumentPaneController *> list = openPanes(2);
    strip->setInputs(inputs(list, list[0], true));
    showWindow();
    // In the order of the menu's entries, so that the index picks both the entry and its expected
    // line. list[0] is active, yet every pane named here is note-1: the callbacks get the clicked
    // tab's pane. Closing all tabs passes no pane.
    const QStringList expected{QStringLiteral("newTab:note-1.md"), QStringLiteral("move:note-1.md"),
                               QStringLiteral("split:note-1.md"), QStringLiteral("close:note-1.md"),
                               QStringLiteral("closeOthers:note-1.md"), QStringLiteral("closeAll")};
    for (int index = 0; index < expected.size(); ++index) {
        // A handler serves one menu, so each round sets its own. index is captured by value
        // because the handler runs later, inside the click.
        whenMenuOpens([index](MkPopupMenu &menu) {
            const QAction *entry = menu.actions().at(index);
            // actionGeometry() takes a pointer to a non-const action, hence the cast; the action
            // isn't changed.
            QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(const_cast<QAction *>(entry)).center());
        });
        QTest::mouseClick(strip->tabFor(list[1]), Qt::RightButton, {}, QPoint(6, 6));
    }
    EXPECT_EQ(calls.log, expected);
}

TEST_F(DocumentTabStripTest, DismissingEitherMenuCallsNothing)
{
    const QList<MkDocumentPaneController *> list = openPanes(2);
    strip->setInputs(inputs(list, list[0], true));
    showWindow();
    int opened = 0;
    const auto dismiss = [&opened](MkPopupMenu &menu) {
        ++opened;
        QTest::keyClick(&menu, Qt::Key_Escape);
    };
    whenMenuOpens(dismiss);
    QTest::mouseClick(strip->documentMenuButton(), Qt::LeftButton);
    // Set again for the second menu. A count of exactly 2 shows that each handler ran once.
    whenMenuOpens(dismiss);
    QTest::mouseClick(strip->tabFor(list[1]), Qt::RightButton, {}, QPoint(6, 6));
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(calls.log.isEmpty()) << calls.log.join(u',').toStdString();
}

TEST_F(DocumentTabStripTest, ClosingATabDropsItsKeyAndANewTabGetsANewOne)
{
    const QList<MkDocumentPaneController *> list = openPanes(3);
    strip->setInputs(inputs(list, list[0]));
    showWindow();
    // QPointers, so the test can tell a destroyed tab from one that was merely taken out of the
    // row, and can compare the kept tab by identity.
    QPointer<DocumentTabButton> closedTab = strip->tabFor(list[1]);
    QPointer<DocumentTabButton> keptTab = strip->tabFor(list[2]);

    strip->setInputs(inputs({list[0], list[2]}, list[0]));
    settleEvents();
    EXPECT_EQ(strip->tabKeys(), QList<MkDocumentPaneController *>({list[0], list[2]}));
    EXPECT_TRUE(closedTab.isNull());
    EXPECT_EQ(strip->tabFor(list[2]), keptTab.data());

    // The document comes back in a new tab, and another is opened: both get new views, kept in
    // the order they were made; moving a tab keeps its view.
    MkDocumentPaneController *reopened = openPane(QStringLiteral("reopened.md"));
    // The order of the inputs differs from the order in which the tabs were made, to tell apart
    // the two orders checked below.
    strip->setInputs(inputs({list[2], list[1], list[0], reopened}, list[0]));
    settleEvents();
    // Here the keys follow the age of the views: 0 and 2 survived, and then 1 and the new document
    // were added.
    EXPECT_EQ(strip->tabKeys(),
              QList<MkDocumentPaneController *>({list[0], list[2], list[1], reopened}));
    EXPECT_NE(strip->tabFor(list[1]), nullptr);
    EXPECT_EQ(strip->tabFor(list[2]), keptTab.data());
    // The positions on screen do follow the inputs, where list[2] comes before list[0].
    EXPECT_LT(strip->tabFor(list[2])->x(), strip->tabFor(list[0])->x());
}

// Makes the row too narrow for its tabs, so that activating a tab can require scrolling. The tests
// check first that the tab they want really is out of view, or that the offset isn't 0, since
// otherwise they would pass without any scrolling.
class DocumentTabStripRevealTest : public DocumentTabStripTest
{
protected:
    DocumentTabStripRevealTest()
    {
        window.resize(360, 200);
        list = openPanes(8);
    }

    QList<MkDocumentPaneController *> list;
};

TEST_F(DocumentTabStripRevealTest, ActivatingATabOutOfViewScrollsItIn)
{
    strip->setInputs(inputs(list, list[0]));
    showWindow();
    ASSERT_EQ(scrollBar()->value(), 0);
    ASSERT_FALSE(isFullyVisible(list[7]));

    strip->setInputs(inputs(list, list[7]));
    settleEvents();
    EXPECT_TRUE(isFullyVisible(list[7]));
    // The row ends at the tab's end.
    EXPECT_EQ(scrollBar()->value() + strip->tabRow()->viewport()->width(),
              strip->tabFor(list[7])->geometry().right() + 1);

    // Now the wanted tab lies to the left of the view, so the shortest scroll puts its start at
    // the view's left edge.
    strip->setInputs(inputs(list, list[2]));
    settleEvents();
    EXPECT_EQ(scrollBar()->value(), strip->tabFor(list[2])->x());
    EXPECT_TRUE(isFullyVisible(list[2]));
}

TEST_F(DocumentTabStripRevealTest, RebuildsKeepTheScrollOffsetWhenNothingMoved)
{
    strip->setInputs(inputs(list, list[7]));
    showWindow();
    const int offset = scrollBar()->value();
    ASSERT_GT(offset, 0);
    // The spy also catches a scroll that moves away and comes back, which comparing the offsets
    // alone would miss.
    QSignalSpy scrolled(scrollBar(), &QScrollBar::valueChanged);
    strip->setInputs(inputs(list, list[7]));
    settleEvents();
    EXPECT_EQ(scrollBar()->value(), offset);
    EXPECT_EQ(scrolled.count(), 0);
}

TEST_F(DocumentTabStripRevealTest, TwoQuickActivationsRevealOnlyTheLast)
{
    strip->setInputs(inputs(list, list[0]));
    showWindow();
    ASSERT_TRUE(isFullyVisible(list[1]));
    ASSERT_FALSE(isFullyVisible(list[7]));
    QSignalSpy scrolled(scrollBar(), &QScrollBar::valueChanged);

    // Revealing the last tab would scroll past the second; the second alone needs no scroll.
    strip->setInputs(inputs(list, list[7]));
    strip->setInputs(inputs(list, list[1]));
    settleEvents();
    EXPECT_EQ(scrolled.count(), 0);
    EXPECT_EQ(scrollBar()->value(), 0);
}

TEST_F(DocumentTabStripRevealTest, ReorderingTheSameDocumentsRevealsTheActiveTab)
{
    strip->setInputs(inputs(list, list[0]));
    showWindow();
    ASSERT_EQ(scrollBar()->value(), 0);
    // The active pane and the set of documents stay the same, and only the order changes: list[0]
    // moves from the first place to the last, out of view. Comparing just the active pane would
    // miss that.
    QList<MkDocumentPaneController *> reversed(list.rbegin(), list.rend());
    strip->setInputs(inputs(reversed, list[0]));
    settleEvents();
    EXPECT_GT(scrollBar()->value(), 0);
    EXPECT_TRUE(isFullyVisible(list[0]));
}

TEST_F(DocumentTabStripRevealTest, ATabWiderThanTheRowEndsWithItsEndVisible)
{
    window.resize(170, 200);
    MkDocumentPaneController *wide = openPane(QString(60, QLatin1Char('w')) + QStringLiteral(".md"));
    // Placed in the middle, so that tabs follow it. Its end is then not the end of the row, and
    // scrolling as far as possible would give the wrong offset.
    list.insert(3, wide);
    strip->setInputs(inputs(list, list[0]));
    showWindow();
    const int rowWidth = strip->tabRow()->viewport()->width();
    ASSERT_GT(strip->tabFor(wide)->width(), rowWidth);

    strip->setInputs(inputs(list, wide));
    settleEvents();
    // The tab can't be shown whole, so a rule has to choose a side: its end lines up with the
    // view's end and its start is cut off.
    EXPECT_EQ(scrollBar()->value() + rowWidth, strip->tabFor(wide)->geometry().right() + 1);
}

TEST_F(DocumentTabStripRevealTest, WithAnimationsTheRevealScrollsOverTime)
{
    // Switched on before the strip gets its inputs. The other scrolling tests read the final
    // offset straight after settleEvents(), which works only when the reveal isn't animated.
    context->setAnimationsEnabled(true);
    strip->setInputs(inputs(list, list[0]));
    showWindow();
    strip->setInputs(inputs(list, list[7]));
    settleEvents();
    // The offset at which the last tab ends exactly at the view's right edge, the same place as
    // without animation.
    const int target = strip->tabFor(list[7])->geometry().right() + 1
        - strip->tabRow()->viewport()->width();
    // The scroll has begun but not jumped.
    EXPECT_LT(scrollBar()->value(), target);
    EXPECT_TRUE(QTest::qWaitFor([&] { return scrollBar()->value() == target; }, 2000));
    EXPECT_TRUE(isFullyVisible(list[7]));
}

TEST_F(DocumentTabStripTest, HostButtonsStandBeforeTheTabsAndAfterTheMenuButton)
{
    MkDocumentPaneController *pane = openPane(QStringLiteral("a.md"));
    DocumentTabStrip::Inputs given = inputs({pane}, pane);
    // Both buttons are made without a parent. The strip takes them over as its children, and the
    // QPointers show when it destroys one.
    QPointer<QWidget> leading = new QToolButton;
    QPointer<QWidget> trailing = new QToolButton;
    given.leading = leading;
    given.trailing = trailing;
    strip->setInputs(given);
    showWindow();
    EXPECT_EQ(leading->parentWidget(), strip);
    EXPECT_LT(leading->geometry().right(), strip->tabRow()->geometry().left());
    EXPECT_GT(trailing->geometry().left(), strip->documentMenuButton()->geometry().right());

    // Replaced buttons go; the same button again stays.
    given.leading = nullptr;
    strip->setInputs(given);
    settleEvents();
    EXPECT_TRUE(leading.isNull());
    EXPECT_FALSE(trailing.isNull());
    EXPECT_TRUE(trailing->isVisible());
}

} // namespace

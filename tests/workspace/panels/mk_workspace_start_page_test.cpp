#include "workspace/panels/mk_workspace_start_page.h"

#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

class MkWorkspaceStartPageTest : public testing::Test
{
protected:
    MkWorkspaceStartPageTest()
    {
        window.resize(800, 600);
        MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
        auto *layout = new QVBoxLayout(&window);
        page = new MkWorkspaceStartPage(&window);
        layout->addWidget(page);
        window.show();
    }

    // The texts of the labels and links shown, in order.
    QStringList shownTexts() const
    {
        QStringList texts;
        for (QWidget *child : page->findChildren<QWidget *>()) {
            if (child->property("mkRemoved").toBool()) {
                continue;
            }
            if (auto *label = qobject_cast<QLabel *>(child)) {
                texts.append(label->text());
            } else if (auto *button = qobject_cast<QPushButton *>(child)) {
                texts.append(button->text());
            }
        }
        return texts;
    }

    QWidget window;
    MkWorkspaceStartPage *page = nullptr;
};

TEST_F(MkWorkspaceStartPageTest, TheWelcomeListsTheLocalWorkspacesEachOpeningItself)
{
    QList<MkWorkspaceConfig> opened;
    MkWorkspaceStartPageInputs inputs;
    inputs.localWorkspaces = {MkWorkspaceConfig(QStringLiteral("a"), QStringLiteral("Notes"),
                                                QStringLiteral("/home/me/notes")),
                              MkWorkspaceConfig(QStringLiteral("b"), QString(),
                                                QStringLiteral("/home/me/diary"))};
    inputs.onSwitchWorkspace = [&](const MkWorkspaceConfig &workspace) { opened.append(workspace); };
    int added = 0;
    inputs.onAddCloudWorkspace = [&] { ++added; };
    page->setInputs(inputs);

    EXPECT_EQ(shownTexts(),
              QStringList({"Welcome",
                           "Add or select a workspace to start writing, reviewing, and organizing "
                           "your Markdown notes.",
                           "Local workspace", "Notes", "/home/me/notes", "diary", "/home/me/diary",
                           "Switch workspace...", "Add workspace..."}));
    ASSERT_NE(page->link(QStringLiteral("diary")), nullptr) << "an unnamed one goes by its folder";
    page->link(QStringLiteral("diary"))->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().id(), QStringLiteral("b"));
    page->link(QStringLiteral("Add workspace..."))->click();
    EXPECT_EQ(added, 1);
    EXPECT_FALSE(page->link(QStringLiteral("Switch workspace..."))->isEnabled())
        << "a missing operation leaves its link disabled";
}

TEST_F(MkWorkspaceStartPageTest, WithoutWorkspacesTheWelcomeHasOnlyItsTextsAndTwoLinks)
{
    page->setInputs({});
    EXPECT_EQ(shownTexts().size(), 4);
    EXPECT_EQ(page->link(QStringLiteral("Local workspace")), nullptr);
    EXPECT_NE(page->link(QStringLiteral("Add workspace...")), nullptr);
}

TEST_F(MkWorkspaceStartPageTest, TheOverviewStartsANoteAndListsTheFiveNewestRecentNotes)
{
    int newNotes = 0;
    QStringList openedRecent;
    int cleared = 0;
    MkWorkspaceStartPageInputs inputs;
    inputs.hasWorkspace = true;
    inputs.localRoot = QStringLiteral("/w/notes");
    inputs.onNewNote = [&] { ++newNotes; };
    inputs.onOpenRecentDocument = [&](const MkRecentDocument &entry) {
        openedRecent.append(entry.path());
    };
    inputs.onClearRecentDocuments = [&] { ++cleared; };
    for (int index = 0; index < 7; ++index) {
        inputs.recentDocuments.append(
            MkRecentDocument::local(QStringLiteral("/w/notes/n%1.md").arg(index)));
    }
    inputs.recentDocuments[1] = MkRecentDocument::local(QStringLiteral("/w/notes/sub/deep.md"));
    page->setInputs(inputs);

    const QStringList texts = shownTexts();
    EXPECT_EQ(texts.value(0), QStringLiteral("Today"));
    EXPECT_EQ(texts.value(1), QStringLiteral("notes")) << "the root's folder without a name";
    EXPECT_TRUE(texts.contains(QStringLiteral("Continue noting")));
    EXPECT_TRUE(texts.contains(QStringLiteral("n4.md")));
    EXPECT_FALSE(texts.contains(QStringLiteral("n5.md"))) << "five at most";
    EXPECT_TRUE(texts.contains(QStringLiteral("sub")));
    EXPECT_EQ(texts.count(QStringLiteral(".")), 0) << "a note in the root shows no folder";

    page->link(QStringLiteral("New note"))->click();
    EXPECT_EQ(newNotes, 1);
    page->link(QStringLiteral("deep.md"))->click();
    EXPECT_EQ(openedRecent, QStringList{QStringLiteral("/w/notes/sub/deep.md")});
    page->link(QStringLiteral("Clear"))->click();
    EXPECT_EQ(cleared, 1);
    EXPECT_FALSE(page->link(QStringLiteral("Today's daily note"))->isEnabled());

    inputs.recentDocuments.clear();
    page->setInputs(inputs);
    EXPECT_FALSE(shownTexts().contains(QStringLiteral("Continue noting")));
}

} // namespace

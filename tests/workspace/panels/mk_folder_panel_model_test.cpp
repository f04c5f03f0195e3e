#include "workspace/panels/mk_folder_panel_model.h"

#include <gtest/gtest.h>

namespace {

TEST(FolderPanelModelTest, ListingTheSameFolderKeepsTheSelection)
{
    MkFolderPanelModel model;
    EXPECT_EQ(model.selectedIndex(), -1);
    model.setFiles(QStringLiteral("/ws"), {{"/ws/a.md", WorkspaceFileEntryType::file}});
    model.setSelectedIndex(0);
    model.setFiles(QStringLiteral("/ws"), {{"/ws/b.md", WorkspaceFileEntryType::file}});
    EXPECT_EQ(model.selectedIndex(), 0);
    EXPECT_EQ(model.entries().first().name(), QStringLiteral("b.md"));
    model.setFiles(QStringLiteral("/ws/sub"), {});
    EXPECT_EQ(model.selectedIndex(), -1);
    EXPECT_EQ(model.currentDirectory(), QStringLiteral("/ws/sub"));
}

TEST(FolderPanelModelTest, ClipboardHoldsOneOperationAndPath)
{
    MkFolderPanelModel model;
    model.setClipboard(MkFolderClipboardOperation::copy, "/ws/a.md");
    model.setClipboard(MkFolderClipboardOperation::cut, "/ws/b.md");
    EXPECT_EQ(model.clipboardOperation(), MkFolderClipboardOperation::cut);
    EXPECT_EQ(model.clipboardPath(), QStringLiteral("/ws/b.md"));
    model.clearClipboard();
    EXPECT_FALSE(model.clipboardOperation().has_value());
    EXPECT_FALSE(model.clipboardPath().has_value());
    model.toggleShowDotFiles();
    EXPECT_TRUE(model.showDotFiles());
}

TEST(FolderPanelModelTest, EntryNamesAreTheLastComponentOfEitherSeparator)
{
    EXPECT_EQ(WorkspaceFileEntry("C:\\ws\\Notes", WorkspaceFileEntryType::directory).name(),
              QStringLiteral("Notes"));
    EXPECT_EQ(WorkspaceFileEntry("C:\\ws/mixed\\x/y.md", WorkspaceFileEntryType::file).name(),
              QStringLiteral("y.md"));
    EXPECT_EQ(WorkspaceFileEntry("plain", WorkspaceFileEntryType::file).name(),
              QStringLiteral("plain"));
}

} // namespace

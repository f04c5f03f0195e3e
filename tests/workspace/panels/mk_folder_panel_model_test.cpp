/*
 * Checks the folder panel's state without any widgets: the selection across listings, the single
 * clipboard slot, and how an entry's name is cut from its path.
 */
#include "workspace/panels/mk_folder_panel_model.h"

#include <gtest/gtest.h>

namespace {

TEST(FolderPanelModelTest, ListingTheSameFolderKeepsTheSelection)
{
    MkFolderPanelModel model;
    EXPECT_EQ(model.selectedIndex(), -1);
    model.setFiles(QStringLiteral("/ws"), {{"/ws/a.md", WorkspaceFileEntryType::file}});
    model.setSelectedIndex(0);
    // The selection is an index, not a path: index 0 stays selected although it now means b.md.
    model.setFiles(QStringLiteral("/ws"), {{"/ws/b.md", WorkspaceFileEntryType::file}});
    EXPECT_EQ(model.selectedIndex(), 0);
    EXPECT_EQ(model.entries().first().name().toString(), QStringLiteral("b.md"));
    // Another directory drops the selection.
    model.setFiles(QStringLiteral("/ws/sub"), {});
    EXPECT_EQ(model.selectedIndex(), -1);
    EXPECT_EQ(model.currentDirectory(), QStringLiteral("/ws/sub"));
}

TEST(FolderPanelModelTest, ClipboardHoldsOneOperationAndPath)
{
    MkFolderPanelModel model;
    model.setClipboard(MkFolderClipboardOperation::copy, "/ws/a.md");
    // The second call replaces both the operation and the path of the first.
    model.setClipboard(MkFolderClipboardOperation::cut, "/ws/b.md");
    EXPECT_EQ(model.clipboardOperation(), MkFolderClipboardOperation::cut);
    EXPECT_EQ(model.clipboardPath(), QStringLiteral("/ws/b.md"));
    // Both values become empty together, so neither can be left without the other.
    model.clearClipboard();
    EXPECT_FALSE(model.clipboardOperation().has_value());
    EXPECT_FALSE(model.clipboardPath().has_value());
    model.toggleShowDotFiles();
    EXPECT_TRUE(model.showDotFiles());
}

TEST(FolderPanelModelTest, EntryNamesAreTheLastComponentOfEitherSeparator)
{
    // Both separators count, even mixed in one path, and the last one decides:
    // "C:\\ws/mixed\\x/y.md" gives y.md. A path that ends in a separator has an empty name.
    const std::pair<const char *, const char *> cases[] = {
        {"C:\\ws\\Notes", "Notes"}, {"C:\\ws/mixed\\x/y.md", "y.md"}, {"plain", "plain"},
        {"/ws/a\\b.md", "b.md"},     {"/ws/", ""},
    };
    for (const auto &[path, name] : cases) {
        const WorkspaceFileEntry entry(QString::fromUtf8(path), WorkspaceFileEntryType::file);
        EXPECT_EQ(entry.name().toString(), QString::fromUtf8(name)) << path;
        // Told where the name begins, an entry has the same name.
        EXPECT_TRUE(WorkspaceFileEntry(entry.path(), WorkspaceFileEntry::nameStart(entry.path()),
                                       WorkspaceFileEntryType::file)
                    == entry)
            << path;
    }
}

} // namespace

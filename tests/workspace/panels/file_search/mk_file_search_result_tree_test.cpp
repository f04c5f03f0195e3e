/*
 * Checks the tree's static functions on plain data, without creating a widget. Search results go
 * through `buildRows`, together with a callback that says which folders are expanded and the terms
 * to mark, and come back as a flat list of rows with depths. The tests turn that list into short
 * texts and compare them whole, so order, depth and fold state are checked at once. Marking, the
 * splitting of marked text into runs and the choice of icons are tested on their own.
 */
#include "workspace/panels/file_search/mk_file_search_result_tree.h"

#include "ui/appearance/mk_material_icon.h"

#include <QHash>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

using Tree = FileSearchResultTree;

// The name is what follows the last slash. Without a slash `lastIndexOf` gives -1, so `mid(0)`
// keeps the whole path.
FileSystemSearchResult nameTreeFile(const QString &path)
{
    return FileSystemSearchResult::forFile({path, path.mid(path.lastIndexOf(u'/') + 1)}, 1);
}

FileSystemSearchResult nameTreeFolder(const QString &path)
{
    return FileSystemSearchResult::forFolder(path, 1);
}

// Each row as "<depth> <label>", with " [+]" or " [-]" after an expanded or collapsed folder.
QStringList nameTreeRowTexts(const QList<Tree::SearchTreeRow> &rows)
{
    QStringList texts;
    for (const Tree::SearchTreeRow &row : rows) {
        QString text = QString::number(row.depth) + u' ' + row.label;
        if (row.isFolder()) {
            // `expanded` is read for folder rows only, so each of those must have it set.
            text += *row.expanded ? QStringLiteral(" [+]") : QStringLiteral(" [-]");
        }
        texts.append(text);
    }
    return texts;
}

// Uses the program's own query parser, so the terms have the form that a typed query would give
// them.
QList<FileSystemSearchTerm> nameTreeTerms(const QString &query)
{
    return parseFileSystemSearchQuery(query).terms;
}

struct NameTreeCase
{
    const char *name;
    QList<FileSystemSearchResult> results;
    // The expected rows, written in the form of `nameTreeRowTexts`.
    QStringList rows;
};

// A folder that holds nothing but one other folder shares its row, so a, b and c become "a/b/c". A
// lone file joins the chain too, unless the folder is itself a hit. In "a/top.md" with "a/b/x.md"
// and "a/b/y.md", a holds a file beside b, so the chain ends at a and b gets a row at depth 1.
// B.md comes before a.md because "B" has the smaller code unit.
TEST(FileSearchResultTreeTest, RowsCompactFolderChainsAndSortFilesFirst)
{
    const QList<NameTreeCase> cases = {
        {"two files under one chain",
         {nameTreeFile("a/b/c/x.md"), nameTreeFile("a/b/c/y.md")},
         {"0 a/b/c [+]", "1 x.md", "1 y.md"}},
        {"one file folds its chain in", {nameTreeFile("a/b/c/x.md")}, {"0 a/b/c/x.md"}},
        {"a matched folder is never folded into its file",
         {nameTreeFolder("a/b"), nameTreeFile("a/b/c.md")},
         {"0 a/b [+]", "1 c.md"}},
        {"files first, in code-unit order",
         {nameTreeFile("z/one.md"), nameTreeFile("z/two.md"), nameTreeFile("a.md"),
          nameTreeFile("B.md")},
         {"0 B.md", "0 a.md", "0 z [+]", "1 one.md", "1 two.md"}},
        {"a chain stops where a folder holds files",
         {nameTreeFile("a/top.md"), nameTreeFile("a/b/x.md"), nameTreeFile("a/b/y.md")},
         {"0 a [+]", "1 top.md", "1 b [+]", "2 x.md", "2 y.md"}},
        {"a folder hit alone", {nameTreeFolder("p/q")}, {"0 p/q [+]"}},
        {"empty segments are skipped", {nameTreeFile("/a//x.md")}, {"0 a/x.md"}},
    };
    for (const NameTreeCase &testCase : cases) {
        // Every folder counts as expanded, so all rows are listed, and with no terms nothing is
        // marked.
        const QList<Tree::SearchTreeRow> rows =
            Tree::buildRows(testCase.results, [](const QString &) { return true; }, {});
        EXPECT_EQ(nameTreeRowTexts(rows), testCase.rows) << testCase.name;
    }
}

// Whatever the label shortens, the row must keep the full path for actions: "x.md" still carries
// "a/b/c/x.md", and a compacted folder stands for its deepest one. A file folded into its chain,
// like "q/r/z.png", remains a file row without a `directoryPath`.
TEST(FileSearchResultTreeTest, RowsCarryTheirItemsAndTheDeepestFolderPath)
{
    const QList<Tree::SearchTreeRow> rows = Tree::buildRows(
        {nameTreeFile("a/b/c/x.md"), nameTreeFile("a/b/c/y.md"), nameTreeFile("q/r/z.png")},
        [](const QString &) { return true; }, {});
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].directoryPath, QStringLiteral("a/b/c"));
    EXPECT_FALSE(rows[0].item.has_value());
    EXPECT_EQ(rows[1].item, (FileSystemIndexItem{"a/b/c/x.md", "x.md"}));
    EXPECT_EQ(rows[3].label, QStringLiteral("q/r/z.png"));
    EXPECT_EQ(rows[3].item, (FileSystemIndexItem{"q/r/z.png", "z.png"}));
    EXPECT_FALSE(rows[3].directoryPath.has_value());
}

// The view model's rule: a folder's own choice, else the negation of the fold-all flag.
class NameTreeExpansion
{
public:
    bool isExpanded(const QString &path) const { return m_choices.value(path, !m_folded); }
    // Stores the opposite of what is shown now, whether that came from a choice or from the flag.
    // With all folded, the first toggle of b stores true and the second stores false.
    void toggle(const QString &path) { m_choices.insert(path, !isExpanded(path)); }
    void toggleFolded()
    {
        m_folded = !m_folded;
        // Without this, folders toggled earlier would keep their state and a flip would not reach
        // all of them.
        m_choices.clear();
    }
    QStringList rows(const QList<FileSystemSearchResult> &results) const
    {
        return nameTreeRowTexts(Tree::buildRows(
            results, [this](const QString &path) { return isExpanded(path); }, {}));
    }

private:
    bool m_folded = false;
    QHash<QString, bool> m_choices;
};

// After the first flip both folders are closed, and toggling b opens only that one. The second
// flip drops this choice and opens both, so toggling a closes it and gives the same rows by the
// opposite way. The third flip closes both again, which shows that the choice for a did not
// survive either.
TEST(FileSearchResultTreeTest, FoldAllCollapsesEveryFolderAndSingleChoicesLastUntilItFlips)
{
    const QList<FileSystemSearchResult> results = {
        nameTreeFile("a/x.md"), nameTreeFile("a/y.md"), nameTreeFile("b/p.md"),
        nameTreeFile("b/q.md")};
    NameTreeExpansion expansion;
    expansion.toggleFolded();
    EXPECT_EQ(expansion.rows(results), (QStringList{"0 a [-]", "0 b [-]"}));
    expansion.toggle(QStringLiteral("b"));
    EXPECT_EQ(expansion.rows(results), (QStringList{"0 a [-]", "0 b [+]", "1 p.md", "1 q.md"}));
    // Building again from the same state must not change the rows.
    EXPECT_EQ(expansion.rows(results), (QStringList{"0 a [-]", "0 b [+]", "1 p.md", "1 q.md"}));
    expansion.toggleFolded();
    expansion.toggle(QStringLiteral("a"));
    EXPECT_EQ(expansion.rows(results), (QStringList{"0 a [-]", "0 b [+]", "1 p.md", "1 q.md"}));
    expansion.toggleFolded();
    EXPECT_EQ(expansion.rows(results), (QStringList{"0 a [-]", "0 b [-]"}));
}

// Matches that overlap or touch become one mark: "ab" covers 0 to 2 and "bc" 1 to 3 of "abc",
// giving 0 to 3, and "aa" is found at 0 and at 1 in "aaa". A term ending in "*" matches only at
// the start of a word, so "snow" stays unmarked for "no*", and a bare "*" marks nothing. The
// marked text keeps its own case.
TEST(FileSearchResultTreeTest, HighlightingMarksMergedCaseInsensitiveMatches)
{
    const struct
    {
        const char *query;
        const char *text;
        const char *marked;
    } cases[] = {
        {"no", "Notes/nov.md", "[[[No]]]tes/[[[no]]]v.md"},
        {"ab bc", "abc", "[[[abc]]]"},
        {"ab c", "abc", "[[[abc]]]"},
        {"xyz", "Notes/nov.md", "Notes/nov.md"},
        {"*", "anything.md", "anything.md"},
        {"no*", "Notes/snow nov.md", "[[[No]]]tes/snow [[[no]]]v.md"},
        {"aa", "aaa", "[[[aaa]]]"},
        {"\u00fcber", "\u00dcBER Notes.md", "[[[\u00dcBER]]] Notes.md"},
        {"notes", "\u00dcBER NOTES.md", "\u00dcBER [[[NOTES]]].md"},
        {"ab d", "xABcDx", "x[[[AB]]]c[[[D]]]x"},
        {"md", "MD.MD", "[[[MD]]].[[[MD]]]"},
    };
    for (const auto &testCase : cases) {
        // The cases hold UTF-8 bytes, which must be decoded for the umlauts to compare as single
        // characters.
        EXPECT_EQ(Tree::highlightName(QString::fromUtf8(testCase.text),
                                      nameTreeTerms(QString::fromUtf8(testCase.query))),
                  QString::fromUtf8(testCase.marked))
            << testCase.query << " in " << testCase.text;
    }
    // A label longer than any buffer kept for short ones.
    const QString longLabel = QString(300, u'X') + QStringLiteral("Note.md");
    // The match begins at offset 300, so the marks must land right behind a long unmarked part.
    EXPECT_EQ(Tree::highlightName(longLabel, nameTreeTerms(QStringLiteral("note"))),
              QString(300, u'X') + QStringLiteral("[[[Note]]].md"));
}

// The only file folds its folder into the row, so the label is the whole path and a mark can fall
// in the folder part as well as in the name.
TEST(FileSearchResultTreeTest, BuiltRowsAreMarkedForTheQueryAlsoAcrossCompactedFolders)
{
    const QList<Tree::SearchTreeRow> rows =
        Tree::buildRows({nameTreeFile("Notes/nov.md")}, [](const QString &) { return true; },
                        nameTreeTerms(QStringLiteral("no")));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].markedLabel, QStringLiteral("[[[No]]]tes/[[[no]]]v.md"));
}

TEST(FileSearchResultTreeTest, AnUnclosedMarkerShowsLiterally)
{
    // "[[[b]]]" gives a marked run without its brackets. The last "[[[" has no end, so "[[[d"
    // stays as plain text in a run of its own, apart from "c".
    const QList<SnippetRun> runs = snippetSpan(QStringLiteral("a[[[b]]]c[[[d"));
    EXPECT_EQ(runs, (QList<SnippetRun>{{"a", false}, {"b", true}, {"c", false}, {"[[[d", false}}));
    EXPECT_EQ(snippetSpan(QStringLiteral("plain")), (QList<SnippetRun>{{"plain", false}}));
}

// Only the last extension counts, so "archive.md.zip" is no document. A name without an extension,
// or with one that is not known, gets the generic icon.
TEST(FileSearchResultTreeTest, IconsFollowTheLowerCasedExtension)
{
    using Icon = Tree::FileTypeIcon;
    const struct
    {
        const char *name;
        Icon icon;
    } cases[] = {
        {"a.md", Icon::document},    {"A.MARKDOWN", Icon::document}, {"p.png", Icon::image},
        {"p.JPEG", Icon::image},     {"p.bmp", Icon::image},         {"s.mp3", Icon::audio},
        {"s.opus", Icon::audio},     {"s.wma", Icon::audio},         {"v.mp4", Icon::video},
        {"v.MKV", Icon::video},      {"v.avi", Icon::video},         {"t.txt", Icon::generic},
        {"noextension", Icon::generic}, {"archive.md.zip", Icon::generic},
    };
    for (const auto &testCase : cases) {
        EXPECT_EQ(Tree::fileTypeIcon(QString::fromUtf8(testCase.name)), testCase.icon)
            << testCase.name;
    }
    // Every icon is one the program ships.
    for (const Icon icon : {Icon::document, Icon::image, Icon::audio, Icon::video, Icon::generic}) {
        const QString name = Tree::fileTypeIconName(icon);
        // One of the two styles is enough, as an icon need not exist in both.
        EXPECT_TRUE(mkHasMaterialIcon(name, MkMaterialIconStyle::outlined)
                    || mkHasMaterialIcon(name, MkMaterialIconStyle::filled))
            << name.toStdString();
    }
}

} // namespace

#pragma once

#include "search/cards/mk_srs_card_index_store.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

// The recall panel's trees of card files: one per section, rebuilt from the card-file list at
// every build of the panel. Nothing here is stored; the node keys only name fold states while
// the panel lives.

// One path segment of a tree. Keys: "" for the included root, "excluded:" for the excluded
// root, then the section's prefix followed by "dir:" and the folder's path, or by "file:" and
// the card file's path exactly as the index gives it.
struct RecallNode
{
    QString name;
    QString key;
    // In insertion order, which is path order since the card files come ordered by path.
    std::vector<std::unique_ptr<RecallNode>> children;
    QHash<QString, RecallNode *> childIndex;
    std::optional<SrsCardFileStat> file;
    // Set in the excluded tree on a node an exclusion entry names exactly.
    std::optional<QString> excludedPath;
    // Filled once the tree is complete: the cards of this node's file and of everything
    // below it, the last node of the chain this node merges into, and the children in display
    // order.
    int total = 0;
    const RecallNode *chainEnd = this;
    QList<const RecallNode *> ordered;

    bool isFolder() const { return !children.empty(); }
};

enum class ReviewFoldState { collapsed, expandedOne };

// A chain of folders merged into one row: its label ("a/b", "a/c.md") and the last node.
struct RecallCompressedNode
{
    QString label;
    const RecallNode *node = nullptr;
};

// The card files of the panel in the two sections, each in the order given.
struct RecallCardFiles
{
    QList<SrsCardFileStat> included;
    QList<SrsCardFileStat> excluded;
};

// Due and total cards of a section.
struct RecallCounts
{
    int due = 0;
    int total = 0;
};

// Both sections of one build: the card files split, their counts and their trees, with every
// path normalised and split once.
struct RecallTreeModel
{
    RecallCardFiles files;
    RecallCounts includedCounts;
    RecallCounts excludedCounts;
    std::unique_ptr<RecallNode> included;
    std::unique_ptr<RecallNode> excluded;
    // MkRecallTree::allFolderKeys of each tree.
    QStringList includedFolderKeys;
    QStringList excludedFolderKeys;

    static RecallTreeModel build(const QList<SrsCardFileStat> &cardFiles,
                                 const QSet<QString> &excludedFilePaths,
                                 const QSet<QString> &excludedFolderPaths);
};

namespace MkRecallTree {

// A card file is excluded when it is one of the excluded notes or lies below an excluded
// folder (in normal form, as isReviewFileExcluded decides), else included.
RecallCardFiles splitCardFiles(const QList<SrsCardFileStat> &cardFiles,
                               const QSet<QString> &excludedFilePaths,
                               const QSet<QString> &excludedFolderPaths);
RecallCounts countsOf(const QList<SrsCardFileStat> &cardFiles);

// A path made only of separators has no segment and is left out.
std::unique_ptr<RecallNode> buildTree(const QList<SrsCardFileStat> &cardFiles,
                                      const QString &keyPrefix);
// The excluded card files under "excluded:", with the nodes the exclusions name marked (folder
// entries first, then notes); an entry naming no node marks nothing.
std::unique_ptr<RecallNode> buildExcludedTree(const QList<SrsCardFileStat> &cardFiles,
                                              const QSet<QString> &excludedFilePaths,
                                              const QSet<QString> &excludedFolderPaths);

// Follows single children of plain folders: a folder is merged into its only child unless it
// holds a file or an exclusion names it.
RecallCompressedNode compress(const RecallNode &node);
// The children whose merged form has no children (files) first, then the folders, each group
// in insertion order.
const QList<const RecallNode *> &orderedChildren(const RecallNode &node);
// The text after the first "dir:" of a folder's key; none when there is none.
std::optional<QString> folderPath(const QString &key);
// Every folder row's key of the tree, depth first in display order.
QStringList allFolderKeys(const RecallNode &root);

} // namespace MkRecallTree

// Which folders of the two trees are folded, and whether the first build that had card files
// folded them all. A key absent from the map is expanded.
class MkRecallFoldMap
{
public:
    ReviewFoldState foldState(const QString &key) const;
    void setFoldState(const QString &key, ReviewFoldState state);
    void toggleFoldState(const QString &key);
    // Expanded when there are folders and none is folded.
    ReviewFoldState foldAllState(const RecallNode &root) const;
    ReviewFoldState foldAllState(const QStringList &folderKeys) const;
    void toggleFoldAll(const RecallNode &root);
    void toggleFoldAll(const QStringList &folderKeys);
    // Once, at the first build with card files: every folder of both trees is folded. Folders
    // that appear later start expanded.
    void reconcile(bool hasCardFiles, const RecallNode &includedRoot,
                   const RecallNode &excludedRoot);
    bool isReconciled() const { return m_reconciled; }

private:
    void collapseBelow(const RecallNode &node);

    QSet<QString> m_collapsed;
    bool m_reconciled = false;
};

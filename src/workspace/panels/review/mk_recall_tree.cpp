/*
 * Turns a flat list of card files into two folder trees, included and excluded, and keeps track of
 * which folder rows are folded. Paths are split into segments and inserted node by node, exclusion
 * entries then mark nodes of the excluded tree, and a final pass computes totals, merged chains
 * and display order. The order matters: marks end chains, and the key lists and fold code read the
 * chain ends and ordered children that this pass leaves behind. Folding is tied to rows by key
 * strings alone, so it carries over when the trees are rebuilt.
 */
#include "workspace/panels/review/mk_recall_tree.h"

#include "srs/review_session/mk_review_exclusion.h"

namespace {

// The section prefix comes before the kind, so the same folder has a different key in each
// section, such as "dir:a" and "excluded:dir:a", and folds independently.
const QString kExcludedPrefix = QStringLiteral("excluded:");
const QString kDirectoryKey = QStringLiteral("dir:");
const QString kFileKey = QStringLiteral("file:");

// Nodes live on the heap and are held by unique_ptr, so the raw pointers in childIndex, chainEnd
// and ordered stay valid when a tree or a whole model is moved.
std::unique_ptr<RecallNode> makeRoot(const QString &keyPrefix)
{
    auto root = std::make_unique<RecallNode>();
    root->key = keyPrefix;
    return root;
}

// Adds one card file whose path, in normal form, is `normalized` and splits into `segments`.
void insertCardFile(RecallNode &root, const QString &keyPrefix, const SrsCardFileStat &file,
                    const QString &normalized, const QStringList &segments)
{
    RecallNode *node = &root;
    qsizetype end = 0;
    for (qsizetype index = 0; index < segments.size(); ++index) {
        const QString &segment = segments.at(index);
        // Length of the path up to this segment, with one slash before each segment but the first.
        // For "a/b.md" it is 1 and then 6, so the folder key is "dir:a".
        end += (index == 0 ? 0 : 1) + segment.size();
        const bool last = index + 1 == segments.size();
        RecallNode *child = node->childIndex.value(segment);
        if (child == nullptr) {
            auto created = std::make_unique<RecallNode>();
            created->name = segment;
            // The path so far is a prefix of the normal form, so no key is built for a node that
            // already exists.
            created->key = last ? keyPrefix + kFileKey + file.filePath
                                : keyPrefix + kDirectoryKey + normalized.left(end);
            child = created.get();
            node->childIndex.insert(segment, child);
            node->children.push_back(std::move(created));
        }
        node = child;
    }
    // Set on the last node whether it was just created or already there; a second entry with the
    // same path replaces the first.
    node->file = file;
}

// Fills the totals, the chain ends and the display order, children first. Run again after a
// node was marked, since a mark ends a chain.
int finish(RecallNode &node)
{
    // A node can hold a file and children at once, so its own cards are added to those below it.
    int total = node.file ? node.file->totalCount : 0;
    for (const std::unique_ptr<RecallNode> &child : node.children) {
        total += finish(*child);
    }
    node.total = total;
    // Reads the child's chain end, which the loop above has already settled. With "a/b/c.md" as
    // the only file, "a", "b" and "c.md" all end at "c.md"; a second file in "b" makes "a" and "b"
    // end at "b".
    node.chainEnd = !node.file && !node.excludedPath && node.children.size() == 1
                        ? node.children.front()->chainEnd
                        : &node;
    // Emptied first, since a second run over the same tree would otherwise list each child twice.
    node.ordered.clear();
    node.ordered.reserve(qsizetype(node.children.size()));
    for (const std::unique_ptr<RecallNode> &child : node.children) {
        // The chain's end decides the group, not the child itself: a folder that merges down to a
        // single file is listed among the files.
        if (!child->chainEnd->isFolder()) {
            node.ordered.append(child.get());
        }
    }
    for (const std::unique_ptr<RecallNode> &child : node.children) {
        if (child->chainEnd->isFolder()) {
            node.ordered.append(child.get());
        }
    }
    return total;
}

// Walks the entry's segments down from the root and gives up at the first one without a node. An
// entry without segments stays at the root, which is never marked.
void markExcludedPath(RecallNode &root, const QString &entry)
{
    const QString normalized = normalizeReviewExclusionPath(entry);
    RecallNode *node = &root;
    for (const QString &segment : normalized.split(u'/', Qt::SkipEmptyParts)) {
        node = node->childIndex.value(segment);
        if (node == nullptr) {
            return;
        }
    }
    if (node != &root) {
        node->excludedPath = normalized;
    }
}

void markExcludedPaths(RecallNode &root, const QSet<QString> &excludedFilePaths,
                       const QSet<QString> &excludedFolderPaths)
{
    for (const QString &folder : excludedFolderPaths) {
        markExcludedPath(root, folder);
    }
    for (const QString &file : excludedFilePaths) {
        markExcludedPath(root, file);
    }
}

// The exclusions in normal form, so each card file needs one lookup per folder level.
struct NormalizedExclusions
{
    QSet<QString> files;
    QSet<QString> folders;

    NormalizedExclusions(const QSet<QString> &excludedFilePaths,
                         const QSet<QString> &excludedFolderPaths)
    {
        for (const QString &file : excludedFilePaths) {
            files.insert(normalizeReviewExclusionPath(file));
        }
        for (const QString &folder : excludedFolderPaths) {
            const QString normalized = normalizeReviewExclusionPath(folder);
            // An empty entry could match no folder prefix, and leaving it out keeps the early
            // return for an empty set in excludes() effective.
            if (!normalized.isEmpty()) {
                folders.insert(normalized);
            }
        }
    }

    bool excludes(const QString &normalized) const
    {
        if (files.contains(normalized)) {
            return true;
        }
        if (folders.isEmpty()) {
            return false;
        }
        // Tests each parent folder from the top down: "a/b/c.md" looks up "a" and then "a/b".
        // Cutting at slashes keeps a folder entry "a/b" from matching "a/bc.md", and the full path
        // is compared with the file entries only.
        for (qsizetype slash = normalized.indexOf(u'/'); slash > 0;
             slash = normalized.indexOf(u'/', slash + 1)) {
            if (folders.contains(normalized.left(slash))) {
                return true;
            }
        }
        return false;
    }
};

void addTo(RecallCounts &counts, const SrsCardFileStat &file)
{
    counts.due += file.dueCount;
    counts.total += file.totalCount;
}

} // namespace

RecallTreeModel RecallTreeModel::build(const QList<SrsCardFileStat> &cardFiles,
                                       const QSet<QString> &excludedFilePaths,
                                       const QSet<QString> &excludedFolderPaths)
{
    RecallTreeModel model;
    model.included = makeRoot(QString());
    model.excluded = makeRoot(kExcludedPrefix);
    const NormalizedExclusions exclusions(excludedFilePaths, excludedFolderPaths);
    for (const SrsCardFileStat &file : cardFiles) {
        QString unified = file.filePath;
        unified.replace(u'\\', u'/');
        const QStringList segments = unified.split(u'/', Qt::SkipEmptyParts);
        // Compared as a plain string with entries that went through normalizeReviewExclusionPath,
        // so both forms must stay the same. Here "a\\b//c.md" becomes "a/b/c.md".
        const QString normalized = segments.join(u'/');
        const bool excluded = exclusions.excludes(normalized);
        (excluded ? model.files.excluded : model.files.included).append(file);
        addTo(excluded ? model.excludedCounts : model.includedCounts, file);
        // A path without segments gets no node, though it is already in the file list and the
        // counts of its section.
        if (!segments.isEmpty()) {
            insertCardFile(excluded ? *model.excluded : *model.included,
                           excluded ? kExcludedPrefix : QString(), file, normalized, segments);
        }
    }
    // Marking before the first finish() lets a single pass give the right chains.
    markExcludedPaths(*model.excluded, excludedFilePaths, excludedFolderPaths);
    finish(*model.included);
    finish(*model.excluded);
    // Needs the finished trees, because the keys are collected through chainEnd and ordered.
    model.includedFolderKeys = MkRecallTree::allFolderKeys(*model.included);
    model.excludedFolderKeys = MkRecallTree::allFolderKeys(*model.excluded);
    return model;
}

namespace MkRecallTree {

RecallCardFiles splitCardFiles(const QList<SrsCardFileStat> &cardFiles,
                               const QSet<QString> &excludedFilePaths,
                               const QSet<QString> &excludedFolderPaths)
{
    RecallCardFiles split;
    const NormalizedExclusions exclusions(excludedFilePaths, excludedFolderPaths);
    for (const SrsCardFileStat &file : cardFiles) {
        (exclusions.excludes(normalizeReviewExclusionPath(file.filePath)) ? split.excluded
                                                                           : split.included)
            .append(file);
    }
    return split;
}

RecallCounts countsOf(const QList<SrsCardFileStat> &cardFiles)
{
    RecallCounts counts;
    for (const SrsCardFileStat &file : cardFiles) {
        addTo(counts, file);
    }
    return counts;
}

// Sorts nothing by exclusion; the caller passes the files of one section.
std::unique_ptr<RecallNode> buildTree(const QList<SrsCardFileStat> &cardFiles,
                                      const QString &keyPrefix)
{
    std::unique_ptr<RecallNode> root = makeRoot(keyPrefix);
    for (const SrsCardFileStat &file : cardFiles) {
        QString unified = file.filePath;
        unified.replace(u'\\', u'/');
        const QStringList segments = unified.split(u'/', Qt::SkipEmptyParts);
        if (!segments.isEmpty()) {
            insertCardFile(*root, keyPrefix, file, segments.join(u'/'), segments);
        }
    }
    finish(*root);
    return root;
}

// Expects files that are already known to be excluded; the two sets serve only to mark nodes.
std::unique_ptr<RecallNode> buildExcludedTree(const QList<SrsCardFileStat> &cardFiles,
                                              const QSet<QString> &excludedFilePaths,
                                              const QSet<QString> &excludedFolderPaths)
{
    std::unique_ptr<RecallNode> root = buildTree(cardFiles, kExcludedPrefix);
    markExcludedPaths(*root, excludedFilePaths, excludedFolderPaths);
    // buildTree finished the tree without marks. With "a/b.md" and folder "a" excluded, "a" was
    // merged into "b.md" and must now become a row of its own.
    finish(*root);
    return root;
}

// Steps through first children until the chain end is reached, joining the names: "a" holding only
// "b", which has two files, gives the label "a/b" and node "b". The returned pointer is valid only
// while the tree lives.
RecallCompressedNode compress(const RecallNode &node)
{
    RecallCompressedNode result{node.name, &node};
    while (result.node != node.chainEnd) {
        result.node = result.node->children.front().get();
        result.label += u'/' + result.node->name;
    }
    return result;
}

const QList<const RecallNode *> &orderedChildren(const RecallNode &node)
{
    return node.ordered;
}

// For "excluded:dir:a/b" the marker is found at 9, and the text from 13 on is "a/b".
std::optional<QString> folderPath(const QString &key)
{
    const qsizetype at = key.indexOf(kDirectoryKey);
    if (at < 0) {
        return std::nullopt;
    }
    return key.mid(at + kDirectoryKey.size());
}

namespace {

// Only the chain's last folder gives a key, since a merged chain is one row: "a/b" yields
// "dir:a/b" and no "dir:a". A chain that ends in a file yields none.
void collectFolderKeys(const RecallNode &node, QStringList &keys)
{
    const RecallNode &end = *node.chainEnd;
    if (!end.isFolder()) {
        return;
    }
    keys.append(end.key);
    for (const RecallNode *child : end.ordered) {
        collectFolderKeys(*child, keys);
    }
}

} // namespace

QStringList allFolderKeys(const RecallNode &root)
{
    QStringList keys;
    for (const RecallNode *child : orderedChildren(root)) {
        collectFolderKeys(*child, keys);
    }
    return keys;
}

} // namespace MkRecallTree

ReviewFoldState MkRecallFoldMap::foldState(const QString &key) const
{
    return m_collapsed.contains(key) ? ReviewFoldState::collapsed : ReviewFoldState::expandedOne;
}

// Only folded keys are stored. They are kept when their folder leaves the tree, so a folder that
// comes back under the same key is still folded.
void MkRecallFoldMap::setFoldState(const QString &key, ReviewFoldState state)
{
    if (state == ReviewFoldState::expandedOne) {
        m_collapsed.remove(key);
    } else {
        m_collapsed.insert(key);
    }
}

void MkRecallFoldMap::toggleFoldState(const QString &key)
{
    setFoldState(key, foldState(key) == ReviewFoldState::collapsed ? ReviewFoldState::expandedOne
                                                                   : ReviewFoldState::collapsed);
}

ReviewFoldState MkRecallFoldMap::foldAllState(const RecallNode &root) const
{
    return foldAllState(MkRecallTree::allFolderKeys(root));
}

ReviewFoldState MkRecallFoldMap::foldAllState(const QStringList &keys) const
{
    // Without folders the answer is collapsed, not expanded.
    if (keys.isEmpty()) {
        return ReviewFoldState::collapsed;
    }
    for (const QString &key : keys) {
        if (m_collapsed.contains(key)) {
            return ReviewFoldState::collapsed;
        }
    }
    return ReviewFoldState::expandedOne;
}

void MkRecallFoldMap::toggleFoldAll(const RecallNode &root)
{
    toggleFoldAll(MkRecallTree::allFolderKeys(root));
}

void MkRecallFoldMap::toggleFoldAll(const QStringList &keys)
{
    // Decided once before the loop, because each change could alter the answer. If one of three
    // folders is folded, all three are expanded, and the next toggle folds them all.
    const ReviewFoldState target = foldAllState(keys) == ReviewFoldState::collapsed
                                       ? ReviewFoldState::expandedOne
                                       : ReviewFoldState::collapsed;
    for (const QString &key : keys) {
        setFoldState(key, target);
    }
}

void MkRecallFoldMap::reconcile(bool hasCardFiles, const RecallNode &includedRoot,
                                const RecallNode &excludedRoot)
{
    // Without card files the flag stays unset, so the initial folding waits for a build that has
    // some.
    if (m_reconciled || !hasCardFiles) {
        return;
    }
    for (const RecallNode *root : {&includedRoot, &excludedRoot}) {
        for (const std::unique_ptr<RecallNode> &child : root->children) {
            if (child->chainEnd->isFolder()) {
                collapseBelow(*child->chainEnd);
            }
        }
    }
    m_reconciled = true;
}

// Expects a chain end, and goes down by chain ends so that it stores the same keys as
// allFolderKeys lists; any other key would belong to no row.
void MkRecallFoldMap::collapseBelow(const RecallNode &node)
{
    m_collapsed.insert(node.key);
    for (const RecallNode *child : node.ordered) {
        if (child->chainEnd->isFolder()) {
            collapseBelow(*child->chainEnd);
        }
    }
}

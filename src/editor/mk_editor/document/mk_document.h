#pragma once

#include "editor/mk_editor/document/history/mk_document_history.h"
#include "editor/mk_editor/document/editing/mk_document_processor.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"

#include <functional>
#include <memory>
#include <optional>

class MkClock;
class MkDocOps;
class MkDocOutline;
class MkEditCodec;

// One note held in memory: the node tree under its root, the path of its file, the processor
// that reads and writes its kind of text, and its undo history. Every editor, view model,
// command, outline, search and export path works on a document; nothing else owns a node tree.
//
// The root's history recorders point at this document's history for the document's whole life.
class MkDocument
{
public:
    using ResourcePathResolver = std::function<QString(const QString &reference)>;
    using NodeMaterializer = std::function<void(MkNode &node)>;

    // `isScoped`: the document covers a window of a larger Markdown source whose text outside
    // the window stands in raw Markdown nodes. The merge window of the history is measured on
    // the clock's monotonic reading.
    MkDocument(bool isScoped, std::shared_ptr<MkDocumentRootNode> root,
               std::optional<QString> sourcePath,
               std::shared_ptr<MkDocumentProcessor> processor = defaultProcessor(),
               const MkClock &clock = defaultClock());
    ~MkDocument();

    MkDocument(const MkDocument &) = delete;
    MkDocument &operator=(const MkDocument &) = delete;

    // The one way a note's text becomes a document. Errors of the processor's parse pass
    // through; no document is built then.
    static std::unique_ptr<MkDocument> fromSource(const QString &source,
                                                  std::shared_ptr<MkDocumentProcessor> processor,
                                                  std::optional<QString> sourcePath,
                                                  const MkClock &clock = defaultClock());
    static std::unique_ptr<MkDocument> fromMarkdown(const QString &source,
                                                    std::optional<QString> sourcePath,
                                                    const MkClock &clock = defaultClock());

    const std::shared_ptr<MkDocumentRootNode> &root() const { return m_root; }
    bool isScoped() const { return m_isScoped; }
    const std::optional<QString> &sourcePath() const { return m_sourcePath; }
    // When the open note's file gets another path.
    void setSourcePath(std::optional<QString> path) { m_sourcePath = std::move(path); }
    const std::shared_ptr<MkDocumentProcessor> &processor() const { return m_processor; }
    MkDocumentHistory &history() const { return *m_history; }
    // The clock the document was opened with: the history's time and the editing commands' now.
    const MkClock &clock() const;

    // The document's text for saving; a scoped document's asset block already stands in its
    // raw Markdown, so only an unscoped one appends it.
    QString exportSource() const;
    // Parses a lazy block's Markdown on first use; anything else is left alone. Records nothing.
    void ensureNodeMaterialized(MkNode &node) const;
    // Returns a top block that was parsed only to be read, never modified, to its pending text
    // when the processor can read it again and nothing but the tree holds any node below it: no
    // other owner (positions, undo operations, caches) and no undo step naming one by id. The
    // children go silently, as parsing them came. False, changing nothing, otherwise.
    // `beforeDropping` sees the block once every check passed, while its children still stand.
    bool returnUnreferencedBlockToPending(
        MkNode &topBlock, const std::function<void(const MkNode &block)> &beforeDropping = {});
    // Blocks read only in part for showing (see nodeMaterializer): whether any is left, reading
    // one on to about `characters` of its source, and reading all of them to their ends. What
    // they gained comes back as a batch of its own, for the views to follow: the new nodes as
    // attached, their block as modified and changed. The root's tracker and the history see
    // nothing, since the note is the same, only more of it is read. None when nothing was read.
    bool hasPartlyReadBlocks() const;
    bool isPartlyRead(const MkNode &block) const;
    // How many characters of such a block's source are read, and its length.
    std::optional<std::pair<qsizetype, qsizetype>> readPartOf(const MkNode &block) const;
    std::optional<MkDocumentChanges> readMoreOfPartlyReadBlock(MkNode &block,
                                                               qsizetype characters) const;
    std::optional<MkDocumentChanges> readPartlyReadBlocksWhole() const;
    // Told of the batch when ensureNodeMaterialized reads the rest of a partly read block.
    void setPartlyReadBlockListener(std::function<void(const MkDocumentChanges &changes)> listener)
    {
        m_partlyReadBlockListener = std::move(listener);
    }
    // A note-relative image or media source as a path beside the note's file.
    QString resolveResourcePath(const QString &reference) const;

    // The two functions as values for view code. The materialiser holds the processor and may
    // outlive the document; the resolver reads the current source path and must not. The
    // materialiser is for blocks about to be shown, so it may read a long block only in part.
    NodeMaterializer nodeMaterializer() const;
    ResourcePathResolver resourcePathResolver() const;

    const MkDocOutline &outline() const;
    // The structural edits of the note's kind (refused for plain text).
    const MkDocOps &ops() const;
    std::shared_ptr<const MkEditCodec> editCodec() const;

    static std::shared_ptr<MkDocumentProcessor> defaultProcessor();
    static const MkClock &defaultClock();

private:
    std::shared_ptr<MkDocumentRootNode> m_root;
    bool m_isScoped;
    std::optional<QString> m_sourcePath;
    std::shared_ptr<MkDocumentProcessor> m_processor;
    std::function<void(const MkDocumentChanges &changes)> m_partlyReadBlockListener;
    // The blocks the materialiser read in part; shared with it, which may outlive the document.
    std::shared_ptr<QList<std::weak_ptr<MkNode>>> m_partlyReadBlocks =
        std::make_shared<QList<std::weak_ptr<MkNode>>>();
    // Shared so that the root's recorders can hold it weakly.
    std::shared_ptr<MkDocumentHistory> m_history;
};

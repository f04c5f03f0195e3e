#pragma once

#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/document/model/mk_node.h"
#include "editor/mk_editor/document/position/mk_document_text_range.h"
#include "editor/mk_editor/view/search/mk_block_search_projection.h"
#include "editor/mk_editor/view_model/mk_search_match.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class DocumentPosition;
class MkDocumentViewModel;
class MkTextNode;
class MkViewCommand;

// The find-and-replace logic of one open note: it finds every occurrence of a query, chooses the
// active one, selects it and steps through the others, keeps the occurrences current after each
// edit by searching only the top blocks the edit touched, and replaces through commands. Query,
// flags and matches live in the root view model, which outlives rebuilds of this model's owner.
//
// A long note may be read lazily: unparsed blocks are searched in their source or through a
// detached parse that is cached until the block changes, and a block is materialised only when
// one of its matches becomes active or is replaced.
class MkDocumentSearchModel
{
public:
    using CommandExecutor = std::function<void(const MkViewCommand &)>;
    // Negative, zero or positive as the first node comes before, is, or comes after the second.
    using NodeOrderComparator = std::function<int(const MkNode &, const MkNode &)>;
    // Whether the range could be scrolled into view.
    using TextRangeScroller =
        std::function<bool(const std::shared_ptr<MkTextNode> &, const DocumentTextRange &)>;
    using NodeScroller = std::function<void(const QString &nodeId)>;

    MkDocumentSearchModel(MkDocumentViewModel &documentViewModel, CommandExecutor executeCommand,
                          NodeOrderComparator compareNodeOrder, TextRangeScroller scrollToTextRange,
                          NodeScroller scrollToNode, std::function<void()> notifyViewChanged);

    // Absent flags keep the stored ones; without an active index the match under the selection
    // or the first one from the caret on becomes active.
    void updateQuery(const QString &query, std::optional<qsizetype> activeIndex = std::nullopt,
                     std::optional<bool> caseSensitive = std::nullopt,
                     std::optional<bool> wholeWord = std::nullopt);
    // The same with the stored flags, the first match in the top block `topBlockId` or after it
    // becoming active (the one from the caret on when there is none).
    void updateQueryFromTopBlock(const QString &query, const QString &topBlockId);
    // The ids of the text nodes (or top blocks) of the old and the new active match when the
    // active match changed; empty otherwise. The selection is not moved.
    QSet<QString> reconcileDocumentChanges(const MkDocumentChanges &changes);
    void activateNextMatch(bool backward);
    void replaceActiveMatch(const QString &replacement);
    void replaceAllMatches(const QString &replacement);
    void setCaseSensitive(bool caseSensitive);
    void setWholeWord(bool wholeWord);
    void clear();
    // A selection inside one text node on one line, as a query to seed the find field.
    std::optional<QString> selectedText() const;

    // How many top blocks were searched, and how many unparsed blocks were parsed detached to
    // be searched, since the model was made.
    qsizetype searchedTopBlockCount() const { return m_searchedTopBlockCount; }
    qsizetype detachedParseCount() const { return m_detachedParseCount; }

    static bool isWholeWordMatch(QStringView text, qsizetype start, qsizetype length);

private:
    struct CachedProjection
    {
        const QChar *source = nullptr;
        qsizetype sourceLength = 0;
        MkBlockSearchProjection projection;
    };

    QList<MkSearchMatch> findContentMatches(const QString &query, bool caseSensitive,
                                            bool wholeWord);
    QList<MkSearchMatch> findContentMatchesInTopBlock(const MkNode::Ptr &topBlock,
                                                      const QString &query, bool caseSensitive,
                                                      bool wholeWord);
    // Appends to `matches`: a whole note's matches grow one list, not one per block.
    void appendContentMatchesInTopBlock(const MkNode::Ptr &topBlock, const QString &query,
                                        bool caseSensitive, bool wholeWord,
                                        QList<MkSearchMatch> &matches);
    static void appendMatchesIn(QStringView haystack, const MkNode::Ptr &topBlock,
                                const QList<int> &path, const QString &query,
                                bool caseSensitive, bool wholeWord, QList<MkSearchMatch> &matches);
    MkBlockSearchProjection projectionOf(const MkNode &topBlock);
    struct SelectionInNode
    {
        std::shared_ptr<MkTextNode> node;
        qsizetype start = 0;
        qsizetype end = 0;
    };
    // The selection's content range when both ends lie in one text node.
    std::optional<SelectionInNode> selectionInOneTextNode() const;
    void applyQuery(const QString &query, std::optional<qsizetype> activeIndex,
                    const std::optional<QString> &fromTopBlockId, std::optional<bool> caseSensitive,
                    std::optional<bool> wholeWord);
    qsizetype activeIndexForMatches(const QList<MkSearchMatch> &matches) const;
    std::optional<qsizetype> firstMatchIndexFromTopBlock(const QList<MkSearchMatch> &matches,
                                                         const QString &topBlockId) const;
    std::optional<qsizetype> matchIndexOverlappingSelection(const QList<MkSearchMatch> &matches) const;
    std::optional<qsizetype> firstMatchIndexAtOrAfterCaret(const QList<MkSearchMatch> &matches) const;
    void selectActiveMatch();
    std::shared_ptr<MkTextNode> materializeAndResolveMatch(const MkSearchMatch &match);
    void materializeTopBlock(const MkNode::Ptr &topBlock);
    // The content offset of a position on the text node that holds it.
    qsizetype contentOffsetOf(const MkTextNode &node, const DocumentPosition &position) const;
    QString resolvedIdOf(const MkSearchMatch &match) const;

    MkDocumentViewModel &m_documentViewModel;
    CommandExecutor m_executeCommand;
    NodeOrderComparator m_compareNodeOrder;
    TextRangeScroller m_scrollToTextRange;
    NodeScroller m_scrollToNode;
    std::function<void()> m_notifyViewChanged;
    QHash<QString, CachedProjection> m_projectionCache;
    qsizetype m_searchedTopBlockCount = 0;
    qsizetype m_detachedParseCount = 0;
};

#pragma once

#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/spell_check/mk_spell_check_service.h"
#include "editor/mk_editor/view_model/mk_document_scope.h"
#include "editor/mk_editor/view_model/mk_scoped_document_topology.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <QCoroTask>

#include <functional>
#include <memory>

class MkCustomDictionaryController;
class MkSectionNode;

// The spell checker a document view model asks, with its one-time dictionary load. The load
// may fail (the checker then keeps answering from its fallback).
struct MkDocumentSpellChecker
{
    std::shared_ptr<MkSpellCheckService> service;
    std::function<QCoro::Task<void>()> load;

    // The application's Hunspell dictionary with the custom words.
    static MkDocumentSpellChecker fromAssets(MkCustomDictionaryController *customDictionary);
};

// The presentation state of one open note: the node view models, the visible topology, caret
// and selection (normalised before they are stored) and the spell-check ranges of the realised
// text blocks. Listeners connect to `changed()`, which is emitted synchronously.
class MkDocumentViewModel : public QObject
{
    Q_OBJECT

public:
    // Fails with "Document has no text node." only when the note cannot get a text block at
    // all; a note holding only rules or a table of contents gets an empty paragraph to type in.
    MkDocumentViewModel(MkCustomDictionaryController *customDictionaryController,
                        MkDocument &document, MkDocumentScope scope = {});
    MkDocumentViewModel(MkCustomDictionaryController *customDictionaryController,
                        MkDocument &document, MkDocumentScope scope,
                        MkDocumentSpellChecker spellChecker);
    ~MkDocumentViewModel() override;

    MkDocument &document() const { return m_document; }
    MkDocumentRootNodeViewModel &rootNodeViewModel() const { return *m_rootNodeViewModel; }
    // Replaced by every rebuild of the view models.
    const std::shared_ptr<MkDocumentRootNodeViewModel> &rootNodeViewModelPointer() const
    {
        return m_rootNodeViewModel;
    }
    const MkScopedDocumentTopology::Ptr &scopedTopology() const { return m_scopedTopology; }
    const MkDocumentScope &scope() const { return m_scope; }

    // ---- caret and selection ----
    const std::optional<DocumentSelection> &selection() const;
    MkNode::Ptr caretActiveNode() const;
    MkNode::Ptr activeNode() const { return caretActiveNode(); }
    void moveCaretToPosition(const DocumentPosition &position);
    void setCaretPositionAtPositionSilently(const DocumentPosition &position);
    void moveSelectionToPosition(const DocumentPosition &base, const DocumentPosition &extent,
                                 std::optional<MkSelectionBoundaryContext> boundaryContext = {});
    void setSelectionSilently(const DocumentSelection &selection);
    // True when a non-collapsed selection was collapsed onto its extent.
    bool cancelSelection();
    template <typename Action>
    auto runCaretAction(Action &&action)
    {
        return std::forward<Action>(action)();
    }

    // The stored forms of a caret and of a selection end.
    DocumentPosition normalizeCaretPosition(const DocumentPosition &position) const;
    DocumentPosition normalizeSelectionPosition(const DocumentPosition &position) const;

    // ---- change sets and the lazy viewport ----
    void applyDocumentChanges(const MkDocumentChanges &changes);
    void rebuildNodeViewModelsWithRealizedSections();
    void realizeTopBlock(const MkNode::Ptr &node, bool refreshSpellCheck = true);
    void realizeSection(const std::shared_ptr<MkSectionNode> &section);
    void evictTopBlockPresentation(const MkNode::Ptr &node);
    // Drops what is kept by the ids of the nodes below a top block (spell-check ranges and
    // generations), for nodes about to leave the tree without a report.
    void forgetNodeStateBelow(const MkNode &topBlock);
    const QSet<QString> &topBlocksWithViewModels() const { return m_topBlocksWithViewModels; }

    // ---- settings and spelling ----
    bool editable() const { return m_editable; }
    void setEditable(bool editable);
    bool spellCheckEnabled() const { return m_spellCheckEnabled; }
    void setSpellCheckEnabled(bool enabled);
    int spellCheckGeneration() const { return m_spellCheckGeneration; }
    bool isWordSpelledCorrectly(const QString &word);
    QStringList spellCheckSuggestionsFor(const QString &word) const;
    // Hides the word in every block and keeps it hidden across rebuilds.
    void ignoreSpellCheckWord(const QString &word);

    void rebindSourcePath(const std::optional<QString> &path);

    void setSaveMediaHandler(MkMediaRequestHandler handler);
    void setMoveEmbeddedMediaHandler(MkMediaRequestHandler handler);
    void setViewImageHandler(MkMediaRequestHandler handler);
    void setAsyncResourcePathResolver(MkAsyncResourcePathResolver resolver);
    void setAsyncMarkdownLinkOpener(MkAsyncMarkdownLinkOpener opener);

    bool isDisposed() const { return m_isDisposed; }
    void dispose();

    // Public for the document view, which notifies once after applying a change set.
    void notifyListeners();

Q_SIGNALS:
    void changed();

private:
    void buildNodeViewModels();
    void ensureEditableTextBlock();
    std::shared_ptr<MkTextNode> findDefaultCaretNode() const;
    void storeCaret(const DocumentPosition &position);
    void readWholeIfPastReadPart(const DocumentPosition &position) const;
    void keepOpeningCaretAtReadEnd(const MkDocumentChanges &changes);
    bool hidesTopBlockOf(const MkNode &node) const;

    void createSubtree(const MkNode::Ptr &node);
    void evictSubtree(MkNode &node);
    void refreshFreshNodePaths();

    QCoro::Task<void> initializeSpellCheck();
    void recheckSpelling();
    void onCustomDictionaryChanged();
    void refreshSpellCheckRangesForSubtree(MkNode &node);
    void refreshSpellCheckRangesForNode(MkNode &node);
    QList<MkSpellCheckRange> computeSpellCheckRanges(const MkTextNode &node) const;
    std::optional<std::pair<qsizetype, qsizetype>> caretWordRange(const MkTextNode &node) const;

    MkDocument &m_document;
    std::shared_ptr<MkDocumentRootNodeViewModel> m_rootNodeViewModel;
    MkScopedDocumentTopology::Ptr m_scopedTopology;
    MkMediaRequestHandler m_saveMediaHandler;
    MkMediaRequestHandler m_moveEmbeddedMediaHandler;
    MkMediaRequestHandler m_viewImageHandler;
    MkAsyncResourcePathResolver m_asyncResourcePathResolver;
    MkAsyncMarkdownLinkOpener m_asyncMarkdownLinkOpener;
    MkDocumentSpellChecker m_spellChecker;
    QPointer<MkCustomDictionaryController> m_customDictionaryController;
    bool m_editable = false;
    bool m_isDisposed = false;
    bool m_spellCheckEnabled = false;
    bool m_spellCheckStarted = false;
    bool m_dictionaryLoaded = false;
    int m_spellCheckGeneration = 0;
    QSet<QString> m_topBlocksWithViewModels;
    QHash<QString, int> m_spellCheckedGenerations;
    MkDocumentScope m_scope;
    // The caret a note opened with at the end of a block read only in part, while it stays
    // exactly there: that end is the line's end to the user, so each read on moves it along.
    std::optional<DocumentPosition> m_openingCaretAtReadEnd;
};

#include "editor/mk_editor/view/mk_document_view.h"

#include "config/mk_app_config.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view/search/mk_document_search_model.h"
#include "editor/mk_editor/view_model/helpers/mk_document_order.h"
#include "foundation/mk_text.h"
#include "platform/mk_clipboard.h"
#include "platform/mk_plugin_registration_controller.h"
#include "platform/mk_url_opener.h"

MkDocumentView::MkDocumentView(MkDocument &document, MkDocumentViewModel &documentViewModel,
                               MkDocumentViewCallbacks callbacks)
    : m_document(document), m_documentViewModel(documentViewModel),
      m_callbacks(std::move(callbacks)),
      m_autoPairMarkdownSyntaxSymbols(defaultAutoPairMarkdownSyntaxSymbols()),
      m_lookupUrlTemplate(MkAppConfig::defaultLookupUrlTemplate()),
      m_onlineSearchUrlTemplate(MkAppConfig::defaultOnlineSearchUrlTemplate())
{
    connect(&m_documentViewModel, &MkDocumentViewModel::changed, this, &MkDocumentView::changed);
    // Until the root node view and the scroll controllers exist, document order comes from the
    // tree and no range can be scrolled to.
    m_searchModel = std::make_unique<MkDocumentSearchModel>(
        m_documentViewModel, [this](const MkViewCommand &command) { execute(command); },
        [root = m_document.root()](const MkNode &first, const MkNode &second) {
            return compareNodeOrder(first, second,
                                    [&root](const QString &id) { return root->nodeById(id).get(); });
        },
        [](const std::shared_ptr<MkTextNode> &, const DocumentTextRange &) { return false; },
        [](const QString &) {}, [this]() { m_documentViewModel.notifyListeners(); });
    ensureCaretTopBlockRealized();
}

MkDocumentView::~MkDocumentView() = default;

void MkDocumentView::updateSearchQuery(const QString &query, std::optional<qsizetype> activeIndex,
                                       std::optional<bool> caseSensitive,
                                       std::optional<bool> wholeWord)
{
    m_searchModel->updateQuery(query, activeIndex, caseSensitive, wholeWord);
}

void MkDocumentView::clearSearch()
{
    m_searchModel->clear();
}

void MkDocumentView::activateNextSearchMatch(bool backward)
{
    m_searchModel->activateNextMatch(backward);
}

void MkDocumentView::replaceActiveSearchMatch(const QString &replacement)
{
    m_searchModel->replaceActiveMatch(replacement);
}

void MkDocumentView::replaceAllSearchMatches(const QString &replacement)
{
    m_searchModel->replaceAllMatches(replacement);
}

void MkDocumentView::setSearchCaseSensitive(bool caseSensitive)
{
    m_searchModel->setCaseSensitive(caseSensitive);
}

void MkDocumentView::setSearchWholeWord(bool wholeWord)
{
    m_searchModel->setWholeWord(wholeWord);
}

std::optional<QString> MkDocumentView::selectedSearchText() const
{
    return m_searchModel->selectedText();
}

const QSet<QString> &MkDocumentView::defaultAutoPairMarkdownSyntaxSymbols()
{
    static const QSet<QString> symbols{QStringLiteral("*"), QStringLiteral("$"),
                                       QStringLiteral("`"), QStringLiteral("["),
                                       QStringLiteral("("), QStringLiteral("{")};
    return symbols;
}

void MkDocumentView::execute(const MkViewCommand &command) const
{
    if (m_callbacks.execute) {
        m_callbacks.execute(command);
    }
}

MkMermaidRenderEngine *MkDocumentView::getOrCreateMermaidRenderEngine() const
{
    return m_callbacks.obtainMermaidRenderEngine ? &m_callbacks.obtainMermaidRenderEngine()
                                                 : nullptr;
}

MkMermaidRenderEngine *MkDocumentView::peekMermaidRenderEngine() const
{
    return m_callbacks.peekMermaidRenderEngine ? m_callbacks.peekMermaidRenderEngine() : nullptr;
}

MkClipboard &MkDocumentView::clipboard() const
{
    return m_callbacks.clipboard ? *m_callbacks.clipboard : MkClipboard::system();
}

MkUrlOpener &MkDocumentView::urlOpener() const
{
    return m_callbacks.urlOpener ? *m_callbacks.urlOpener : MkUrlOpener::system();
}

MkPluginRegistrationController &MkDocumentView::pluginRegistrationController() const
{
    return m_callbacks.pluginRegistrationController ? *m_callbacks.pluginRegistrationController
                                                    : MkPluginRegistrationController::instance();
}

void MkDocumentView::setEditable(bool editable)
{
    m_documentViewModel.setEditable(editable);
}

void MkDocumentView::rebindSourcePath(const std::optional<QString> &path)
{
    m_documentViewModel.rebindSourcePath(path);
}

bool MkDocumentView::cancelSelection()
{
    return m_documentViewModel.cancelSelection();
}

void MkDocumentView::setLookupUrlTemplate(const QString &urlTemplate)
{
    const QString trimmed = mkTrim(urlTemplate);
    m_lookupUrlTemplate = trimmed.isEmpty() ? MkAppConfig::defaultLookupUrlTemplate() : trimmed;
}

void MkDocumentView::setOnlineSearchUrlTemplate(const QString &urlTemplate)
{
    const QString trimmed = mkTrim(urlTemplate);
    m_onlineSearchUrlTemplate =
        trimmed.isEmpty() ? MkAppConfig::defaultOnlineSearchUrlTemplate() : trimmed;
}

std::optional<QRectF> MkDocumentView::getCaretRect(const DocumentPosition &position) const
{
    return m_layoutOracle ? m_layoutOracle->getCaretRect(position) : std::nullopt;
}

std::optional<DocumentPosition>
MkDocumentView::getDocumentPositionAbove(const DocumentPosition &position,
                                         QPointF globalPoint) const
{
    return m_layoutOracle ? m_layoutOracle->getDocumentPositionAbove(position, globalPoint)
                          : std::nullopt;
}

std::optional<DocumentPosition>
MkDocumentView::getDocumentPositionBelow(const DocumentPosition &position,
                                         QPointF globalPoint) const
{
    return m_layoutOracle ? m_layoutOracle->getDocumentPositionBelow(position, globalPoint)
                          : std::nullopt;
}

std::optional<MkTextPosition>
MkDocumentView::getLineBoundaryTarget(const DocumentPosition &position,
                                      CaretLineBoundary boundary) const
{
    return m_layoutOracle ? m_layoutOracle->getLineBoundaryTarget(position, boundary)
                          : std::nullopt;
}

std::shared_ptr<MkTextNode> MkDocumentView::nextScopedTextNode(const MkNode &node) const
{
    return m_documentViewModel.rootNodeViewModel().nextScopedTextNode(node);
}

std::shared_ptr<MkTextNode> MkDocumentView::previousScopedTextNode(const MkNode &node) const
{
    return m_documentViewModel.rootNodeViewModel().previousScopedTextNode(node);
}

void MkDocumentView::realizeScopedContentNow()
{
    for (const MkNode::Ptr &block : m_documentViewModel.rootNodeViewModel().scopedRootNodes()) {
        m_documentViewModel.realizeTopBlock(block);
    }
}

void MkDocumentView::ensureCaretTopBlockRealized()
{
    const std::optional<DocumentPosition> &caret =
        m_documentViewModel.rootNodeViewModel().caretPosition();
    if (!caret || !caret->node() || !caret->node()->parent()) {
        return;
    }
    if (const MkNode::Ptr topBlock = topBlockNodeOf(*caret->node())) {
        if (!m_documentViewModel.topBlocksWithViewModels().contains(topBlock->id())) {
            m_documentViewModel.realizeTopBlock(topBlock);
        }
    }
}

void MkDocumentView::realizeViewportDemandNow()
{
    ++m_realizeViewportDemandCount;
}

void MkDocumentView::dispose()
{
    if (m_isDisposed) {
        return;
    }
    m_isDisposed = true;
    disconnect(&m_documentViewModel, nullptr, this, nullptr);
    disconnect(this, &MkDocumentView::changed, nullptr, nullptr);
}

MkSyntaxNodeLookup MkDocumentView::nodeLookup() const
{
    return [root = m_document.root()](const QString &id) { return root->nodeById(id); };
}

void MkDocumentView::refreshDocumentViewModel(const std::optional<MkDocumentChanges> &changes)
{
    MkDocumentRootNode &root = *m_document.root();
    if (!changes) {
        // The rebuild makes a new root view model, and with it an empty search: run the query
        // again as it stood.
        const MkDocumentRootNodeViewModel &before = m_documentViewModel.rootNodeViewModel();
        const QString query = before.searchQuery();
        const bool caseSensitive = before.caseSensitive();
        const bool wholeWord = before.wholeWord();
        const qsizetype activeIndex = before.activeSearchMatchIndex();
        m_richTextSyntaxIndexes.clear();
        m_blockSyntaxIndex.clear();
        m_linkReferenceDefinitions.clear();
        m_documentViewModel.rebuildNodeViewModelsWithRealizedSections();
        if (!query.isEmpty()) {
            m_searchModel->updateQuery(query, activeIndex, caseSensitive, wholeWord);
        }
    } else {
        refreshSyntaxIndexesForDocumentChanges(*changes);
        m_documentViewModel.applyDocumentChanges(*changes);
        m_linkReferenceDefinitions.applyDocumentChanges(*changes, nodeLookup(), root);
        if (changes->isStructural()) {
            m_blockSyntaxIndex.applyStructuralChanges(*changes, nodeLookup(), root);
        }
        // The realised views of the returned ids repaint with the notification below.
        static_cast<void>(m_searchModel->reconcileDocumentChanges(*changes));
    }
    m_documentViewModel.notifyListeners();
}

// A text edit inside a block invalidates the index of the rich-text block holding it.
void MkDocumentView::refreshSyntaxIndexesForDocumentChanges(const MkDocumentChanges &changes)
{
    MkDocumentRootNode &root = *m_document.root();
    const auto dropFor = [&](const QString &id) {
        const MkNode::Ptr node = root.nodeById(id);
        for (MkNode *current = node.get(); current; current = current->parent()) {
            if (auto *block = dynamic_cast<MkRichTextNode *>(current)) {
                // An index the command carried over its edit still describes the block.
                const std::optional<MkRichTextSyntaxIndex> cached =
                    m_richTextSyntaxIndexes.cachedIndex(block->id());
                if (!cached || !cached->matches(*block)) {
                    m_richTextSyntaxIndexes.invalidate(block->id());
                }
                return;
            }
        }
    };
    for (const QString &id : changes.refreshNodeIds()) {
        dropFor(id);
    }
    for (const QString &id : changes.structurallyChangedParentIds()) {
        dropFor(id);
    }
    for (const QString &id : changes.detachedNodeIds()) {
        m_richTextSyntaxIndexes.invalidate(id);
    }
}

#include "editor/mk_editor/view/mk_document_view.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_rich_text_node.h"

MkDocumentView::MkDocumentView(MkDocument &document, MkDocumentViewModel &documentViewModel)
    : m_document(document), m_documentViewModel(documentViewModel)
{
    connect(&m_documentViewModel, &MkDocumentViewModel::changed, this, &MkDocumentView::changed);
}

MkSyntaxNodeLookup MkDocumentView::nodeLookup() const
{
    return [root = m_document.root()](const QString &id) { return root->nodeById(id); };
}

void MkDocumentView::refreshDocumentViewModel(const std::optional<MkDocumentChanges> &changes)
{
    MkDocumentRootNode &root = *m_document.root();
    if (!changes) {
        m_richTextSyntaxIndexes.clear();
        m_blockSyntaxIndex.clear();
        m_linkReferenceDefinitions.clear();
        m_documentViewModel.rebuildNodeViewModelsWithRealizedSections();
    } else {
        refreshSyntaxIndexesForDocumentChanges(*changes);
        m_documentViewModel.applyDocumentChanges(*changes);
        m_linkReferenceDefinitions.applyDocumentChanges(*changes, nodeLookup(), root);
        if (changes->isStructural()) {
            m_blockSyntaxIndex.applyStructuralChanges(*changes, nodeLookup(), root);
        }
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
            if (dynamic_cast<MkRichTextNode *>(current)) {
                m_richTextSyntaxIndexes.invalidate(current->id());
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

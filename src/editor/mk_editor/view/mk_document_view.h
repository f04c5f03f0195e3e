#pragma once

#include "editor/mk_editor/document/history/mk_document_changes.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/syntax/mk_block_syntax_index_cache.h"
#include "editor/mk_editor/view_model/syntax/mk_link_reference_definition_index_cache.h"
#include "editor/mk_editor/view_model/syntax/mk_rich_text_syntax_index_cache.h"

#include <QObject>

#include <optional>

// The view object of one open note. For now it holds the note, its view model and the three
// syntax caches, and keeps them in step with each edit's change set; node views, the lazy
// viewport and the layout oracle grow here. Notifies `changed()` whenever its view model does.
class MkDocumentView : public QObject
{
    Q_OBJECT

public:
    MkDocumentView(MkDocument &document, MkDocumentViewModel &documentViewModel);

    MkDocument &document() const { return m_document; }
    MkDocumentViewModel &documentViewModel() const { return m_documentViewModel; }
    MkRichTextSyntaxIndexCache &richTextSyntaxIndexes() { return m_richTextSyntaxIndexes; }
    MkBlockSyntaxIndexCache &blockSyntaxIndex() { return m_blockSyntaxIndex; }
    MkLinkReferenceDefinitionIndexCache &linkReferenceDefinitions()
    {
        return m_linkReferenceDefinitions;
    }

    // With a change set: drops the syntax indexes it touches, applies it to the view model and
    // the caches, then notifies once. Without one: clears the caches and rebuilds the view
    // models, then notifies once.
    void refreshDocumentViewModel(const std::optional<MkDocumentChanges> &changes = std::nullopt);

Q_SIGNALS:
    void changed();

private:
    void refreshSyntaxIndexesForDocumentChanges(const MkDocumentChanges &changes);
    MkSyntaxNodeLookup nodeLookup() const;

    MkDocument &m_document;
    MkDocumentViewModel &m_documentViewModel;
    MkRichTextSyntaxIndexCache m_richTextSyntaxIndexes;
    MkBlockSyntaxIndexCache m_blockSyntaxIndex;
    MkLinkReferenceDefinitionIndexCache m_linkReferenceDefinitions;
};

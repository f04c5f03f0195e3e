#pragma once

#include "../commands/mk_command_test_editor.h"
#include "l10n/mk_qstring_printer.h"

#include "editor/mk_editor/document/position/mk_selection_boundary_context.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/mk_recorded_history_command.h"
#include "editor/mk_editor/view_model/helpers/mk_selection_block_position.h"

#include <QStringList>

#include <functional>

// Runs a selection helper inside the editor's history transaction, as an editing command does.
class MkSelectionHelperCommand : public MkRecordedHistoryCommand
{
public:
    explicit MkSelectionHelperCommand(std::function<void(MkDocumentView &)> body)
        : m_body(std::move(body))
    {
    }

    void execute(MkDocumentView &view) const override { m_body(view); }

private:
    std::function<void(MkDocumentView &)> m_body;
};

// A note in an editable editor with helpers to select and to run selection helpers.
struct MkSelectionTestNote : MkCommandTestEditor
{
    using MkCommandTestEditor::MkCommandTestEditor;

    MkDocumentView &view() const { return editor->documentView(); }

    // As pointer selection stores it: both ends in Markdown space.
    void select(const DocumentPosition &base, const DocumentPosition &extent,
                std::optional<MkSelectionBoundaryContext> context = std::nullopt)
    {
        realizeTopBlocksOf(base, extent);
        editor->documentViewModel().moveSelectionToPosition(base, extent, std::move(context));
    }

    // The ends exactly as given, content offsets kept.
    void selectExactly(const DocumentPosition &base, const DocumentPosition &extent)
    {
        realizeTopBlocksOf(base, extent);
        MkDocumentRootNodeViewModel &root = editor->documentViewModel().rootNodeViewModel();
        root.setBoundaryContext(std::nullopt);
        root.setSelection(DocumentSelection(base, extent));
    }

    // Blocks read after the editor was built get the view models that order positions in them.
    void realizeTopBlocksOf(const DocumentPosition &base, const DocumentPosition &extent)
    {
        editor->documentViewModel().realizeTopBlock(topBlockNodeOf(*base.node()));
        editor->documentViewModel().realizeTopBlock(topBlockNodeOf(*extent.node()));
    }

    bool run(const std::function<bool(MkDocumentView &)> &helper)
    {
        bool result = false;
        editor->execute(MkSelectionHelperCommand([&](MkDocumentView &view) { result = helper(view); }));
        return result;
    }

    QStringList topBlockIds() const
    {
        QStringList ids;
        for (MkNode::Ptr block = firstTopBlockNodeIn(*document->root()); block;
             block = nextTopBlockNode(*block)) {
            ids.append(block->id());
        }
        return ids;
    }

    qsizetype topBlockIndexOf(const MkNode &node) const
    {
        const MkNode *topBlock = node.containingTopBlock();
        return topBlockIds().indexOf(topBlock->id());
    }

    // The caret as the top block that holds it and the offset in its text block's Markdown.
    std::optional<std::pair<qsizetype, qsizetype>> caretInBlockMarkdown() const
    {
        const std::optional<DocumentPosition> position = caret();
        if (!position) {
            return std::nullopt;
        }
        const std::optional<MkSelectionBlockPosition> block = selectionBlockPosition(*position);
        if (!block) {
            return std::nullopt;
        }
        return std::pair{topBlockIndexOf(*block->node), block->offset};
    }
};

inline DocumentPosition mkContentPosition(const MkNode::Ptr &node, qsizetype offset)
{
    return DocumentPosition(node, TextNodePosition(offset));
}

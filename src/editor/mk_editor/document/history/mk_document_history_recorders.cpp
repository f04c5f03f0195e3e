#include "editor/mk_editor/document/history/mk_document_history_recorders.h"

#include "editor/mk_editor/document/history/mk_child_inserted_operation.h"
#include "editor/mk_editor/document/history/mk_child_removed_operation.h"
#include "editor/mk_editor/document/history/mk_document_history.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"

namespace {

// A run's text step restores the run's whole source: its display text alone would lose the
// escapes (a "\\*" would come back as a "*" and be read as emphasis). The source before the step
// is taken now; the one after it when the step is undone, which is the state that redo brings
// back, also when later changes within the step were merged into this one.
MkTextChangeOperation::Setter runTextSetter(const std::shared_ptr<MkInlineTextNode> &run,
                                            const QString &oldText)
{
    struct Sources
    {
        MkInlineTextSource before;
        std::optional<MkInlineTextSource> after;
    };
    auto sources = std::make_shared<Sources>(Sources{run->textSource(), std::nullopt});
    return [run, oldText, sources](const QString &text) {
        if (text == oldText) {
            sources->after = run->textSource();
            run->restoreText(text, sources->before);
        } else if (sources->after) {
            run->restoreText(text, *sources->after);
        } else {
            run->setText(text);
        }
    };
}

} // namespace

void installDocumentHistoryRecorders(MkDocumentRootNode &root,
                                     const std::shared_ptr<MkDocumentHistory> &history)
{
    const std::weak_ptr<MkDocumentHistory> weakHistory = history;

    root.setTextChangeRecorder([weakHistory](const std::shared_ptr<MkTextNode> &node,
                                             const QString &oldText, const QString &newText) {
        const auto history = weakHistory.lock();
        if (!history) {
            return;
        }
        if (!history->isRecording()) {
            return;
        }
        if (const auto run = std::dynamic_pointer_cast<MkInlineTextNode>(node)) {
            history->recordTextChange(node->id(), oldText, newText, runTextSetter(run, oldText));
            return;
        }
        history->recordTextChange(node->id(), oldText, newText,
                                  [node](const QString &text) { node->setText(text); });
    });

    root.setValueChangeRecorder(
        [weakHistory](const std::shared_ptr<MkValueChangeOperation> &operation) {
            if (const auto history = weakHistory.lock()) {
                history->recordValueChange(operation);
            }
        });

    root.setHistoryChildRecorders(
        [weakHistory](const MkNode::Ptr &parent, const MkNode::Ptr &child, qsizetype index) {
            const auto history = weakHistory.lock();
            // Collecting the subtree ids is the costly part; skip it when nothing is kept.
            if (!history || !history->isRecording()) {
                return;
            }
            history->recordChildInserted(
                std::make_shared<MkChildInsertedOperation>(
                    child->id(), [parent, child] { parent->removeChild(*child); },
                    [parent, child, index] { parent->insertChildAt(index, child); }),
                *child);
        },
        [weakHistory](const MkNode::Ptr &parent, const MkNode::Ptr &child, qsizetype index) {
            const auto history = weakHistory.lock();
            // Collecting the subtree ids is the costly part; skip it when nothing is kept.
            if (!history || !history->isRecording()) {
                return;
            }
            history->recordChildRemoved(
                std::make_shared<MkChildRemovedOperation>(
                    child->id(), [parent, child, index] { parent->insertChildAt(index, child); },
                    [parent, child] { parent->removeChild(*child); }),
                *child);
        });
}

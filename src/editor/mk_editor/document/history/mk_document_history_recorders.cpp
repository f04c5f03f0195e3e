#include "editor/mk_editor/document/history/mk_document_history_recorders.h"

#include "editor/mk_editor/document/history/mk_child_inserted_operation.h"
#include "editor/mk_editor/document/history/mk_child_removed_operation.h"
#include "editor/mk_editor/document/history/mk_document_history.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"

#include <QSet>

namespace {

QSet<QString> subtreeNodeIdsOf(const MkNode &node)
{
    QSet<QString> ids;
    node.forEachInSubtree([&ids](const MkNode &member) { ids.insert(member.id()); });
    return ids;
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
            history->recordChildInserted(std::make_shared<MkChildInsertedOperation>(
                child->id(), subtreeNodeIdsOf(*child),
                [parent, child] { parent->removeChild(*child); },
                [parent, child, index] { parent->insertChildAt(index, child); }));
        },
        [weakHistory](const MkNode::Ptr &parent, const MkNode::Ptr &child, qsizetype index) {
            const auto history = weakHistory.lock();
            // Collecting the subtree ids is the costly part; skip it when nothing is kept.
            if (!history || !history->isRecording()) {
                return;
            }
            history->recordChildRemoved(std::make_shared<MkChildRemovedOperation>(
                child->id(), subtreeNodeIdsOf(*child),
                [parent, child, index] { parent->insertChildAt(index, child); },
                [parent, child] { parent->removeChild(*child); }));
        });
}

/*
 * Answers offset and activity questions from the node and the root view model, which is held as a
 * plain pointer and may be null. Lookups of other view models throw without a root, while activity
 * checks just answer false. Offset mappings pass through the node's Markdown, and subclasses
 * adjust them by overriding the virtual display length or single mappings.
 */
#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model.h"

#include "editor/mk_editor/document/model/mk_child_offsets.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "foundation/mk_exceptions.h"

MkNodeViewModel::MkNodeViewModel(MkNode::Ptr node) : m_node(std::move(node)) {}

MkNodeViewModel::~MkNodeViewModel() = default;

MkDocumentRootNodeViewModel &MkNodeViewModel::requireRoot() const
{
    if (m_rootNodeViewModel == nullptr) {
        throw MkStateException(
            QStringLiteral("Node view model for node \"%1\" is not registered.").arg(nodeId()));
    }
    return *m_rootNodeViewModel;
}

QList<MkNodeViewModel::Ptr> MkNodeViewModel::childViewModels() const
{
    // Fetched before the loop, so an unregistered view model throws even when its node has no
    // children.
    MkDocumentRootNodeViewModel &root = requireRoot();
    QList<Ptr> children;
    children.reserve(m_node->childCount());
    for (const auto &child : m_node->children()) {
        children.append(root.getNodeViewModel(child->id()));
    }
    return children;
}

MkNodeViewModel::Ptr MkNodeViewModel::getNodeViewModel(const QString &id) const
{
    return requireRoot().getNodeViewModel(id);
}

bool MkNodeViewModel::isActive() const
{
    // False without a root, so a view model that is unregistered or disposed can still be asked
    // and falls back to its rendered display.
    return m_rootNodeViewModel != nullptr && m_rootNodeViewModel->isNodeCaretActive(nodeId());
}

bool MkNodeViewModel::isRenderActive() const
{
    return m_rootNodeViewModel != nullptr && m_rootNodeViewModel->isNodeRenderActive(nodeId());
}

qsizetype MkNodeViewModel::getDisplayLength(std::optional<bool>) const
{
    return contentLength();
}

qsizetype MkNodeViewModel::displayOffsetToMarkdownOffset(qsizetype offset,
                                                         std::optional<bool> isActive) const
{
    if (resolveActive(isActive)) {
        // Raw, display and Markdown offsets are the same, so clamping is all that is needed.
        return mkClampOffset(offset, 0, m_node->markdownLength());
    }
    return m_node->contentOffsetToMarkdownOffset(mkClampOffset(offset, 0, contentLength()));
}

qsizetype MkNodeViewModel::markdownOffsetToDisplayOffset(qsizetype offset,
                                                         std::optional<bool> isActive) const
{
    if (resolveActive(isActive)) {
        return mkClampOffset(offset, 0, m_node->markdownLength());
    }
    // The limit comes from the virtual getDisplayLength(), not contentLength(): a subclass that
    // renders as one replacement character gets at most 1, however long its content.
    return mkClampOffset(m_node->markdownOffsetToContentOffset(offset), 0, getDisplayLength(false));
}

qsizetype MkNodeViewModel::contentOffsetToDisplayOffset(qsizetype offset,
                                                        std::optional<bool> isActive) const
{
    return markdownOffsetToDisplayOffset(m_node->contentOffsetToMarkdownOffset(offset), isActive);
}

qsizetype MkNodeViewModel::nonActiveOffsetToActiveOffset(qsizetype offset) const
{
    return contentOffsetToDisplayOffset(offset, true);
}

void MkNodeViewModel::dispose()
{
    // Only the link to the root is dropped. The node stays owned, so nodeId() and the content
    // length still work, whereas requireRoot() throws from here on.
    m_rootNodeViewModel = nullptr;
}

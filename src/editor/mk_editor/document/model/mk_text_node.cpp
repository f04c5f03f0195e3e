/*
 * Stores a node's text and reports changes to it. An edit through setText goes first to the root's
 * recorder, if there is one, and then into the node, which is marked modified.
 */
#include "editor/mk_editor/document/model/mk_text_node.h"

#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/content/mk_md_text_content.h"
#include "editor/mk_editor/document/model/mk_shared_text_slice.h"

MkTextNode::MkTextNode(QList<Ptr> children, QString id, QString text,
                       std::shared_ptr<const MkTextContent> nodeContent)
    : MkNode(std::move(id), std::move(children),
             nodeContent ? std::shared_ptr<const MkNodeContent>(std::move(nodeContent))
                         : MkMdTextContent::shared()),
      m_text(std::move(text))
{
}

// The unused nullptr_t parameter only tells this overload apart from the public one, letting
// subclasses pass content that is not an MkTextContent.
MkTextNode::MkTextNode(QList<Ptr> children, QString id, QString text,
                       std::shared_ptr<const MkNodeContent> nodeContent, std::nullptr_t)
    : MkNode(std::move(id), std::move(children), std::move(nodeContent)), m_text(std::move(text))
{
}

QString MkTextNode::text() const
{
    // A lazy paragraph's text is a slice of the note's text; callers get a string of their own.
    return mkDetachedSlice(m_text);
}

void MkTextNode::setText(const QString &text)
{
    // Setting equal text leaves no history entry and no modified mark.
    if (text == m_text) {
        return;
    }
    // Recorded before the assignment, while m_text still holds the old text. A node outside a
    // document root changes without being recorded.
    if (MkDocumentRootNode *documentRoot = root()) {
        if (const auto &recorder = documentRoot->textChangeRecorder()) {
            recorder(std::static_pointer_cast<MkTextNode>(shared_from_this()), m_text, text);
        }
    }
    m_text = text;
    noteTreeChange();
    markModified();
}

const MkTextContent &MkTextNode::textContent() const
{
    return static_cast<const MkTextContent &>(*nodeContent());
}

/*
 * Bundles a node, a paragraph and a text strategy, so that code creating nodes can take all three
 * from one object. A subclass chooses the strategies in its constructor, and they stay fixed
 * afterwards.
 */
#pragma once

#include "editor/mk_editor/document/content/mk_node_content.h"
#include "editor/mk_editor/document/content/mk_paragraph_content.h"
#include "editor/mk_editor/document/content/mk_text_content.h"

#include <memory>

// The content strategies of one kind of note, which factories and codecs give new nodes.
class MkContents
{
public:
    // The pointers are taken by value and moved into the members, so a temporary costs no extra
    // reference count.
    MkContents(std::shared_ptr<const MkNodeContent> node,
               std::shared_ptr<const MkParagraphContent> paragraph,
               std::shared_ptr<const MkTextContent> text)
        : m_node(std::move(node)), m_paragraph(std::move(paragraph)), m_text(std::move(text))
    {
    }
    virtual ~MkContents() = default;

    const std::shared_ptr<const MkNodeContent> &node() const { return m_node; }
    const std::shared_ptr<const MkParagraphContent> &paragraph() const { return m_paragraph; }
    const std::shared_ptr<const MkTextContent> &text() const { return m_text; }

private:
    std::shared_ptr<const MkNodeContent> m_node;
    std::shared_ptr<const MkParagraphContent> m_paragraph;
    std::shared_ptr<const MkTextContent> m_text;
};

// The strategies of Markdown notes.
class MkMdContents : public MkContents
{
public:
    static const MkMdContents &instance();

private:
    // Private, so that instance() is the only way to get this set.
    MkMdContents();
};

#pragma once

#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/node_view/mk_node_box.h"
#include "theme/mk_edge_insets.h"

#include <memory>

class MkInlineMathLayoutProbe;
class MkInlineMathNaturalWidthBox;
class MkTextNode;

// What survives the rebuilds of one node view: the boxes that give its built view an identity
// (the view builds into them, so a block keeps its box and text layout when it is rebuilt or
// moved) and, for text, the text layout. A key is made on its first use and kept until the view
// is shown nowhere and its block lets its boxes go: most realised views are inline runs that
// their block lays out, whose boxes are never built, and most realised blocks of a huge note
// are far from the viewport. A render state belongs to one node view for that view's whole life.
class MkNodeRenderState
{
public:
    MkNodeRenderState();
    virtual ~MkNodeRenderState();
    MkNodeRenderState(const MkNodeRenderState &) = delete;
    MkNodeRenderState &operator=(const MkNodeRenderState &) = delete;

    // The view's identity key: the box it builds.
    const std::shared_ptr<MkNodeBox> &key() const;
    // Forgets the boxes (and the text layout) once no box tree holds them; the next build makes
    // new ones.
    virtual void releaseBoxes();
    // The key if it was made; makes none.
    const std::shared_ptr<MkNodeBox> &madeKey() const { return m_key; }

private:
    mutable std::shared_ptr<MkNodeBox> m_key;
};

// A text view's state: a second key for the box that shows the laid-out text, the padding
// around the text and the text layout, made on the first update.
class MkTextNodeRenderState : public MkNodeRenderState
{
public:
    const std::shared_ptr<MkTextNodeBox> &textLayoutKey() const;
    const MkEdgeInsets &insets() const { return m_insets; }
    // None until the first update.
    const std::shared_ptr<MkTextNodeLayout> &textLayout() const { return m_textLayout; }

    // Stores the insets and hands the rest to the layout, which keeps its laid-out text when
    // nothing differs; the first call makes the layout (left-to-right, unbounded width until it
    // is laid out, no placeholder dimensions yet).
    void updateTextLayoutFields(MkInlineSpan::Ptr span, std::shared_ptr<MkTextNode> node,
                                const MkEdgeInsets &insets, const QString &text,
                                const MkTextStyle &style, double lineHeight,
                                QList<DocumentTextRange> inlineCodeRanges = {},
                                MkPlaceholderDimensionsBuilder placeholderDimensionsBuilder = {});
    void releaseBoxes() override;

private:
    mutable std::shared_ptr<MkTextNodeBox> m_textLayoutKey;
    MkEdgeInsets m_insets;
    std::shared_ptr<MkTextNodeLayout> m_textLayout;
};

// Images and media: a second key for the shown picture or player.
class MkInlineImageNodeRenderState : public MkNodeRenderState
{
public:
    MkInlineImageNodeRenderState();
    const std::shared_ptr<MkNodeBox> &contentKey() const { return m_contentKey; }

private:
    std::shared_ptr<MkNodeBox> m_contentKey;
};

// Formulas: a second key for the shown formula, and the key of the probe that measures it
// inside the natural-width box that holds it.
class MkInlineMathNodeRenderState : public MkNodeRenderState
{
public:
    MkInlineMathNodeRenderState();
    ~MkInlineMathNodeRenderState() override;
    const std::shared_ptr<MkNodeBox> &contentKey() const { return m_contentKey; }
    const std::shared_ptr<MkInlineMathLayoutProbe> &probeKey() const { return m_probeKey; }
    std::shared_ptr<MkInlineMathNaturalWidthBox> &formulaBox() { return m_formulaBox; }

private:
    std::shared_ptr<MkNodeBox> m_contentKey;
    std::shared_ptr<MkInlineMathLayoutProbe> m_probeKey;
    std::shared_ptr<MkInlineMathNaturalWidthBox> m_formulaBox;
};

class MkDocumentRootNodeRenderState : public MkNodeRenderState
{
};

class MkUnknownNodeRenderState : public MkNodeRenderState
{
};

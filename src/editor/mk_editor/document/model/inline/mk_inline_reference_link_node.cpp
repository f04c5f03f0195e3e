/*
 * Implements a reference link with two views: the stored label if there is one, otherwise the
 * whole Markdown, such as "[][id]". Each override asks hasLabelView() first, so text, length and
 * offsets describe the same view. Because the view depends on the stored text, a text change can
 * switch it. The Markdown uses the inherited source without emphasis markers.
 */
#include "editor/mk_editor/document/model/inline/mk_inline_reference_link_node.h"

#include "editor/mk_editor/document/model/mk_child_offsets.h"
#include "editor/mk_editor/document/model/mk_node_value.h"

MkInlineReferenceLinkNode::MkInlineReferenceLinkNode(QString id, QString text,
                                                     QString referenceIdentifier, Options options)
    : MkInlineTextNode(std::move(id), std::move(text), std::move(options)),
      m_referenceIdentifier(std::move(referenceIdentifier))
{
}

void MkInlineReferenceLinkNode::setReferenceIdentifier(const QString &identifier)
{
    if (setRecorded("referenceIdentifier", &MkInlineReferenceLinkNode::m_referenceIdentifier,
                    identifier, &MkInlineReferenceLinkNode::setReferenceIdentifier)) {
        markModified();
    }
}

QString MkInlineReferenceLinkNode::text() const
{
    return hasLabelView() ? storedText() : markdownText();
}

qsizetype MkInlineReferenceLinkNode::contentLength() const
{
    return hasLabelView() ? storedText().size() : markdownLength();
}

void MkInlineReferenceLinkNode::setText(const QString &text)
{
    // Writing the shown "[][id]" back is no edit; stored as a label it would yield "[[][id]][id]".
    if (!hasLabelView() && text == markdownText()) {
        return;
    }
    MkInlineTextNode::setText(text);
}

QString MkInlineReferenceLinkNode::markdownText() const
{
    return QLatin1Char('[') + textSource().markdown() + QStringLiteral("][")
        + m_referenceIdentifier + QLatin1Char(']');
}

qsizetype MkInlineReferenceLinkNode::markdownLength() const
{
    return textSource().markdown().size() + m_referenceIdentifier.size() + 4;
}

qsizetype MkInlineReferenceLinkNode::contentOffsetToMarkdownOffset(qsizetype offset) const
{
    if (!hasLabelView()) {
        // The shown text is the Markdown itself, so offsets match one to one.
        return mkClampOffset(offset, 0, markdownLength());
    }
    // The 1 is the opening bracket: in "[ab][id]" content offset 1 maps to 2.
    return textSource().contentOffsetToMarkdownOffset(offset) + 1;
}

qsizetype MkInlineReferenceLinkNode::markdownOffsetToContentOffset(qsizetype offset) const
{
    if (!hasLabelView()) {
        return mkClampOffset(offset, 0, markdownLength());
    }
    // Offsets in the identifier clamp to the label's end.
    return textSource().markdownOffsetToContentOffset(offset - 1);
}

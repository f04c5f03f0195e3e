/*
 * Implements a link that shows its stored label when complete and its whole Markdown otherwise.
 * Text, length and both offset mappings branch on that one flag, since a caret placed by one of
 * them is read by the others. The setters mark the node modified only when setRecorded returns
 * true. The Markdown comes from the inherited text source, without the emphasis markers the base
 * class would add.
 */
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"

#include "editor/mk_editor/document/model/mk_child_offsets.h"
#include "editor/mk_editor/document/model/mk_node_value.h"

MkInlineLinkNode::MkInlineLinkNode(QString id, QString text, QString url, bool isComplete,
                                   Options options)
    : MkInlineTextNode(std::move(id), std::move(text), std::move(options)), m_url(std::move(url)),
      m_isComplete(isComplete)
{
}

void MkInlineLinkNode::setUrl(const QString &url)
{
    if (setRecorded("url", &MkInlineLinkNode::m_url, url, &MkInlineLinkNode::setUrl)) {
        markModified();
    }
}

void MkInlineLinkNode::setIsComplete(bool isComplete)
{
    if (setRecorded("isComplete", &MkInlineLinkNode::m_isComplete, isComplete,
                    &MkInlineLinkNode::setIsComplete)) {
        markModified();
    }
}

QString MkInlineLinkNode::text() const
{
    return m_isComplete ? storedText() : markdownText();
}

qsizetype MkInlineLinkNode::contentLength() const
{
    return m_isComplete ? storedText().size() : markdownLength();
}

void MkInlineLinkNode::setText(const QString &text)
{
    // With label "a" and URL "u" the shown text is "[a](u)"; storing it unchanged as the label
    // would nest the syntax.
    if (!m_isComplete && text == markdownText()) {
        return;
    }
    MkInlineTextNode::setText(text);
}

QString MkInlineLinkNode::markdownText() const
{
    return QLatin1Char('[') + textSource().markdown() + QStringLiteral("](") + m_url
        + QLatin1Char(')');
}

qsizetype MkInlineLinkNode::markdownLength() const
{
    // Four counts the brackets and parentheses: "[ab](u)" is 2 + 1 + 4 = 7.
    return textSource().markdown().size() + m_url.size() + 4;
}

qsizetype MkInlineLinkNode::contentOffsetToMarkdownOffset(qsizetype offset) const
{
    if (!m_isComplete) {
        return mkClampOffset(offset, 0, markdownLength());
    }
    return textSource().contentOffsetToMarkdownOffset(offset) + 1;
}

qsizetype MkInlineLinkNode::markdownOffsetToContentOffset(qsizetype offset) const
{
    if (!m_isComplete) {
        return mkClampOffset(offset, 0, markdownLength());
    }
    // Offsets in the URL clamp to the label's end: in "[ab](u)", 6 gives 2.
    return textSource().markdownOffsetToContentOffset(offset - 1);
}

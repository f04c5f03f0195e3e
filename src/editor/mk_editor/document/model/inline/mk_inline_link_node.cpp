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
    if (url == m_url) {
        return;
    }
    recordValueChange(QStringLiteral("url"), mkNodeValue(m_url), mkNodeValue(url),
                      [](MkNode &node, const QVariant &value) {
                          static_cast<MkInlineLinkNode &>(node).setUrl(
                              mkReadNodeValue<QString>(value));
                      });
    m_url = url;
    markModified();
}

void MkInlineLinkNode::setIsComplete(bool isComplete)
{
    if (isComplete == m_isComplete) {
        return;
    }
    recordValueChange(QStringLiteral("isComplete"), mkNodeValue(m_isComplete),
                      mkNodeValue(isComplete), [](MkNode &node, const QVariant &value) {
                          static_cast<MkInlineLinkNode &>(node).setIsComplete(
                              mkReadNodeValue<bool>(value));
                      });
    m_isComplete = isComplete;
    markModified();
}

QString MkInlineLinkNode::text() const
{
    return m_isComplete ? storedText() : markdownText();
}

void MkInlineLinkNode::setText(const QString &text)
{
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
    return textSource().markdownOffsetToContentOffset(offset - 1);
}

#pragma once

#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"

// An inline link "[label](url)". While the codec has not found both label and target the link is
// incomplete and shows its whole Markdown as its text, so the user edits the source directly.
class MkInlineLinkNode : public MkInlineTextNode
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::InlineLink; }
    MkInlineLinkNode(QString id, QString text, QString url, bool isComplete,
                     Options options = {});

    const QString &url() const { return m_url; }
    void setUrl(const QString &url);
    bool isComplete() const { return m_isComplete; }
    void setIsComplete(bool isComplete);

    QString text() const override;
    qsizetype contentLength() const override;
    void setText(const QString &text) override;
    QString markdownText() const override;
    qsizetype markdownLength() const override;
    qsizetype contentOffsetToMarkdownOffset(qsizetype offset) const override;
    qsizetype markdownOffsetToContentOffset(qsizetype offset) const override;

private:
    QString m_url;
    bool m_isComplete;
};

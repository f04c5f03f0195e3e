/*
 * Declares a text run whose view is derived from its stored text instead of kept as a flag, so
 * there is no second state to update. The text, length and offset overrides all depend on that
 * choice and have to change together.
 */
#pragma once

#include "editor/mk_editor/document/model/inline/mk_inline_text_node.h"

// A reference link "[label][identifier]". Without label text it shows its whole Markdown.
class MkInlineReferenceLinkNode : public MkInlineTextNode
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::InlineReferenceLink; }
    MkInlineReferenceLinkNode(QString id, QString text, QString referenceIdentifier,
                              Options options = {});

    const QString &referenceIdentifier() const { return m_referenceIdentifier; }
    void setReferenceIdentifier(const QString &identifier);
    // Reads storedText() and not text(), which calls this method and would recurse without end.
    bool hasLabelView() const { return !storedText().isEmpty(); }

    QString text() const override;
    qsizetype contentLength() const override;
    void setText(const QString &text) override;
    QString markdownText() const override;
    qsizetype markdownLength() const override;
    qsizetype contentOffsetToMarkdownOffset(qsizetype offset) const override;
    qsizetype markdownOffsetToContentOffset(qsizetype offset) const override;

private:
    QString m_referenceIdentifier;
};

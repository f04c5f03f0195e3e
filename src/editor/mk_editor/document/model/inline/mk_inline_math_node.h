/*
 * Holds one TeX string from which the Markdown and its length are derived on demand.
 */
#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

// An inline formula "$tex$", an atom of content length 1.
class MkInlineMathNode : public MkNode
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::InlineMath; }
    MkInlineMathNode(QString id, QString tex);

    const QString &tex() const { return m_tex; }
    void setTex(const QString &tex);

    QString markdownText() const override;
    // Must match markdownText(): "x^2" gives 3 + 2 = 5.
    qsizetype markdownLength() const override { return m_tex.size() + 2; }

private:
    QString m_tex;
};

/*
 * Keeps a formula's TeX and puts it between dollar signs for Markdown; the node is marked modified
 * only after a recorded change.
 */
#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"

MkInlineMathNode::MkInlineMathNode(QString id, QString tex)
    : MkNode(std::move(id)), m_tex(std::move(tex))
{
}

void MkInlineMathNode::setTex(const QString &tex)
{
    if (setRecorded("tex", &MkInlineMathNode::m_tex, tex, &MkInlineMathNode::setTex)) {
        markModified();
    }
}

QString MkInlineMathNode::markdownText() const
{
    return QLatin1Char('$') + m_tex + QLatin1Char('$');
}

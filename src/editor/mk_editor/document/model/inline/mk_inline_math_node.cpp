#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"

MkInlineMathNode::MkInlineMathNode(QString id, QString tex)
    : MkNode(std::move(id)), m_tex(std::move(tex))
{
}

QString MkInlineMathNode::markdownText() const
{
    return QLatin1Char('$') + m_tex + QLatin1Char('$');
}

/*
 * A block without children or state, whose Markdown is a constant; the fixed length has to match
 * the text written.
 */
#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

// A horizontal rule "---", an atom.
class MkHorizontalRuleNode : public MkNode
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::HorizontalRule; }
    explicit MkHorizontalRuleNode(QString id) : MkNode(std::move(id)) {}

    QString markdownText() const override { return QStringLiteral("---"); }
    qsizetype markdownLength() const override { return 3; }
};

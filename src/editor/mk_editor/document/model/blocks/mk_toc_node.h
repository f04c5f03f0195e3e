/*
 * A block without children or state that writes the same five characters each time, so its length
 * is a constant.
 */
#pragma once

#include "editor/mk_editor/document/model/mk_node.h"

// A table of contents "[TOC]", an atom.
class MkTocNode : public MkNode
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::TableOfContents; }
    explicit MkTocNode(QString id) : MkNode(std::move(id)) {}

    QString markdownText() const override { return QStringLiteral("[TOC]"); }
    qsizetype markdownLength() const override { return 5; }
};

#pragma once

#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/assets/mk_media_kind.h"

// An embedded audio or video item; written in image syntax like the image it was read as.
class MkInlineMediaNode : public MkInlineImageNode
{
public:
    MkNodeKind nodeKind() const override { return MkNodeKind::InlineMedia; }
    MkInlineMediaNode(QString id, QString source, QString alt, std::optional<double> width,
                      std::optional<double> height, MkMediaKind kind, QList<Ptr> children = {});

    MkMediaKind kind() const { return m_kind; }

private:
    MkMediaKind m_kind;
};

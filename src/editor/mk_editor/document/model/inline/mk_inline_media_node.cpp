/*
 * Hands source, alt text, dimensions and children to the image base, which also writes the
 * Markdown, and keeps only the media kind itself.
 */
#include "editor/mk_editor/document/model/inline/mk_inline_media_node.h"

MkInlineMediaNode::MkInlineMediaNode(QString id, QString source, QString alt,
                                     std::optional<double> width, std::optional<double> height,
                                     MkMediaKind kind, QList<Ptr> children)
    : MkInlineImageNode(std::move(id), std::move(source), std::move(alt), width, height,
                        std::move(children)),
      m_kind(kind)
{
}

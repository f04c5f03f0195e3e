#pragma once

#include "editor/mk_editor/document/model/inline/mk_inline_media_node.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_image_node_view_model.h"

// The view model of an embedded audio or video item: an image view model over a media node.
class MkInlineMediaNodeViewModel : public MkInlineImageNodeViewModel
{
public:
    explicit MkInlineMediaNodeViewModel(std::shared_ptr<MkInlineMediaNode> node)
        : MkInlineImageNodeViewModel(std::move(node))
    {
    }

    MkInlineMediaNode &node() const
    {
        return static_cast<MkInlineMediaNode &>(MkNodeViewModel::node());
    }
};

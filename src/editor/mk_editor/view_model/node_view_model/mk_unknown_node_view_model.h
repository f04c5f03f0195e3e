#pragma once

#include "editor/mk_editor/view_model/node_view_model/mk_node_view_model.h"

// The view model of nodes that show nothing of their own: sections, hidden raw Markdown blocks
// and anything else without a more specific view model.
class MkUnknownNodeViewModel : public MkNodeViewModel
{
public:
    using MkNodeViewModel::MkNodeViewModel;
};

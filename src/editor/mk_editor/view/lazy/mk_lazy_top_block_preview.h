#pragma once

#include "editor/mk_editor/view/node_view/mk_node_box.h"

#include <memory>

// The one-line preview of an unrealised top block, as tall as the block's expected height. For
// now it is an empty box of that height; the preview's text grows here.
class LazyTopBlockPreview
{
public:
    static std::shared_ptr<MkRenderBox> build(double height)
    {
        auto box = std::make_shared<MkNodeBox>();
        box->setArrangement(MkNodeBox::Arrangement::leaf);
        box->setLeafSize(std::nullopt, height);
        return box;
    }
};

// Reports where a preview was laid out, for caret navigation into previews. For now it passes
// its child through; the reporting grows here.
class LazyPreviewBoundsReporter
{
public:
    static std::shared_ptr<MkRenderBox> wrap(std::shared_ptr<MkRenderBox> child) { return child; }
};

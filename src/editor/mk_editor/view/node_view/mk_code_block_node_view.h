#pragma once

#include "editor/mk_editor/view/node_view/mk_node_view.h"

class ScratchBoardController;

// A code block: its body in the code font on the code background inside a 1 px border; the
// fence lines are not built. It owns its scratch board's controller.
class MkCodeBlockNodeView : public MkNodeView
{
public:
    explicit MkCodeBlockNodeView(MkNode::Ptr node);
    ~MkCodeBlockNodeView() override;

    const std::shared_ptr<ScratchBoardController> &scratchBoardController() const
    {
        return m_scratchBoardController;
    }

    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;
    void releaseBuiltBoxes() override;
    void dispose() override;

private:
    std::shared_ptr<ScratchBoardController> m_scratchBoardController;
    // The bordered frame inside the block's margin.
    std::shared_ptr<MkNodeBox> m_frame = std::make_shared<MkNodeBox>();
};

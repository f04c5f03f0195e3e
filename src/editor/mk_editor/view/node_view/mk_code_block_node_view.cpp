#include "editor/mk_editor/view/node_view/mk_code_block_node_view.h"

#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_controller.h"

MkCodeBlockNodeView::MkCodeBlockNodeView(MkNode::Ptr node)
    : MkNodeView(std::move(node), std::make_unique<MkNodeRenderState>())
    , m_scratchBoardController(std::make_shared<ScratchBoardController>())
{
}

MkCodeBlockNodeView::~MkCodeBlockNodeView() = default;

std::shared_ptr<MkRenderBox> MkCodeBlockNodeView::build(const MkNodeBuildContext &context)
{
    QList<std::shared_ptr<MkRenderBox>> body;
    for (const Ptr &child : childViews()) {
        if (child->node().nodeKind() == MkNodeKind::CodeBody)
            body.append(buildKeyedChild(context, *child));
    }
    m_frame->setArrangement(MkNodeBox::Arrangement::column);
    m_frame->setPadding(context.typography.codeBlockPadding);
    m_frame->setBackground(context.colors.codeBlockBackground, context.colors.blockBorder, 1,
                           kMkCodeBlockCornerRadius);
    m_frame->setChildren(body);

    const std::shared_ptr<MkNodeBox> &box = renderState().key();
    box->setArrangement(MkNodeBox::Arrangement::column);
    box->setPadding(context.typography.codeBlockMargin);
    box->setChildren({m_frame});
    return box;
}

void MkCodeBlockNodeView::releaseBuiltBoxes()
{
    MkNodeView::releaseBuiltBoxes();
    m_frame->setChildren({});
}

void MkCodeBlockNodeView::dispose()
{
    m_scratchBoardController->dispose();
    MkNodeView::dispose();
}

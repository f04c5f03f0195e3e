#pragma once

#include "editor/mk_editor/view/node_view/mk_node_view.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_layout_metrics.h"

#include <QObject>

#include <memory>

class MkInlineMathNode;
class MkInlineMathNodeViewModel;

// An inline formula, typeset in the room its placeholder holds in the paragraph's text. The
// room comes from the measurements its paragraph asks for; built outside a measurement scope,
// the view measures itself after the frame.
class MkInlineMathNodeView : public MkNodeView
{
public:
    explicit MkInlineMathNodeView(MkNode::Ptr node);
    ~MkInlineMathNodeView() override;

    MkInlineMathNode &mathNode() const;
    MkInlineMathNodeRenderState &mathRenderState() const
    {
        return static_cast<MkInlineMathNodeRenderState &>(renderState());
    }
    // None when the view model is of another kind (or not set yet).
    std::shared_ptr<MkInlineMathNodeViewModel> mathViewModel() const;

    // `context.baseTextStyle` is the style of the text around the formula.
    std::shared_ptr<MkRenderBox> build(const MkNodeBuildContext &context) override;

    // Stores the metrics under the signature the view model waits for; when they changed, the
    // containing paragraph is laid out again.
    void updateInlineMetrics(const MkInlineMathLayoutMetrics &metrics);
    // Asks the paragraph that holds the formula to lay out again (the view's own rebuild when
    // it has no paragraph view).
    std::function<void()> layoutChangeCallback() const;
    bool isSizeMeasurementScheduled() const { return m_sizeMeasurementScheduled; }

private:
    void scheduleSizeMeasurement();

    // The context of the after-frame self-measurement, gone with the view.
    std::unique_ptr<QObject> m_frameContext;
    bool m_sizeMeasurementScheduled = false;
};

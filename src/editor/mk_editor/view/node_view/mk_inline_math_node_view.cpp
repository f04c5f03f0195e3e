/*
 * Typesets a formula into the room that its view model's metrics reserve in the text. Within a
 * measurement scope those metrics come from outside; elsewhere each build schedules a measurement
 * of the laid-out probe after the frame. Metrics that differ from the stored ones make the
 * paragraph lay out again, which builds this view with the new room, and equal ones end the cycle.
 */
#include "editor/mk_editor/view/node_view/mk_inline_math_node_view.h"

#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/view/mk_inline_math_measurement_host.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_node_view_model.h"
#include "platform/window/mk_frame_scheduler.h"
#include "platform/window/mk_text_scale.h"

// The render state made here is what lets mathRenderState() cast without a check.
MkInlineMathNodeView::MkInlineMathNodeView(MkNode::Ptr node)
    : MkNodeView(std::move(node), std::make_unique<MkInlineMathNodeRenderState>())
{
}

MkInlineMathNodeView::~MkInlineMathNodeView() = default;

MkInlineMathNode &MkInlineMathNodeView::mathNode() const
{
    return static_cast<MkInlineMathNode &>(node());
}

std::shared_ptr<MkInlineMathNodeViewModel> MkInlineMathNodeView::mathViewModel() const
{
    return std::dynamic_pointer_cast<MkInlineMathNodeViewModel>(viewModel());
}

std::shared_ptr<MkRenderBox> MkInlineMathNodeView::build(const MkNodeBuildContext &context)
{
    if (!MkInlineMathMeasurementScope::maybeOf(context)) {
        scheduleSizeMeasurement();
    }
    const std::shared_ptr<MkInlineMathNodeViewModel> math = mathViewModel();
    const QSizeF room = math ? math->placeholderMetrics().size : QSizeF();
    const MkTextStyle style = mkInlineMathTextStyle(context.baseTextStyle, context.typography);
    MkInlineMathNodeRenderState &state = mathRenderState();
    // The box of the last build is handed in and the result takes its place in the render state,
    // which outlasts a single build.
    state.formulaBox() = mkBuildInlineMathProbe(state.probeKey(), mathNode().tex(), style,
                                                mkPlatformTextScaleFactor(), state.formulaBox());
    if (MkInlineMathMeasurementScope::maybeOf(context)) {
        // The probe's child may be a box of another type; then there is nothing to typeset.
        if (auto *formula = dynamic_cast<MkTexMathBox *>(state.probeKey()->child())) {
            // In an editor the text holds the formula's source until it is typeset; the
            // measurement host sizes its room both times.
            formula->typesetInBackground({});
        }
    }
    // The leaf gets the reserved room, not the formula's own size, so the two may differ until new
    // metrics have led to another layout.
    const std::shared_ptr<MkRenderBox> built = buildContentLeaf(state.contentKey(), room);
    state.contentKey()->setChildren({state.formulaBox()});
    return built;
}

void MkInlineMathNodeView::updateInlineMetrics(const MkInlineMathLayoutMetrics &metrics)
{
    const std::shared_ptr<MkInlineMathNodeViewModel> math = mathViewModel();
    // Stopping on unchanged metrics is essential: outside a scope a build schedules a measurement,
    // and a relayout after each one would repeat without end.
    if (!math || !math->updateInlineMetrics(metrics)) {
        return;
    }
    if (const std::function<void()> relayout = layoutChangeCallback()) {
        relayout();
    }
}

// Falls back to this view's own rebuild when the parent, the root view, the parent's view or its
// callback is missing. The result may still be empty, so callers test it before the call.
std::function<void()> MkInlineMathNodeView::layoutChangeCallback() const
{
    const MkNode *parent = node().parent();
    if (parent && rootView()) {
        if (const MkNodeView::Ptr paragraph = rootView()->maybeGetNodeView(parent->id())) {
            if (std::function<void()> request = paragraph->requestRebuild()) {
                return request;
            }
        }
    }
    return requestRebuild();
}

void MkInlineMathNodeView::scheduleSizeMeasurement()
{
    if (m_sizeMeasurementScheduled) {
        return;
    }
    m_sizeMeasurementScheduled = true;
    // The callback is tied to this object and captures the view, so destroying the context with
    // the view keeps it from running on a dead one.
    if (!m_frameContext) {
        m_frameContext = std::make_unique<QObject>();
    }
    // No frame is asked for: the one that lays this view out is coming.
    MkFrameScheduler::instance().addPostFrameCallback(m_frameContext.get(), [this] {
        // Reset first, because the update below can lead to a rebuild that has to schedule again.
        m_sizeMeasurementScheduled = false;
        const std::shared_ptr<MkInlineMathLayoutProbe> &probe = mathRenderState().probeKey();
        // A probe that was not laid out in this frame has nothing to measure; the next build
        // outside a scope tries again.
        if (probe->hasSize()) {
            updateInlineMetrics(mkMeasureInlineMathLayout(*probe));
        }
    });
}

/*
 * Shows a typeset preview of the formula the caret is in and measures the same formula on the
 * side. The overlay's findTarget picks the formula, and updateBox passes its TeX, view model and
 * callback to the box's setFormula. That call redraws the visible formula at once and queues a
 * measurement for after the frame, whose result goes to the measurement controller. Measurements
 * are told apart by a hash of TeX, style, text scale and bold setting, which keeps the same one
 * from being queued twice.
 */
#include "editor/mk_editor/view/widget/document/mk_inline_math_preview_overlay.h"

#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/view/helpers/mk_overlay_anchor.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/mk_inline_math_measurement_host.h"
#include "editor/mk_editor/view/node_view/mk_inline_math_measurement_controller.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/mk_inline_math_node_view.h"
#include "editor/mk_editor/view/widget/node_view/mk_tex_math_view.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_node_view_model.h"
#include "platform/window/mk_frame_scheduler.h"
#include "platform/window/mk_text_scale.h"
#include "theme/mk_app_markdown_typography.h"

#include <QHBoxLayout>

namespace {

// The formula's view while the document view registers one.
std::shared_ptr<MkInlineMathNodeView> mathViewOf(const MkDocumentView &view, const MkNode &math)
{
    const std::shared_ptr<MkDocumentRootNodeView> &root = view.rootNodeView();
    return root ? std::dynamic_pointer_cast<MkInlineMathNodeView>(root->maybeGetNodeView(math.id()))
                : nullptr;
}

} // namespace

// ---- the box ----

InlineMathPreviewBox::InlineMathPreviewBox(QWidget *parent)
    : QWidget(parent), m_view(new MkTexMathView(QString(), MkTextStyle{}, 1.0, Qt::black, this)),
      m_probe(std::make_shared<MkInlineMathLayoutProbe>())
{
    setObjectName(QStringLiteral("inlineMathPreviewBox"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
}

InlineMathPreviewBox::~InlineMathPreviewBox() = default;

void InlineMathPreviewBox::setFormula(const QString &tex,
                                      std::shared_ptr<MkInlineMathNodeViewModel> viewModel,
                                      MkInlineMathMeasurementController *controller,
                                      std::function<void()> onMeasured, double bodyFontSize)
{
    // The recorded hash holds for one view model. Another formula with the same TeX has the same
    // hash, so without the reset its own model would get no metrics.
    if (viewModel != m_viewModel.lock()) {
        m_lastRecordedHash.reset();
    }
    m_tex = tex;
    m_viewModel = viewModel;
    m_controller = controller;
    m_onMeasured = std::move(onMeasured);
    MkTextStyle base;
    base.fontSize = bodyFontSize;
    m_style = mkInlineMathTextStyle(base, AppMarkdownTypography{});
    m_textScaleFactor = mkPlatformTextScaleFactor();
    m_boldText = mkPlatformBoldText();
    m_view->setFormula(tex, m_style, m_textScaleFactor);
    // The previous probe box is handed back in, and the measuring runs on this probe rather than
    // on the visible view, whose layout is bound by the box.
    m_probeBox = mkBuildInlineMathProbe(m_probe, tex, m_style, m_textScaleFactor, m_probeBox);
    scheduleMeasurement(MkInlineMathMeasurementController::signature(tex, m_style, m_textScaleFactor,
                                                                     m_boldText));
}

void InlineMathPreviewBox::scheduleMeasurement(const QString &hash)
{
    // Skips a hash that was recorded last or still waits for its frame, so repeated updates with
    // unchanged TeX cost no further layout.
    if (hash == m_lastRecordedHash || m_scheduledHashes.contains(hash)) {
        return;
    }
    m_scheduledHashes.insert(hash);
    const QString tex = m_tex;
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addPostFrameCallback(this, [this, hash, tex] {
        // Leaves the waiting set before the checks below; a measurement that is dropped can then
        // be queued again by a later setFormula.
        m_scheduledHashes.remove(hash);
        m_probeBox->layout(MkBoxConstraints{});
        const std::shared_ptr<MkInlineMathNodeViewModel> viewModel = m_viewModel.lock();
        // The frame may come after further typing. If "x^2" was queued and the box now holds
        // "x^23", the first callback stops here and the one queued for the newer TeX records its
        // own metrics.
        if (m_tex != tex || !m_probe->hasSize() || !viewModel || !m_controller) {
            return;
        }
        m_controller->recordMeasuredMetrics(m_boldText, mkMeasureInlineMathLayout(*m_probe),
                                            m_onMeasured, tex, m_style, m_textScaleFactor,
                                            viewModel);
        m_lastRecordedHash = hash;
    });
    // Asks for a frame, since the callback runs after one and an idle window might not draw.
    scheduler.requestFrame();
}

// ---- the overlay ----

MkInlineMathPreviewOverlay::MkInlineMathPreviewOverlay(QWidget *parent)
    : MkAnchoredOverlayLayer(QStringLiteral("inlineMathPreview"), 0, parent)
{
    setObjectName(QStringLiteral("inlineMathPreviewOverlay"));
    setGap(kGap);
}

MkInlineMathPreviewOverlay::~MkInlineMathPreviewOverlay() = default;

std::shared_ptr<MkInlineMathNode>
MkInlineMathPreviewOverlay::interiorInlineMathNode(const MkNode::Ptr &caretActiveNode,
                                                   const std::optional<DocumentPosition> &caretPosition)
{
    auto math = std::dynamic_pointer_cast<MkInlineMathNode>(caretActiveNode);
    if (!math || !hasInteriorMarkdownCaretOnNode(caretPosition, *math)) {
        return nullptr;
    }
    return math;
}

void MkInlineMathPreviewOverlay::buildBoxContent()
{
    m_previewBox = new InlineMathPreviewBox;
    setBoxContent(m_previewBox, kPadding);
}

std::optional<MkAnchoredOverlayLayer::Target> MkInlineMathPreviewOverlay::findTarget() const
{
    // While the preview is switched off the caret is not looked at, and the null formula leads to
    // the hidden case below.
    const std::shared_ptr<MkInlineMathNode> math =
        m_previewVisible ? interiorInlineMathNode(caretActiveNode(), inputs().caretPosition) : nullptr;
    MkDocumentView *view = liveView();
    if (!math || !view || !mathViewOf(*view, *math)) {
        // Clears the shown TeX as part of the search for a target, which is why the member is
        // mutable: updateBox is the place that sets it, and it needs a target.
        m_shownTex.reset();
        return std::nullopt;
    }
    return Target{math->id(), math, inlineNodeMarkdownStartPosition(math),
                  inlineNodeMarkdownEndPosition(math)};
}

void MkInlineMathPreviewOverlay::updateBox(const Target &target)
{
    MkDocumentView *view = liveView();
    const auto math = std::static_pointer_cast<MkInlineMathNode>(target.node);
    const std::shared_ptr<MkInlineMathNodeView> mathView = mathViewOf(*view, *math);
    if (!mathView) {
        return;
    }
    m_shownTex = math->tex();
    // Falls back to 18 px body text when the view has no typography, so the formula still gets a
    // definite size.
    const double bodyFontSize =
        view->markdownTypography() ? view->markdownTypography()->bodyFontSize : 18.0;
    m_previewBox->setFormula(math->tex(), mathView->mathViewModel(), &view->inlineMathMeasurement(),
                             mathView->layoutChangeCallback(), bodyFontSize);
    // New TeX can change the size of the formula, so the box and then its holder announce new size
    // hints, from the inside out.
    m_previewBox->updateGeometry();
    if (QWidget *holder = m_previewBox->parentWidget()) {
        holder->updateGeometry();
    }
}

/*
 * Measures inline formulas outside the visible text so that the text can reserve room for them.
 * Requests gathered from child views go to the measurement controller, whose changed signal makes
 * the host rebuild one probe per pending signature and lay it out without bounds. After the next
 * frame the host reads each probe's width, height and baseline and reports them to the controller,
 * provisionally while the formula is still being typeset. Probes and their boxes are kept under
 * the same signature and are dropped once it is no longer pending.
 */
#include "editor/mk_editor/view/mk_inline_math_measurement_host.h"

#include "editor/mk_editor/view/node_view/mk_inline_math_measurement_controller.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_node_view_model.h"
#include "platform/window/mk_frame_scheduler.h"
#include "platform/window/mk_text_scale.h"
#include "theme/mk_app_markdown_typography.h"

#include <QSet>

#include <algorithm>
#include <cmath>

// ---- scope and requests ----

MkInlineMathMeasurementController *
MkInlineMathMeasurementScope::maybeOf(const MkNodeBuildContext &context)
{
    // Null when the context has no scope or the scope holds no controller;
    // requestInlineMathMeasurements then asks for nothing.
    return context.inlineMathMeasurementScope ? context.inlineMathMeasurementScope->controller.data()
                                              : nullptr;
}

MkTextStyle mkInlineMathTextStyle(const MkTextStyle &baseStyle,
                                  const AppMarkdownTypography &typography)
{
    MkTextStyle style = baseStyle;
    // A style without a font size starts from the body size, so with a body size of 16 the result
    // is 16 times kMkInlineMathFontScale. The other style fields pass through unchanged.
    style.fontSize = baseStyle.fontSize.value_or(typography.bodyFontSize) * kMkInlineMathFontScale;
    return style;
}

void requestInlineMathMeasurements(const QList<MkNodeView::Ptr> &children,
                                   const MkNodeBuildContext &context,
                                   const std::function<void()> &onMeasured,
                                   const MkTextStyle &baseStyle)
{
    MkInlineMathMeasurementController *controller = MkInlineMathMeasurementScope::maybeOf(context);
    if (!controller) {
        return;
    }
    const MkTextStyle mathStyle = mkInlineMathTextStyle(baseStyle, context.typography);
    const double textScaleFactor = mkPlatformTextScaleFactor();
    const bool boldText = mkPlatformBoldText();
    std::optional<QSet<QString>> rawIds;
    for (const MkNodeView::Ptr &child : children) {
        auto math = std::dynamic_pointer_cast<MkInlineMathNodeViewModel>(child->viewModel());
        if (!math) {
            continue;
        }
        // Filled at the first math child, so children without formulas never cost a root lookup.
        // That one set serves the whole list, so the children must share a root; without a root it
        // is empty and no formula is skipped.
        if (!rawIds) {
            const MkDocumentRootNodeViewModel *root = math->rootNodeViewModel();
            rawIds = root ? root->effectiveRenderActiveNodeIds() : QSet<QString>();
        }
        // Formulas whose node is in the root's active set are not measured.
        if (rawIds->contains(math->nodeId())) {
            continue;
        }
        controller->request(boldText, onMeasured, mathStyle, math, textScaleFactor);
    }
}

// ---- probe and natural-width box ----

void MkInlineMathLayoutProbe::performLayout()
{
    // The child has to be laid out before its baseline can be read.
    MkRenderProxyBox::performLayout();
    // Cleared on each layout, so a formula that now has no finite baseline does not keep the
    // previous one; mkMeasureInlineMathLayout then uses its default.
    m_baseline.reset();
    if (const MkBaselineRenderBox *formula = baselineChild()) {
        const std::optional<double> baseline = formula->alphabeticBaseline();
        if (baseline && std::isfinite(*baseline)) {
            m_baseline = baseline;
        }
    }
}

void MkInlineMathNaturalWidthBox::performLayout()
{
    const MkBoxConstraints &limits = constraints();
    if (!child()) {
        setSize(limits.smallest());
        return;
    }
    // Unbounded both ways: the room the text holds may still be the last formula's, and the
    // probe must see the formula's own size to measure it.
    const QSizeF natural = child()->layout(MkBoxConstraints{});
    const QSizeF size = limits.constrain(natural);
    setSize(size);
    // Centres the formula vertically at its natural height: a height of 20 in a box of 30 gives an
    // offset of 5, and in a box of 14 an offset of -3, spilling equally above and below.
    child()->setOffset({0, (size.height() - natural.height()) / 2});
}

MkInlineMathLayoutMetrics mkMeasureInlineMathLayout(const MkRenderBox &box)
{
    const QSizeF laidOut = box.size();
    double width = laidOut.width();
    // A box that is not a probe is still measured, by its laid-out size and the default baseline.
    const auto *probe = dynamic_cast<const MkInlineMathLayoutProbe *>(&box);
    if (const MkBaselineRenderBox *formula = probe ? probe->baselineChild() : nullptr) {
        try {
            const double intrinsic = formula->maxIntrinsicWidth();
            // The intrinsic width can only widen the result; a smaller or non-finite one is
            // ignored.
            if (std::isfinite(intrinsic) && intrinsic > width) {
                width = intrinsic;
            }
        } catch (...) {
            // The laid-out width stands.
        }
    }
    // Rounded up so the reserved width is not less than the formula's: 41.2 becomes 42. The height
    // stays exact.
    width = std::ceil(width);
    const double height = laidOut.height();
    // Without a recorded baseline it is put at four fifths of the height, 16 for a height of 20. A
    // recorded one is clamped into the box, so 23 would become 20.
    double baseline = 0.8 * height;
    if (probe && probe->recordedBaseline()) {
        baseline = std::clamp(*probe->recordedBaseline(), 0.0, height);
    }
    return MkInlineMathLayoutMetrics{QSizeF(width, height), baseline};
}

std::shared_ptr<MkInlineMathNaturalWidthBox>
mkBuildInlineMathProbe(const std::shared_ptr<MkInlineMathLayoutProbe> &probe, const QString &tex,
                       const MkTextStyle &style, double textScaleFactor,
                       std::shared_ptr<MkInlineMathNaturalWidthBox> into)
{
    // A formula box already in the probe is reused and only given the new text and style.
    auto *formula = dynamic_cast<MkTexMathBox *>(probe->child());
    if (!formula) {
        auto made = std::make_shared<MkTexMathBox>();
        // The raw pointer is taken before the move; the probe owns the box from then on.
        formula = made.get();
        probe->setChild(std::move(made));
    }
    formula->setFormula(tex, style, textScaleFactor);
    if (!into) {
        into = std::make_shared<MkInlineMathNaturalWidthBox>();
    }
    into->setChild(probe);
    return into;
}

// ---- host ----

MkInlineMathMeasurementHost::MkInlineMathMeasurementHost(MkInlineMathMeasurementController *controller,
                                                         QObject *parent)
    : QObject(parent)
{
    setController(controller);
}

MkInlineMathMeasurementHost::~MkInlineMathMeasurementHost()
{
    disconnect(m_connection);
}

void MkInlineMathMeasurementHost::setController(MkInlineMathMeasurementController *controller)
{
    // Without a live connection the call goes on even for an equal pointer, which lets the
    // constructor's first call through.
    if (controller == m_controller && m_connection) {
        return;
    }
    disconnect(m_connection);
    m_controller = controller;
    // The probes answer the former controller's requests, so both maps are emptied together.
    m_layoutKeys.clear();
    m_boxes.clear();
    if (controller) {
        m_connection = connect(controller, &MkInlineMathMeasurementController::changed, this,
                               &MkInlineMathMeasurementHost::rebuild);
    }
    // Picks up requests that were pending before the signal was connected, or finds none when the
    // controller is null.
    rebuild();
}

const MkInlineMathLayoutProbe *MkInlineMathMeasurementHost::probe(const QString &signature) const
{
    const auto found = m_layoutKeys.constFind(signature);
    // The host keeps ownership, so the pointer holds only until a rebuild drops the signature or
    // the controller is changed.
    return found == m_layoutKeys.constEnd() ? nullptr : found->get();
}

void MkInlineMathMeasurementHost::rebuild()
{
    const QList<MkInlineMathMeasurementController::Request> pending =
        m_controller ? m_controller->pendingRequests()
                     : QList<MkInlineMathMeasurementController::Request>();
    QSet<QString> waiting;
    for (const auto &request : pending) {
        waiting.insert(request.signature);
    }
    for (auto it = m_layoutKeys.begin(); it != m_layoutKeys.end();) {
        if (waiting.contains(it.key())) {
            ++it;
        } else {
            // The box goes first because the key belongs to the entry that the next line erases;
            // erase then returns the following entry, so this branch does not advance the
            // iterator.
            m_boxes.remove(it.key());
            it = m_layoutKeys.erase(it);
        }
    }
    if (pending.isEmpty()) {
        return;
    }
    // Only queues the work: measure() runs after a frame, when the layouts below are done.
    scheduleMeasurement();
    // Laid out, never painted: each formula at its natural width, as the text will hold it.
    for (const auto &request : pending) {
        // A new signature gets an empty entry here, filled just below; a known one keeps its probe
        // across rebuilds.
        std::shared_ptr<MkInlineMathLayoutProbe> &key = m_layoutKeys[request.signature];
        if (!key) {
            key = std::make_shared<MkInlineMathLayoutProbe>();
        }
        std::shared_ptr<MkInlineMathNaturalWidthBox> &box = m_boxes[request.signature];
        box = mkBuildInlineMathProbe(key, request.tex, request.style, request.textScaleFactor, box);
        if (auto *formula = dynamic_cast<MkTexMathBox *>(key->child())) {
            // Measured as its source until typeset, then again.
            formula->typesetInBackground([host = QPointer<MkInlineMathMeasurementHost>(this)] {
                // Typesetting may finish after the host is destroyed, and the guarded pointer is
                // null then.
                if (host) {
                    host->rebuild();
                }
            });
        }
        // Gives the probe the size that measure() looks for before it reports.
        box->layout(MkBoxConstraints{});
    }
}

void MkInlineMathMeasurementHost::scheduleMeasurement()
{
    // Several rebuilds before the next frame share one measurement.
    if (m_measurementScheduled) {
        return;
    }
    m_measurementScheduled = true;
    MkFrameScheduler &scheduler = MkFrameScheduler::instance();
    scheduler.addPostFrameCallback(this, [this] { measure(); });
    scheduler.requestFrame();
}

void MkInlineMathMeasurementHost::measure()
{
    // Cleared before the early return and before reporting; otherwise an unmounted host would
    // block later measurements, and a rebuild set off by a report could not schedule its own.
    m_measurementScheduled = false;
    if (!m_mounted || !m_controller) {
        return;
    }
    const QList<MkInlineMathMeasurementController::Request> pending = m_controller->pendingRequests();
    for (const auto &request : pending) {
        const auto found = m_layoutKeys.constFind(request.signature);
        // Checked again for each request, since a report made earlier in this loop may have led to
        // a rebuild that dropped the probe, or to the controller going away.
        if (found == m_layoutKeys.constEnd() || !(*found)->hasSize() || !m_controller) {
            continue;
        }
        const auto *formula = dynamic_cast<const MkTexMathBox *>((*found)->child());
        // A formula still being typeset yields provisional metrics; its finished typesetting calls
        // rebuild(), which schedules another measurement if requests are pending.
        if (formula && formula->isPending()) {
            m_controller->completeForNow(request.signature, mkMeasureInlineMathLayout(**found));
        } else {
            m_controller->complete(request.signature, mkMeasureInlineMathLayout(**found));
        }
    }
}

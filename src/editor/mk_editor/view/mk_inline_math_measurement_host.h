#pragma once

#include "editor/mk_editor/view/layout/embedded/mk_tex_math_box.h"
#include "editor/mk_editor/view/node_view/mk_inline_math_measurement_controller.h"
#include "editor/mk_editor/view/node_view/mk_node_view.h"
#include "editor/mk_editor/view/render/mk_render_proxy_box.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_layout_metrics.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

struct AppMarkdownTypography;

// Hands the document view's measurement controller down to the views it builds.
struct MkInlineMathMeasurementScope
{
    QPointer<MkInlineMathMeasurementController> controller;

    // The controller of the context's scope; none outside an editor (or once it is gone).
    static MkInlineMathMeasurementController *maybeOf(const MkNodeBuildContext &context);
};

// Inline math is set a tenth larger than the text around it.
inline constexpr double kMkInlineMathFontScale = 1.1;

// The style a formula is set in: the base style with its size (else the body size) times 1.1.
MkTextStyle mkInlineMathTextStyle(const MkTextStyle &baseStyle,
                                  const AppMarkdownTypography &typography);

// What a paragraph or rich-text view asks while it builds: a measurement for every formula
// among its children that is not shown as raw Markdown, with its layout-change callback as the
// action once the metrics land. Nothing outside a measurement scope.
void requestInlineMathMeasurements(const QList<MkNodeView::Ptr> &children,
                                   const MkNodeBuildContext &context,
                                   const std::function<void()> &onMeasured,
                                   const MkTextStyle &baseStyle);

// Sizes itself like its child and, after laying the child out, records the child's distance to
// its alphabetic baseline (none without a child, or with one that has no real baseline).
class MkInlineMathLayoutProbe : public MkRenderProxyBox
{
public:
    MkBaselineRenderBox *baselineChild() const { return dynamic_cast<MkBaselineRenderBox *>(child()); }
    const std::optional<double> &recordedBaseline() const { return m_baseline; }

protected:
    void performLayout() override;

private:
    std::optional<double> m_baseline;
};

// Lets its child take its natural size and holds it at its left, centred vertically, whatever
// room it is given itself.
class MkInlineMathNaturalWidthBox : public MkRenderProxyBox
{
protected:
    void performLayout() override;
};

// The placeholder a laid-out box asks for: its width (raised to its intrinsic width, rounded
// up to a whole pixel), its height and its baseline (a probe's recorded one held inside the box,
// else 0.8 of the height).
MkInlineMathLayoutMetrics mkMeasureInlineMathLayout(const MkRenderBox &box);

// A typeset formula in a probe inside a natural-width box, as the text, the preview and the
// host show it: `probe` is reused (the layout key), and its child is made on the first call.
std::shared_ptr<MkInlineMathNaturalWidthBox>
mkBuildInlineMathProbe(const std::shared_ptr<MkInlineMathLayoutProbe> &probe, const QString &tex,
                       const MkTextStyle &style, double textScaleFactor,
                       std::shared_ptr<MkInlineMathNaturalWidthBox> into = nullptr);

// The hidden view that measures the formulas that wait: at each change of its controller it
// lays out one probe per pending request (kept per signature), and after the frame completes
// every request whose probe was laid out. A formula still being typeset off the interface thread
// is completed for now, as its source, and again once its typesetting comes. Empty when nothing
// waits, so it costs nothing then.
class MkInlineMathMeasurementHost : public QObject
{
    Q_OBJECT

public:
    explicit MkInlineMathMeasurementHost(MkInlineMathMeasurementController *controller,
                                         QObject *parent = nullptr);
    ~MkInlineMathMeasurementHost() override;

    // Moves to another controller, forgetting the probes of the old one.
    void setController(MkInlineMathMeasurementController *controller);
    MkInlineMathMeasurementController *controller() const { return m_controller; }
    // A host that is not mounted measures nothing; it is while its editor shows.
    void setMounted(bool mounted) { m_mounted = mounted; }

    // The probes of the pending requests, by signature.
    qsizetype probeCount() const { return m_layoutKeys.size(); }
    const MkInlineMathLayoutProbe *probe(const QString &signature) const;
    bool isMeasurementScheduled() const { return m_measurementScheduled; }

    void rebuild();

private:
    void scheduleMeasurement();
    void measure();

    QPointer<MkInlineMathMeasurementController> m_controller;
    QMetaObject::Connection m_connection;
    QHash<QString, std::shared_ptr<MkInlineMathLayoutProbe>> m_layoutKeys;
    QHash<QString, std::shared_ptr<MkInlineMathNaturalWidthBox>> m_boxes;
    bool m_measurementScheduled = false;
    bool m_mounted = true;
};

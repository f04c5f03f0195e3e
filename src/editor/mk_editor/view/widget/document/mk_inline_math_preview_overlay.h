#pragma once

#include "editor/mk_editor/view/widget/document/mk_anchored_overlay_layer.h"
#include "theme/mk_text_style.h"

#include <QSet>

#include <memory>
#include <optional>

class MkInlineMathLayoutProbe;
class MkInlineMathMeasurementController;
class MkInlineMathNaturalWidthBox;
class MkInlineMathNode;
class MkInlineMathNodeViewModel;
class MkTexMathView;

// The typeset formula that the preview shows, and the measurement it records on the side: each
// formula it shows is measured after the frame and its metrics go to the formula's view model,
// so the paragraph makes room for what the user is typing.
class InlineMathPreviewBox : public QWidget
{
    Q_OBJECT

public:
    explicit InlineMathPreviewBox(QWidget *parent = nullptr);
    ~InlineMathPreviewBox() override;

    void setFormula(const QString &tex, std::shared_ptr<MkInlineMathNodeViewModel> viewModel,
                    MkInlineMathMeasurementController *controller,
                    std::function<void()> onMeasured, double bodyFontSize);
    const QString &tex() const { return m_tex; }
    MkTexMathView *formulaView() const { return m_view; }
    const MkTextStyle &mathStyle() const { return m_style; }
    // The hash of the last measurement recorded, and those waiting for the frame.
    const std::optional<QString> &lastRecordedHash() const { return m_lastRecordedHash; }
    const QSet<QString> &scheduledHashes() const { return m_scheduledHashes; }

private:
    void scheduleMeasurement(const QString &hash);

    QString m_tex;
    MkTextStyle m_style;
    double m_textScaleFactor = 1.0;
    bool m_boldText = false;
    std::weak_ptr<MkInlineMathNodeViewModel> m_viewModel;
    QPointer<MkInlineMathMeasurementController> m_controller;
    std::function<void()> m_onMeasured;
    MkTexMathView *m_view;
    std::shared_ptr<MkInlineMathLayoutProbe> m_probe;
    std::shared_ptr<MkInlineMathNaturalWidthBox> m_probeBox;
    QSet<QString> m_scheduledHashes;
    std::optional<QString> m_lastRecordedHash;
};

// The floating preview of the formula whose Markdown the caret is inside, 6 px below it (above
// it near the viewport's bottom). It shows while the editor has the focus and the note can be
// edited, follows scrolling, and updates with every edit of the TeX.
class MkInlineMathPreviewOverlay : public MkAnchoredOverlayLayer
{
    Q_OBJECT

public:
    static constexpr double kGap = 6;
    static constexpr QMargins kPadding{10, 8, 10, 8};

    explicit MkInlineMathPreviewOverlay(QWidget *parent = nullptr);
    ~MkInlineMathPreviewOverlay() override;

    // Whether the editor has the focus and is editable; set before the inputs.
    void setPreviewVisible(bool visible) { m_previewVisible = visible; }
    bool isPreviewVisible() const { return m_previewVisible; }
    // None until the box first shows.
    InlineMathPreviewBox *previewBox() const { return m_previewBox; }
    // The TeX last shown; none while hidden.
    const std::optional<QString> &shownTex() const { return m_shownTex; }

    // The formula under the caret when the caret is strictly inside its Markdown.
    static std::shared_ptr<MkInlineMathNode>
    interiorInlineMathNode(const MkNode::Ptr &caretActiveNode,
                           const std::optional<DocumentPosition> &caretPosition);

protected:
    void buildBoxContent() override;
    std::optional<Target> findTarget() const override;
    void updateBox(const Target &target) override;

private:
    bool m_previewVisible = false;
    InlineMathPreviewBox *m_previewBox = nullptr;
    mutable std::optional<QString> m_shownTex;
};

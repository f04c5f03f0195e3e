/*
 * Checks how an inline formula gets its room in a paragraph and how its preview follows the caret,
 * with a fake typesetter that answers with boxes of set sizes. The text holds a placeholder for
 * each formula; the measurement controller gathers formulas of equal signature into one request,
 * and the metrics go to those view models whose signature still matches, whose actions then
 * rebuild the text. show() settles all this, so tests that need open requests change the platform
 * text scale first, which makes known metrics stale. Other tests hold back the typesetter's
 * answers to look at the state in between. The last group places the caret in a formula and
 * inspects the preview overlay.
 */
#include "editor/mk_editor/view/mk_inline_math_measurement_host.h"
#include "editor/mk_editor/view/widget/document/mk_inline_math_preview_overlay.h"

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/layout/embedded/mk_fake_tex_math_typesetter.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view/node_view/document_root/mk_document_root_node_view.h"
#include "editor/mk_editor/view/node_view/mk_inline_math_node_view.h"
#include "editor/mk_editor/view/node_view/text_node/mk_rich_text_node_view.h"
#include "editor/mk_editor/view/render/mk_scroll_position.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "editor/mk_editor/view/widget/node_view/mk_tex_math_view.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_inline_math_node_view_model.h"
#include "platform/window/mk_text_scale.h"
#include "theme/mk_app_markdown_typography.h"
#include "theme/mk_theme_font.h"
#include "mk_widget_test_host.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A box that reports what the test wants of a formula's baseline and intrinsic width.
class StubBaselineBox : public MkBaselineRenderBox
{
public:
    // No baseline, an intrinsic width beyond the laid out one, and an intrinsic width that cannot
    // be computed are the cases the measuring code must cope with.
    StubBaselineBox(QSizeF size, std::optional<double> baseline, double intrinsic = 0,
                    bool intrinsicThrows = false)
        : m_natural(size), m_baseline(baseline), m_intrinsic(intrinsic), m_throws(intrinsicThrows)
    {
    }
    std::optional<double> alphabeticBaseline() const override { return m_baseline; }
    double maxIntrinsicWidth() const override
    {
        if (m_throws) {
            throw std::runtime_error("no intrinsic width");
        }
        return m_intrinsic;
    }

protected:
    // Under the default constraints the tests pass, the natural size stands as given.
    void performLayout() override { setSize(constraints().constrain(m_natural)); }

private:
    QSizeF m_natural;
    std::optional<double> m_baseline;
    double m_intrinsic;
    bool m_throws;
};

// A note in an 800 x 600 editing surface with the fake typesetter; frames and timers run only
// when the test pumps them.
class InlineMathTest : public testing::Test, protected MkWidgetTestHost
{
protected:
    void SetUp() override
    {
        // Sizes are in ex: 3 wide, 2 high, 0.5 of it below the baseline. At 9.9 px per ex that is
        // 29.7 x 19.8 px with the baseline at 14.85. The three formulas differ in width so that a
        // mix-up shows.
        typesetter.setTypesetting(QStringLiteral("x^2"), MkFakeTexMathTypesetter::boxTypesetting(3, 2, 0.5));
        typesetter.setTypesetting(QStringLiteral("x^23"), MkFakeTexMathTypesetter::boxTypesetting(4, 2, 0.5));
        typesetter.setTypesetting(QStringLiteral("y"), MkFakeTexMathTypesetter::boxTypesetting(1.2, 1.6, 0.4));
    }

    void TearDown() override
    {
        widget.reset();
        if (editor) {
            editor->dispose();
        }
        // The text scale override is not part of the fixture and would carry over into the next
        // test.
        mkSetPlatformTextScaleForTesting(std::nullopt, std::nullopt);
    }

    void show(const QString &markdown, bool editable = true, bool focus = true)
    {
        // The note has no path, as no test here reads a file beside it.
        document = MkDocument::fromMarkdown(markdown, std::nullopt);
        editor = std::make_unique<MkDocumentEditor>(*document, services);
        editor->setEditable(editable);
        widget = std::make_unique<MkDocumentWidget>(editor->documentView());
        widget->setTimeSources(timers, clock);
        editor->documentView().setAnimationsEnabled([] { return false; });
        widget->resize(800, 600);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        // The preview needs the focus, so tests put it here by default; passing false leaves it
        // for the test to place.
        if (focus) {
            mkActivateAndFocus(*widget);
        }
        // After this the first measurements are done when the typesetter answers at once. With
        // deferred answers they are still pending.
        settle();
    }

    MkDocumentView &view() const { return editor->documentView(); }
    MkDocumentViewModel &viewModel() const { return editor->documentViewModel(); }
    MkInlineMathMeasurementController &controller() const { return view().inlineMathMeasurement(); }
    MkInlineMathPreviewOverlay &preview() const { return *widget->inlineMathPreviewOverlay(); }

    // The formulas of the note in document order.
    QList<std::shared_ptr<MkInlineMathNode>> formulas() const
    {
        QList<std::shared_ptr<MkInlineMathNode>> found;
        // The loop ends at the first index for which there is no top block.
        for (int index = 0; MkNode::Ptr block = mkTopBlock(*document, index); ++index) {
            // A block's inline nodes may not exist until it is materialized, so this has to come
            // before the walk, or formulas would be missed.
            document->ensureNodeMaterialized(*block);
            block->forEachInSubtree([&](MkNode &node) {
                if (dynamic_cast<MkInlineMathNode *>(&node)) {
                    // The walk hands out plain references; looking the id up again yields the
                    // shared pointer that the callers need.
                    found.append(std::dynamic_pointer_cast<MkInlineMathNode>(
                        document->root()->nodeById(node.id())));
                }
            });
        }
        return found;
    }
    std::shared_ptr<MkInlineMathNodeView> mathView(int index) const
    {
        // The index counts formulas in document order and must be in range. The result is null if
        // the view has not been built, and mathModel() dereferences it unchecked.
        return std::dynamic_pointer_cast<MkInlineMathNodeView>(
            view().getNodeView(formulas().at(index)->id()));
    }
    std::shared_ptr<MkInlineMathNodeViewModel> mathModel(int index) const
    {
        return mathView(index)->mathViewModel();
    }
    std::shared_ptr<MkRichTextNodeView> paragraphView(int block) const
    {
        return std::dynamic_pointer_cast<MkRichTextNodeView>(
            view().getNodeView(mkTopBlock(*document, block)->id()));
    }
    MkNodeBuildContext scopedContext() const
    {
        // Hands the view's controller down as the measurement scope. Without a scope
        // requestInlineMathMeasurements() asks for nothing, as a test below shows.
        MkNodeBuildContext context;
        auto scope = std::make_shared<MkInlineMathMeasurementScope>();
        scope->controller = &controller();
        context.inlineMathMeasurementScope = scope;
        return context;
    }
    MkTextStyle bodyStyle() const
    {
        // 18 px is the size the shown note uses for its body text; requests made by hand with this
        // style therefore match those of the paragraph.
        MkTextStyle style;
        style.fontSize = 18;
        return style;
    }
    // The room a formula shown as its source takes: its text in the math style, 2 px either side.
    double sourceWidth(const QString &text) const
    {
        MkTextStyle style = bodyStyle();
        // Formulas are set at 1.1 times the body size: 18 x 1.1 = 19.8.
        style.fontSize = 19.8;
        // The padding is added before rounding up, so the result is a whole pixel count that the
        // text surely fits in.
        return std::ceil(QFontMetricsF(mkFontFromTextStyle(style, QGuiApplication::font()))
                             .horizontalAdvance(text)
                         + 4);
    }
    void expectTheFallbacksRoom(const MkTexMathBox &box) const
    {
        MkTextStyle style = bodyStyle();
        style.fontSize = 19.8;
        const QFontMetricsF metrics(mkFontFromTextStyle(style, QGuiApplication::font()));
        // Looks at the first formula only and expects a text scale of 1, as the font size above is
        // fixed. The fallback is plain text, so its baseline is the ascent of its font.
        const MkInlineMathLayoutMetrics measured = mathModel(0)->placeholderMetrics();
        EXPECT_EQ(measured.size.width(), sourceWidth(box.fallbackText()));
        EXPECT_DOUBLE_EQ(measured.baseline, metrics.ascent());
    }
    void placeCaret(int formula, qsizetype offset)
    {
        // The offset counts in the formula's markdown with its dollars: in "$x^2$" 0 is before the
        // first dollar and 5 after the last. Events are processed but no frame is pumped, so a
        // test must pump before it looks at anything a frame updates.
        viewModel().moveCaretToPosition(DocumentPosition::inlineMarkdown(formulas().at(formula), offset));
        QApplication::processEvents();
    }

    // Declared before the scoped installer, which refers to it, and before editor and widget, so
    // it is still there while all of them are destroyed.
    MkFakeTexMathTypesetter typesetter;
    MkScopedTexMathTypesetter installedTypesetter{typesetter};
    MkEditorServices services;
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentEditor> editor;
    std::unique_ptr<MkDocumentWidget> widget;
};

// ---- measurement ----

TEST_F(InlineMathTest, TheTextHoldsThePlaceholderUntilTheMeasuredFormulaTakesItsPlace)
{
    // Before any measurement: max(12 x 3 + 4, 48) by 28 on a baseline of 22.4.
    const auto unmeasured = std::make_shared<MkInlineMathNodeViewModel>(
        std::make_shared<MkInlineMathNode>(QStringLiteral("m"), QStringLiteral("x^2")));
    // The formula has three characters: 12 x 3 + 4 = 40, so the minimum of 48 wins. The baseline
    // is 0.8 x 28 = 22.4.
    EXPECT_EQ(unmeasured->placeholderMetrics().size, QSizeF(48, 28));
    EXPECT_NEAR(unmeasured->placeholderMetrics().baseline, 22.4, 1e-9);

    show(QStringLiteral("Euler $x^2$ here.\n"));
    // Set at 18 x 1.1: an ex of 9.9 px.
    ASSERT_FALSE(typesetter.requestedEm().isEmpty());
    // The em is 19.8 px and the fake's ex is half of it, 9.9, the unit in all sizes expected
    // below.
    EXPECT_DOUBLE_EQ(typesetter.requestedEm().first(), 18 * 1.1);
    EXPECT_FALSE(controller().hasPendingMeasurements());
    const MkInlineMathLayoutMetrics measured = mathModel(0)->placeholderMetrics();
    // 3 x 9.9 + 4 = 33.7 is rounded up to 34; the height stays fractional at 19.8.
    EXPECT_EQ(measured.size, QSizeF(std::ceil(3 * 9.9 + 4), 2 * 9.9));
    EXPECT_NEAR(measured.baseline, 1.5 * 9.9, 1e-9);
    // The paragraph was laid out again around the measured room, and draws the formula there.
    const auto layout = paragraphView(0)->textLayout();
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->placeholderDimensions().size(), 1);
    EXPECT_EQ(layout->placeholderDimensions().first().size, measured.size);
    EXPECT_EQ(paragraphView(0)->textRenderState().textLayoutKey()->placeholderChildCount(), 1);
    EXPECT_TRUE(mathView(0)->mathRenderState().probeKey()->hasSize());
}

TEST_F(InlineMathTest, EqualFormulasShareOneRequestAndBothViewModelsReceiveTheMetrics)
{
    show(QStringLiteral("A $x^2$ and $x^2$ b.\n"));
    // A new text scale makes the known metrics stale: both formulas wait again, in one request.
    mkSetPlatformTextScaleForTesting(1.25, std::nullopt);
    int actions = 0;
    // Requested by hand because no frame has run since the scale changed, so the open request can
    // be inspected before it is carried out.
    requestInlineMathMeasurements(paragraphView(0)->inlineChildViews(), scopedContext(),
                                  [&] { ++actions; }, bodyStyle());
    ASSERT_EQ(controller().pendingRequests().size(), 1);
    // One request keeps both view models as targets, so the formula is measured once and the
    // result handed to each.
    EXPECT_EQ(controller().pendingRequests().first().targets.size(), 2);
    EXPECT_TRUE(controller().hasPendingMeasurements());
    pump(3);
    EXPECT_FALSE(controller().hasPendingMeasurements());
    EXPECT_EQ(actions, 2) << "each target's action, once";
    const MkInlineMathLayoutMetrics first = mathModel(0)->placeholderMetrics();
    EXPECT_EQ(first, mathModel(1)->placeholderMetrics());
    // The scale multiplies the ex: 2 x 9.9 x 1.25 = 24.75.
    EXPECT_EQ(first.size.height(), 2 * 9.9 * 1.25);
}

TEST_F(InlineMathTest, ATextScaleOrBoldTextChangesTheSignatureAndVisibleFormulasAreMeasuredAgain)
{
    struct Case
    {
        std::optional<double> scale;
        std::optional<bool> bold;
    };
    // Scale and bold are changed one at a time, so each has to alter the signature by itself.
    for (const Case &change : {Case{1.5, std::nullopt}, Case{std::nullopt, true}}) {
        show(QStringLiteral("A $x^2$ b.\n"));
        const std::optional<QString> before = mathModel(0)->currentSignature();
        // Counted before the change, to show that a new scale really causes new typesetting and
        // not just a new signature.
        const qsizetype typeset = typesetter.requestedTex().size();
        mkSetPlatformTextScaleForTesting(change.scale, change.bold);
        // requestRebuild() returns a callable, hence the second pair of parentheses. The rebuild
        // makes the paragraph ask again for the metrics that the change made stale.
        paragraphView(0)->requestRebuild()();
        settle();
        EXPECT_NE(mathModel(0)->currentSignature(), before);
        EXPECT_TRUE(mathModel(0)->hasInlineMetricsForSignature(*mathModel(0)->currentSignature()));
        // For bold text only the new signature and metrics under it are required; a changed size
        // is expected only from the scale.
        if (change.scale) {
            EXPECT_GT(typesetter.requestedTex().size(), typeset);
            EXPECT_DOUBLE_EQ(typesetter.requestedEm().last(), 19.8 * 1.5);
            EXPECT_DOUBLE_EQ(mathModel(0)->placeholderMetrics().size.height(), 2 * 9.9 * 1.5);
        }
        // Must be undone before the next round, whose signature taken as `before` would otherwise
        // already include this change.
        mkSetPlatformTextScaleForTesting(std::nullopt, std::nullopt);
        widget.reset();
        editor->dispose();
    }
}

TEST_F(InlineMathTest, AFormulaEditedBeforeItsMeasurementGetsNoStaleMetrics)
{
    show(QStringLiteral("A $x^2$ and $y$ b.\n"));
    mkSetPlatformTextScaleForTesting(2.0, std::nullopt);
    const MkNodeBuildContext context = scopedContext();
    const QList<MkNodeView::Ptr> children = paragraphView(0)->inlineChildViews();

    // Alone: no metrics, no action.
    int actions = 0;
    requestInlineMathMeasurements(children, context, [&] { ++actions; }, bodyStyle());
    // Two requests this time, since the two formulas differ.
    ASSERT_EQ(controller().pendingCount(), 2);
    const QString stale = controller().pendingRequests().first().signature;
    // The edit comes between request and answer, so the view model's signature no longer matches
    // the one it was requested under.
    formulas().at(0)->setTex(QStringLiteral("x^23"));
    // Completed by hand with 90 x 40, a size the fake never gives, so metrics taken by mistake
    // could not go unnoticed.
    controller().complete(stale, MkInlineMathLayoutMetrics{QSizeF(90, 40), 30});
    EXPECT_EQ(actions, 0);
    EXPECT_FALSE(mathModel(0)->hasInlineMetricsForSignature(stale));
    EXPECT_NE(mathModel(0)->placeholderMetrics().size, QSizeF(90, 40));

    // Beside a target that did change, the actions of both run.
    formulas().at(0)->setTex(QStringLiteral("x^2"));
    const MkTextStyle style = mkInlineMathTextStyle(bodyStyle(), {});
    // This view model stands outside the note and is never edited, so it still fits the request
    // when the answer comes.
    auto other = std::make_shared<MkInlineMathNodeViewModel>(
        std::make_shared<MkInlineMathNode>(QStringLiteral("o"), QStringLiteral("x^2")));
    // Tex, style and the remaining arguments equal those of the next call, so both targets end up
    // in one request.
    controller().request(false, [&] { ++actions; }, style, other, 3.0);
    controller().request(false, [&] { ++actions; }, style, mathModel(0), 3.0);
    const MkInlineMathMeasurementController::Request &shared = controller().pendingRequests().last();
    ASSERT_EQ(shared.targets.size(), 2);
    // A copy, so that the signature does not depend on the request while complete() works on it.
    const QString signature = shared.signature;
    formulas().at(0)->setTex(QStringLiteral("x^23"));
    controller().complete(signature, MkInlineMathLayoutMetrics{QSizeF(60, 30), 20});
    // One target with new metrics is enough to run both actions, yet only the unedited one
    // receives the metrics.
    EXPECT_EQ(actions, 2);
    EXPECT_TRUE(other->hasInlineMetricsForSignature(signature));
    EXPECT_FALSE(mathModel(0)->hasInlineMetricsForSignature(signature));
}

TEST_F(InlineMathTest, TheFormulaUnderTheCaretIsNotRequested)
{
    show(QStringLiteral("A $x^2$ and $y$ b.\n"));
    // Offset 2 lies between the dollars, after the x. The formula then counts as render-active,
    // which keeps it out of the requests.
    placeCaret(0, 2);
    pump(2);
    ASSERT_TRUE(viewModel().rootNodeViewModel().effectiveRenderActiveNodeIds().contains(
        formulas().at(0)->id()));
    mkSetPlatformTextScaleForTesting(1.75, std::nullopt);
    requestInlineMathMeasurements(paragraphView(0)->inlineChildViews(), scopedContext(), {},
                                  bodyStyle());
    // The new scale made both formulas stale, so two requests would be due; only the one without
    // the caret is made.
    ASSERT_EQ(controller().pendingCount(), 1);
    EXPECT_EQ(controller().pendingRequests().first().tex, QStringLiteral("y"));
}

TEST_F(InlineMathTest, AParagraphOutsideAScopeRequestsNothing)
{
    show(QStringLiteral("A $x^2$ b.\n"));
    mkSetPlatformTextScaleForTesting(1.75, std::nullopt);
    // The scale change has made the metrics stale, so it can only be the empty context that
    // prevents the request.
    requestInlineMathMeasurements(paragraphView(0)->inlineChildViews(), MkNodeBuildContext{}, {},
                                  bodyStyle());
    EXPECT_EQ(controller().pendingCount(), 0);
}

TEST(InlineMathLayoutTest, MeasuringAProbeRoundsTheWidthUpAndHoldsTheBaselineInTheBox)
{
    struct Case
    {
        const char *name;
        QSizeF size;
        std::optional<double> baseline;
        double intrinsic;
        bool intrinsicThrows;
        MkInlineMathLayoutMetrics expected;
    };
    // Widths are rounded up after taking the larger of laid out and intrinsic: 25.5 beats 20 and
    // gives 26. A baseline is held between 0 and the height, so -5 becomes 0 and 26 becomes 20. A
    // missing or infinite one becomes 0.8 of the height, 0.8 x 30 = 24. A failing intrinsic width
    // is passed over, and 20.5 gives 21.
    const Case cases[] = {
        {"fractional width", {30.2, 20}, 15, 0, false, {{31, 20}, 15}},
        {"baseline above the top", {20, 20}, -5, 0, false, {{20, 20}, 0}},
        {"baseline below the bottom", {20, 20}, 26, 0, false, {{20, 20}, 20}},
        {"no baseline", {20, 30}, std::nullopt, 0, false, {{20, 30}, 24}},
        {"infinite baseline", {20, 30}, INFINITY, 0, false, {{20, 30}, 24}},
        {"wider intrinsically", {20, 10}, 8, 25.5, false, {{26, 10}, 8}},
        {"intrinsic width fails", {20.5, 10}, 8, 0, true, {{21, 10}, 8}},
    };
    for (const Case &example : cases) {
        auto probe = std::make_shared<MkInlineMathLayoutProbe>();
        probe->setChild(std::make_shared<StubBaselineBox>(example.size, example.baseline,
                                                          example.intrinsic,
                                                          example.intrinsicThrows));
        // Measuring reads the laid out size, so the layout has to come first.
        probe->layout(MkBoxConstraints{});
        EXPECT_EQ(mkMeasureInlineMathLayout(*probe), example.expected) << example.name;
    }
    // A box that is no probe: 0.8 of its height.
    StubBaselineBox plain({10, 10}, 3);
    plain.layout(MkBoxConstraints{});
    // The box's own baseline of 3 is not asked for: 0.8 x 10 = 8.
    EXPECT_EQ(mkMeasureInlineMathLayout(plain), (MkInlineMathLayoutMetrics{{10, 10}, 8}));
}

TEST_F(InlineMathTest, AMathViewBuiltWithoutAScopeMeasuresItselfAfterTheFrame)
{
    show(QStringLiteral("A $x^2$ b.\n"));
    const std::shared_ptr<MkInlineMathNodeView> math = mathView(0);
    int relayouts = 0;
    // Takes the place of the paragraph's own rebuild request, so the measurements are counted and
    // no rebuild of the paragraph interferes.
    paragraphView(0)->setRequestRebuild([&] { ++relayouts; });
    mkSetPlatformTextScaleForTesting(1.5, std::nullopt);
    // A base style but no measurement scope: the view then has to schedule the measurement itself.
    MkNodeBuildContext context;
    context.baseTextStyle = bodyStyle();
    std::shared_ptr<MkRenderBox> box = math->build(context);
    EXPECT_TRUE(math->isSizeMeasurementScheduled());
    // The box hangs in no tree, so nobody else lays it out; without this there would be no size to
    // read when the frame comes.
    box->layout(MkBoxConstraints{});
    pump();
    EXPECT_FALSE(math->isSizeMeasurementScheduled());
    EXPECT_EQ(relayouts, 1);
    EXPECT_DOUBLE_EQ(math->mathViewModel()->placeholderMetrics().size.height(), 2 * 9.9 * 1.5);
    // The same size again lays nothing out.
    math->build(context);
    pump();
    // The metrics are the same as before, and asking for a rebuild again could lead to an endless
    // round of build and measurement.
    EXPECT_EQ(relayouts, 1);
}

TEST_F(InlineMathTest, AFormulaThatDoesNotParseShowsItsSourceWithAWavyUnderline)
{
    show(QStringLiteral("A $\\frac{a}$ b.\n"));
    auto *box = dynamic_cast<MkTexMathBox *>(mathView(0)->mathRenderState().probeKey()->child());
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isFallback());
    // The fallback text includes the dollars, so the room is reckoned for the markdown as written
    // and not only for the tex.
    EXPECT_EQ(box->fallbackText(), QStringLiteral("$\\frac{a}$"));
    expectTheFallbacksRoom(*box);

    // The preview must fall back just like the formula in the text, instead of staying hidden.
    placeCaret(0, 3);
    pump(3);
    ASSERT_TRUE(preview().isBoxShown());
    EXPECT_TRUE(preview().previewBox()->formulaView()->isFallback());
}

// ---- typesetting off the interface thread ----

MkTexMathBox *inlineMathTestFormulaBox(const MkInlineMathNodeView &math)
{
    // The pointer is owned by the probe and may be outdated after a rebuild, so tests fetch it
    // again after settling. It is null if the child is another kind of box.
    return dynamic_cast<MkTexMathBox *>(math.mathRenderState().probeKey()->child());
}

TEST_F(InlineMathTest, AFormulaShowsItsSourceUntilItsTypesettingComesThenTheTypesetFormula)
{
    // Must be set before show(), which settles the note and would otherwise get its answer at
    // once.
    typesetter.setDeferred(true);
    show(QStringLiteral("Euler $x^2$ here.\n"));
    MkTexMathBox *box = inlineMathTestFormulaBox(*mathView(0));
    ASSERT_TRUE(box);
    // Pending and fallback are separate states: the source is drawn in both, but only a fallback
    // is final.
    EXPECT_TRUE(box->isPending());
    EXPECT_FALSE(box->isFallback());
    EXPECT_GT(typesetter.waitingCount(), 0);
    // Meanwhile the text holds the source's room, and an export still waits.
    EXPECT_EQ(mathModel(0)->placeholderMetrics().size.width(), sourceWidth(QStringLiteral("$x^2$")));
    // The source's room is provisional, so the measurement stays pending although the text already
    // has a placeholder size.
    EXPECT_TRUE(controller().hasPendingMeasurements());
    const auto layout = paragraphView(0)->textLayout();
    ASSERT_TRUE(layout);
    ASSERT_EQ(layout->placeholderDimensions().size(), 1);
    EXPECT_EQ(layout->placeholderDimensions().first().size,
              mathModel(0)->placeholderMetrics().size);

    // Counts the requests it has answered; the views take up the results while the note settles.
    EXPECT_GT(typesetter.answerRequests(), 0);
    settle();
    box = inlineMathTestFormulaBox(*mathView(0));
    ASSERT_TRUE(box);
    EXPECT_FALSE(box->isPending());
    EXPECT_FALSE(box->isFallback());
    EXPECT_FALSE(controller().hasPendingMeasurements());
    const MkInlineMathLayoutMetrics measured = mathModel(0)->placeholderMetrics();
    // The same 34 x 19.8 as when the typesetter answers at once: waiting must not change the final
    // size.
    EXPECT_EQ(measured.size, QSizeF(std::ceil(3 * 9.9 + 4), 2 * 9.9));
    const auto relaidOut = paragraphView(0)->textLayout();
    ASSERT_TRUE(relaidOut);
    ASSERT_EQ(relaidOut->placeholderDimensions().size(), 1);
    EXPECT_EQ(relaidOut->placeholderDimensions().first().size, measured.size);
}

TEST_F(InlineMathTest, ATypesettingForAFormulaChangedMeanwhileIsDropped)
{
    typesetter.setDeferred(true);
    MkTexMathBox box;
    int typeset = 0;
    // Set before the first formula, so that the box asks in the background and reports each result
    // it takes.
    box.typesetInBackground([&] { ++typeset; });
    box.setFormula(QStringLiteral("x^23"), bodyStyle());
    ASSERT_TRUE(box.isPending());
    box.setFormula(QStringLiteral("y"), bodyStyle());
    ASSERT_TRUE(box.isPending());
    // Both answers come, the old formula's first: only the shown formula's is taken.
    EXPECT_EQ(typesetter.answerRequests(), 2);
    // Two answers but one call: the one for "x^23" is dropped, since the box shows "y" by then.
    EXPECT_EQ(typeset, 1);
    EXPECT_FALSE(box.isPending());
    // The box is given the body style directly, without the factor 1.1, so an ex is 9 px and "y"
    // measures 10.8 px plus padding by 14.4 px.
    const double ex = 18 * 0.5;
    EXPECT_NEAR(box.naturalSize().width(), 1.2 * ex + 2 * MkTexMathBox::kHorizontalPadding, 1e-9);
    EXPECT_NEAR(box.naturalSize().height(), 1.6 * ex, 1e-9);
}

TEST_F(InlineMathTest, ClosingTheNoteWhileItsFormulasAreTypesetDeliversNothing)
{
    typesetter.setDeferred(true);
    show(QStringLiteral("A $x^2$ and $y$ b.\n\nMore $x^23$.\n"));
    ASSERT_GT(typesetter.waitingCount(), 0);
    // Everything that could receive an answer is gone before the requests are answered. The test
    // passes if delivering to nobody does no harm.
    widget.reset();
    editor->dispose();
    editor.reset();
    document.reset();
    EXPECT_GT(typesetter.answerRequests(), 0);
    settle();
}

TEST_F(InlineMathTest, AFormulaThatDoesNotParseFallsBackTheSameWayOnceItsAnswerComes)
{
    typesetter.setDeferred(true);
    show(QStringLiteral("A $\\frac{a}$ b.\n"));
    MkTexMathBox *box = inlineMathTestFormulaBox(*mathView(0));
    ASSERT_TRUE(box);
    // Before the answer it is not known that the formula cannot be set, so it is pending and not
    // yet a fallback.
    EXPECT_FALSE(box->isFallback());
    typesetter.answerRequests();
    settle();
    box = inlineMathTestFormulaBox(*mathView(0));
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->isFallback());
    // The room is that of the source text, just as when the failure is known at once.
    expectTheFallbacksRoom(*box);
    EXPECT_FALSE(controller().hasPendingMeasurements());
}

TEST_F(InlineMathTest, AFormulaInAWidgetIsDrawnWhereTheWidgetLiesInItsWindow)
{
    QWidget window;
    window.resize(240, 120);
    // The window is the parent and owns the view. Placing it at (90, 50) makes drawing at the
    // window's origin land outside its geometry.
    auto *math = new MkTexMathView(QStringLiteral("x^2"), bodyStyle(), 1.0, QColor(200, 0, 0), &window);
    math->move(90, 50);
    math->resize(math->sizeHint());
    // Drawn twice: the second paint copies what the first drew.
    for (int round = 0; round < 2; ++round) {
        const QImage image = window.grab().toImage();
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                // Red must exceed green by more than 60, which counts the formula's strokes but
                // neither grey background nor the faintest edge pixels.
                if (pixel.red() > pixel.green() + 60) {
                    (math->geometry().contains(x, y) ? inside : outside) += 1;
                }
            }
        }
        EXPECT_GT(inside, 20) << "round " << round;
        // Checked in both rounds, since a copied drawing could be misplaced even where the first
        // one was right.
        EXPECT_EQ(outside, 0) << "round " << round;
    }
}

// ---- preview ----

TEST_F(InlineMathTest, ThePreviewShowsOnlyWhileTheCaretIsBetweenTheDollars)
{
    show(QStringLiteral("A $x^2$ b.\n"));
    const qsizetype length = formulas().at(0)->markdownLength();
    // For "$x^2$" the length is 5, so the offsets are 0, 1, 3, 4 and 5: both outer edges, both
    // places just inside a dollar, and one in the middle.
    for (const qsizetype offset : {qsizetype(0), qsizetype(1), qsizetype(3), length - 1, length}) {
        placeCaret(0, offset);
        pump(3);
        // Strictly between: at 0 and at 5 the caret touches the formula from outside and shows no
        // preview.
        const bool inside = offset > 0 && offset < length;
        EXPECT_EQ(preview().isBoxShown(), inside) << offset;
        if (inside) {
            EXPECT_EQ(preview().shownTex(), QStringLiteral("x^2"));
        }
    }
}

TEST_F(InlineMathTest, ThePreviewSitsSixPixelsBelowTheFormula)
{
    show(QStringLiteral("A $x^2$ b.\n"));
    placeCaret(0, 2);
    pump(3);
    ASSERT_TRUE(preview().isBoxShown());
    const auto position = view().getTextLayoutPosition(
        DocumentPosition::inlineMarkdown(formulas().at(0), formulas().at(0)->markdownLength()));
    ASSERT_TRUE(position);
    // These are the bounds of the whole paragraph's text layout, not of the formula alone.
    const QRectF bounds = *position->view->textLayout()->globalBounds();
    const QRect box = preview().boxGeometry();
    EXPECT_GT(box.top(), bounds.top());
    // An upper limit, not an exact distance: at most the gap below the text, plus one pixel
    // because the box has whole coordinates and the bounds do not.
    EXPECT_LE(box.top(), bounds.bottom() + MkInlineMathPreviewOverlay::kGap + 1);
}

TEST_F(InlineMathTest, NoPreviewInAReadOnlyNoteOrWithTheFocusElsewhere)
{
    show(QStringLiteral("A $x^2$ b.\n"), false);
    placeCaret(0, 2);
    pump(3);
    EXPECT_FALSE(preview().isBoxShown()) << "read-only";
    widget.reset();
    editor->dispose();

    // Editable this time but without focus, so each of the two conditions is tested with the other
    // one met.
    show(QStringLiteral("A $x^2$ b.\n"), true, false);
    QLineEdit elsewhere;
    elsewhere.show();
    mkActivateAndFocus(elsewhere);
    placeCaret(0, 2);
    pump(3);
    EXPECT_FALSE(preview().isBoxShown()) << "focus elsewhere";
    // The caret has not moved since; the returning focus alone has to bring the preview up.
    mkActivateAndFocus(*widget);
    pump(3);
    EXPECT_TRUE(preview().isBoxShown());
}

TEST_F(InlineMathTest, MovingIntoAnotherFormulaHidesThePreviewForOneFrame)
{
    show(QStringLiteral("A $x^2$ and $y$ b.\n"));
    placeCaret(0, 2);
    pump(3);
    ASSERT_TRUE(preview().isBoxShown());
    const QRect first = preview().boxGeometry();
    placeCaret(1, 1);
    // placeCaret() pumps no frame, so this sees the moment after the move. The old preview must be
    // gone by then, or it would stand for a frame at the wrong formula.
    EXPECT_FALSE(preview().isBoxShown());
    pump();
    ASSERT_TRUE(preview().isBoxShown());
    EXPECT_EQ(preview().shownTex(), QStringLiteral("y"));
    EXPECT_NE(preview().boxGeometry().left(), first.left());
}

TEST_F(InlineMathTest, EditingTheTexUpdatesThePreviewAndRecordsItsMetrics)
{
    show(QStringLiteral("A $x^2$ b.\n"));
    // Offset 4 is just before the closing dollar, so the typed 3 turns x^2 into x^23, for which
    // the fake has a typesetting.
    placeCaret(0, 4);
    pump(3);
    ASSERT_TRUE(preview().isBoxShown());
    QTest::keyClicks(widget.get(), QStringLiteral("3"));
    pump(3);
    EXPECT_EQ(formulas().at(0)->tex(), QStringLiteral("x^23"));
    ASSERT_TRUE(preview().isBoxShown());
    EXPECT_EQ(preview().previewBox()->formulaView()->tex(), QStringLiteral("x^23"));
    const std::shared_ptr<MkInlineMathNodeViewModel> model = mathModel(0);
    ASSERT_TRUE(model->currentSignature());
    EXPECT_TRUE(model->hasInlineMetricsForSignature(*model->currentSignature()));
    // 4 x 9.9 + 4 = 43.6, rounded up to 44.
    EXPECT_EQ(model->placeholderMetrics().size.width(), std::ceil(4 * 9.9 + 4));
    // A formula under the caret is left out of the requests, so its metrics come from the preview
    // box, which remembers the signature it last recorded for.
    EXPECT_EQ(preview().previewBox()->lastRecordedHash(), model->currentSignature());
}

TEST_F(InlineMathTest, ThePreviewFollowsScrolling)
{
    QString markdown = QStringLiteral("A $x^2$ b.\n\n");
    // Sixty paragraphs make the note higher than its 600 px window, as otherwise there would be
    // nothing to scroll.
    for (int line = 0; line < 60; ++line) {
        markdown += QStringLiteral("Line %1\n\n").arg(line);
    }
    show(markdown);
    placeCaret(0, 2);
    pump(3);
    ASSERT_TRUE(preview().isBoxShown());
    const QRect before = preview().boxGeometry();
    view().jumpUserViewportTo(20);
    pump(3);
    ASSERT_TRUE(preview().isBoxShown());
    // The box moves up by exactly the 20 px scrolled, with the formula still in view.
    EXPECT_EQ(preview().boxGeometry().top(), before.top() - 20);
}

} // namespace

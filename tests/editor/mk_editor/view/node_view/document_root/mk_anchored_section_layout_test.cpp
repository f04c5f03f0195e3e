/*
 * Lays out one document section as a column of real block boxes and spacers that stand for ranges
 * of blocks not built yet. Each realized block is measured, the measurements go to a callback that
 * answers with height changes by block id, and those changes are passed on to the viewport anchor.
 * Tests choose the children, may replace the metrics' answer with their own and may freeze the
 * geometry, then compare offsets, painting and hit testing with multiples of the 39 px paragraph
 * height.
 */
#include "editor/mk_editor/view/node_view/document_root/mk_anchored_section_layout.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"
#include "editor/mk_editor/view/lazy/mk_lazy_viewport_metrics.h"
#include "editor/mk_editor/view/mk_viewport_anchor_correction_controller.h"
#include "editor/mk_editor/view/render/mk_render_test_objects.h"
#include "editor/mk_editor/view_model/mk_document_scope.h"
#include "foundation/mk_time.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

namespace {

// Paragraphs of one short line: 39 px each under the default typography without a width.
constexpr double kParagraph = 39;

// One section "s0" of ten paragraphs "b0" … "b9" over real metrics, laid out as an anchored
// section whose children the tests choose.
class AnchoredSectionLayoutTest : public testing::Test
{
protected:
    AnchoredSectionLayoutTest()
    {
        QList<MkNode::Ptr> blocks;
        for (int index = 0; index < 10; ++index) {
            blocks.append(std::make_shared<MkParagraphNode>(
                QStringLiteral("b%1").arg(index), QStringLiteral("word"),
                MkParagraphNode::Options{.lazyMarkdown = QStringLiteral("word")}));
        }
        root = MkDocumentRootNode::create(
            {std::make_shared<MkSectionNode>(QStringLiteral("s0"), blocks)},
            QStringLiteral("root"));
        // The metrics object was constructed before this line ran; that works because it fetches
        // the topology through a callback when it needs it, not in its constructor.
        topology = MkScopedDocumentTopology::build(*root, scope);
        section = std::make_shared<MkRenderAnchoredSectionLayout>(
            &anchor,
            [this](const QList<MkTopBlockHeightMeasurement> &records) {
                // Measurements are kept for the test in any case. They reach the metrics only
                // while `answer` is unset; once it is set, even to an empty hash, the test decides
                // which changes the layout hears of.
                measured.append(records);
                return answer ? *answer : metrics.recordTopBlockHeightsDuringLayout(records);
            },
            [this] { return frozen; }, &metrics, 0);
        section->attachAsRoot(owner);
    }

    MkNode::Ptr block(int index) const { return root->nodeById(QStringLiteral("b%1").arg(index)); }
    MkAnchoredSectionChild realized(int index, std::shared_ptr<MkRenderBox> box)
    {
        // The estimated top and height follow from the index, so block 3 is expected at 117 with
        // 39 px. This fits a section in which no earlier block has been measured differently.
        return MkAnchoredSectionTopBlock(block(index)->id(), block(index), index * kParagraph,
                                         kParagraph, index, true, std::move(box));
    }
    QSizeF layOut(double width = 400)
    {
        // Tests change `frozen` and `answer` behind the layout's back, so it is marked dirty to
        // make sure that the pass really runs.
        section->markNeedsLayout();
        return section->layout(MkBoxConstraints{0, width, 0, MkBoxConstraints::kInfinity});
    }

    // The section holds pointers to the anchor and the metrics, and the metrics take the clock, so
    // each is declared after what it uses and is destroyed before it.
    MkDocumentScope scope;
    std::shared_ptr<MkDocumentRootNode> root;
    MkScopedDocumentTopology::Ptr topology;
    MkManualClock clock;
    MkLazyViewportMetrics metrics{[] { return false; }, [] {}, [this] { return topology; }, clock};
    MkViewportAnchorCorrectionController anchor;
    bool frozen = false;
    std::optional<QHash<QString, double>> answer;
    QList<MkTopBlockHeightMeasurement> measured;
    MkTestRenderOwner owner;
    std::shared_ptr<MkRenderAnchoredSectionLayout> section;
};

TEST_F(AnchoredSectionLayoutTest, ASpacerStandsForTheWholeSection)
{
    // The end index is exclusive: 0 to 10 covers b0 to b9, which makes 390 px. A spacer has no box
    // to measure, so nothing is reported.
    section->setChildren({MkAnchoredSectionGeometryRange(
        QStringLiteral("section-geometry-s0-b0-b9"), 0, 10)});
    EXPECT_EQ(layOut(), QSizeF(400, 10 * kParagraph));
    EXPECT_TRUE(measured.isEmpty());
}

TEST_F(AnchoredSectionLayoutTest, ARealizedBlockMeasuringHigherMovesWhatFollows)
{
    auto built = std::make_shared<MkTestBox>(60);
    section->setChildren({MkAnchoredSectionGeometryRange(QStringLiteral("a"), 0, 3),
                          realized(3, built),
                          MkAnchoredSectionGeometryRange(QStringLiteral("b"), 4, 10)});
    // Nine blocks keep their estimate of 39 and one measures 60, which makes 411. The spacer after
    // it starts at 3 * 39 + 60 = 177 instead of 156, in the same layout that found the difference.
    EXPECT_DOUBLE_EQ(layOut().height(), 9 * kParagraph + 60);
    EXPECT_DOUBLE_EQ(section->childAt(2).offset().y(), 3 * kParagraph + 60);
    ASSERT_EQ(measured.size(), 1);
    // The record carries the old place and height along with the new height, so the receiver can
    // work out the change of 21 and tell whether it happened above the anchor.
    EXPECT_DOUBLE_EQ(measured.at(0).estimatedTop, 3 * kParagraph);
    EXPECT_DOUBLE_EQ(measured.at(0).estimatedHeight, kParagraph);
    EXPECT_DOUBLE_EQ(measured.at(0).height, 60);
    EXPECT_EQ(measured.at(0).topBlock, block(3));
    EXPECT_DOUBLE_EQ(metrics.sectionBlockHeightAt(0, 3), 60) << "the metrics took the height";
}

TEST_F(AnchoredSectionLayoutTest, AFrozenGeometryKeepsTheBlockAtItsHeightAndClipsIt)
{
    // While frozen, the block of 60 px keeps its 39 px slot, so the next block stays at 39 and the
    // section at 78. The remaining 21 px overflow the slot and have to be clipped.
    frozen = true;
    auto built = std::make_shared<MkTestBox>(60, Qt::red);
    auto next = std::make_shared<MkTestBox>(kParagraph, Qt::blue);
    next->layouts = 0;
    section->setChildren({realized(0, built),
                          MkAnchoredSectionTopBlock(block(1)->id(), block(1), kParagraph, kParagraph,
                                                    1, false, next)});
    // An empty answer keeps the measurement away from the metrics, so the estimates used here stay
    // at 39.
    answer = QHash<QString, double>();
    EXPECT_DOUBLE_EQ(layOut().height(), 2 * kParagraph);
    EXPECT_DOUBLE_EQ(section->parentDataAt(0).layoutExtent, kParagraph);
    EXPECT_DOUBLE_EQ(section->childAt(1).offset().y(), kParagraph);
    EXPECT_EQ(measured.size(), 1) << "a frozen block is still measured";

    QImage image(400, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        section->paint(painter, {});
    }
    // Row 38 is the last one in the first slot and row 40 lies inside the second.
    EXPECT_EQ(image.pixelColor(5, int(kParagraph) - 1), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(5, int(kParagraph) + 1), QColor(Qt::blue))
        << "just below the layout extent the next child shows, not the overflow";

    MkHitTestResult hit;
    // The point at y = 40 lies within the first box's own 60 px but past its slot. Hit testing has
    // to follow the slots as painting does, or a click would land in a block that is not shown
    // there.
    ASSERT_TRUE(section->hitTest(hit, QPointF(5, kParagraph + 1)));
    EXPECT_EQ(hit.entries().front().target.get(), next.get());
}

// Counts its paints; optionally one whose paint must run wherever it lies.
class PaintCountingBox : public MkTestBox
{
public:
    PaintCountingBox(qreal height, bool paintsEverywhere)
        : MkTestBox(height), m_paintsEverywhere(paintsEverywhere)
    {
    }
    int paints = 0;
    void paint(QPainter &painter, QPointF offset) override
    {
        // The count is raised before the base class paints, so it tells whether the section called
        // this box at all and not whether pixels changed.
        ++paints;
        MkTestBox::paint(painter, offset);
    }
    bool paintsOutsidePaintedArea() const override { return m_paintsEverywhere; }

private:
    bool m_paintsEverywhere;
};

TEST_F(AnchoredSectionLayoutTest, BlocksOutsideThePaintedAreaAreNotPainted)
{
    QList<std::shared_ptr<PaintCountingBox>> boxes;
    QList<MkAnchoredSectionChild> children;
    for (int index = 0; index < 6; ++index) {
        // Each box is 100 px high, so their tops lie at 0, 100 and so on up to 500. The last one
        // asks to be painted wherever it is.
        boxes.append(std::make_shared<PaintCountingBox>(100, index == 5));
        children.append(realized(index, boxes.last()));
    }
    section->setChildren(children);
    answer = QHash<QString, double>();
    layOut();

    QImage image(400, 600, QImage::Format_RGB32);
    {
        QPainter painter(&image);
        // What the viewport shows: 150 px from the middle of the first block down.
        painter.setClipRect(QRectF(0, 50, 400, 150));
        section->paint(painter, {});
    }
    // The clip runs from 50 to 200. Boxes 0 and 1 overlap it, box 2 begins exactly at its lower
    // edge, and boxes 3 and 4 begin at 300 and 400, beyond the margin.
    EXPECT_EQ(boxes.at(0)->paints, 1);
    EXPECT_EQ(boxes.at(1)->paints, 1);
    EXPECT_EQ(boxes.at(2)->paints, 1) << "a block within the overflow margin still paints";
    EXPECT_EQ(boxes.at(3)->paints, 0);
    EXPECT_EQ(boxes.at(4)->paints, 0);
    EXPECT_EQ(boxes.at(5)->paints, 1) << "a box that must notice its moves paints anyway";

    {
        QPainter unclipped(&image);
        section->paint(unclipped, {});
    }
    // Boxes 3 and 4 had not been painted so far, so they are the ones that prove the point; the
    // others already had a count from the first pass.
    for (const auto &box : boxes)
        EXPECT_GE(box->paints, 1) << "without a clip everything paints";
}

TEST_F(AnchoredSectionLayoutTest, ChangesAreHandedToTheAnchorAndAMissingBlockRecordsNothing)
{
    anchor.setUserViewportAnchor();
    // The collection must be open before the layout runs, because the section hands over its
    // changes during layout.
    anchor.beginLayoutCorrectionCollection(1000);
    answer = QHash<QString, double>{{block(1)->id(), 21}};
    section->setChildren({realized(0, std::make_shared<MkTestBox>(80)),
                          realized(1, std::make_shared<MkTestBox>(60))});
    layOut();
    EXPECT_EQ(measured.size(), 2);
    // Block 0 also grew, by 80 - 39 = 41, but the answer has no entry for it. The sum is therefore
    // 21 and not 62: the section trusts the answer and does not work out changes itself.
    EXPECT_DOUBLE_EQ(anchor.endLayoutCorrectionCollection(), 21);
}

TEST_F(AnchoredSectionLayoutTest, WithoutAnAnchorMeasurementsAreReportedButNoDeltaIsRecorded)
{
    answer = QHash<QString, double>{{block(0)->id(), 41}};
    section->setChildren({realized(0, std::make_shared<MkTestBox>(80))});
    layOut();
    EXPECT_EQ(measured.size(), 1);
    // The anchor is set after the layout, so a collection started now would show the 41 if the
    // section had left it behind somewhere.
    anchor.setUserViewportAnchor();
    anchor.beginLayoutCorrectionCollection(1000);
    EXPECT_EQ(anchor.endLayoutCorrectionCollection(), 0);
}

TEST_F(AnchoredSectionLayoutTest, AnUnboundedWidthTakesTheWidestChildAndDryLayoutIsEmpty)
{
    auto narrow = std::make_shared<MkTestColumnBox>();
    section->setChildren({realized(0, std::make_shared<MkTestBox>(20)), realized(1, narrow)});
    // Default constraints set no upper width, so the section takes its width from its children. A
    // dry layout does not measure them: it gives the bounded width, or zero when there is none,
    // and a height of zero.
    const QSizeF size = section->layout(MkBoxConstraints{});
    EXPECT_EQ(size.width(), 100);
    EXPECT_EQ(section->computeDryLayout(MkBoxConstraints{}), QSizeF(0, 0));
    EXPECT_EQ(section->computeDryLayout(MkBoxConstraints{0, 300, 0, 500}), QSizeF(300, 0));
}

TEST_F(AnchoredSectionLayoutTest, ASpacerKeepsItsBoxUnderItsKeyAndABlockBoxSurvivesRebuilds)
{
    auto built = std::make_shared<MkTestBox>(60);
    section->setChildren({MkAnchoredSectionGeometryRange(QStringLiteral("section-geometry-s0-b0-b2"), 0, 3),
                          realized(3, built)});
    layOut();
    // The address is kept for comparison only, to show that an equal key reuses the same spacer
    // box and does not make a new one.
    MkRenderBox *spacer = &section->childAt(0);
    section->setChildren({MkAnchoredSectionGeometryRange(QStringLiteral("section-geometry-s0-b0-b2"), 0, 3),
                          realized(3, built)});
    EXPECT_EQ(&section->childAt(0), spacer);
    // The realized box moves from child 1 to child 2 as another block is built before it, and it
    // must remain the same object, or its laid-out state would be lost. The spacer covers a
    // shorter range now and goes under a new key.
    section->setChildren({MkAnchoredSectionGeometryRange(QStringLiteral("section-geometry-s0-b0-b1"), 0, 2),
                          realized(2, std::make_shared<MkTestBox>(10)), realized(3, built)});
    EXPECT_EQ(&section->childAt(2), built.get());
    EXPECT_EQ(section->keyAt(0), QStringLiteral("section-geometry-s0-b0-b1"));
}

} // namespace

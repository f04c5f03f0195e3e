/*
 * Checks how a flow of stacked pieces is split into pages of a given height. Each test adds pieces
 * in reading order, calls paginate, and only then reads page numbers, offsets and heights from the
 * placements. Spaces get placements too, so indexes in the expected lists count them along with
 * the pieces.
 */
#include "editor/note_export/pdf/mk_pdf_page_flow.h"

#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

namespace {

PdfPageFlow::Fragment piece(double height, bool keepWithNext = false)
{
    PdfPageFlow::Fragment fragment;
    fragment.kind = PdfPageFlow::Kind::line;
    fragment.height = height;
    fragment.keepWithNext = keepWithNext;
    return fragment;
}

QList<int> pagesOf(const PdfPageFlow &flow)
{
    QList<int> pages;
    for (const PdfPageFlow::Placement &placement : flow.placements()) {
        pages.append(placement.page);
    }
    return pages;
}

} // namespace

TEST(PdfPageFlowTest, PiecesFillAPageBeforeTheNextStarts)
{
    PdfPageFlow flow(100);
    for (int index = 0; index < 5; ++index) {
        flow.add(piece(40));
    }
    flow.paginate(100);
    // Two pieces reach 80 and a third would need 120, so every page holds two and the fifth piece
    // is alone on page 2.
    EXPECT_EQ(pagesOf(flow), (QList<int>{0, 0, 1, 1, 2}));
    EXPECT_EQ(flow.pageCount(), 3);
    EXPECT_EQ(flow.placements().at(3).y, 40);
    EXPECT_EQ(flow.fragmentsOnPage(1), (QList<qsizetype>{2, 3}));
}

TEST(PdfPageFlowTest, MarginsAreDroppedAtThePageTopAndCutAtItsFoot)
{
    PdfPageFlow flow(100);
    flow.add(piece(90));
    flow.addSpace(30); // only 10 are left on the page
    flow.add(piece(50));
    flow.addSpace(30);
    flow.add(piece(50));
    flow.paginate(100);
    EXPECT_EQ(pagesOf(flow), (QList<int>{0, 0, 1, 1, 2}));
    EXPECT_EQ(flow.placements().at(1).height, 10);
    EXPECT_EQ(flow.placements().at(2).y, 0);
    // This space fits whole, from 50 to 80, but the last piece would then need 130 and goes to
    // page 2.
    EXPECT_EQ(flow.placements().at(3).height, 30);
    // The margin before the last piece ended page 2 exactly; page 3 starts at its top.
    EXPECT_EQ(flow.placements().at(4).y, 0);
}

TEST(PdfPageFlowTest, PiecesThatKeepWithTheNextMoveAlongUnlessTheyBeganThePage)
{
    PdfPageFlow flow(100);
    flow.add(piece(70));
    flow.add(piece(20, true)); // a heading
    flow.add(piece(20));
    flow.paginate(100);
    // The heading would fit at 70 to 90, but its successor would end at 110, so both move.
    EXPECT_EQ(pagesOf(flow), (QList<int>{0, 1, 1}));

    PdfPageFlow chain(100);
    chain.add(piece(50, true));
    chain.add(piece(40, true));
    chain.add(piece(30));
    chain.paginate(100);
    // The chain already starts at the top of page 0, so moving it would gain no room; only the
    // last piece goes on.
    EXPECT_EQ(pagesOf(chain), (QList<int>{0, 0, 1}));
}

TEST(PdfPageFlowTest, PieceTallerThanThePageFails)
{
    PdfPageFlow flow(100);
    flow.add(piece(20));
    flow.add(piece(101));
    // Adding the oversized piece is accepted; the error comes from paginate, where the page height
    // is known.
    EXPECT_THROW(flow.paginate(100), MkStateException);
}

TEST(PdfPageFlowTest, DecorationIsDrawnInOnePartPerPage)
{
    PdfPageFlow flow(100);
    flow.add(piece(30));
    // The size before adding is the index of the next fragment, so the box covers indexes 1 to 4,
    // with end exclusive.
    const qsizetype first = flow.size();
    for (int index = 0; index < 4; ++index) {
        flow.add(piece(40));
    }
    PdfPageFlow::Decoration box;
    box.first = first;
    box.end = flow.size();
    box.x = 5;
    box.width = 90;
    flow.addDecoration(box);
    flow.paginate(100);
    ASSERT_EQ(flow.pageCount(), 3);
    // The undecorated piece takes the first 30, leaving room for one boxed piece here, two on page
    // 1 and one on page 2.
    EXPECT_EQ(flow.decorationRect(flow.decorations().first(), 0), QRectF(5, 30, 90, 40));
    EXPECT_EQ(flow.decorationRect(flow.decorations().first(), 1), QRectF(5, 0, 90, 80));
    EXPECT_EQ(flow.decorationRect(flow.decorations().first(), 2), QRectF(5, 0, 90, 40));
}

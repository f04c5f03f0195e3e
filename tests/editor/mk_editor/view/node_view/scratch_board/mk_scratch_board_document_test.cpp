/*
 * Checks how a board is read from JSON, changed through copies and written back, and how a damaged
 * or partial source is treated. Most tests parse a short literal with a resolver that stands in
 * for the note's assets, then look at the fields or at the exact text written. Strokes can live in
 * the board's own text or in a separate asset text, so several tests follow them from one to the
 * other. The last two cover reading points and the distance from a point to a segment.
 */
#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_document.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Finds no asset, so a board that names an acceptable source and has no inline strokes turns
// invalid, while a refused source shows itself by leaving the board valid.
std::optional<QString> noAsset(const QString &)
{
    return std::nullopt;
}

} // namespace

TEST(ScratchBoardDocumentTest, BlankAndEmptyObjectGiveTheDefaultBoard)
{
    // The null string and the blank one are not JSON at all, yet they must give a fresh board and
    // not a parse error.
    for (const QString &source : {QString(), QStringLiteral("  \n"), QStringLiteral("{}")}) {
        const ScratchBoardDocument board = ScratchBoardDocument::parse(source, noAsset);
        EXPECT_TRUE(board.isValid());
        EXPECT_EQ(board.width(), 640);
        EXPECT_EQ(board.height(), 360);
        EXPECT_TRUE(board.showGrid());
        EXPECT_EQ(board.penColor(), QColor(0x11, 0x11, 0x11));
        EXPECT_EQ(board.penWidth(), 3);
        EXPECT_TRUE(board.strokes().isEmpty());
    }
}

TEST(ScratchBoardDocumentTest, InvalidBoardsCarryTheirMessage)
{
    // The first two are well-formed JSON of the wrong kind. The third is a proper board whose
    // asset is missing and which has no inline strokes to fall back on.
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("[]"), QStringLiteral("Scratch JSON must be an object.")},
        {QStringLiteral("42"), QStringLiteral("Scratch JSON must be an object.")},
        {QStringLiteral("{\"asset\": \"mk:scratch_x\"}"),
         QStringLiteral("Scratch asset not found: mk:scratch_x")},
    };
    for (const auto &[source, message] : cases) {
        const ScratchBoardDocument board = ScratchBoardDocument::parse(source, noAsset);
        EXPECT_EQ(board.errorMessage(), message) << source.toStdString();
        // Even an invalid board reports the default width, so its size can be read without looking
        // at the error first.
        EXPECT_EQ(board.width(), 640);
    }
    const ScratchBoardDocument broken = ScratchBoardDocument::parse(QStringLiteral("{x"), noAsset);
    ASSERT_TRUE(broken.errorMessage());
    // Only the prefix is compared, because the rest is the parser's own detail.
    EXPECT_TRUE(broken.errorMessage()->startsWith(QLatin1String("Could not parse scratch JSON: ")));
}

TEST(ScratchBoardDocumentTest, ValuesOfTheWrongKindTakeDefaults)
{
    // Each field fails for its own reason: a negative width, a string for a number, a zero pen
    // width, a string for a boolean, an eight-digit colour and a slash in the asset id.
    const ScratchBoardDocument board = ScratchBoardDocument::parse(
        QStringLiteral("{\"width\": -3, \"height\": \"9\", \"penWidth\": 0, \"showGrid\": \"false\","
                       " \"penColor\": \"#80FF0000\", \"asset\": \"mk:a/b\"}"),
        noAsset);
    // The refused asset source counts as no source. Had it been looked up, noAsset would have made
    // the board invalid.
    EXPECT_TRUE(board.isValid());
    EXPECT_EQ(board.width(), 640);
    EXPECT_EQ(board.height(), 360);
    EXPECT_EQ(board.penWidth(), 3);
    EXPECT_TRUE(board.showGrid());
    EXPECT_EQ(board.penColor(), QColor(0x11, 0x11, 0x11));
    EXPECT_FALSE(board.assetSource());
}

TEST(ScratchBoardDocumentTest, StrokesInlineOrFromTheAsset)
{
    // The point [1] is too short and is dropped, the ninth in [4,5,0.5,9] is ignored, and a point
    // without pressure gets 1. The second stroke is the bare number 5.
    const QString inlineStrokes = QStringLiteral(
        "{\"width\": 800, \"height\": 600, \"asset\": \"mk:scratch_1\", \"strokes\": ["
        "{\"tool\": \"erase\", \"color\": \"#abcdef\", \"width\": 5, "
        "\"points\": [[1],[2,3],[4,5,0.5,9],{\"x\":6,\"y\":7}]}, 5]}");
    // The asset is missing, but the inline strokes are shown and the source is kept.
    const ScratchBoardDocument kept = ScratchBoardDocument::parse(inlineStrokes, noAsset);
    ASSERT_TRUE(kept.isValid());
    EXPECT_EQ(kept.assetSource(), QStringLiteral("mk:scratch_1"));
    ASSERT_EQ(kept.strokes().size(), 2);
    const ScratchStroke &eraser = kept.strokes().first();
    EXPECT_EQ(eraser.tool, ScratchTool::eraser);
    EXPECT_EQ(eraser.color, QColor(0xAB, 0xCD, 0xEF));
    EXPECT_EQ(eraser.width, 5);
    EXPECT_EQ(eraser.points, (QList<ScratchPoint>{{2, 3, 1}, {4, 5, 0.5}, {6, 7, 1}}));
    // An entry that is no object keeps its place in the list as a default stroke.
    EXPECT_EQ(kept.strokes().last(), ScratchStroke());

    const ScratchBoardDocument fromAsset = ScratchBoardDocument::parse(
        inlineStrokes, [](const QString &source) -> std::optional<QString> {
            EXPECT_EQ(source, QStringLiteral("mk:scratch_1"));
            return QStringLiteral("{\"strokes\": [{\"points\": [[1, 2]]}]}");
        });
    // When the asset is found its strokes replace the inline ones: one stroke here, not the two
    // above or three together.
    ASSERT_EQ(fromAsset.strokes().size(), 1);
    EXPECT_EQ(fromAsset.strokes().first().points.size(), 1);
}

TEST(ScratchBoardDocumentTest, NumbersAreRoundedHalfAwayFromZeroAtTwoDecimals)
{
    // Halves move away from zero: 0.125 × 100 is 12.5, which becomes 13 and is written 0.13.
    // Trailing zeros are cut, a result of minus zero loses its sign, and NaN and infinity become 0
    // because JSON cannot spell them.
    const QList<std::pair<double, QString>> cases{
        {2.345, QStringLiteral("2.35")},
        {0.125, QStringLiteral("0.13")},
        // 1.005 × 100 is 100.49999999999999 in doubles.
        {1.005, QStringLiteral("1")},
        {-0.004, QStringLiteral("0")},
        {-0.0, QStringLiteral("0")},
        {-2.5, QStringLiteral("-2.5")},
        {3, QStringLiteral("3")},
        {-2, QStringLiteral("-2")},
        {12.345, QStringLiteral("12.35")},
        {std::nan(""), QStringLiteral("0")},
        {std::numeric_limits<double>::infinity(), QStringLiteral("0")},
    };
    for (const auto &[value, text] : cases)
        EXPECT_EQ(formatScratchJsonNumber(value), text) << value;
}

TEST(ScratchBoardDocumentTest, WritesColoursInUpperCaseAndSizesAsRoundedIntegers)
{
    const ScratchBoardDocument board = ScratchBoardDocument::parse(
        QStringLiteral("{\"width\": 640.5, \"height\": 359.4, \"penColor\": \"#abcdef\","
                       " \"asset\": \"mk:\"}"),
        noAsset);
    // 640.5 is written as 641 and 359.4 as 359.
    const QString text = board.toJsonText();
    EXPECT_TRUE(text.contains(QLatin1String("\"penColor\": \"#ABCDEF\","))) << text.toStdString();
    EXPECT_TRUE(text.contains(QLatin1String("\"width\": 641,")));
    EXPECT_TRUE(text.contains(QLatin1String("\"height\": 359,")));
    EXPECT_FALSE(text.contains(QLatin1String("asset")));
}

TEST(ScratchBoardDocumentTest, RejectedAssetSourcesAreDroppedFromTheWrittenBoard)
{
    // In turn: an empty id, a slash in the id, a second colon and a different prefix.
    for (const QString &source : {QStringLiteral("mk:"), QStringLiteral("mk:a/b"),
                                  QStringLiteral("mk:a:b"), QStringLiteral("img:abc")}) {
        const ScratchBoardDocument board = ScratchBoardDocument::parse(
            QStringLiteral("{\"asset\": \"%1\", \"strokes\": [5]}").arg(source), noAsset);
        EXPECT_TRUE(board.isValid()) << source.toStdString();
        EXPECT_FALSE(board.assetSource()) << source.toStdString();
        EXPECT_FALSE(board.assetId());
        // An accepted source would also have moved the strokes out of this text, so dropping the
        // key keeps them with the board.
        EXPECT_FALSE(board.toJsonText().contains(QLatin1String("\"asset\"")));
    }
}

TEST(ScratchBoardDocumentTest, AStrokeThatIsNoObjectIsWrittenAsAnEmptyPenStroke)
{
    const ScratchBoardDocument board =
        ScratchBoardDocument::parse(QStringLiteral("{\"strokes\": [5]}"), noAsset);
    ASSERT_EQ(board.strokes().size(), 1);
    EXPECT_EQ(board.strokes().first(), ScratchStroke::empty());
    // The pen is the default tool and is written without a "tool" key; an eraser stroke carries
    // "erase".
    EXPECT_EQ(board.strokes().first().toCompactJson(),
              QStringLiteral("{\"color\":\"#111111\",\"width\":3,\"points\":[]}"));
}

TEST(ScratchBoardDocumentTest, ATwoStrokeBoardIsWrittenByteForByteAndReadsBackEqual)
{
    ScratchStroke pen;
    pen.color = QColor(0xDC, 0x26, 0x26);
    pen.width = 2.5;
    // On writing, 30.126 becomes 30.13 and 40.004 becomes 40, while the strokes in memory keep
    // their full values.
    pen.points = {{10, 20, 1}, {30.126, 40.004, 0.5}};
    ScratchStroke eraser;
    eraser.tool = ScratchTool::eraser;
    eraser.color = Qt::transparent;
    eraser.width = 18;
    eraser.points = {{12, 22, 1}};
    const ScratchBoardDocument board = ScratchBoardDocument()
                                           .withShowGrid(false)
                                           .withPenWidth(5)
                                           .withStroke(pen)
                                           .withStroke(eraser);
    const QString golden = QStringLiteral(
        "{\n"
        "  \"version\": 1,\n"
        "  \"width\": 640,\n"
        "  \"height\": 360,\n"
        "  \"showGrid\": false,\n"
        "  \"penColor\": \"#111111\",\n"
        "  \"penWidth\": 5,\n"
        "  \"strokes\": [\n"
        "    {\"color\":\"#DC2626\",\"width\":2.5,\"points\":[[10,20,1],[30.13,40,0.5]]},\n"
        "    {\"tool\":\"erase\",\"color\":\"#000000\",\"width\":18,\"points\":[[12,22,1]]}\n"
        "  ]\n"
        "}");
    // The whole text is compared, so key order, indentation and the missing final newline are all
    // fixed by this test.
    EXPECT_EQ(board.toJsonText(), golden);
    const ScratchBoardDocument again = ScratchBoardDocument::parse(golden, noAsset);
    // Texts are compared here and not documents, because the rounding and the eraser colour have
    // already changed in the first writing. A second writing must change nothing more.
    EXPECT_EQ(again.toJsonText(), golden);
    ASSERT_EQ(again.strokes().size(), 2);
    EXPECT_EQ(again.strokes().at(1).tool, ScratchTool::eraser);
    // The eraser's transparent colour comes back as opaque black; it is never painted.
    EXPECT_EQ(again.strokes().at(1).color, QColor(0, 0, 0));

    // An empty stroke list still takes two lines.
    EXPECT_EQ(ScratchBoardDocument().toJsonText(),
              QStringLiteral("{\n  \"version\": 1,\n  \"width\": 640,\n  \"height\": 360,\n"
                             "  \"showGrid\": true,\n  \"penColor\": \"#111111\",\n"
                             "  \"penWidth\": 3,\n  \"strokes\": [\n  ]\n}"));
}

TEST(ScratchBoardDocumentTest, WithAnAssetTheStrokesGoToTheAssetText)
{
    ScratchStroke stroke;
    stroke.points = {{10, 20, 1}};
    // Naming the asset after the stroke was added leaves the stroke in the document; only the
    // place it is written to changes.
    const ScratchBoardDocument board =
        ScratchBoardDocument().withStroke(stroke).withAssetSource(QStringLiteral("mk:scratch_1"));
    EXPECT_EQ(board.assetId(), QStringLiteral("scratch_1"));
    // The board text ends at the asset key, with no "strokes" key left in it.
    EXPECT_TRUE(board.toJsonText().endsWith(QLatin1String(
        "  \"penWidth\": 3,\n  \"asset\": \"mk:scratch_1\"\n}")));
    EXPECT_EQ(board.toAssetJsonText(),
              QStringLiteral("{\n  \"version\": 1,\n  \"strokes\": [\n"
                             "    {\"color\":\"#111111\",\"width\":3,\"points\":[[10,20,1]]}\n"
                             "  ]\n}"));
    // The strokes can only come back through the resolver, since the board text no longer holds
    // them.
    const ScratchBoardDocument read = ScratchBoardDocument::parse(
        board.toJsonText(), [&board](const QString &) -> std::optional<QString> {
            return board.toAssetJsonText();
        });
    EXPECT_EQ(read.strokes(), board.strokes());
    EXPECT_EQ(read.toJsonText(), board.toJsonText());
}

TEST(ScratchBoardDocumentTest, CopiesChangeOneThingAndDropTheError)
{
    // The widths serve to tell the two strokes apart.
    ScratchStroke first;
    first.width = 1;
    ScratchStroke second;
    second.width = 2;
    const ScratchBoardDocument board = ScratchBoardDocument().withStroke(first).withStroke(second);
    // An index out of range is clamped to the nearest end: 9 removes the last stroke and -3 the
    // first.
    EXPECT_EQ(board.withoutStrokeAt(9).strokes(), QList<ScratchStroke>{first});
    EXPECT_EQ(board.withoutStrokeAt(-3).strokes(), QList<ScratchStroke>{second});
    EXPECT_EQ(board.withoutLastStroke().strokes(), QList<ScratchStroke>{first});
    // Clearing takes away the strokes alone; the asset source and the grid setting stay.
    const ScratchBoardDocument cleared =
        board.withAssetSource(QStringLiteral("mk:x")).withShowGrid(false).cleared();
    EXPECT_TRUE(cleared.strokes().isEmpty());
    EXPECT_EQ(cleared.assetSource(), QStringLiteral("mk:x"));
    EXPECT_FALSE(cleared.showGrid());
    // Changing an invalid board gives a valid one, as the copy does not carry the message on.
    EXPECT_TRUE(ScratchBoardDocument::invalid(QStringLiteral("bad")).withPenWidth(4).isValid());
}

TEST(ScratchBoardDocumentTest, PointsAreReadFromArraysAndObjects)
{
    // A bad coordinate rejects the whole point, while a bad pressure falls back to 1. A pressure
    // of 2 is kept and not cut to 1.
    const QList<std::pair<const char *, std::optional<ScratchPoint>>> cases{
        {"[1]", std::nullopt},
        {"[2,3]", ScratchPoint{2, 3, 1}},
        {"[4,5,0.5,9]", ScratchPoint{4, 5, 0.5}},
        {"[4,5,\"x\"]", ScratchPoint{4, 5, 1}},
        {"[\"4\",5]", std::nullopt},
        {"{\"x\":6,\"y\":7}", ScratchPoint{6, 7, 1}},
        {"{\"x\":6,\"y\":7,\"pressure\":2}", ScratchPoint{6, 7, 2}},
        {"{\"x\":6}", std::nullopt},
        {"8", std::nullopt},
    };
    for (const auto &[json, point] : cases)
        EXPECT_EQ(ScratchPoint::parse(MkJson::parse(json)), point) << json;
}

TEST(ScratchBoardDocumentTest, DistanceToASegmentClampsToItsEnds)
{
    // The foot of the perpendicular is (5, 0), inside the segment, so the distance is 3.
    EXPECT_DOUBLE_EQ(scratchPointDistanceToSegment({5, 3}, {0, 0}, {10, 0}), 3);
    // The foot would be at x = -3, before the start, so the distance is taken to (0, 0): the root
    // of 9 + 16 is 5. The next case does the same at the far end.
    EXPECT_DOUBLE_EQ(scratchPointDistanceToSegment({-3, 4}, {0, 0}, {10, 0}), 5);
    EXPECT_DOUBLE_EQ(scratchPointDistanceToSegment({13, 4}, {0, 0}, {10, 0}), 5);
    // A segment of no length has no direction to project on, and the result must be the plain
    // distance to its point.
    EXPECT_DOUBLE_EQ(scratchPointDistanceToSegment({3, 4}, {0, 0}, {0, 0}), 5);
}

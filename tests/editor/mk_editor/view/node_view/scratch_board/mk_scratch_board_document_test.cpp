#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_document.h"

#include <gtest/gtest.h>

namespace {

std::optional<QString> noAsset(const QString &)
{
    return std::nullopt;
}

} // namespace

TEST(ScratchBoardDocumentTest, BlankAndEmptyObjectGiveTheDefaultBoard)
{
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
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("[]"), QStringLiteral("Scratch JSON must be an object.")},
        {QStringLiteral("42"), QStringLiteral("Scratch JSON must be an object.")},
        {QStringLiteral("{\"asset\": \"mk:scratch_x\"}"),
         QStringLiteral("Scratch asset not found: mk:scratch_x")},
    };
    for (const auto &[source, message] : cases) {
        const ScratchBoardDocument board = ScratchBoardDocument::parse(source, noAsset);
        EXPECT_EQ(board.errorMessage(), message) << source.toStdString();
        EXPECT_EQ(board.width(), 640);
    }
    const ScratchBoardDocument broken = ScratchBoardDocument::parse(QStringLiteral("{x"), noAsset);
    ASSERT_TRUE(broken.errorMessage());
    EXPECT_TRUE(broken.errorMessage()->startsWith(QLatin1String("Could not parse scratch JSON: ")));
}

TEST(ScratchBoardDocumentTest, ValuesOfTheWrongKindTakeDefaults)
{
    const ScratchBoardDocument board = ScratchBoardDocument::parse(
        QStringLiteral("{\"width\": -3, \"height\": \"9\", \"penWidth\": 0, \"showGrid\": \"false\","
                       " \"penColor\": \"#80FF0000\", \"asset\": \"mk:a/b\"}"),
        noAsset);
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
    EXPECT_EQ(kept.strokes().last(), ScratchStroke());

    const ScratchBoardDocument fromAsset = ScratchBoardDocument::parse(
        inlineStrokes, [](const QString &source) -> std::optional<QString> {
            EXPECT_EQ(source, QStringLiteral("mk:scratch_1"));
            return QStringLiteral("{\"strokes\": [{\"points\": [[1, 2]]}]}");
        });
    ASSERT_EQ(fromAsset.strokes().size(), 1);
    EXPECT_EQ(fromAsset.strokes().first().points.size(), 1);
}

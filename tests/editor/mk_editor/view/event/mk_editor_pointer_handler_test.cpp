#include "editor/mk_editor/view/event/mk_document_pointer_controller.h"
#include "editor/mk_editor/view/event/mk_editor_pointer_handler.h"

#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// A pointer controller over a one-line "document": a point's x is the offset in one paragraph,
// and a point left of 0 lies ahead of the line's content.
class PointerGestureTest : public ::testing::Test
{
protected:
    PointerGestureTest()
    {
        EditorPointerHandlerCallbacks callbacks;
        callbacks.editable = [this] { return editable; };
        callbacks.requestKeyboardFocus = [this] { log.push_back("focus"); };
        callbacks.onTapAtPosition = [this](const DocumentPosition &position) {
            log.push_back("tap " + std::to_string(position.offset()));
        };
        callbacks.onDoubleTapAtPosition = [this](const DocumentPosition &position, bool activate) {
            log.push_back("double " + std::to_string(position.offset()) +
                          (activate ? " activate" : ""));
        };
        callbacks.onActivateEditModeAtPosition = [this](const DocumentPosition &position) {
            log.push_back("edit mode " + std::to_string(position.offset()));
        };
        callbacks.onSelectionRange = [this](const DocumentPosition &base,
                                            const DocumentPosition &extent,
                                            const std::optional<MkSelectionBoundaryContext> &context) {
            log.push_back("select " + std::to_string(base.offset()) + "-" +
                          std::to_string(extent.offset()) +
                          (context && context->baseSide() == MkSelectionBoundarySide::ahead
                               ? " base ahead"
                               : ""));
        };
        callbacks.onDragSelectionChanged = [this](const std::optional<DocumentSelection> &selection) {
            log.push_back(selection ? "drag shown" : "drag cleared");
        };
        handler = std::make_shared<EditorPointerHandler>(std::move(callbacks));

        MkDocumentPointerQueries queries;
        const auto nearest = [this](QPointF point) -> std::optional<DocumentPosition> {
            if (point.y() > 100) {
                return std::nullopt;
            }
            return DocumentPosition(paragraph, TextNodePosition(qsizetype(std::max(0.0, point.x()))));
        };
        queries.documentPositionNearest = nearest;
        queries.selectionPositionNearest = nearest;
        queries.selectionBoundarySide = [](const std::optional<DocumentPosition> &, QPointF point) {
            return point.x() < 0 ? MkSelectionBoundarySide::ahead : MkSelectionBoundarySide::inside;
        };
        controller = std::make_unique<MkDocumentPointerController>(handler, std::move(queries));
    }

    std::shared_ptr<MkParagraphNode> paragraph =
        std::make_shared<MkParagraphNode>(QStringLiteral("p"), QStringLiteral("one two three four"));
    bool editable = true;
    std::vector<std::string> log;
    std::shared_ptr<EditorPointerHandler> handler;
    std::unique_ptr<MkDocumentPointerController> controller;
};

TEST_F(PointerGestureTest, APressPlacesTheCaretWithFocus)
{
    controller->press(0, QPointF(4, 10));
    controller->release(0);
    EXPECT_EQ(log, (std::vector<std::string>{"focus", "tap 4"}));
}

TEST_F(PointerGestureTest, APressOffTheTextOnlyTakesFocus)
{
    controller->press(0, QPointF(4, 500));
    controller->move(0, QPointF(9, 10));
    EXPECT_EQ(log, (std::vector<std::string>{"focus"})) << "no base, so no drag";
}

TEST_F(PointerGestureTest, ADoublePressAsksForAWordOrForEditMode)
{
    controller->press(0, QPointF(5, 10), 2);
    editable = false;
    controller->press(0, QPointF(8, 10), 2);
    EXPECT_EQ(log, (std::vector<std::string>{"double 5", "edit mode 8"}));
}

TEST_F(PointerGestureTest, ADragSelectsFromThePressAndClearsItsShowingOnRelease)
{
    controller->press(0, QPointF(-3, 10));
    controller->move(0, QPointF(0, 10));
    EXPECT_EQ(log.size(), 2u) << "still at the press's position";
    controller->move(0, QPointF(9, 10));
    controller->move(0, QPointF(12, 10));
    controller->release(0);
    EXPECT_EQ(log, (std::vector<std::string>{"focus", "tap 0", "drag shown", "select 0-9 base ahead",
                                             "drag shown", "select 0-12 base ahead",
                                             "drag cleared"}));
    EXPECT_FALSE(handler->isDragging());
}

TEST_F(PointerGestureTest, NoDragFollowsADoublePressOrAConsumedPointer)
{
    controller->press(0, QPointF(5, 10), 2);
    controller->move(0, QPointF(12, 10));
    controller->release(0);
    handler->consumePointer(0);
    controller->press(0, QPointF(2, 10));
    controller->move(0, QPointF(12, 10));
    EXPECT_EQ(log, (std::vector<std::string>{"double 5"}));
    controller->release(0);
    controller->press(0, QPointF(2, 10));
    EXPECT_EQ(log.back(), "tap 2") << "the release gave the pointer back";
}

} // namespace

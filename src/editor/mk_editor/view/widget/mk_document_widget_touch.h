#pragma once

#include "editor/mk_editor/document/position/mk_document_position.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "foundation/mk_single_shot_timer.h"

#include <QList>
#include <QPointF>

#include <memory>
#include <optional>
#include <utility>

// What the editing widget keeps of the fingers on its document during one touch sequence.
struct MkDocumentWidget::TouchState
{
    // Pointer id to last position, in the order the fingers went down.
    QList<std::pair<int, QPointF>> active;

    // The first finger: a tap, a long press, or the resting finger of a two-finger selection.
    std::optional<int> primaryPointer;
    QPointF primaryDownPosition;
    bool primaryMoved = false;

    // A second finger placed while the first rests: it selects by dragging.
    std::optional<int> selectionPointer;
    std::optional<QPointF> selectionDownPosition;
    std::optional<DocumentPosition> selectionTextPosition;

    bool selecting = false;
    bool tapSuppressed = false;
    bool longPressMenuShown = false;
    bool suppressionReleaseScheduled = false;

    // The long-press recogniser: the finger it follows, where it went down, the hold timer.
    std::optional<int> longPressPointer;
    QPointF longPressDownPosition;
    std::unique_ptr<MkSingleShotTimer> longPressTimer;

    bool isActive(int pointer) const
    {
        for (const auto &entry : active) {
            if (entry.first == pointer) {
                return true;
            }
        }
        return false;
    }
    void setPosition(int pointer, QPointF position)
    {
        for (auto &entry : active) {
            if (entry.first == pointer) {
                entry.second = position;
                return;
            }
        }
        active.append({pointer, position});
    }
    void forget(int pointer)
    {
        active.removeIf([pointer](const auto &entry) { return entry.first == pointer; });
    }
};

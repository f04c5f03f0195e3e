#pragma once

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_time.h"
#include "platform/window/mk_frame_scheduler.h"

#include <QApplication>
#include <QWidget>

#include <chrono>

// Manual time and frames shared by the widget tests, so frames and timers run only when a test
// pumps them. Declared as a base so it outlives the fixture's editor and widget.
struct MkWidgetTestHost
{
    void pump(int frames = 1)
    {
        for (int frame = 0; frame < frames; ++frame) {
            QApplication::processEvents();
            scheduler.pumpFrame();
        }
    }

    // Lets every pending frame, timer and settlement run out.
    void settle()
    {
        pump(4);
        timers.advance(std::chrono::milliseconds(200));
        pump(4);
    }

    MkManualClock clock;
    MkManualFrameScheduler scheduler{&clock};
    MkScopedFrameScheduler installed{scheduler};
    MkManualTimerFactory timers{clock};
};

// The top block at an index in document order; materialising it is for tests that read its
// children or text straight away.
inline MkNode::Ptr mkTopBlock(const MkDocument &document, int index, bool materialize = false)
{
    MkNode::Ptr block = firstTopBlockNodeIn(*document.root());
    for (int at = 0; at < index && block; ++at) {
        block = nextTopBlockNode(*block);
    }
    if (materialize) {
        document.ensureNodeMaterialized(*block);
    }
    return block;
}

// Makes a shown widget's window the active one and gives it keyboard focus, as a user's click
// would, so key events reach it.
inline void mkActivateAndFocus(QWidget &widget)
{
    widget.activateWindow();
    QApplication::setActiveWindow(&widget);
    widget.setFocus(Qt::OtherFocusReason);
}

/*
 * Stands in for the page around a MobileActionDial, so a test can run the dial without the rest of
 * the workspace. Tests edit the inputs and the two open flags and call build(), which copies them
 * into the dial. Dial callbacks append a name to the list of calls, and those for the open states
 * also flip a flag and build again. Time moves only through advance(), and drags are sent as
 * synchronous mouse events.
 */
#pragma once

#include "foundation/mk_manual_timer_factory.h"
#include "foundation/mk_time.h"
#include "srs/review_session/mk_review_session_view_model.h"
#include "srs/review_session/mk_scripted_review_session.h"
#include "ui/mk_mobile_touch_coordinator.h"
#include "workspace/widgets/mobile/mk_mobile_action_dial.h"
#include "workspace/widgets/mobile/mk_mobile_action_dial_main_row.h"

#include <QApplication>
#include <QMouseEvent>
#include <QStringList>

#include <cmath>

// Whether the button draws something: its label, or a glyph that is compiled in.
inline bool mkDrawsGlyphOrLabel(const MobileActionButton &button)
{
    // Only the presence of a label is asked, so an empty one counts too; the icon is looked up
    // when there is none.
    return button.inputs().label.has_value()
        || mkHasMaterialIcon(button.inputs().icon, button.inputs().iconStyle);
}

// What the compact layout does around the dial: it keeps whether the dial and the tools panel
// are open and rebuilds the dial whenever either changes. Every other action is recorded.
class MobileDialTestHost
{
public:
    // Members are initialised in the order of their declaration, so clock must stay declared
    // before timers, and timers before dial.
    MobileDialTestHost(QWidget *parent) : timers(clock), dial(new MobileActionDial(timers, parent))
    {
        // The inputs keep pointers to members and the callbacks capture this, so the host must
        // stay at one address.
        inputs.touchCoordinator = &coordinator;
        inputs.surface = MkWorkspaceSurface::document;
        inputs.hasEditTarget = true;
        inputs.hasActiveWorkspace = true;
        inputs.reviewSession = &reviewSession;
        inputs.toolsPanelHeight = 240;
        inputs.onToggleInteractionMode = record(QStringLiteral("toggleInteractionMode"));
        inputs.onOpenPreferences = record(QStringLiteral("openPreferences"));
        inputs.onSave = record(QStringLiteral("save"));
        inputs.onUndo = record(QStringLiteral("undo"));
        inputs.onRedo = record(QStringLiteral("redo"));
        inputs.onCut = record(QStringLiteral("cut"));
        inputs.onCopy = record(QStringLiteral("copy"));
        inputs.onPaste = record(QStringLiteral("paste"));
        inputs.onCaretLeft = record(QStringLiteral("caretLeft"));
        inputs.onCaretRight = record(QStringLiteral("caretRight"));
        inputs.onOpenDaily = record(QStringLiteral("openDaily"));
        inputs.onAddToDaily = record(QStringLiteral("addToDaily"));
        inputs.onReturnToFront = record(QStringLiteral("returnToFront"));
        inputs.onPreviousCard = record(QStringLiteral("previousCard"));
        inputs.onNextCard = record(QStringLiteral("nextCard"));
        inputs.onAcceptCard = record(QStringLiteral("acceptCard"));
        inputs.onZoomOut = record(QStringLiteral("zoomOut"));
        inputs.onZoomIn = record(QStringLiteral("zoomIn"));
        inputs.onCloseTab = record(QStringLiteral("closeTab"));
        inputs.onExitReview = record(QStringLiteral("exitReview"));
        inputs.onInsertDate = record(QStringLiteral("insertDate"));
        inputs.onInsertTime = record(QStringLiteral("insertTime"));
        // Written out because record() takes no argument: the Braces button, for example, gives
        // "insertSymbol:{".
        inputs.onInsertSymbol = [this](const QString &text) {
            calls.append(QStringLiteral("insertSymbol:") + text);
        };
        inputs.onShowOutline = record(QStringLiteral("showOutline"));
        inputs.onShowRecall = record(QStringLiteral("showRecall"));
        inputs.onShowTodo = record(QStringLiteral("showTodo"));
        inputs.onShowFolder = record(QStringLiteral("showFolder"));
        inputs.onShowFileSearch = record(QStringLiteral("showFileSearch"));
        inputs.onShowFullTextSearch = record(QStringLiteral("showFullTextSearch"));
    }

    // Copies the name into the callback, which outlives the argument, and needs the host to be
    // alive when it runs.
    std::function<void()> record(const QString &name)
    {
        return [this, name] { calls.append(name); };
    }

    // Hands the dial the inputs with the host's open flags, as a page build does.
    void build()
    {
        // Works on a copy, so the inputs stay as the test set them and the flags and callbacks
        // below replace anything set there.
        MobileActionDial::Inputs built = inputs;
        built.isExpanded = expanded;
        built.isToolsPanelOpen = toolsPanelOpen;
        // The flag must change before build(), or the dial would get the old state. The rebuild
        // happens inside the dial's own callback, so setInputs runs while the dial is still
        // handling the tap or drag.
        built.onToggleExpanded = [this] {
            calls.append(QStringLiteral("toggleExpanded"));
            expanded = !expanded;
            build();
        };
        // Sets the flag instead of flipping it, so a collapse can never open the dial.
        built.onCollapse = [this] {
            calls.append(QStringLiteral("collapse"));
            expanded = false;
            build();
        };
        built.onToggleToolsPanel = [this] {
            calls.append(QStringLiteral("toggleToolsPanel"));
            toolsPanelOpen = !toolsPanelOpen;
            build();
        };
        dial->setInputs(std::move(built));
    }

    // Runs on the manual clock without waiting, so even ten minutes pass at once.
    void advance(int milliseconds) { timers.advance(std::chrono::milliseconds(milliseconds)); }

    QWidget *dialButton() const { return dial->mainRow()->dialButton(); }

    static void sendMouse(QWidget *widget, QEvent::Type type, QPointF local,
                          Qt::MouseButtons buttons)
    {
        // By Qt's convention a move is caused by no button; the buttons held during it go in the
        // other argument.
        const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
        QMouseEvent event(type, local, widget->mapToGlobal(local), button, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }

    // A mouse drag on the dial button by `dy` pixels (downwards positive), in small steps.
    void swipe(double dy, double dx = 0)
    {
        QWidget *button = dialButton();
        const QPointF start(button->width() / 2.0, button->height() / 2.0);
        sendMouse(button, QEvent::MouseButtonPress, start, Qt::LeftButton);
        // One step per four pixels of the longer direction, rounded up: 48 gives 12 steps, 10
        // gives 3, and a drag of zero still sends one move.
        const int steps = std::max(1, static_cast<int>(std::ceil(std::max(std::abs(dy), std::abs(dx)) / 4)));
        for (int step = 1; step <= steps; ++step) {
            const double fraction = double(step) / steps;
            // The button is fetched anew for each event, because a move can make the host rebuild
            // the dial.
            sendMouse(dialButton(), QEvent::MouseMove,
                      start + QPointF(dx * fraction, dy * fraction), Qt::LeftButton);
        }
        sendMouse(dialButton(), QEvent::MouseButtonRelease, start + QPointF(dx, dy),
                  Qt::NoButton);
    }

    MkManualClock clock;
    MkManualTimerFactory timers;
    MkMobileTouchCoordinator coordinator;
    ReviewSessionViewModel reviewSession;
    MkScriptedReviewSession reviewScript{reviewSession};
    MobileActionDial::Inputs inputs;
    // These flags hold the open states, and a change made by a test reaches the dial only with the
    // next build().
    bool expanded = false;
    bool toolsPanelOpen = false;
    // Oldest first; the host only appends, so a test that wants a fresh list clears it.
    QStringList calls;
    MobileActionDial *dial;
};

#pragma once

#include "ui/appearance/mk_animation_style.h"
#include "ui/controls/mk_snack_bar.h"

#include <chrono>
#include <optional>

class MkPlatformAppearance;
class MkSnackBarController;
class QWidget;

// Whether animations run at a place of the view tree. The flag lives in the window's view
// context (MkViewContext::animationsEnabled); the root view sets it from the motion mode and
// the platform's accessibility flag. Animated views ask here before animating, and snack bars
// are shown through here so that they follow the flag.
class MkMotion {
public:
    // The flag of the widget's view context; without one, the opposite of the platform's
    // "disable animations" flag.
    static bool animationsEnabledOf(const QWidget *widget);
    static bool animationsEnabledOf(const QWidget *widget, const MkPlatformAppearance &platform);

    // The duration when animations are enabled, else zero.
    static std::chrono::milliseconds durationOf(const QWidget *widget, std::chrono::milliseconds duration);

    // None (the component's own animation) when animations are enabled, else "no animation".
    static std::optional<MkAnimationStyle> animationStyleOf(const QWidget *widget);

    // Shows the bar on the messenger of the widget's view context and returns its controller;
    // null when the widget has no view context. The first bar after the flag changed (or the
    // first ever on a messenger) first clears that messenger's queue and removes the bar it
    // shows, without animation, so that no bar keeps the old animation style.
    static MkSnackBarController *showSnackBar(const QWidget *widget, const MkSnackBar &snackBar);
};

#pragma once

#include <functional>

class MkTextInputService;
class MkTimerFactory;
class MkWindowMetrics;

// What the compact layout needs of the platform; each left empty takes this machine's own.
// Everything given must outlive the shell.
struct MkCompactWorkspacePlatform
{
    MkWindowMetrics *metrics = nullptr;
    MkTextInputService *textInput = nullptr;
    const MkTimerFactory *timers = nullptr;
    // Touch platforms track a finger from its pointer-down and may reveal the title overlay;
    // elsewhere no swipe starts and the overlay stays hidden. Empty: mkIsMobilePlatform.
    std::function<bool()> isTouchPlatform;
};

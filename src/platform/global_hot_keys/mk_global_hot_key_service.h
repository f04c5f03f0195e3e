#pragma once

#include "platform/global_hot_keys/mk_hot_key.h"

#include <functional>

// The system's global hot keys: a key registered here runs its action whenever it goes down,
// whichever program has the focus.
class MkGlobalHotKeyService
{
public:
    virtual ~MkGlobalHotKeyService() = default;

    // False when the key cannot be had: another program holds it, the system has no such key or
    // modifier, or there is no window system to ask.
    virtual bool registerHotKey(const MkHotKey &hotKey, std::function<void()> onKeyDown) = 0;
    // False when there is no window system to ask at all (no X11 display, as on Wayland
    // without XWayland): then no registration can ever succeed.
    virtual bool hasWindowSystem() const { return true; }
    // Lets go of every key this program registered.
    virtual void unregisterAll() = 0;

    // The X server of $DISPLAY; without one, a service that refuses every key.
    static MkGlobalHotKeyService &system();
};

#pragma once

#include "platform/global_hot_keys/mk_global_hot_key_service.h"

#include <QList>

// Hot keys in memory for tests: registrations succeed unless `heldElsewhere` is set, and
// press() runs the action of a registered key.
class MkFakeGlobalHotKeyService final : public MkGlobalHotKeyService
{
public:
    bool registerHotKey(const MkHotKey &hotKey, std::function<void()> onKeyDown) override;
    void unregisterAll() override;
    bool hasWindowSystem() const override { return !windowSystemMissing; }

    // Runs the actions of the registered keys with this identifier; gives how many ran.
    int press(const QString &identifier) const;
    QList<MkHotKey> registeredKeys() const;

    // Every registration fails while set, as when another program holds the key.
    bool heldElsewhere = false;
    // Every registration fails and none can succeed, as without an X11 display.
    bool windowSystemMissing = false;
    int registrationAttempts = 0;
    int unregisterAllCalls = 0;

private:
    struct Registration
    {
        MkHotKey hotKey;
        std::function<void()> onKeyDown;
    };
    QList<Registration> m_registrations;
};

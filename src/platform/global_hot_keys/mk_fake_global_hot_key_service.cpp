/*
 * Keeps hot keys in a list and runs their actions on demand, without a window system. Registering
 * counts the attempt first, so refused ones are counted too.
 */
#include "platform/global_hot_keys/mk_fake_global_hot_key_service.h"

bool MkFakeGlobalHotKeyService::registerHotKey(const MkHotKey &hotKey,
                                               std::function<void()> onKeyDown)
{
    ++registrationAttempts;
    // Scope is not checked here, so an in-app key is accepted as well.
    if (heldElsewhere || windowSystemMissing || !hotKey.logicalKeyId() || hotKey.hasModifier(MkHotKeyModifier::fn)) {
        return false;
    }
    m_registrations.append({hotKey, std::move(onKeyDown)});
    return true;
}

void MkFakeGlobalHotKeyService::unregisterAll()
{
    ++unregisterAllCalls;
    m_registrations.clear();
}

int MkFakeGlobalHotKeyService::press(const QString &identifier) const
{
    int ran = 0;
    // A copy, so an action that unregisters does not pull the list from under the loop.
    const QList<Registration> registrations = m_registrations;
    for (const Registration &registration : registrations) {
        // One identifier may be registered more than once; each match with an action runs and
        // counts, and an empty action is skipped.
        if (registration.hotKey.identifier == identifier && registration.onKeyDown) {
            registration.onKeyDown();
            ++ran;
        }
    }
    return ran;
}

QList<MkHotKey> MkFakeGlobalHotKeyService::registeredKeys() const
{
    QList<MkHotKey> keys;
    for (const Registration &registration : m_registrations) {
        keys.append(registration.hotKey);
    }
    return keys;
}

#pragma once

#include "platform/global_hot_keys/mk_global_hot_key_service.h"

#include <QByteArray>
#include <QList>
#include <QObject>

#include <memory>
#include <optional>

class QSocketNotifier;
struct xcb_connection_t;
struct _XCBKeySymbols;

// Global hot keys of an X server, on a connection of its own watched by the event loop, so it
// works whatever Qt's platform is. A key is grabbed on the root window once for each state of
// NumLock and CapsLock, so that neither lock stops it.
class MkX11GlobalHotKeyService final : public QObject, public MkGlobalHotKeyService
{
    Q_OBJECT

public:
    // Without a usable display every registration fails.
    explicit MkX11GlobalHotKeyService(const QByteArray &displayName = qgetenv("DISPLAY"),
                                      QObject *parent = nullptr);
    ~MkX11GlobalHotKeyService() override;

    bool isConnected() const { return m_connection != nullptr; }

    bool registerHotKey(const MkHotKey &hotKey, std::function<void()> onKeyDown) override;
    bool hasWindowSystem() const override { return isConnected(); }
    void unregisterAll() override;

    // The X keysym of a hot key's key; none outside the tables.
    static std::optional<quint32> keysymOf(const MkHotKey &hotKey);

private:
    struct Grab
    {
        quint8 keycode = 0;
        quint16 modifiers = 0;
    };
    struct Registration
    {
        QList<Grab> grabs;
        // The modifiers that must be held, without the locks.
        quint16 modifiers = 0;
        QList<quint8> keycodes;
        std::function<void()> onKeyDown;
    };

    quint16 numLockMask() const;
    void ungrab(const QList<Grab> &grabs);
    void readEvents();

    xcb_connection_t *m_connection = nullptr;
    _XCBKeySymbols *m_keySymbols = nullptr;
    quint32 m_root = 0;
    quint16 m_numLockMask = 0;
    QSocketNotifier *m_notifier = nullptr;
    QList<Registration> m_registrations;
};

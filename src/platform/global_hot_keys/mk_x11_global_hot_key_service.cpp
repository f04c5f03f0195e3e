/*
 * Registers global hot keys as passive key grabs on the X server's root window and runs their
 * actions when key presses arrive. The constructor opens the connection and watches its socket; if
 * that fails, the connection stays null and registrations are refused. registerHotKey turns a key
 * into keycodes and modifier masks and grabs every needed combination, or none. readEvents matches
 * presses against the stored registrations, ignoring lock keys with the Num Lock mask that
 * registerHotKey last stored.
 */
#include "platform/global_hot_keys/mk_x11_global_hot_key_service.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

namespace {

constexpr quint32 kKeysymNumLock = 0xff7f;

// xcb replies and errors are allocated with malloc and belong to the caller, so they have to go
// through free rather than delete.
struct FreeDeleter
{
    void operator()(void *pointer) const { std::free(pointer); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

// The default branch counts on f1 to f12 being consecutive enumerators: f5 gives 0xffbe + 4 =
// 0xffc2. A new named key needs its own case, or it would be computed as a function key.
quint32 namedKeysym(MkNamedKey key)
{
    switch (key) {
    case MkNamedKey::space:
        return 0x0020;
    case MkNamedKey::enter:
        return 0xff0d;
    case MkNamedKey::tab:
        return 0xff09;
    case MkNamedKey::escape:
        return 0xff1b;
    case MkNamedKey::left:
        return 0xff51;
    case MkNamedKey::up:
        return 0xff52;
    case MkNamedKey::right:
        return 0xff53;
    case MkNamedKey::down:
        return 0xff54;
    case MkNamedKey::home:
        return 0xff50;
    case MkNamedKey::end:
        return 0xff57;
    case MkNamedKey::pageUp:
        return 0xff55;
    case MkNamedKey::pageDown:
        return 0xff56;
    default:
        // F1 to F12 are consecutive.
        return 0xffbe + quint32(key) - quint32(MkNamedKey::f1);
    }
}

} // namespace

MkX11GlobalHotKeyService::MkX11GlobalHotKeyService(const QByteArray &displayName,
                                                   QObject *parent)
    : QObject(parent)
{
    if (displayName.isEmpty()) {
        return;
    }
    int screenNumber = 0;
    xcb_connection_t *connection = xcb_connect(displayName.constData(), &screenNumber);
    // xcb_connect gives a connection object even on failure, and that object still has to be
    // released with xcb_disconnect.
    if (xcb_connection_has_error(connection) != 0) {
        xcb_disconnect(connection);
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    // The display name may select a screen other than the first; its number is reached by stepping
    // through the list.
    for (int index = 0; index < screenNumber && screens.rem > 0; ++index) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        xcb_disconnect(connection);
        return;
    }
    // Set once nothing can fail any more, so a non-null connection means that the root window, key
    // symbols and notifier are set up as well.
    m_connection = connection;
    m_root = screens.data->root;
    m_keySymbols = xcb_key_symbols_alloc(m_connection);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection),
                                     QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { readEvents(); });
}

MkX11GlobalHotKeyService::~MkX11GlobalHotKeyService()
{
    if (m_connection == nullptr) {
        return;
    }
    unregisterAll();
    // The notifier goes before the connection, because xcb_disconnect closes the descriptor it
    // watches.
    delete m_notifier;
    xcb_key_symbols_free(m_keySymbols);
    xcb_disconnect(m_connection);
}

// Examples: "m" (0x6d) stays 0x6d, and U+0436 becomes 0x01000436. Named keys are looked up first,
// since their ids lie far above the character range.
std::optional<quint32> MkX11GlobalHotKeyService::keysymOf(const MkHotKey &hotKey)
{
    const std::optional<qint64> keyId = hotKey.logicalKeyId();
    if (!keyId) {
        return std::nullopt;
    }
    if (const std::optional<MkNamedKey> named = MkHotKey::namedKeyOfKeyId(*keyId)) {
        return namedKeysym(*named);
    }
    // Latin-1 characters are their own keysyms; the rest of Unicode sits above 0x01000000.
    return *keyId <= 0xff ? quint32(*keyId) : quint32(0x0100'0000 + *keyId);
}

// Finds which modifier bit Num Lock sits on, as the server's mapping decides that. The mapping has
// eight rows of keycodes, one per modifier bit; a Num Lock keycode in row 4 gives 1 << 4 = 0x10.
// The result is 0 when no row holds one or the server does not answer.
quint16 MkX11GlobalHotKeyService::numLockMask() const
{
    const XcbReply<xcb_get_modifier_mapping_reply_t> mapping(xcb_get_modifier_mapping_reply(
        m_connection, xcb_get_modifier_mapping(m_connection), nullptr));
    if (!mapping) {
        return 0;
    }
    const XcbReply<xcb_keycode_t> numLockCodes(
        xcb_key_symbols_get_keycode(m_keySymbols, kKeysymNumLock));
    if (!numLockCodes) {
        return 0;
    }
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mapping.get());
    const int perModifier = mapping->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int slot = 0; slot < perModifier; ++slot) {
            const xcb_keycode_t code = codes[modifier * perModifier + slot];
            // Zero means an unused slot in the mapping but the end of the list in the Num Lock
            // codes, so both are tested.
            for (const xcb_keycode_t *numLock = numLockCodes.get(); code != 0 && *numLock != 0;
                 ++numLock) {
                if (*numLock == code) {
                    return quint16(1U << modifier);
                }
            }
        }
    }
    return 0;
}

bool MkX11GlobalHotKeyService::registerHotKey(const MkHotKey &hotKey,
                                              std::function<void()> onKeyDown)
{
    const std::optional<quint32> keysym = keysymOf(hotKey);
    // An in-app key is refused here, because a grab would take it from every other program.
    if (m_connection == nullptr || !keysym || hotKey.scope != MkHotKeyScope::system ||
        hotKey.hasModifier(MkHotKeyModifier::fn)) {
        return false;
    }
    quint16 modifiers = 0;
    if (hotKey.modifiers) {
        for (const MkHotKeyModifier modifier : *hotKey.modifiers) {
            switch (modifier) {
            case MkHotKeyModifier::alt:
                // Alt is taken to be Mod1 and, below, meta to be Mod4.
                modifiers |= XCB_MOD_MASK_1;
                break;
            case MkHotKeyModifier::capsLock:
                modifiers |= XCB_MOD_MASK_LOCK;
                break;
            case MkHotKeyModifier::control:
                modifiers |= XCB_MOD_MASK_CONTROL;
                break;
            case MkHotKeyModifier::meta:
                modifiers |= XCB_MOD_MASK_4;
                break;
            case MkHotKeyModifier::shift:
                modifiers |= XCB_MOD_MASK_SHIFT;
                break;
            case MkHotKeyModifier::fn:
                return false;
            }
        }
    }
    // The same keysym can sit on several keys; the list of their keycodes ends with a zero, and
    // each one is grabbed.
    const XcbReply<xcb_keycode_t> keycodes(xcb_key_symbols_get_keycode(m_keySymbols, *keysym));
    if (!keycodes || *keycodes == 0) {
        return false;
    }
    const quint16 numLock = numLockMask();
    m_numLockMask = numLock;
    // A grab matches the exact modifier state, so with Caps Lock or Num Lock on, a plain grab
    // would miss the press. For Control (0x04) and Num Lock at 0x10 the grabbed masks are 0x04,
    // 0x06, 0x14 and 0x16.
    QList<quint16> lockStates{0, XCB_MOD_MASK_LOCK};
    if (numLock != 0) {
        lockStates += {numLock, quint16(numLock | XCB_MOD_MASK_LOCK)};
    }
    Registration registration;
    registration.modifiers = modifiers;
    registration.onKeyDown = std::move(onKeyDown);
    for (const xcb_keycode_t *code = keycodes.get(); *code != 0; ++code) {
        registration.keycodes.append(*code);
        for (const quint16 locks : lockStates) {
            const quint16 mask = modifiers | locks;
            // When the hot key itself includes Caps Lock, adding the lock bit changes nothing and
            // masks repeat; each combination is grabbed once.
            bool duplicate = false;
            for (const Grab &grab : registration.grabs) {
                duplicate = duplicate || (grab.keycode == *code && grab.modifiers == mask);
            }
            if (duplicate) {
                continue;
            }
            // The check waits for the server's verdict on this grab, so a refusal is known here
            // instead of turning up later among the events.
            const XcbReply<xcb_generic_error_t> error(xcb_request_check(
                m_connection,
                xcb_grab_key_checked(m_connection, 1, m_root, mask, *code,
                                     XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
            if (error) {
                // BadAccess when another client holds the combination; any error fails.
                ungrab(registration.grabs);
                return false;
            }
            registration.grabs.append({*code, mask});
        }
    }
    // Stored before the events are read, so a press of the new key that is already queued finds
    // its registration. Actions can therefore run before this method returns.
    m_registrations.append(std::move(registration));
    // Replies read while checking may have brought events along, which the notifier will not
    // announce again.
    readEvents();
    return true;
}

void MkX11GlobalHotKeyService::ungrab(const QList<Grab> &grabs)
{
    for (const Grab &grab : grabs) {
        xcb_ungrab_key(m_connection, grab.keycode, m_root, grab.modifiers);
    }
    // Ungrab requests have no reply to wait for and would otherwise stay in the output buffer.
    xcb_flush(m_connection);
}

void MkX11GlobalHotKeyService::unregisterAll()
{
    if (m_connection == nullptr) {
        return;
    }
    // The list is emptied first, so presses read from here on match nothing.
    const QList<Registration> registrations = std::exchange(m_registrations, {});
    for (const Registration &registration : registrations) {
        ungrab(registration.grabs);
    }
    if (!registrations.isEmpty()) {
        // The server serves each client's requests in order but not across clients: a round trip
        // makes sure the keys are free for every other client once this returns.
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection),
                                            nullptr));
    }
}

// Drains the whole queue, because the notifier reports data on the socket and not events that xcb
// has already buffered.
void MkX11GlobalHotKeyService::readEvents()
{
    if (xcb_connection_has_error(m_connection) != 0) {
        // The server went away: its socket would stay readable for ever.
        m_notifier->setEnabled(false);
        return;
    }
    // Holds copies of the actions, so those collected still run even if an earlier one unregisters
    // everything.
    QList<std::function<void()>> actions;
    while (xcb_generic_event_t *raw = xcb_poll_for_event(m_connection)) {
        const XcbReply<xcb_generic_event_t> event(raw);
        // The top bit marks events sent by another client and is masked off before comparing the
        // type.
        if ((event->response_type & 0x7f) != XCB_KEY_PRESS) {
            continue;
        }
        const auto *press = reinterpret_cast<const xcb_key_press_event_t *>(event.get());
        const quint16 locks = XCB_MOD_MASK_LOCK | m_numLockMask;
        for (const Registration &registration : m_registrations) {
            // Lock bits that the hot key does not ask for are removed, and 0xff drops the mouse
            // button bits. Control with Num Lock on arrives as 0x14; with locks 0x12 this leaves
            // 0x04, which matches. A hot key that includes Caps Lock keeps that bit, so it matches
            // just while Caps Lock is on.
            const quint16 held = press->state & ~(locks & ~registration.modifiers) & 0xff;
            if (registration.keycodes.contains(press->detail) && held == registration.modifiers) {
                actions.append(registration.onKeyDown);
            }
        }
    }
    // Run after reading, so an action that unregisters does not change the list being read.
    for (const std::function<void()> &action : actions) {
        if (action) {
            action();
        }
    }
}

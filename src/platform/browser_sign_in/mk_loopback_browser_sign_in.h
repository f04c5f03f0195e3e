#pragma once

#include "platform/browser_sign_in/mk_browser_sign_in_facility.h"

#include <functional>
#include <memory>

class MkTimerFactory;
class MkUrlOpener;

// The browser sign-in on this machine: a listener on 127.0.0.1 (and ::1 where the host has it)
// at the callback's port, the system's URL opener, and the application window raised once the
// browser has come back.
class MkLoopbackBrowserSignIn : public MkBrowserSignInFacility
{
public:
    // 53682 to 53686.
    static QList<quint16> defaultLoopbackPorts();

    // `bringToFront` defaults to raising and activating the application's window.
    explicit MkLoopbackBrowserSignIn(QList<quint16> ports = defaultLoopbackPorts());
    MkLoopbackBrowserSignIn(QList<quint16> ports, MkUrlOpener &urlOpener,
                            const MkTimerFactory &timers, std::function<void()> bringToFront = {});
    ~MkLoopbackBrowserSignIn() override;
    MkLoopbackBrowserSignIn(const MkLoopbackBrowserSignIn &) = delete;
    MkLoopbackBrowserSignIn &operator=(const MkLoopbackBrowserSignIn &) = delete;

    QList<quint16> loopbackPorts() const override { return m_ports; }
    QCoro::Task<QString> authenticate(QUrl url, QUrl callbackUrl,
                                      MkBrowserSignInOptions options) override;

    // Raises the focus window, else the first visible top-level window, and asks for focus.
    static void raiseApplicationWindow();

private:
    class Attempt;

    QList<quint16> m_ports;
    MkUrlOpener &m_urlOpener;
    const MkTimerFactory &m_timers;
    std::function<void()> m_bringToFront;
    std::shared_ptr<Attempt> m_current;
};

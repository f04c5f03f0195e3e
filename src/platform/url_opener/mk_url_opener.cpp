/*
 * Hands addresses to the desktop's handler and passes its result back, while the fake records them
 * and can run a test's handler instead.
 */
#include "platform/url_opener/mk_url_opener.h"

#include "platform/mk_platform_exception.h"

#include <QDesktopServices>

MkUrlOpener &MkUrlOpener::system()
{
    static MkDesktopUrlOpener opener;
    return opener;
}

bool MkDesktopUrlOpener::openUrl(const QUrl &url)
{
    return QDesktopServices::openUrl(url);
}

bool MkFakeUrlOpener::openUrl(const QUrl &url)
{
    // Recorded first, so an address that then fails is still listed, though the handler does not
    // run.
    m_openedUrls.append(url);
    if (m_fails) {
        throw MkPlatformException(QStringLiteral("open_failed"),
                                  QStringLiteral("The address could not be opened."));
    }
    if (m_handler) {
        m_handler(url);
    }
    return true;
}

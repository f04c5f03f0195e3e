#pragma once

#include <QList>
#include <QUrl>

#include <functional>

// Opens a web address in the system's handler for it.
class MkUrlOpener
{
public:
    virtual ~MkUrlOpener() = default;

    // False, or an error, when the system could not open it.
    virtual bool openUrl(const QUrl &url) = 0;

    // This machine's opener (QDesktopServices).
    static MkUrlOpener &system();
};

class MkDesktopUrlOpener : public MkUrlOpener
{
public:
    bool openUrl(const QUrl &url) override;
};

// Records the addresses it is asked to open; can be made to fail.
class MkFakeUrlOpener : public MkUrlOpener
{
public:
    bool openUrl(const QUrl &url) override;

    void failWithError() { m_fails = true; }
    // Runs for every address opened, after it is recorded: a test's stand-in for the browser.
    void setOpenHandler(std::function<void(const QUrl &)> handler) { m_handler = std::move(handler); }
    const QList<QUrl> &openedUrls() const { return m_openedUrls; }

private:
    bool m_fails = false;
    std::function<void(const QUrl &)> m_handler;
    QList<QUrl> m_openedUrls;
};

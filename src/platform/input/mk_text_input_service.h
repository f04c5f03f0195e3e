#pragma once

// The platform's text-input service as the compact layout asks it to bring up or put away the
// on-screen keyboard. A request the platform cannot serve is dropped quietly.
class MkTextInputService
{
public:
    virtual ~MkTextInputService() = default;

    virtual void show() = 0;
    virtual void hide() = 0;

    // The input method of the application (QInputMethod::show and hide).
    static MkTextInputService &system();
};

// Counts the requests; set `failing` to have every request raise, as a broken platform would.
class MkFakeTextInputService final : public MkTextInputService
{
public:
    void show() override;
    void hide() override;

    int showCount = 0;
    int hideCount = 0;
    bool failing = false;
};

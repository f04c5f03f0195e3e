/*
 * Passes requests to show or hide the on-screen keyboard on to the application's input method, and
 * implements a counting double for tests that can raise on demand.
 */
#include "platform/input/mk_text_input_service.h"

#include "foundation/mk_exceptions.h"

#include <QGuiApplication>
#include <QInputMethod>

namespace {

class MkQtTextInputService final : public MkTextInputService
{
public:
    void show() override
    {
        // With no input method there is nothing to ask, and the request ends here without an
        // error.
        if (QInputMethod *inputMethod = QGuiApplication::inputMethod()) {
            inputMethod->show();
        }
    }

    void hide() override
    {
        if (QInputMethod *inputMethod = QGuiApplication::inputMethod()) {
            inputMethod->hide();
        }
    }
};

} // namespace

MkTextInputService &MkTextInputService::system()
{
    static MkQtTextInputService service;
    return service;
}

void MkFakeTextInputService::show()
{
    // Counted before the failure check, so a request that raises is still seen in the count.
    ++showCount;
    if (failing) {
        throw MkStateException(QStringLiteral("The keyboard cannot be shown"));
    }
}

void MkFakeTextInputService::hide()
{
    ++hideCount;
    if (failing) {
        throw MkStateException(QStringLiteral("The keyboard cannot be hidden"));
    }
}

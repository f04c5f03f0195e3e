/*
 * Copies the controller's catalogue into the context once and again at each changed() signal; the
 * context is the connection's receiver, so its destruction ends the updates.
 */
#include "ui/mk_view_context_localizations.h"

#include "l10n/mk_locale_controller.h"
#include "ui/mk_view_context.h"

#include <QPointer>

void mkBindViewContextLocalizations(MkViewContext &context, MkLocaleController &controller)
{
    context.setLocalizations(&controller.localizations());
    QPointer<MkViewContext> guarded(&context);
    QObject::connect(&controller, &MkLocaleController::changed, &context, [guarded, &controller] {
        if (guarded) {
            guarded->setLocalizations(&controller.localizations());
        }
    });
}

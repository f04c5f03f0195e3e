/*
 * Checks that a language change in a locale controller reaches the text of a label that knows only
 * its window's context. The controller is bound to the context, and the label reads the locale
 * name again at each changed signal. The test reads the label straight after each change, with no
 * turn of the event loop, so the whole path has to run synchronously.
 */
#include "l10n/mk_app_localizations.h"
#include "l10n/mk_locale_controller.h"
#include "l10n/mk_system_locales.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"
#include "ui/mk_view_context_localizations.h"

#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// A view that shows which catalogue its window's context holds, as every view will.
class LocaleNameLabel : public QLabel
{
public:
    explicit LocaleNameLabel(QWidget *parent) : QLabel(parent) {}

    void follow(MkViewContext &context)
    {
        // Shows the present catalogue first, because the signal tells only of later changes.
        refresh();
        QObject::connect(&context, &MkViewContext::changed, this, [this] { refresh(); });
    }

private:
    void refresh()
    {
        const MkViewContext *context = MkViewContext::of(this);
        setText(context && context->localizations() ? context->localizations()->localeName()
                                                    : QString());
    }
};

} // namespace

TEST(MkViewContextLocalizations, LanguageChangeReachesAViewThroughItsWindow)
{
    MkFakeSystemLocales systemLocales({QStringLiteral("fr-FR")});
    MkLocaleController controller(systemLocales, MkUiLanguage::english);
    QWidget window;
    MkViewContext *context =
        MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), true);
    mkBindViewContextLocalizations(*context, controller);
    // The label sits two levels below the window, so the lookup has to climb past a plain parent.
    auto *label = new LocaleNameLabel(new QWidget(&window));
    label->follow(*context);
    EXPECT_EQ(label->text(), QStringLiteral("en"));

    controller.setUiLanguage(MkUiLanguage::german);
    EXPECT_EQ(label->text(), QStringLiteral("de"));

    // Following the system picks up the system's language.
    controller.setUiLanguage(MkUiLanguage::system);
    EXPECT_EQ(label->text(), QStringLiteral("fr"));
    systemLocales.setPreferredLanguageTags({QStringLiteral("zh-Hant-TW")});
    EXPECT_EQ(label->text(), QStringLiteral("zh_Hant"));
}

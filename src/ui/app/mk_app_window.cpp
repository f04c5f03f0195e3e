#include "ui/app/mk_app_window.h"

#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QLocale>

MkAppWindow::MkAppWindow(QWidget *parent)
    : MkContentHost(parent)
{
    setWindowTitle(QStringLiteral("Mnemark"));
    resize(960, 640);
    // The normal application replaces this with the user's theme and catalogue.
    MkViewContext::install(this, buildLightTheme(QLocale()), true);
}

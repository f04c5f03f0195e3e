/*
 * Supplies the language list, either from Qt's system locale or from a list set by hand, and
 * signals when it changes.
 */
#include "l10n/mk_system_locales.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLocale>

MkQtSystemLocales::MkQtSystemLocales(QObject *parent) : MkSystemLocales(parent)
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

QStringList MkQtSystemLocales::preferredLanguageTags() const
{
    return QLocale::system().uiLanguages();
}

bool MkQtSystemLocales::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object also sees events meant for other objects; the first test
    // keeps those from reporting a change.
    if (watched == QCoreApplication::instance() && event->type() == QEvent::LocaleChange)
        Q_EMIT changed();
    return MkSystemLocales::eventFilter(watched, event);
}

MkFakeSystemLocales::MkFakeSystemLocales(QStringList tags, QObject *parent)
    : MkSystemLocales(parent), m_tags(std::move(tags))
{
}

void MkFakeSystemLocales::setPreferredLanguageTags(const QStringList &tags)
{
    // Stored before the signal, so handlers already read the new list.
    m_tags = tags;
    Q_EMIT changed();
}

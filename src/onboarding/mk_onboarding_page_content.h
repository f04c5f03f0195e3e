#pragma once

#include <QString>
#include <QStringList>

#include <QList>

class AppLocalizations;

// One introductory page: its id, texts and screenshot asset paths.
struct OnboardingPageContent
{
    QString id;
    QString title;
    QString body;
    QStringList mobileScreenshots;
    QStringList desktopScreenshots;
};

// The six pages in their order, with the texts of `localizations`. The workspace page speaks of a
// file-access permission only where the platform has one to ask for.
QList<OnboardingPageContent> buildOnboardingPageContent(const AppLocalizations &localizations,
                                                        bool canRequestFileAccess);

#pragma once

#include <QString>

// The product's addresses that the about dialog and the help menus open; fixed by the build.
struct MkProductLinks
{
    QString homePage;
    QString tipPage;
    QString privacyPage;
    QString licenseAgreementPage;
    QString supportEmail;

    // The addresses this build was configured with.
    static const MkProductLinks &build();
};

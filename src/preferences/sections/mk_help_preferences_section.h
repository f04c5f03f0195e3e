#pragma once

#include <QList>
#include <QWidget>

#include <functional>

class QPushButton;

// The help documents, the product's web presence, the licences and About, as list rows; the
// touch layout's "Help & About". Each row's action closes the preferences first.
class HelpPreferencesSection final : public QWidget
{
    Q_OBJECT

public:
    // In the order of the rows.
    struct Actions
    {
        std::function<void()> openWelcome;
        std::function<void()> openQuickStart;
        std::function<void()> openMarkdownReference;
        std::function<void()> showWelcomeTour;
        std::function<void()> openWebsite;
        std::function<void()> contactSupport;
        std::function<void()> openLicenseAgreement;
        std::function<void()> showThirdPartyLicenses;
        std::function<void()> showAbout;
    };

    HelpPreferencesSection(Actions actions, QString websiteLabel, QString supportLabel,
                           QWidget *parent = nullptr);

    void update();
    // The nine rows, in order.
    const QList<QPushButton *> &rows() const { return m_rows; }

private:
    Actions m_actions;
    QString m_websiteLabel;
    QString m_supportLabel;
    QList<QPushButton *> m_rows;
};

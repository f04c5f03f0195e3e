#pragma once

#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QPushButton;

// The about dialog: the application icon and name, the version, the beta note and the links to
// the product's pages and its support address. The texts can be selected and copied. It is shown
// without modality so that a click anywhere outside it closes it (and does nothing else).
class MkAboutDialog final : public QDialog
{
    Q_OBJECT

public:
    struct Link
    {
        // The Material glyph, its colour (none: the theme's) and the label.
        QString iconName;
        QString label;
        std::function<void()> open;
        bool filledIcon = false;
        std::optional<QColor> iconColor;
    };

    MkAboutDialog(const QIcon &applicationIcon, const QString &versionText, QList<Link> links,
                  QWidget *parent);

    // In the order they were given.
    const QList<QPushButton *> &linkButtons() const { return m_linkButtons; }
    QPushButton *closeButton() const { return m_closeButton; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QList<QPushButton *> m_linkButtons;
    QPushButton *m_closeButton = nullptr;
};

#pragma once

#include <QDialog>
#include <QIcon>
#include <QList>
#include <QString>

class QListWidget;
class QPlainTextEdit;
class QPushButton;

// The licence page: the licences of the libraries the program links, one entry each, with the
// application icon and version above; Qt's own about box is one button away.
class MkLicensesDialog final : public QDialog
{
    Q_OBJECT

public:
    struct Entry
    {
        QString library;
        QString text;
    };

    MkLicensesDialog(const QIcon &applicationIcon, const QString &versionText, QList<Entry> entries,
                     QWidget *parent);

    QListWidget *libraryList() const { return m_libraries; }
    QPlainTextEdit *licenseText() const { return m_text; }
    QPushButton *aboutQtButton() const { return m_aboutQt; }

private:
    QList<Entry> m_entries;
    QListWidget *m_libraries = nullptr;
    QPlainTextEdit *m_text = nullptr;
    QPushButton *m_aboutQt = nullptr;
};

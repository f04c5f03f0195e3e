#pragma once

#include <QString>
#include <QWidget>

class QLabel;

// The body of a folder panel without rows: a 28 px icon, an 8 px gap and a message, centred.
class MkFolderPanelPlaceholder final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kIconSize = 28;
    static constexpr int kGap = 8;

    explicit MkFolderPanelPlaceholder(QWidget *parent = nullptr);

    // The Material glyph (outlined) and the message, shown as plain text.
    void setContent(const QString &iconName, const QString &message);

    QString message() const;
    QLabel *iconLabel() const { return m_icon; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refreshLook();

    QString m_iconName;
    QLabel *m_icon;
    QLabel *m_message;
};

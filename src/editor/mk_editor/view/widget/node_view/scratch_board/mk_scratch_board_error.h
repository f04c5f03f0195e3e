#pragma once

#include <QString>
#include <QWidget>

// The box shown in place of a board that cannot be read: its message in 13-pixel text of
// #8A2D2D on #FFF3F3, as wide as it is given, with insets 12 left, 8 top, 12 right, 12 bottom.
class ScratchBoardError : public QWidget
{
    Q_OBJECT

public:
    explicit ScratchBoardError(QString message, QWidget *parent = nullptr);

    const QString &message() const { return m_message; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont messageFont() const;
    QRect textRect(int width) const;

    QString m_message;
};

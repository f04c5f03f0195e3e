#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

// Inline TeX in a text style. No TeX typesetter is on this machine yet, so every formula is
// shown as its source between dollar signs, the way a formula that does not parse is drawn.
class MkTexMathView : public QWidget
{
    Q_OBJECT

public:
    MkTexMathView(QString tex, QFont font, QColor color, QWidget *parent = nullptr);

    const QString &tex() const { return m_tex; }
    // What is drawn: "$" + TeX + "$".
    QString displayedText() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_tex;
    QFont m_font;
    QColor m_color;
};

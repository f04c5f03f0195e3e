#pragma once

#include "theme/mk_text_style.h"

#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include <memory>

class MkTexMathBox;

// Inline TeX typeset in a text style, as a widget: it paints the same formula box the editor
// lays into its text, at its natural size. A formula that does not parse shows its source
// between dollar signs with a wavy underline.
class MkTexMathView : public QWidget
{
    Q_OBJECT

public:
    MkTexMathView(QString tex, QFont font, QColor color, QWidget *parent = nullptr);
    MkTexMathView(QString tex, const MkTextStyle &style, double textScaleFactor, QColor color,
                  QWidget *parent = nullptr);
    ~MkTexMathView() override;

    const QString &tex() const;
    void setFormula(const QString &tex, const MkTextStyle &style, double textScaleFactor);
    void setColor(const QColor &color);
    // What the fallback draws: "$" + TeX + "$".
    QString displayedText() const;
    bool isFallback() const;
    MkTexMathBox &formulaBox() const { return *m_box; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

    // The style a font stands for: its family, pixel size, weight and slant.
    static MkTextStyle styleOfFont(const QFont &font);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::shared_ptr<MkTexMathBox> m_box;
};

#pragma once

#include <QMargins>
#include <QPointer>
#include <QWidget>

class QGraphicsDropShadowEffect;
class QGraphicsOpacityEffect;
class QHBoxLayout;

// The raised sheet on which a side panel slides in over the compact workspace from the left or
// the right edge. It keeps the panel out of the system's unsafe area on its outer side only
// and aligns the panel by `alignment`. A persistent view: the layout hands it new inputs on
// every rebuild.
class MobilePanelSurface final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        // Qt::AlignLeft | Qt::AlignVCenter for the left panel, Qt::AlignRight | Qt::AlignVCenter
        // for the right one.
        Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
        // The side panel; the surface takes it as its child and deletes one that a later input
        // replaces.
        QPointer<QWidget> child;
        double opacity = 0.95;
        // The system's unsafe area at the window's edges (none on the desktop).
        QMargins systemInsets;
    };

    static constexpr int kElevation = 16;
    static constexpr double kShadowOpacity = 0.24;

    explicit MobilePanelSurface(QWidget *parent = nullptr);
    ~MobilePanelSurface() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    QWidget *child() const { return m_inputs.child; }
    QWidget *sheet() const { return m_sheet; }
    // The opacity the sheet and its panel are drawn at.
    double drawnOpacity() const;
    // The insets the panel keeps from the surface's edges.
    QMargins childInsets() const;
    QColor sheetColor() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    class Sheet;

    void refresh();

    Inputs m_inputs;
    QWidget *m_sheet;
    QHBoxLayout *m_sheetLayout;
    QGraphicsDropShadowEffect *m_shadow;
    QGraphicsOpacityEffect *m_opacity;
};

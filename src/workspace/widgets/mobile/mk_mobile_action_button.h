#pragma once

#include "ui/appearance/mk_material_icon.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QVariantAnimation;

// The 40-pixel touch button of the action dial and the tools panel: a rounded surface with an
// 18-pixel glyph or a short label. Without an action it is drawn at 38 % opacity and ignores
// taps. A persistent view: the owner hands it new inputs on every rebuild.
class MobileActionButton final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        // The Material glyph shown when there is no label.
        QString icon;
        MkMaterialIconStyle iconStyle = MkMaterialIconStyle::filled;
        // Short text shown instead of the icon.
        std::optional<QString> label;
        QString tooltip;
        // Empty: the button is disabled.
        std::function<void()> onPressed;
        // Whether the button has a background.
        bool filled = true;
        // Shown as switched on.
        bool highlighted = false;
    };

    static constexpr int kSize = 40;
    static constexpr int kIconSize = 18;
    static constexpr int kCornerRadius = 10;
    static constexpr int kColorAnimationMs = 200;
    static constexpr double kDisabledOpacity = 0.38;
    static constexpr double kFloatingBackgroundOpacity = 0.8;

    explicit MobileActionButton(QWidget *parent = nullptr);
    explicit MobileActionButton(Inputs inputs, QWidget *parent = nullptr);
    ~MobileActionButton() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    bool hasAction() const { return static_cast<bool>(m_inputs.onPressed); }
    // What a tap does: runs the action when there is one.
    void tap();

    // The opacity the whole button is drawn at.
    double drawnOpacity() const { return hasAction() ? 1.0 : kDisabledOpacity; }
    // The colour the surface settles at (transparent when not filled), and the one painted now
    // while the colour animation runs.
    QColor surfaceColor() const;
    QColor paintedSurfaceColor() const { return m_paintedSurface; }
    // The colour of the label or the glyph.
    QColor contentColor() const;

    QSize sizeHint() const override { return {kSize, kSize}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshLook(bool animate);

    Inputs m_inputs;
    QColor m_paintedSurface;
    QPointer<QVariantAnimation> m_colorAnimation;
    bool m_pressed = false;
};

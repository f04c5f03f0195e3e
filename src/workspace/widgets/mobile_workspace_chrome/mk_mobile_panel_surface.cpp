/*
 * Frames a replaceable child widget with a background colour, a drop shadow and an opacity. New
 * inputs first swap the child in the sheet's layout if it changed, then refresh() applies margins,
 * alignment, opacity and shadow. The sheet asks the surface for its colour at paint time, so a
 * palette change needs only a repaint.
 */
#include "workspace/widgets/mobile_workspace_chrome/mk_mobile_panel_surface.h"

#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>

// The sheet itself: the panel colour under the panel.
class MobilePanelSurface::Sheet final : public QWidget
{
public:
    explicit Sheet(MobilePanelSurface *surface) : QWidget(surface), m_surface(surface) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_surface->sheetColor());
    }

private:
    MobilePanelSurface *m_surface;
};

MobilePanelSurface::MobilePanelSurface(QWidget *parent)
    : QWidget(parent)
    , m_sheet(new Sheet(this))
    , m_sheetLayout(new QHBoxLayout(m_sheet))
    , m_shadow(new QGraphicsDropShadowEffect(this))
    , m_opacity(new QGraphicsOpacityEffect(m_sheet))
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_sheet);
    m_sheetLayout->setSpacing(0);
    // One effect per widget: the shadow goes on the surface, the opacity on the sheet inside it.
    m_shadow->setBlurRadius(kElevation * 2);
    m_shadow->setOffset(0, kElevation / 2.0);
    setGraphicsEffect(m_shadow);
    m_sheet->setGraphicsEffect(m_opacity);
    refresh();
}

MobilePanelSurface::~MobilePanelSurface() = default;

void MobilePanelSurface::setInputs(Inputs inputs)
{
    // Must run before m_inputs is overwritten, which drops the pointer to the old child. Passing
    // the same child again skips both blocks and leaves it in place.
    if (m_inputs.child && m_inputs.child != inputs.child) {
        m_sheetLayout->removeWidget(m_inputs.child);
        m_inputs.child->hide();
        m_inputs.child->deleteLater();
    }
    const bool newChild = inputs.child && inputs.child != m_inputs.child;
    m_inputs = std::move(inputs);
    if (newChild) {
        m_inputs.child->setParent(m_sheet);
        m_sheetLayout->addWidget(m_inputs.child, 1);
        // setParent() hides a widget, so it has to be shown again.
        m_inputs.child->show();
    }
    refresh();
}

double MobilePanelSurface::drawnOpacity() const
{
    return m_opacity->opacity();
}

QMargins MobilePanelSurface::childInsets() const
{
    return m_sheetLayout->contentsMargins();
}

QColor MobilePanelSurface::sheetColor() const
{
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const MkArgb panel = theme.appColors().mobilePanelBackground;
    // A panel colour of 0 is taken as not set and falls back to the theme's surface.
    return mkColor(panel != 0 ? panel : theme.colorScheme.surface);
}

void MobilePanelSurface::refresh()
{
    // The vertical flag is masked off, or AlignRight | AlignVCenter would not compare equal to
    // AlignRight.
    const Qt::Alignment horizontal = m_inputs.alignment & Qt::AlignHorizontal_Mask;
    // With insets of 44 left and 20 right, a right panel gets margins 0 and 20, and any other
    // alignment gets 44 and 0.
    const bool right = horizontal == Qt::AlignRight;
    // Only the outer side keeps out of the unsafe area; the top inset is never applied.
    m_sheetLayout->setContentsMargins(right ? 0 : m_inputs.systemInsets.left(), 0,
                                      right ? m_inputs.systemInsets.right() : 0, 0);
    if (m_inputs.child) {
        // A panel fills the sheet; one of bounded width sits where the alignment puts it.
        const bool bounded = m_inputs.child->maximumWidth() < QWIDGETSIZE_MAX;
        // An empty alignment lets the child fill its cell.
        m_sheetLayout->setAlignment(m_inputs.child,
                                    bounded ? m_inputs.alignment : Qt::Alignment{});
    }
    // Out-of-range input is clamped, so 1.3 draws as 1.0.
    m_opacity->setOpacity(qBound(0.0, m_inputs.opacity, 1.0));
    QColor shadow(Qt::black);
    shadow.setAlphaF(kShadowOpacity);
    m_shadow->setColor(shadow);
    m_sheet->update();
}

void MobilePanelSurface::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        m_sheet->update();
    }
}

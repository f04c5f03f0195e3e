/*
 * Gives the formula measurement host a place in the widget tree as a zero-size widget that lets
 * mouse events through, and passes the controller on to it.
 */
#include "editor/mk_editor/view/widget/document/mk_inline_math_measurement_host_widget.h"

#include "editor/mk_editor/view/mk_inline_math_measurement_host.h"

MkInlineMathMeasurementHostWidget::MkInlineMathMeasurementHostWidget(QWidget *parent)
    : QWidget(parent), m_host(std::make_unique<MkInlineMathMeasurementHost>(nullptr))
{
    setObjectName(QStringLiteral("inlineMathMeasurementHost"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFixedSize(0, 0);
}

// Defined here because the header only forward-declares the host, and unique_ptr needs the
// complete type to delete it.
MkInlineMathMeasurementHostWidget::~MkInlineMathMeasurementHostWidget() = default;

void MkInlineMathMeasurementHostWidget::setController(MkInlineMathMeasurementController *controller)
{
    m_host->setController(controller);
}

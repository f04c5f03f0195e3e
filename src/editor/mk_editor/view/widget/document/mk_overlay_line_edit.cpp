/*
 * Lays a borderless text field over the rectangle that a node view's request supplies and reports
 * back through the request's callbacks. The rectangle is asked for again on each placement, so the
 * field follows its label as text or layout changes. The placement object holds the field weakly
 * for the node view, and silences it before letting it go.
 */
#include "editor/mk_editor/view/widget/document/mk_overlay_line_edit.h"

#include <QFocusEvent>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>

MkOverlayLineEdit::MkOverlayLineEdit(MkLineEditRequest request, QWidget *viewport)
    : QLineEdit(viewport), m_request(std::move(request))
{
    setFrame(false);
    setFont(m_request.font);
    setText(m_request.text);
    setPlaceholderText(m_request.placeholder);
    setTextMargins(6, 2, 6, 2);
    QPalette colours = palette();
    colours.setColor(QPalette::Text, QColor::fromRgba(m_request.textColor));
    colours.setColor(QPalette::PlaceholderText, QColor::fromRgba(m_request.placeholderColor));
    colours.setColor(QPalette::Base, QColor::fromRgba(m_request.background));
    setPalette(colours);
    connect(this, &QLineEdit::returnPressed, this, [this] {
        // The submit callback may delete this field, so the focus is dropped only if it still
        // exists. Dropping it reports the focus loss after the submit.
        const QPointer<MkOverlayLineEdit> alive(this);
        if (m_request.onSubmit)
            m_request.onSubmit(text());
        if (alive)
            clearFocus();
    });
    connect(this, &QLineEdit::textChanged, this, &MkOverlayLineEdit::updatePlacement);
    updatePlacement();
    show();
    selectAll();
    setFocus(Qt::OtherFocusReason);
}

void MkOverlayLineEdit::updatePlacement()
{
    const std::optional<QRectF> rect = m_request.viewportRect ? m_request.viewportRect()
                                                              : std::nullopt;
    if (!rect) {
        hide();
        return;
    }
    const QFontMetrics metrics(font());
    const QString shown = text().isEmpty() ? placeholderText() : text();
    // The 16 covers both 6-pixel side margins and leaves 4 pixels over. A label 40.2 wide with a
    // text of 60 gives max(41, 76) = 76; with its right edge at 300 the field starts at 224 and
    // grows leftwards.
    const int width = std::max(static_cast<int>(std::ceil(rect->width())),
                               metrics.horizontalAdvance(shown) + 16);
    const int height = std::max(static_cast<int>(std::ceil(rect->height())), metrics.height() + 4);
    // Right-aligned with the label it stands for: the label sits at a block's right edge.
    setGeometry(static_cast<int>(std::lround(rect->right())) - width,
                static_cast<int>(std::lround(rect->top())), width, height);
    if (!isVisible())
        show();
}

void MkOverlayLineEdit::forgetRequest()
{
    // Set first, so the focus loss caused by hiding the field reports nothing.
    m_focusLostReported = true;
    m_request.onSubmit = nullptr;
    m_request.onFocusLost = nullptr;
    m_request.viewportRect = nullptr;
}

void MkOverlayLineEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    // A popup of the field (its context menu) takes the focus only for a while.
    if (event->reason() == Qt::PopupFocusReason || m_focusLostReported)
        return;
    // Set before the callback, which may itself move the focus, and not reset afterwards.
    m_focusLostReported = true;
    if (m_request.onFocusLost)
        m_request.onFocusLost(text());
}

MkOverlayLineEditPlacement::~MkOverlayLineEditPlacement()
{
    if (m_field) {
        m_field->forgetRequest();
        m_field->hide();
        m_field->deleteLater();
    }
}

QString MkOverlayLineEditPlacement::text() const
{
    return m_field ? m_field->text() : QString();
}

bool MkOverlayLineEditPlacement::hasFocus() const
{
    return m_field && m_field->hasFocus();
}

void MkOverlayLineEditPlacement::clearFocus()
{
    if (m_field)
        m_field->clearFocus();
}

void MkOverlayLineEditPlacement::updatePlacement()
{
    if (m_field)
        m_field->updatePlacement();
}

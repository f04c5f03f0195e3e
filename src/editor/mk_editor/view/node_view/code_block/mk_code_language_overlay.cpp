/*
 * Shows a code block's language as a small label and swaps it for a text field supplied by the
 * host while the user edits it. A tap leads to startEditing(), which hands the host a request
 * whose callbacks come back into commit() and onFocusLost(). m_editing tells whether a leaving
 * field may still commit, so it is cleared before the field is told to drop its focus. The
 * callbacks can outlive this object, and each checks a weak pointer to m_alive before touching it.
 */
#include "editor/mk_editor/view/node_view/code_block/mk_code_language_overlay.h"

#include "editor/mk_editor/view/mk_editor_view_host.h"
#include "foundation/mk_text.h"
#include "l10n/mk_app_localizations.h"
#include "theme/mk_app_markdown_typography.h"
#include "theme/mk_text_style.h"
#include "theme/mk_theme_font.h"

#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace {

constexpr double kLanguageCornerRadius = 4;

bool isBlankLanguage(const std::optional<QString> &language)
{
    return !language || mkIsBlank(*language);
}

} // namespace

CodeLanguageOverlay::CodeLanguageOverlay() = default;

// m_alive is declared after m_field and so is destroyed before it. If the field reports a lost
// focus while it is being destroyed, the callbacks already find the pointer expired.
CodeLanguageOverlay::~CodeLanguageOverlay()
{
    *m_alive = false;
}

void CodeLanguageOverlay::configure(Inputs inputs)
{
    // Emptiness and label are taken before the inputs are replaced, because both are computed from
    // them and decide whether the size can have changed.
    const bool wasEmpty = isEmpty();
    const QString oldLabel = labelText();
    m_inputs = std::move(inputs);
    // m_editing is cleared before leaveEditing(), which drops the field's focus. Should that call
    // onFocusLost(), it finds the flag down and commits nothing.
    if (m_editing && !m_inputs.editable) {
        // A note that became read-only: no commit.
        m_editing = false;
        leaveEditing();
    }
    if (wasEmpty != isEmpty() || oldLabel != labelText())
        markNeedsLayout();
    // An open field is told to place itself again on each configure, even when the label stayed
    // the same.
    if (m_field)
        m_field->updatePlacement();
}

bool CodeLanguageOverlay::isEmpty() const
{
    return !m_editing && isBlankLanguage(m_inputs.language) && !m_inputs.caretInside;
}

QString CodeLanguageOverlay::labelText() const
{
    if (!isBlankLanguage(m_inputs.language))
        return *m_inputs.language;
    MkEditorViewHost *host = m_inputs.host ? m_inputs.host() : nullptr;
    return host ? host->localizations().uiLanguage() : QStringLiteral("language");
}

QFont CodeLanguageOverlay::labelFont() const
{
    MkTextStyle style;
    style.fontFamily = kMkInlineCodeFontFamily;
    style.fontFamilyFallback = kMkInlineCodeFontFamilyFallback;
    style.fontSize = kFontSize;
    return mkFontFromTextStyle(style, QGuiApplication::font());
}

void CodeLanguageOverlay::performLayout()
{
    if (isEmpty()) {
        setSize(constraints().constrain(QSizeF()));
        return;
    }
    const QFontMetricsF metrics(labelFont());
    // The text size is rounded up before the padding is added, so the text is not cut by a
    // fraction. An advance of 41.3 and a height of 14.2 give 42 + 12 = 54 by 15 + 4 = 19.
    setSize(constraints().constrain(
        QSizeF(std::ceil(metrics.horizontalAdvance(labelText())) + 2 * kHorizontalPadding,
               std::ceil(metrics.height()) + 2 * kVerticalPadding)));
}

void CodeLanguageOverlay::paint(QPainter &painter, QPointF offset)
{
    if (isEmpty())
        return;
    const QRectF box(offset, size());
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(box, kLanguageCornerRadius, kLanguageCornerRadius);
    painter.fillPath(shape, QColor::fromRgba(m_inputs.background));
    // While editing, only the background is painted here, since the field over it shows the text.
    if (!m_editing) {
        painter.setFont(labelFont());
        painter.setPen(QColor::fromRgba(isBlankLanguage(m_inputs.language) ? kHintColor
                                                                          : kLanguageColor));
        painter.drawText(box.adjusted(kHorizontalPadding, kVerticalPadding, -kHorizontalPadding,
                                      -kVerticalPadding),
                         Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, labelText());
    }
    painter.restore();
}

bool CodeLanguageOverlay::hitTestSelf(QPointF)
{
    return !isEmpty();
}

bool CodeLanguageOverlay::claimsPointerDown(QPointF) const
{
    // In a read-only block the label can still be hit, but it leaves the press unclaimed.
    return m_inputs.editable && !isEmpty();
}

std::optional<Qt::CursorShape> CodeLanguageOverlay::cursorAt(QPointF) const
{
    return m_inputs.editable && !isEmpty() ? std::optional(Qt::PointingHandCursor) : std::nullopt;
}

void CodeLanguageOverlay::handlePointerEvent(const MkPointerEvent &event)
{
    if (event.button != Qt::LeftButton)
        return;
    if (event.type == QEvent::MouseButtonPress) {
        m_pressed = true;
    } else if (event.type == QEvent::MouseButtonRelease) {
        // A release counts as a tap only after a press seen here and inside the label.
        // startEditing() then decides whether editing is allowed.
        const bool tapped = m_pressed && hasSize()
                            && QRectF(QPointF(), size()).contains(event.localPosition);
        m_pressed = false;
        if (tapped)
            startEditing();
    }
}

void CodeLanguageOverlay::startEditing()
{
    if (!m_inputs.editable || m_editing)
        return;
    MkEditorViewHost *host = m_inputs.host ? m_inputs.host() : nullptr;
    if (!host)
        return;
    const std::weak_ptr<bool> alive = m_alive;
    MkLineEditRequest request;
    // With no language the field starts empty and shows the hint as its placeholder, so the hint
    // word is not committed as a language.
    request.text = isBlankLanguage(m_inputs.language) ? QString() : *m_inputs.language;
    request.placeholder = host->localizations().uiLanguage();
    request.font = labelFont();
    request.textColor = kLanguageColor;
    request.placeholderColor = kHintColor;
    request.background = m_inputs.background;
    request.viewportRect = [this, alive]() -> std::optional<QRectF> {
        return alive.expired() ? std::nullopt : viewportRect();
    };
    request.onSubmit = [this, alive](const QString &text) {
        if (alive.expired())
            return;
        commit(text);
        // commit() runs a callback from outside that may destroy this overlay, so the pointer is
        // checked again before m_field is read.
        if (!alive.expired() && m_field)
            m_field->clearFocus();
    };
    request.onFocusLost = [this, alive](const QString &text) {
        if (!alive.expired())
            onFocusLost(text);
    };
    // The flag is raised before the host is asked for the field, so the overlay already counts as
    // non-empty. If the host gives no field, it is taken back below.
    m_editing = true;
    markNeedsLayout();
    m_field = host->showLineEdit(std::move(request));
    if (!m_field) {
        m_editing = false;
        markNeedsLayout();
    }
}

void CodeLanguageOverlay::commit(const QString &text)
{
    if (m_inputs.languageChanged)
        m_inputs.languageChanged(text);
}

void CodeLanguageOverlay::onFocusLost(const QString &text)
{
    // The weak pointer is a local copy, because commit() may destroy this object along with its
    // members.
    const std::weak_ptr<bool> alive = m_alive;
    if (m_editing)
        commit(text);
    if (alive.expired())
        return;
    m_editing = false;
    leaveEditing();
}

// Moving the field out first leaves m_field empty, so when clearFocus() leads back here through
// onFocusLost(), the second call finds no field and the recursion ends.
void CodeLanguageOverlay::leaveEditing()
{
    // The host deletes its field later: this may run inside the field's own signal.
    if (std::unique_ptr<MkLineEditPlacement> field = std::move(m_field))
        field->clearFocus();
    markNeedsLayout();
}

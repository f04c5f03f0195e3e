/*
 * Turns pointer input on the dial button into taps and drags, and lays out the row around that
 * button from one set of inputs. Mouse events reach the recogniser through the button's event
 * handlers, while touches are fed to the same recogniser from outside, so both end in the same
 * callbacks. A gesture runs press, move, then release or cancel, and the press position tells
 * whether one is in progress. The row derives its texts, colours, visibility and callbacks in
 * refresh(), which can run in the middle of a drag because replacing the handlers leaves the
 * gesture's state alone.
 */
#include "workspace/widgets/mobile/mk_mobile_action_dial_main_row.h"

#include "l10n/mk_app_localizations.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

// ---- MobileDialDragRecognizer ----

void MobileDialDragRecognizer::press(QPointF globalPosition, bool precise)
{
    // A press while another gesture is tracked starts over silently: neither the end nor the
    // cancel handler of the earlier one is called.
    reset();
    m_pressPosition = globalPosition;
    m_lastPosition = globalPosition;
    m_slop = precise ? kMouseSlop : kTouchSlop;
}

// With the touch slop of 8, a press at y 100 moved to y 105 reports nothing. Moving on to y 110
// calls the vertical start and then an update of 10, and a further move to y 113 gives an update
// of 3.
void MobileDialDragRecognizer::move(QPointF globalPosition)
{
    if (!m_pressPosition) {
        return;
    }
    if (m_axis == Axis::none) {
        const QPointF travel = globalPosition - *m_pressPosition;
        const double vertical = std::abs(travel.y());
        const double horizontal = std::abs(travel.x());
        // Travel of exactly the slop still counts as a press, so releasing there is a tap.
        if (vertical <= m_slop && horizontal <= m_slop) {
            return;
        }
        // The drag reports its travel from the press, so nothing below the slop is lost.
        m_lastPosition = *m_pressPosition;
        // A tie goes to the vertical axis. The axis is set before the start handler runs, so a
        // cancel made from inside that handler reaches the matching cancel callback, and it stays
        // fixed until the gesture ends.
        m_axis = vertical >= horizontal ? Axis::vertical : Axis::horizontal;
        // Copied before the call: a handler may rebuild the dial, which replaces the handlers.
        const std::function<void()> start = m_axis == Axis::vertical
            ? m_handlers.onVerticalDragStart
            : m_handlers.onHorizontalDragStart;
        if (start) {
            start();
        }
        // The start handler may have ended the gesture. The axis would then be none again, and the
        // code below would send the travel to the horizontal update handler.
        if (!m_pressPosition) {
            return;
        }
    }
    const QPointF delta = globalPosition - m_lastPosition;
    m_lastPosition = globalPosition;
    // Read from m_handlers only now, so that handlers replaced during the start call already
    // receive this first update.
    const std::function<void(double)> update = m_axis == Axis::vertical
        ? m_handlers.onVerticalDragUpdate
        : m_handlers.onHorizontalDragUpdate;
    const double along = m_axis == Axis::vertical ? delta.y() : delta.x();
    // Movement purely across the chosen axis gives no update: in a vertical drag, going from (50,
    // 110) to (80, 110) is swallowed.
    if (along != 0 && update) {
        update(along);
    }
}

void MobileDialDragRecognizer::release()
{
    if (!m_pressPosition) {
        return;
    }
    const Axis axis = m_axis;
    const Handlers handlers = m_handlers;
    // The state is cleared before any callback, so a handler sees isTracking() as false and a
    // cancel() made from it does nothing. The axis and handlers are copied first because the reset
    // clears the one and a callback may replace the other.
    reset();
    switch (axis) {
    case Axis::none:
        if (handlers.onTap) {
            handlers.onTap();
        }
        break;
    case Axis::vertical:
        if (handlers.onVerticalDragEnd) {
            handlers.onVerticalDragEnd();
        }
        break;
    case Axis::horizontal:
        if (handlers.onHorizontalDragEnd) {
            handlers.onHorizontalDragEnd();
        }
        break;
    }
}

void MobileDialDragRecognizer::cancel()
{
    // A press that never became a drag is dropped without any callback, so a cancelled press does
    // not toggle the dial.
    if (!m_pressPosition) {
        return;
    }
    const Axis axis = m_axis;
    const Handlers handlers = m_handlers;
    reset();
    if (axis == Axis::vertical && handlers.onVerticalDragCancel) {
        handlers.onVerticalDragCancel();
    } else if (axis == Axis::horizontal && handlers.onHorizontalDragCancel) {
        handlers.onHorizontalDragCancel();
    }
}

void MobileDialDragRecognizer::reset()
{
    // The last position and the slop may keep old values, since move() does nothing without a
    // press position and press() sets both again.
    m_pressPosition.reset();
    m_axis = Axis::none;
}

// ---- MobileDialButton ----

MobileDialButton::MobileDialButton(QWidget *parent) : QWidget(parent)
{
    setFixedSize(kSize, kSize);
    setCursor(Qt::PointingHandCursor);
}

void MobileDialButton::setExpanded(bool expanded)
{
    if (m_expanded == expanded) {
        return;
    }
    m_expanded = expanded;
    update();
}

QString MobileDialButton::iconName() const
{
    return m_expanded ? QStringLiteral("radio_button_unchecked") : QStringLiteral("apps");
}

void MobileDialButton::paintEvent(QPaintEvent *)
{
    const MkColorScheme &scheme = MkViewContext::themeOf(this).colorScheme;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(mkColor(scheme.primaryContainer));
    painter.drawEllipse(QRectF(rect()));
    // The glyph is rendered for the screen's pixel ratio but drawn into a rectangle in logical
    // pixels, which keeps it at 18 by 18. In the 40 pixel button it starts at (40 - 18) / 2 = 11
    // from the left and top.
    const QPixmap glyph = mkMaterialIconPixmap(iconName(), kIconSize,
                                               mkColor(scheme.onPrimaryContainer),
                                               devicePixelRatioF());
    painter.drawPixmap(QRect(QPoint((width() - kIconSize) / 2, (height() - kIconSize) / 2),
                             QSize(kIconSize, kIconSize)),
                       glyph);
}

void MobileDialButton::mousePressEvent(QMouseEvent *event)
{
    // An ignored press goes on to the parent widget, and the recogniser never hears of it.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    // A press synthesised from a touch is driven by the dial's touch handling instead.
    if (event->source() == Qt::MouseEventNotSynthesized) {
        m_recognizer.press(event->globalPosition(), true);
    }
}

void MobileDialButton::mouseMoveEvent(QMouseEvent *event)
{
    event->accept();
    if (event->source() == Qt::MouseEventNotSynthesized) {
        m_recognizer.move(event->globalPosition());
    }
}

void MobileDialButton::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go of another button during a left-button drag must not end that drag.
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    if (event->source() == Qt::MouseEventNotSynthesized) {
        m_recognizer.release();
    }
}

void MobileDialButton::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Colours are looked up while painting, so a repaint is enough to pick up a new theme.
    if (event->type() == QEvent::PaletteChange) {
        update();
    }
}

// ---- MobileActionDialMainRow ----

MobileActionDialMainRow::MobileActionDialMainRow(QWidget *parent)
    : QWidget(parent)
    , m_layout(new QHBoxLayout(this))
    , m_remainingCount(new QLabel(this))
    , m_leftArea(new QWidget(this))
    , m_leadingRow(new MobileActionButtonRow(m_leftArea))
    , m_pageUpButton(new MobileActionButton(m_leftArea))
    , m_dialButton(new MobileDialButton(this))
    , m_rightArea(new QWidget(this))
    , m_trailingRow(new MobileActionButtonRow(m_rightArea))
    , m_pageDownButton(new MobileActionButton(m_rightArea))
    , m_exitButton(new MobileActionButton(this))
{
    setFixedHeight(kHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_layout->setContentsMargins(kSidePadding, 0, kSidePadding, 0);
    // Gaps are margins of the items instead of layout spacing, so a hidden count takes its gap
    // away with it.
    m_layout->setSpacing(0);

    m_remainingCount->setTextFormat(Qt::PlainText);
    m_remainingCount->setFixedHeight(kHeight);
    m_remainingCount->setAlignment(Qt::AlignCenter);
    m_remainingCount->setContentsMargins(0, 0, kButtonGap, 0);
    m_layout->addWidget(m_remainingCount, 0, Qt::AlignBottom);

    // The left area keeps its group (or the page-up button) at its right end, next to the dial.
    auto *left = new QHBoxLayout(m_leftArea);
    left->setContentsMargins(0, 0, kButtonGap, 0);
    left->setSpacing(0);
    m_leadingRow->setAnchoredAtEnd(true);
    left->addStretch(1);
    left->addWidget(m_leadingRow, 0, Qt::AlignRight);
    left->addWidget(m_pageUpButton, 0, Qt::AlignRight);
    // The two side areas are never hidden themselves, only their contents. Both have a stretch of
    // 1 and share the spare width, which holds the dial button in place between them even when
    // they are empty.
    m_leftArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_leftArea->setFixedHeight(kHeight);
    m_layout->addWidget(m_leftArea, 1, Qt::AlignBottom);

    m_layout->addWidget(m_dialButton, 0, Qt::AlignBottom);

    auto *right = new QHBoxLayout(m_rightArea);
    right->setContentsMargins(kButtonGap, 0, 0, 0);
    right->setSpacing(0);
    right->addWidget(m_trailingRow, 0, Qt::AlignLeft);
    right->addWidget(m_pageDownButton, 0, Qt::AlignLeft);
    right->addStretch(1);
    m_rightArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_rightArea->setFixedHeight(kHeight);
    m_layout->addWidget(m_rightArea, 1, Qt::AlignBottom);

    m_layout->addWidget(m_exitButton, 0, Qt::AlignBottom);
    // Applies the default inputs, so the count, the groups, the page buttons and the exit button
    // are hidden before the first setInputs().
    refresh();
}

MobileActionDialMainRow::~MobileActionDialMainRow() = default;

void MobileActionDialMainRow::setInputs(Inputs inputs)
{
    // Replaces the whole set: a field the caller leaves out falls back to its default and does not
    // keep its earlier value.
    m_inputs = std::move(inputs);
    refresh();
}

QLabel *MobileActionDialMainRow::remainingCountLabel() const
{
    // The widget exists all the time; null stands for not shown. The answer comes from the inputs
    // because isVisible() would also be false while a parent is hidden. The accessors below work
    // the same way.
    return m_inputs.isReviewActive ? m_remainingCount : nullptr;
}

MobileActionButton *MobileActionDialMainRow::pageUpButton() const
{
    return !m_inputs.isExpanded && m_inputs.showPageButtons ? m_pageUpButton : nullptr;
}

MobileActionButton *MobileActionDialMainRow::pageDownButton() const
{
    return !m_inputs.isExpanded && m_inputs.showPageButtons ? m_pageDownButton : nullptr;
}

MobileActionButton *MobileActionDialMainRow::exitButton() const
{
    return m_inputs.isExpanded && m_inputs.isReviewActive ? m_exitButton : nullptr;
}

QList<MobileActionButton *> MobileActionDialMainRow::leadingButtons() const
{
    return m_inputs.isExpanded ? m_leadingRow->buttons() : QList<MobileActionButton *>{};
}

QList<MobileActionButton *> MobileActionDialMainRow::trailingButtons() const
{
    return m_inputs.isExpanded ? m_trailingRow->buttons() : QList<MobileActionButton *>{};
}

// Depends only on the inputs, the theme and the texts, so it can be run again at any time with the
// same result.
void MobileActionDialMainRow::refresh()
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const bool expanded = m_inputs.isExpanded;

    m_remainingCount->setVisible(m_inputs.isReviewActive);
    m_remainingCount->setText(QString::number(m_inputs.remainingCount));
    MkTextStyle countStyle = theme.textTheme.titleMedium;
    countStyle.fontWeight = 600;
    m_remainingCount->setFont(mkFontFromTextStyle(countStyle, font()));
    // Changing the label's own palette sends the change event to the label and not to this row, so
    // changeEvent() does not call refresh() again from here.
    QPalette countColors = m_remainingCount->palette();
    countColors.setColor(QPalette::WindowText, mkColor(theme.colorScheme.onSurface));
    m_remainingCount->setPalette(countColors);

    m_leadingRow->setButtons(expanded ? m_inputs.leadingActions
                                      : QList<MobileActionButton::Inputs>{});
    m_trailingRow->setButtons(expanded ? m_inputs.trailingActions
                                       : QList<MobileActionButton::Inputs>{});
    // Must follow setButtons(), because an expanded row without actions hides its group too.
    m_leadingRow->setVisible(expanded && !m_leadingRow->buttons().isEmpty());
    m_trailingRow->setVisible(expanded && !m_trailingRow->buttons().isEmpty());

    // The page buttons take the place of the groups, so the two are never shown together.
    const bool pageButtons = !expanded && m_inputs.showPageButtons;
    MobileActionButton::Inputs pageUp;
    pageUp.icon = QStringLiteral("keyboard_arrow_up");
    pageUp.tooltip = texts.uiKeyPageUp();
    pageUp.onPressed = m_inputs.onPageUp;
    pageUp.filled = false;
    m_pageUpButton->setInputs(std::move(pageUp));
    m_pageUpButton->setVisible(pageButtons);
    MobileActionButton::Inputs pageDown;
    pageDown.icon = QStringLiteral("keyboard_arrow_down");
    pageDown.tooltip = texts.uiPageDown();
    pageDown.onPressed = m_inputs.onPageDown;
    pageDown.filled = false;
    m_pageDownButton->setInputs(std::move(pageDown));
    m_pageDownButton->setVisible(pageButtons);

    m_dialButton->setExpanded(expanded);
    MobileDialDragRecognizer::Handlers handlers = m_inputs.dragHandlers;
    // The tap always comes from onToggleExpanded; a tap handler inside dragHandlers is
    // overwritten. Setting handlers keeps the press position and axis, so a drag that triggers
    // this refresh carries on with the new ones.
    handlers.onTap = m_inputs.onToggleExpanded;
    m_dialButton->recognizer().setHandlers(std::move(handlers));

    MobileActionButton::Inputs exit;
    exit.icon = QStringLiteral("exit_to_app");
    // While a card is being edited during a review, the button leaves editing first. Once the
    // inputs arrive with isEditing false, the same button leaves the review.
    exit.tooltip = m_inputs.isEditing ? QStringLiteral("Exit edit mode") : texts.reviewExitRecall();
    exit.onPressed = m_inputs.isEditing ? m_inputs.onExitEdit : m_inputs.onExitReview;
    m_exitButton->setInputs(std::move(exit));
    m_exitButton->setVisible(expanded && m_inputs.isReviewActive);
}

void MobileActionDialMainRow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // The count's colour and font are stored in the label and not looked up at paint time, so
        // a plain repaint would keep the old theme.
        refresh();
    }
}

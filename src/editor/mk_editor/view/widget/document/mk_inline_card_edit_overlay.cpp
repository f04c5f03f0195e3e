/*
 * Draws a small on/off switch and runs a floating box that edits the card link around the caret.
 * findTarget decides from the caret whether a box is due and which link it belongs to,
 * buildBoxContent makes the box's widgets, and updateBox stores the link in m_link and brings both
 * controls in line with it. The controls then act on m_link through commands passed to execute, so
 * a click works on the link of the last update. Without a stored link both actions do nothing.
 */
#include "editor/mk_editor/view/widget/document/mk_inline_card_edit_overlay.h"

#include "editor/mk_editor/document/links/mk_internal_link_target.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/commands/srs/mk_remove_inline_card_command.h"
#include "editor/mk_editor/view_model/commands/srs/mk_update_card_tag_table_mode_command.h"
#include "l10n/mk_app_localizations.h"
#include "ui/mk_view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>

// ---- the switch ----

MkOverlaySwitch::MkOverlaySwitch(QWidget *parent) : QAbstractButton(parent)
{
    setCheckable(true);
    setFixedSize(36, 24);
    setCursor(Qt::PointingHandCursor);
}

void MkOverlaySwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 52 x 32 switch scaled by 0.72, centred in the box.
    constexpr double scale = 0.72;
    const QSizeF track(52 * scale, 32 * scale);
    const QRectF trackRect(QPointF((width() - track.width()) / 2, (height() - track.height()) / 2),
                           track);
    const QColor accent = QColor::fromRgb(0x1E88E5);
    painter.setPen(isChecked() ? Qt::NoPen : QPen(QColor(0x79747E), 1.5));
    painter.setBrush(isChecked() ? accent : QColor(0xE7E0EC));
    painter.drawRoundedRect(trackRect, trackRect.height() / 2, trackRect.height() / 2);
    const double knob = (isChecked() ? 24 : 16) * scale;
    // The knob's centre lies half a track height from the end it rests at: the track is 32 * 0.72
    // = 23.04 px high, so 11.52 px. Its diameter is 17.28 px when on and 11.52 px when off, and
    // drawEllipse takes half of that as the radius.
    const double centreX = isChecked() ? trackRect.right() - trackRect.height() / 2
                                       : trackRect.left() + trackRect.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(isChecked() ? QColor(Qt::white) : QColor(0x79747E));
    painter.drawEllipse(QPointF(centreX, trackRect.center().y()), knob / 2, knob / 2);
}

// ---- the overlay ----

MkInlineCardEditOverlay::MkInlineCardEditOverlay(QWidget *parent)
    : MkAnchoredOverlayLayer(QStringLiteral("card-edit-box"), 0, parent)
{
    const MkThemeData &theme = MkViewContext::themeOf(parent ? parent : this);
    m_errorColor = QColor::fromRgba(theme.colorScheme.error);
    m_disabledColor = QColor::fromRgba(theme.disabledColor());
}

void MkInlineCardEditOverlay::buildBoxContent()
{
    const AppLocalizations &texts =
        MkViewContext::localizationsOf(parentWidget() ? parentWidget() : this);
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto *icon = new QLabel;
    icon->setPixmap(mkOverlayIcon(MkOverlayIcon::table, 16, Qt::black).pixmap(16, 16));
    row->addWidget(icon);
    row->addSpacing(5);
    auto *label = new QLabel(texts.uiHideTableColumns());
    QFont font = label->font();
    font.setPixelSize(13);
    label->setFont(font);
    row->addWidget(label);
    row->addSpacing(4);
    m_switch = new MkOverlaySwitch;
    // Listens to clicked, which setChecked does not emit. Were it toggled, the setChecked call in
    // updateBox would run a command on the link just because the caret moved to another card.
    connect(m_switch, &QAbstractButton::clicked, this, [this](bool on) { setTableHidden(on); });
    row->addWidget(m_switch);
    row->addSpacing(4);
    m_removeButton = new QToolButton;
    m_removeButton->setIconSize(QSize(18, 18));
    m_removeButton->setMinimumSize(28, 28);
    m_removeButton->setAutoRaise(true);
    m_removeButton->setStyleSheet(QStringLiteral("QToolButton { padding: 0; }"));
    m_removeButton->setToolTip(texts.uiRemoveCardTag());
    connect(m_removeButton, &QToolButton::clicked, this, [this] { removeCardTag(); });
    row->addWidget(m_removeButton);
    setBoxContent(content, QMargins(8, 6, 8, 6));
}

bool MkInlineCardEditOverlay::targetHasHiddenTables(const QString &url)
{
    const std::optional<MkInternalLinkTarget> target = MkInternalLinkTarget::parse(url);
    const QString fields = target && target->kind() == MkInternalLinkKind::card
        ? target->payload().value_or(QString())
        : url.mid(3);
    // Compares whole fields between commas, so "a, Table=Hide" matches through its second field,
    // while "table=hidden" does not.
    for (const QString &field : fields.split(QLatin1Char(','))) {
        if (field.trimmed().toLower() == QLatin1String("table=hide")) {
            return true;
        }
    }
    return false;
}

std::optional<MkAnchoredOverlayLayer::Target> MkInlineCardEditOverlay::findTarget() const
{
    const MkNode::Ptr active = caretActiveNode();
    const std::optional<DocumentPosition> &caret = inputs().caretPosition;
    // The caret must sit on the active node itself and be counted in Markdown offsets; the range
    // built below spans the link's Markdown, so a caret in another offset space yields no box.
    if (!active || !caret || caret->node() != active
        || caret->offsetSpace() != OffsetSpace::markdown) {
        return std::nullopt;
    }
    const auto *link = dynamic_cast<const MkInlineLinkNode *>(active.get());
    if (!link || !MkInternalLinkTarget::isCardLink(link->text(), link->url())
        || !hasInteriorMarkdownCaretOnNode(caret, *active)) {
        return std::nullopt;
    }
    return Target{QStringLiteral("card:") + active->id(), active,
                  inlineNodeMarkdownStartPosition(active), inlineNodeMarkdownEndPosition(active)};
}

void MkInlineCardEditOverlay::updateBox(const Target &target)
{
    m_link = std::dynamic_pointer_cast<MkInlineLinkNode>(target.node);
    // The switch is read back from the link's target at each update, so it follows a change of the
    // document that did not come from a click here.
    m_switch->setChecked(m_link && targetHasHiddenTables(m_link->url()));
    MkDocumentView *view = liveView();
    // A view that is gone counts as not editable, which greys the button out instead of failing.
    const bool editable = view && view->editable();
    m_removeButton->setEnabled(editable);
    m_removeButton->setIcon(
        mkOverlayIcon(MkOverlayIcon::remove, 18, editable ? m_errorColor : m_disabledColor));
}

void MkInlineCardEditOverlay::setTableHidden(bool hidden)
{
    if (m_link) {
        execute(UpdateCardTagTableModeCommand(m_link, hidden));
    }
}

void MkInlineCardEditOverlay::removeCardTag()
{
    // Tests editability again because the method is public and can be called without going through
    // the button that updateBox disables.
    MkDocumentView *view = liveView();
    if (m_link && view && view->editable()) {
        execute(RemoveInlineCardCommand(m_link));
    }
}

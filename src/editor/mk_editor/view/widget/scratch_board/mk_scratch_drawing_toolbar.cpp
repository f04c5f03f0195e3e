/*
 * Builds a row of drawing buttons that shows the state it is given and reports clicks through
 * callbacks. A click changes nothing here: the new look comes with the next setState(), which
 * redraws icons, enabled flags and highlights through refresh(). Colour and width are chosen in
 * popup menus whose entries carry their value as action data. Buttons are found by position, so
 * their order in the constructor, the enum and the lists in refresh() must agree.
 */
#include "editor/mk_editor/view/widget/scratch_board/mk_scratch_drawing_toolbar.h"

#include "editor/mk_editor/view/node_view/scratch_board/mk_scratch_board_document.h"
#include "l10n/mk_app_localizations.h"
#include "theme/mk_theme_data.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/mk_view_context.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace {

// Positions in m_buttons, in the order the constructor adds them; a new button needs an entry here
// and in each list in refresh().
enum ButtonIndex { undoButton, redoButton, penButton, colorButton, widthButton, eraserButton,
                   strokeEraserButton, clearButton, doneButton };

const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kWhiteSwatchBorder(0xB8, 0xB8, 0xB8);
const QColor kWhiteSampleColor(0x6B, 0x72, 0x80);

bool isPureWhite(const QColor &color)
{
    return color.rgba() == kWhite.rgba();
}

} // namespace

const QList<ScratchPaletteColor> &ScratchDrawingToolbar::palette()
{
    static const QList<ScratchPaletteColor> colors{
        {QStringLiteral("Black"), QColor(0x11, 0x11, 0x11)},
        {QStringLiteral("Red"), QColor(0xDC, 0x26, 0x26)},
        {QStringLiteral("Orange"), QColor(0xEA, 0x58, 0x0C)},
        {QStringLiteral("Yellow"), QColor(0xEA, 0xB3, 0x08)},
        {QStringLiteral("Green"), QColor(0x16, 0xA3, 0x4A)},
        {QStringLiteral("Blue"), QColor(0x25, 0x63, 0xEB)},
        {QStringLiteral("Purple"), QColor(0x93, 0x33, 0xEA)},
        {QStringLiteral("Gray"), QColor(0x6B, 0x72, 0x80)},
        {QStringLiteral("White"), kWhite},
    };
    return colors;
}

const QList<double> &ScratchDrawingToolbar::widths()
{
    static const QList<double> values{1, 2, 3, 5, 8, 12};
    return values;
}

// The click handlers read m_actions when they run, not when they are connected, so a later change
// of m_actions takes effect without reconnecting.
ScratchDrawingToolbar::ScratchDrawingToolbar(QWidget *parent) : QFrame(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    // An unset action is skipped, since calling an empty std::function throws.
    const auto call = [](const std::function<void()> &action) {
        if (action)
            action();
    };
    addButton(texts.uiUndoStroke(), [this, call] { call(m_actions.onUndo); });
    addButton(texts.uiRedoStroke(), [this, call] { call(m_actions.onRedo); });
    // The pen has no flag of its own: it counts as selected while both erasers are off, so
    // choosing it turns both off.
    addButton(texts.uiPen(), [this] {
        if (m_actions.onEraserActiveChanged)
            m_actions.onEraserActiveChanged(false);
        if (m_actions.onStrokeEraserActiveChanged)
            m_actions.onStrokeEraserActiveChanged(false);
    });
    addButton(texts.uiPenColor(), [this] { openColorMenu(); });
    addButton(texts.uiStrokeWidth(), [this] { openWidthMenu(); });
    addButton(texts.uiEraser(), [this] {
        if (m_actions.onEraserActiveChanged)
            m_actions.onEraserActiveChanged(true);
    });
    addButton(texts.uiEraseStroke(), [this] {
        if (m_actions.onStrokeEraserActiveChanged)
            m_actions.onStrokeEraserActiveChanged(true);
    });
    addButton(texts.uiClearBoard(), [this, call] { call(m_actions.onClear); });
    addButton(texts.uiDoneDrawing(), [this, call] { call(m_actions.onDone); });
    for (QToolButton *button : std::as_const(m_buttons))
        row->addWidget(button);
    // setState() skips an unchanged state, so the first look has to be set here.
    refresh();
}

// Creates a button owned by the toolbar and appends it to m_buttons, which fixes its index; the
// constructor then puts it in the row.
QToolButton *ScratchDrawingToolbar::addButton(const QString &tooltip, std::function<void()> pressed)
{
    auto *button = new QToolButton(this);
    button->setFixedSize(kButtonSize, kButtonSize);
    button->setIconSize(QSize(kIconSize, kIconSize));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);
    connect(button, &QToolButton::clicked, this, [pressed = std::move(pressed)] { pressed(); });
    m_buttons.append(button);
    return button;
}

void ScratchDrawingToolbar::setState(const State &state)
{
    if (state == m_state)
        return;
    m_state = state;
    refresh();
}

QColor ScratchDrawingToolbar::selectionColor() const
{
    return QColor::fromRgba(MkViewContext::themeOf(this).colorScheme.primary);
}

// Sets icon, enabled flag and style of each button from m_state and the theme. The lists below
// hold one entry per ButtonIndex value, so a button without an entry would read past their end.
void ScratchDrawingToolbar::refresh()
{
    const MkColorScheme &scheme = MkViewContext::themeOf(this).colorScheme;
    // A primaryContainer of 0 counts as not set and falls back to primary; the foreground makes
    // the same test, so both colours come from one pair.
    const QColor background = QColor::fromRgba(scheme.primaryContainer ? scheme.primaryContainer
                                                                        : scheme.primary);
    const QColor foreground = QColor::fromRgba(
        scheme.primaryContainer ? scheme.onPrimaryContainer : scheme.onPrimary);
    const QColor normal = QColor::fromRgba(scheme.onSurface);
    const bool penSelected = !m_state.isEraserActive && !m_state.isStrokeEraserActive;
    // Pen, colour and width light up together, as the last two belong to the pen.
    const QList<bool> selected{false, false, penSelected, penSelected, penSelected,
                               m_state.isEraserActive, m_state.isStrokeEraserActive, false, false};
    const QList<bool> enabled{m_state.canUndo, m_state.canRedo, true, true, true, true, true,
                              m_state.canUndo, true};
    struct Glyph
    {
        const char *name;
        MkMaterialIconStyle style;
    };
    // The two null names belong to the colour and width buttons, whose icons are drawn from the
    // state; the loop must keep them away from the glyph lookup.
    const QList<Glyph> glyphs{{"undo", MkMaterialIconStyle::filled},
                              {"redo", MkMaterialIconStyle::filled},
                              {"draw", MkMaterialIconStyle::filled},
                              {nullptr, MkMaterialIconStyle::filled},
                              {nullptr, MkMaterialIconStyle::filled},
                              {"cleaning_services", MkMaterialIconStyle::outlined},
                              {"edit_off", MkMaterialIconStyle::filled},
                              {"delete", MkMaterialIconStyle::outlined},
                              {"check", MkMaterialIconStyle::filled}};
    const qreal ratio = devicePixelRatioF();
    for (int index = 0; index < m_buttons.size(); ++index) {
        QToolButton *button = m_buttons.at(index);
        const bool isSelected = selected.at(index);
        const QColor ink = isSelected ? foreground : normal;
        if (index == colorButton) {
            button->setIcon(QIcon(colorSwatch(m_state.penColor, false, selectionColor(), ratio)));
        } else if (index == widthButton) {
            button->setIcon(QIcon(widthSample(m_state.penWidth, m_state.penColor, false,
                                              selectionColor(), ratio)));
        } else {
            button->setIcon(mkMaterialIcon(QString::fromLatin1(glyphs.at(index).name), ink,
                                           glyphs.at(index).style));
        }
        button->setEnabled(enabled.at(index));
        button->setProperty("selected", isSelected);
        button->setStyleSheet(isSelected ? QStringLiteral("QToolButton { background: %1; "
                                                          "border: none; border-radius: 4px; }")
                                               .arg(background.name(QColor::HexArgb))
                                         : QStringLiteral("QToolButton { border: none; }"));
    }
}

void ScratchDrawingToolbar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor background = QColor::fromRgba(MkViewContext::themeOf(this).appColors().codeBlockBackground);
    background.setAlphaF(0.95);
    // A slight shadow line stands for the raised surface.
    painter.setPen(QPen(QColor(0, 0, 0, 40), 1));
    painter.setBrush(background);
    painter.drawRoundedRect(box, 4, 4);
}

// Draws a filled circle with a border: 2 wide in the selection colour when selected, grey for pure
// white, which would be lost on a light ground, and otherwise black at alpha 41 (255 * 0.16,
// rounded).
QPixmap ScratchDrawingToolbar::colorSwatch(const QColor &color, bool selected,
                                           const QColor &selectionColor, qreal devicePixelRatio)
{
    QPixmap pixmap(QSize(kIconSize, kIconSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor border = QColor(0, 0, 0, qRound(255 * 0.16));
    double borderWidth = 1;
    if (selected) {
        border = selectionColor;
        borderWidth = 2;
    } else if (isPureWhite(color)) {
        border = kWhiteSwatchBorder;
    }
    painter.setPen(QPen(border, borderWidth));
    painter.setBrush(color);
    // The pen is centred on the outline, so half its width is kept free: a border 2 wide gives an
    // inset of 1 and is not cut at the edge.
    const double inset = borderWidth / 2;
    painter.drawEllipse(QRectF(inset, inset, kIconSize - 2 * inset, kIconSize - 2 * inset));
    return pixmap;
}

// Draws a horizontal line at the real pen width in the pen colour; pure white is replaced by grey
// so that it stays visible.
QPixmap ScratchDrawingToolbar::widthSample(double width, const QColor &color, bool selected,
                                           const QColor &selectionColor, qreal devicePixelRatio)
{
    constexpr int sampleWidth = 30;
    QPixmap pixmap(QSize(sampleWidth, kIconSize) * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (selected) {
        painter.setPen(QPen(selectionColor, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(1, 1, sampleWidth - 2, kIconSize - 2), 3, 3);
    }
    painter.setPen(QPen(isPureWhite(color) ? kWhiteSampleColor : color, width, Qt::SolidLine,
                        Qt::RoundCap));
    // Round caps add half the width at both ends: between 5 and 25, a width of 8 covers 1 to 29.
    painter.drawLine(QPointF(5, kIconSize / 2.0), QPointF(sampleWidth - 5, kIconSize / 2.0));
    return pixmap;
}

// The menu shows m_state as it is at the call and does not follow later changes, so each opening
// builds a new one. The entry matching the pen colour gets the selection ring; alpha is left out
// of that comparison.
QMenu *ScratchDrawingToolbar::createColorMenu(QWidget *parent) const
{
    auto *menu = new QMenu(parent);
    const qreal ratio = devicePixelRatioF();
    for (const ScratchPaletteColor &entry : palette()) {
        QAction *action = menu->addAction(
            QIcon(colorSwatch(entry.color, entry.color.rgb() == m_state.penColor.rgb(),
                              selectionColor(), ratio)),
            entry.name);
        action->setData(entry.color);
    }
    return menu;
}

// The samples use the current pen colour. The selected entry is found by exact comparison, so a
// pen width missing from widths(), such as 4, marks none.
QMenu *ScratchDrawingToolbar::createWidthMenu(QWidget *parent) const
{
    auto *menu = new QMenu(parent);
    const qreal ratio = devicePixelRatioF();
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    for (double width : widths()) {
        QAction *action = menu->addAction(
            QIcon(widthSample(width, m_state.penColor, width == m_state.penWidth, selectionColor(),
                              ratio)),
            texts.uiPixelValue(formatScratchJsonNumber(width)));
        action->setData(width);
    }
    // Matches the 30-pixel width of the samples, which a smaller icon size would scale down.
    menu->setStyleSheet(QStringLiteral("QMenu { icon-size: 30px; }"));
    return menu;
}

// Opens the menu at the button's lower left corner and waits for a choice. The result goes only to
// the callback; the swatch changes once setState() brings the new colour.
void ScratchDrawingToolbar::openColorMenu()
{
    QMenu *menu = createColorMenu(this);
    QToolButton *anchor = m_buttons.at(colorButton);
    const QPointer<ScratchDrawingToolbar> alive(this);
    QAction *chosen = menu->exec(anchor->mapToGlobal(QPoint(0, anchor->height())));
    // A menu closed without a choice returns null, which leaves the value invalid and skips the
    // callback.
    const QVariant value = chosen ? chosen->data() : QVariant();
    menu->deleteLater();
    if (alive && value.isValid() && m_actions.onPenColorChanged)
        m_actions.onPenColorChanged(value.value<QColor>());
}

// Works like openColorMenu(), with the width carried as a double: choosing the sixth entry reports
// 12.
void ScratchDrawingToolbar::openWidthMenu()
{
    QMenu *menu = createWidthMenu(this);
    QToolButton *anchor = m_buttons.at(widthButton);
    const QPointer<ScratchDrawingToolbar> alive(this);
    QAction *chosen = menu->exec(anchor->mapToGlobal(QPoint(0, anchor->height())));
    const QVariant value = chosen ? chosen->data() : QVariant();
    menu->deleteLater();
    if (alive && value.isValid() && m_actions.onPenWidthChanged)
        m_actions.onPenWidthChanged(value.toDouble());
}

/*
 * Builds a fixed-height column of button rows from a set of callbacks and a resolver that turns
 * action ids into handles. New inputs and palette changes both run rebuild(), which retires the
 * old rows, resolves ids through a short-lived map and adds the rows that apply. A press on a
 * document action goes through its handle and, on success, asks the owner to close the panel,
 * while the other buttons just run their callback. The lookup methods read the current rows, so
 * the pointers they return should not be kept across a rebuild.
 */
#include "workspace/widgets/mobile/mk_mobile_tools_panel.h"

#include "editor/mk_editor/mk_doc_action_handle.h"
#include "l10n/mk_app_localizations.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/mk_view_context.h"
#include "workspace/widgets/mobile/mk_mobile_action_button.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHash>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <optional>

// Holds the resolver by reference, so an instance must not outlive the function it was given.
// rebuild() keeps it on the stack and hands it to docActionButton(), which takes its handles from
// the same map.
class MobileToolsPanel::ResolvedActions
{
public:
    explicit ResolvedActions(const DocActionResolver &resolve) : m_resolve(resolve) {}

    std::shared_ptr<MkDocActionHandle> handle(MkDocActionId id)
    {
        const auto found = m_handles.constFind(id);
        // A stored null counts as found, so an id that did not resolve is not asked for again in
        // the same rebuild.
        if (found != m_handles.constEnd()) {
            return *found;
        }
        // With no resolver set, each id maps to null, and the rows made up only of document
        // actions stay away.
        std::shared_ptr<MkDocActionHandle> handle = m_resolve ? m_resolve(id) : nullptr;
        m_handles.insert(id, handle);
        return handle;
    }

    bool anyResolves(std::initializer_list<MkDocActionId> ids)
    {
        bool any = false;
        for (MkDocActionId id : ids) {
            // Every id is looked up, so the rows below read them from the map.
            any = handle(id) != nullptr || any;
        }
        return any;
    }

private:
    const DocActionResolver &m_resolve;
    QHash<MkDocActionId, std::shared_ptr<MkDocActionHandle>> m_handles;
};

// Sets up the scroll area and its layout once; later rebuilds replace only the rows inside.
// m_columnContent starts without a parent and passes to the scroll area in setWidget().
MobileToolsPanel::MobileToolsPanel(QWidget *parent)
    : QWidget(parent)
    , m_column(new QScrollArea(this))
    , m_columnContent(new QWidget)
    , m_rowsLayout(new QVBoxLayout(m_columnContent))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_column->setFrameShape(QFrame::NoFrame);
    m_column->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_column->setWidgetResizable(true);
    m_column->viewport()->setAutoFillBackground(false);
    m_rowsLayout->setContentsMargins(kPadding, kPadding, kPadding, 0);
    m_rowsLayout->setSpacing(kRowSpacing);
    // The stretch pushes the rows to the top and must stay the last item, because addRow() inserts
    // at count() - 1.
    m_rowsLayout->addStretch(1);
    m_column->setWidget(m_columnContent);
    // setWidget turns the background on; the panel paints its own.
    m_columnContent->setAutoFillBackground(false);
    outer->addWidget(m_column);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Runs with default inputs: height 0, no resolver and no callbacks. That still gives a symbols
    // row and an insertion row, with no action behind their buttons.
    rebuild();
}

MobileToolsPanel::~MobileToolsPanel() = default;

// Replaces the whole set, so a callback left out of the new inputs is gone and does not keep its
// earlier value.
void MobileToolsPanel::setInputs(Inputs inputs)
{
    m_inputs = std::move(inputs);
    rebuild();
}

QList<MobileToolsPanel::RowKind> MobileToolsPanel::rowKinds() const
{
    QList<RowKind> kinds;
    for (const auto &[kind, row] : m_rows) {
        kinds.append(kind);
    }
    return kinds;
}

QList<MobileActionButton *> MobileToolsPanel::buttonsOf(RowKind kind) const
{
    // A rebuild adds a kind at most once, so the first match is the only one.
    for (const auto &[rowKind, row] : m_rows) {
        if (rowKind == kind) {
            return row->buttons();
        }
    }
    return {};
}

MobileActionButton *MobileToolsPanel::buttonWithTooltip(const QString &tooltip) const
{
    for (const auto &[kind, row] : m_rows) {
        for (MobileActionButton *button : row->buttons()) {
            // Tooltips come from the localized texts, so the argument must be in the current
            // language. If two buttons share one, the upper row wins, then the earlier button in
            // it.
            if (button->inputs().tooltip == tooltip) {
                return button;
            }
        }
    }
    return nullptr;
}

QSize MobileToolsPanel::sizeHint() const
{
    // Rounds as rebuild() does for the fixed height, so the two agree: 260.6 gives 261 in both.
    return {QWidget::sizeHint().width(), qRound(m_inputs.height)};
}

void MobileToolsPanel::closePanel() const
{
    if (m_inputs.onToggleToolsPanel) {
        // Runs a copy, because the callback may lead to setInputs(), which would overwrite the
        // stored function while it is still executing.
        const Action close = m_inputs.onToggleToolsPanel;
        close();
    }
}

std::optional<MobileActionButton::Inputs>
MobileToolsPanel::docActionButton(ResolvedActions &resolved, MkDocActionId id, const QString &icon,
                                  const QString &label, const QString &tooltip,
                                  MkMaterialIconStyle iconStyle)
{
    const std::shared_ptr<MkDocActionHandle> handle = resolved.handle(id);
    // addRow() drops the empty result, so callers can list every button of a row without checking
    // each one.
    if (!handle) {
        return std::nullopt;
    }
    MobileActionButton::Inputs button;
    button.icon = icon;
    button.iconStyle = iconStyle;
    if (!label.isEmpty()) {
        button.label = label;
    }
    button.tooltip = tooltip;
    // The enabled state is read once, here. A handle that changes later shows it only after the
    // next rebuild; until then a disabled action has no onPressed.
    if (handle->isEnabled()) {
        // The lambda shares ownership of the handle, which therefore outlives the rebuild's map.
        // The panel is held weakly, since invoking the action may destroy it; that is why the
        // guard is tested after invoke(). A failed invocation leaves the panel open.
        QPointer<MobileToolsPanel> guard(this);
        button.onPressed = [guard, handle] {
            if (handle->invoke() && guard) {
                guard->closePanel();
            }
        };
    }
    return button;
}

void MobileToolsPanel::addRow(RowKind kind,
                              QList<std::optional<MobileActionButton::Inputs>> buttons)
{
    // If only bold and link resolve, the inline row arrives with six entries, four of them empty,
    // and two buttons remain.
    QList<MobileActionButton::Inputs> present;
    for (std::optional<MobileActionButton::Inputs> &button : buttons) {
        if (button) {
            present.append(std::move(*button));
        }
    }
    auto *row = new MobileToolsPanelRow(m_columnContent);
    row->setButtons(present);
    // Inserts just above the trailing stretch: with the stretch alone count() is 1 and the row
    // goes to index 0, the next one to index 1. Rows thus stack in the order of the addRow()
    // calls.
    m_rowsLayout->insertWidget(m_rowsLayout->count() - 1, row, 0, Qt::AlignLeft);
    m_rows.append({kind, row});
}

void MobileToolsPanel::rebuild()
{
    // Old rows leave the screen and the layout at once, though they are deleted later. If they
    // stayed in the layout, the new rows would be placed below them until the deletion ran.
    for (const auto &[kind, row] : std::as_const(m_rows)) {
        // Later: a button of the old row may be running the action that caused this rebuild.
        row->hide();
        m_rowsLayout->removeWidget(row);
        row->deleteLater();
    }
    // Cleared before new rows are added, so the lookup methods cannot return a row that awaits
    // deletion.
    m_rows.clear();
    // A negative height is clamped, so -3 gives 0.
    setFixedHeight(qMax(0, qRound(m_inputs.height)));

    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    ResolvedActions resolved(m_inputs.resolveDocAction);
    // Both helpers return an optional although they always have a value, so that their buttons fit
    // in one list with those of docActionButton().
    const auto labelled = [](const QString &label, const QString &tooltip, Action action) {
        MobileActionButton::Inputs button;
        button.label = label;
        button.tooltip = tooltip;
        button.onPressed = std::move(action);
        return std::optional<MobileActionButton::Inputs>(std::move(button));
    };
    const auto iconed = [](const QString &icon, MkMaterialIconStyle style, const QString &tooltip,
                           Action action) {
        MobileActionButton::Inputs button;
        button.icon = icon;
        button.iconStyle = style;
        button.tooltip = tooltip;
        button.onPressed = std::move(action);
        return std::optional<MobileActionButton::Inputs>(std::move(button));
    };

    struct Symbol
    {
        QString label;
        QString inserted;
        QString tooltip;
    };
    // Label and inserted text differ for the bracket pairs: the button reads "[]" but passes only
    // "[" to the callback. The other symbols pass what they show.
    const QList<Symbol> symbols{
        {QStringLiteral("`"), QStringLiteral("`"), texts.uiBacktick()},
        {QStringLiteral("[]"), QStringLiteral("["), texts.uiBrackets()},
        {QStringLiteral("()"), QStringLiteral("("), texts.uiParentheses()},
        {QStringLiteral("$"), QStringLiteral("$"), texts.uiDollarSign()},
        {QStringLiteral("*"), QStringLiteral("*"), texts.uiAsterisk()},
        {QStringLiteral("_"), QStringLiteral("_"), texts.uiUnderscore()},
        {QStringLiteral("~"), QStringLiteral("~"), texts.uiTilde()},
        {QStringLiteral("#"), QStringLiteral("#"), texts.uiHash()},
        {QStringLiteral("{}"), QStringLiteral("{"), texts.uiBraces()},
    };
    QList<std::optional<MobileActionButton::Inputs>> symbolButtons;
    for (const Symbol &symbol : symbols) {
        // Without onInsertSymbol the buttons are still listed, but with an empty action.
        Action insert;
        if (m_inputs.onInsertSymbol) {
            // Captures copies of the callback and the text, since the symbol list ends with this
            // function and m_inputs may be replaced while a button is in use.
            insert = [onInsert = m_inputs.onInsertSymbol, text = symbol.inserted] { onInsert(text); };
        }
        symbolButtons.append(labelled(symbol.label, symbol.tooltip, std::move(insert)));
    }
    addRow(RowKind::symbols, symbolButtons);

    using Id = MkDocActionId;
    // Without this check a row with no buttons would be added when nothing resolves. The ids must
    // match the buttons below: one missing here would not bring up the row when it is the only
    // action that resolves.
    if (resolved.anyResolves({Id::bold, Id::italic, Id::inlineCode, Id::link, Id::turnToCard,
                              Id::toggleTodo})) {
        addRow(RowKind::inlineFormatting,
               {
                   docActionButton(resolved, Id::bold, QStringLiteral("format_bold"), {},
                                   texts.uiBold()),
                   docActionButton(resolved, Id::italic, QStringLiteral("format_italic"), {},
                                   texts.uiItalic()),
                   docActionButton(resolved, Id::inlineCode, {}, QStringLiteral("</>"),
                                   texts.uiCode()),
                   docActionButton(resolved, Id::link, QStringLiteral("link"), {}, texts.uiLink()),
                   docActionButton(resolved, Id::turnToCard, QStringLiteral("quiz"), {},
                                   texts.uiCard(), MkMaterialIconStyle::outlined),
                   docActionButton(resolved, Id::toggleTodo, QStringLiteral("check_circle_outline"),
                                   {}, texts.uiTurnToTodo()),
               });
    }
    // Same rule as for the inline row: a single resolving id is enough to show the row, and the
    // others are left out one by one.
    if (resolved.anyResolves({Id::heading1, Id::heading2, Id::heading3, Id::unorderedList,
                              Id::orderedList, Id::taskList, Id::decreaseBlockLevel,
                              Id::increaseBlockLevel})) {
        addRow(RowKind::blocks,
               {
                   docActionButton(resolved, Id::heading1, {}, QStringLiteral("H1"),
                                   texts.uiHeading1()),
                   docActionButton(resolved, Id::heading2, {}, QStringLiteral("H2"),
                                   texts.uiHeading2()),
                   docActionButton(resolved, Id::heading3, {}, QStringLiteral("H3"),
                                   texts.uiHeading3()),
                   docActionButton(resolved, Id::unorderedList,
                                   QStringLiteral("format_list_bulleted"), {},
                                   texts.uiBulletedList()),
                   docActionButton(resolved, Id::orderedList, QStringLiteral("format_list_numbered"),
                                   {}, texts.uiNumberedList()),
                   docActionButton(resolved, Id::taskList, QStringLiteral("checklist"), {},
                                   texts.uiTaskList()),
                   docActionButton(resolved, Id::decreaseBlockLevel,
                                   QStringLiteral("format_indent_decrease"), {},
                                   texts.uiDecreaseBlockLevel()),
                   docActionButton(resolved, Id::increaseBlockLevel,
                                   QStringLiteral("format_indent_increase"), {},
                                   texts.uiIncreaseBlockLevel()),
               });
    }

    // This row has no check, because date and time are listed even when their callbacks are empty.
    // With only onRecordAudio set and no document actions, it holds date, time and microphone.
    QList<std::optional<MobileActionButton::Inputs>> insertion{
        iconed(QStringLiteral("calendar_today"), MkMaterialIconStyle::filled, texts.uiDate(),
               m_inputs.onInsertDate),
        iconed(QStringLiteral("schedule"), MkMaterialIconStyle::outlined, texts.uiTime(),
               m_inputs.onInsertTime),
        docActionButton(resolved, Id::insertScratchBoard, QStringLiteral("gesture"), {},
                        texts.uiScratch()),
    };
    if (m_inputs.onInsertImage) {
        insertion.append(iconed(QStringLiteral("image"), MkMaterialIconStyle::outlined,
                                texts.uiImageFromGalleryOrFolder(), m_inputs.onInsertImage));
    }
    if (m_inputs.onInsertPhoto) {
        insertion.append(iconed(QStringLiteral("photo_camera"), MkMaterialIconStyle::filled,
                                texts.uiCamera(), m_inputs.onInsertPhoto));
    }
    if (m_inputs.onRecordAudio) {
        insertion.append(iconed(QStringLiteral("mic"), MkMaterialIconStyle::filled,
                                texts.uiRecord(), m_inputs.onRecordAudio));
    }
    // The order of the append calls is the order on screen, so the document actions here follow
    // the media buttons and come before the daily one.
    insertion.append(docActionButton(resolved, Id::insertTable, QStringLiteral("table_view"), {},
                                     texts.uiInsertTable(), MkMaterialIconStyle::outlined));
    insertion.append(docActionButton(resolved, Id::insertTableOfContents, QStringLiteral("toc"),
                                     {}, texts.uiInsertTableOfContents()));
    insertion.append(docActionButton(resolved, Id::insertDivider, QStringLiteral("horizontal_rule"),
                                     {}, texts.uiInsertDivider()));
    if (m_inputs.onAddToDaily) {
        insertion.append(iconed(QStringLiteral("note_add"), MkMaterialIconStyle::outlined,
                                texts.uiAddToDaily(), m_inputs.onAddToDaily));
    }
    addRow(RowKind::insertion, insertion);
    update();
}

void MobileToolsPanel::paintEvent(QPaintEvent *)
{
    const MkColorScheme &scheme = MkViewContext::themeOf(this).colorScheme;
    // A surfaceContainer of 0 is taken as not set, and the plain surface colour is used.
    QColor background =
        mkColor(scheme.surfaceContainer != 0 ? scheme.surfaceContainer : scheme.surface);
    // Scales the colour's own alpha instead of replacing it: 1.0 becomes 0.96 and 0.5 becomes
    // 0.48.
    background.setAlphaF(background.alphaF() * kBackgroundOpacity);
    QPainter painter(this);
    painter.fillRect(rect(), background);
}

void MobileToolsPanel::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) {
        // A full rebuild also resolves the document actions again, so buttons can appear or go on
        // a palette change.
        rebuild();
    }
}

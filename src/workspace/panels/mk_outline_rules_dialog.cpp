/*
 * Edits a list of outline rules on a private copy and hands back a result only when it passes
 * validation. The copy lives in m_drafts, one draft per rule, and the row widgets are a view of
 * it: edits in a row write straight into its draft, while adding, removing or moving a rule
 * changes the drafts and then rebuilds all rows. Apply reads the drafts, not the widgets, lets a
 * temporary outline check them, and stores the accepted list before closing. Cancel closes without
 * storing anything.
 */
#include "workspace/panels/mk_outline_rules_dialog.h"

#include "editor/outline/mk_txt_outline.h"
#include "foundation/mk_text.h"
#include "l10n/mk_app_localizations.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_plain_tool_tip.h"
#include "ui/mk_view_context.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QToolButton *rowButton(QWidget *parent, const QString &icon, const QColor &color,
                       MkMaterialIconStyle style = MkMaterialIconStyle::filled)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(mkMaterialIcon(icon, color, style));
    button->setIconSize(QSize(18, 18));
    return button;
}

} // namespace

// A draft is a plain editable value, so it can hold a half-typed rule, such as one with an empty
// pattern.
OutlineRuleDraft OutlineRuleDraft::fromRule(const MkOutlineRule &rule)
{
    return {rule.pattern(), rule.level(), rule.syntax()};
}

QList<MkOutlineRule> OutlineRulesDialog::defaultRules()
{
    return MkTxtOutline::defaultRules();
}

// Builds the fixed frame around the rows: the error on top, the scrolling rows, the add button and
// the actions. m_rowsHost starts without a parent and is owned by the scroll area once setWidget
// is called.
OutlineRulesDialog::OutlineRulesDialog(const QList<MkOutlineRule> &rules, QWidget *parent)
    : QDialog(parent)
    , m_errorLabel(new QLabel(this))
    , m_rowsHost(new QWidget)
    , m_rows(new QVBoxLayout(m_rowsHost))
    , m_addButton(new QPushButton(this))
    , m_defaultButton(new QPushButton(this))
    , m_cancelButton(new QPushButton(this))
    , m_applyButton(new QPushButton(this))
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    const MkThemeData &theme = MkViewContext::themeOf(parent);
    setWindowTitle(texts.panelOutline());
    setModal(true);

    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    QPalette errorColors = m_errorLabel->palette();
    errorColors.setColor(QPalette::WindowText, mkColor(theme.colorScheme.error));
    m_errorLabel->setPalette(errorColors);
    m_errorLabel->hide();

    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(kRowSpacing);
    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(m_rowsHost);

    m_addButton->setText(texts.uiAdd());
    m_addButton->setIcon(mkMaterialIcon(QStringLiteral("add"), mkColor(theme.colorScheme.primary)));
    m_addButton->setFlat(true);
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter would press
    // whichever has the focus. Turning it off here and on the two buttons below leaves Enter to
    // Apply, also from a pattern field.
    m_addButton->setAutoDefault(false);
    connect(m_addButton, &QPushButton::clicked, this, [this] { addRule(); });
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(m_addButton);
    addRow->addStretch(1);

    auto *content = new QWidget(this);
    // The size stays the same however many rules there are; further rows are reached by scrolling.
    content->setFixedSize(kContentWidth, kContentHeight);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->addWidget(m_errorLabel);
    contentLayout->addWidget(scroll, 1);
    contentLayout->addLayout(addRow);

    m_defaultButton->setText(texts.uiDefault());
    m_defaultButton->setAutoDefault(false);
    m_cancelButton->setText(texts.uiCancel());
    m_cancelButton->setAutoDefault(false);
    m_applyButton->setText(texts.uiApply());
    m_applyButton->setDefault(true);
    connect(m_defaultButton, &QPushButton::clicked, this, [this] { restoreDefaults(); });
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_applyButton, &QPushButton::clicked, this, [this] { apply(); });
    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    actions->addWidget(m_defaultButton);
    actions->addWidget(m_cancelButton);
    actions->addWidget(m_applyButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(content, 1);
    layout->addLayout(actions);

    // Comes last because building the rows needs m_rows and its host in place.
    replaceDrafts(rules);
}

OutlineRulesDialog::~OutlineRulesDialog() = default;

// Gives the drafts as they stand, with patterns untrimmed and unchecked, unlike the list that
// apply accepts.
QList<MkOutlineRule> OutlineRulesDialog::draftRules() const
{
    QList<MkOutlineRule> rules;
    rules.reserve(m_drafts.size());
    for (const OutlineRuleDraft &draft : m_drafts) {
        rules.append(MkOutlineRule(draft.pattern, draft.level, draft.syntax));
    }
    return rules;
}

// Finds the widgets by the object names that buildRow sets, so a name must be changed in both
// places. The search goes through nested children, which is how the pattern and help inside the
// inner field are found. An index out of range gives the struct with nothing filled in.
OutlineRulesDialog::RowWidgets OutlineRulesDialog::row(qsizetype index) const
{
    RowWidgets widgets;
    if (index < 0 || index >= m_rowWidgets.size()) {
        return widgets;
    }
    QWidget *row = m_rowWidgets.at(index);
    widgets.level = row->findChild<QComboBox *>(QStringLiteral("level"));
    widgets.syntax = row->findChild<QComboBox *>(QStringLiteral("syntax"));
    widgets.pattern = row->findChild<QLineEdit *>(QStringLiteral("pattern"));
    widgets.help = row->findChild<QLabel *>(QStringLiteral("help"));
    widgets.up = row->findChild<QToolButton *>(QStringLiteral("up"));
    widgets.down = row->findChild<QToolButton *>(QStringLiteral("down"));
    widgets.remove = row->findChild<QToolButton *>(QStringLiteral("remove"));
    return widgets;
}

void OutlineRulesDialog::replaceDrafts(const QList<MkOutlineRule> &rules)
{
    m_drafts.clear();
    for (const MkOutlineRule &rule : rules) {
        m_drafts.append(OutlineRuleDraft::fromRule(rule));
    }
    rebuildRows();
}

// The new rule goes to the end as a level 1 simple pattern with no text. Its row exists only after
// rebuildRows, so the focus is set last, ready for typing.
void OutlineRulesDialog::addRule()
{
    m_drafts.append(OutlineRuleDraft{QString(), 1, MkOutlinePatternSyntax::simple});
    setError(std::nullopt);
    rebuildRows();
    if (QLineEdit *pattern = row(m_drafts.size() - 1).pattern) {
        pattern->setFocus();
    }
}

void OutlineRulesDialog::removeRule(qsizetype index)
{
    if (index < 0 || index >= m_drafts.size()) {
        return;
    }
    m_drafts.removeAt(index);
    // The message may be about the rule just removed, or name another by a number that has now
    // shifted.
    setError(std::nullopt);
    rebuildRows();
}

// Both the old and the new position must exist, so moving the first rule up (0 - 1 = -1) or the
// last one down does nothing. With a delta of 1 or -1 the two neighbours change places.
void OutlineRulesDialog::moveRule(qsizetype index, int delta)
{
    const qsizetype target = index + delta;
    if (index < 0 || index >= m_drafts.size() || target < 0 || target >= m_drafts.size()) {
        return;
    }
    m_drafts.move(index, target);
    rebuildRows();
}

// Discards all edits in the dialog, but nothing leaves it until Apply is pressed.
void OutlineRulesDialog::restoreDefaults()
{
    replaceDrafts(defaultRules());
    setError(std::nullopt);
}

// Stops at the first problem and keeps the dialog open with the drafts untouched. Trimming affects
// only the rules being checked, so the fields still show what was typed.
void OutlineRulesDialog::apply()
{
    QList<MkOutlineRule> rules;
    for (qsizetype index = 0; index < m_drafts.size(); ++index) {
        const OutlineRuleDraft &draft = m_drafts.at(index);
        const QString pattern = mkTrim(draft.pattern);
        if (pattern.isEmpty()) {
            // Rules are counted from 1 for the user: an empty pattern at index 2 is reported as
            // Rule 3.
            setError(QStringLiteral("Rule ") + QString::number(index + 1)
                     + QStringLiteral(" must have a pattern."));
            return;
        }
        rules.append(MkOutlineRule(pattern, draft.level, draft.syntax));
    }
    // A temporary outline does the checking, so bad rules are caught here before the note's own
    // outline is involved. It starts with no rules, and replaceRules returns a message if it
    // refuses the new ones.
    MkTxtOutline outline{QList<MkOutlineRule>{}};
    if (std::optional<QString> error = outline.replaceRules(rules)) {
        setError(std::move(error));
        return;
    }
    // Must be stored before accept(), which emits accepted at once; the panel's handler asks for
    // the accepted rules during that call. They are read back from the outline that checked them.
    m_accepted = outline.rules();
    accept();
}

// Passing no value clears the text and hides the label, so it takes no room above the rows.
void OutlineRulesDialog::setError(std::optional<QString> error)
{
    m_error = std::move(error);
    m_errorLabel->setText(m_error.value_or(QString()));
    m_errorLabel->setVisible(m_error.has_value());
}

// Throws away all rows and builds them again from the drafts, which keeps row positions, captured
// indexes and the state of the arrow buttons in step with m_drafts.
void OutlineRulesDialog::rebuildRows()
{
    for (QWidget *row : m_rowWidgets) {
        // A rebuild is often started by a button inside one of these rows, so deleting the row
        // here would destroy the button during its own click. Deletion waits for the event loop,
        // and hiding takes the old row off the screen until then.
        row->hide();
        row->deleteLater();
    }
    m_rowWidgets.clear();
    // Takes out the layout items, including the stretch added at the end of the last rebuild,
    // which would otherwise pile up. Deleting an item does not delete the widget it held.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item;
    }
    for (qsizetype index = 0; index < m_drafts.size(); ++index) {
        QWidget *row = buildRow(index);
        m_rowWidgets.append(row);
        m_rows->addWidget(row);
    }
    // Takes up the spare height, so that a few rows stay at the top instead of spreading out.
    m_rows->addStretch(1);
}

// The handlers capture the index and not a reference to the draft, because changing the list can
// move its elements in memory. The index stays right since adding, removing or moving a rule
// rebuilds every row.
QWidget *OutlineRulesDialog::buildRow(qsizetype index)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const MkThemeData &theme = MkViewContext::themeOf(this);
    const QColor iconColor = mkColor(theme.colorScheme.onSurfaceVariant);
    const OutlineRuleDraft &draft = m_drafts.at(index);

    auto *row = new QWidget(m_rowsHost);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);

    auto *level = new QComboBox(row);
    level->setObjectName(QStringLiteral("level"));
    for (int value = 1; value <= 6; ++value) {
        level->addItem(QStringLiteral("H") + QString::number(value), value);
    }
    // A level out of range stays in the draft until Apply reports it.
    const int levelIndex = level->findData(draft.level);
    // findData gives -1 for a level outside 1 to 6, which leaves the box without a selection
    // instead of showing a wrong level.
    level->setCurrentIndex(levelIndex);
    // activated is emitted only when the user picks an entry, so setting the index in code does
    // not write to the draft.
    connect(level, &QComboBox::activated, this, [this, index, level](int chosen) {
        if (chosen >= 0 && index < m_drafts.size()) {
            m_drafts[index].level = level->itemData(chosen).toInt();
        }
    });
    layout->addWidget(level, 0, Qt::AlignTop);

    auto *syntax = new QComboBox(row);
    syntax->setObjectName(QStringLiteral("syntax"));
    syntax->addItem(texts.uiSimple(), int(MkOutlinePatternSyntax::simple));
    syntax->addItem(texts.uiRegex(), int(MkOutlinePatternSyntax::regex));
    // The positions 0 and 1 rely on the order in which the two entries were added above.
    syntax->setCurrentIndex(draft.syntax == MkOutlinePatternSyntax::simple ? 0 : 1);
    layout->addWidget(syntax, 0, Qt::AlignTop);

    auto *field = new QWidget(row);
    auto *fieldLayout = new QVBoxLayout(field);
    fieldLayout->setContentsMargins(0, 0, 0, 0);
    fieldLayout->setSpacing(2);
    auto *pattern = new QLineEdit(draft.pattern, field);
    pattern->setObjectName(QStringLiteral("pattern"));
    pattern->setPlaceholderText(texts.uiPattern());
    pattern->setToolTip(mkPlainToolTip(texts.uiPattern()));
    // textEdited reports only typing by the user. The text is stored on every change, so a rebuild
    // caused by another row does not lose it.
    connect(pattern, &QLineEdit::textEdited, this, [this, index](const QString &text) {
        if (index < m_drafts.size()) {
            m_drafts[index].pattern = text;
        }
    });
    fieldLayout->addWidget(pattern);
    auto *help = new QLabel(texts.uiSimpleOutlinePatternHelp(QStringLiteral("*"), QStringLiteral("?"),
                                                             QStringLiteral("{*}"),
                                                             QStringLiteral("{?}")),
                            field);
    help->setObjectName(QStringLiteral("help"));
    help->setTextFormat(Qt::PlainText);
    help->setWordWrap(true);
    help->setFont(mkFontFromTextStyle(theme.textTheme.bodySmall, help->font()));
    help->setVisible(draft.syntax == MkOutlinePatternSyntax::simple);
    fieldLayout->addWidget(help);
    layout->addWidget(field, 1);

    // Connected only now because the handler also needs the help label, which is shown for simple
    // patterns and hidden for regular expressions without rebuilding the row.
    connect(syntax, &QComboBox::activated, this, [this, index, syntax, help](int chosen) {
        if (chosen < 0 || index >= m_drafts.size()) {
            return;
        }
        const auto value = static_cast<MkOutlinePatternSyntax>(syntax->itemData(chosen).toInt());
        m_drafts[index].syntax = value;
        help->setVisible(value == MkOutlinePatternSyntax::simple);
    });

    QToolButton *up = rowButton(row, QStringLiteral("arrow_upward"), iconColor);
    up->setObjectName(QStringLiteral("up"));
    up->setEnabled(index > 0);
    connect(up, &QToolButton::clicked, this, [this, index] { moveRule(index, -1); });
    layout->addWidget(up, 0, Qt::AlignTop);

    QToolButton *down = rowButton(row, QStringLiteral("arrow_downward"), iconColor);
    down->setObjectName(QStringLiteral("down"));
    // With three rules, index 1 gives 2 < 3 and can move down, while index 2 gives 3 < 3 and
    // cannot.
    down->setEnabled(index + 1 < m_drafts.size());
    connect(down, &QToolButton::clicked, this, [this, index] { moveRule(index, 1); });
    layout->addWidget(down, 0, Qt::AlignTop);

    QToolButton *remove = rowButton(row, QStringLiteral("delete"), iconColor, MkMaterialIconStyle::outlined);
    remove->setObjectName(QStringLiteral("remove"));
    remove->setToolTip(mkPlainToolTip(texts.actionDelete()));
    // The click ends in a rebuild that discards this very row, which works because rebuildRows
    // delays the deletion.
    connect(remove, &QToolButton::clicked, this, [this, index] { removeRule(index); });
    layout->addWidget(remove, 0, Qt::AlignTop);
    return row;
}

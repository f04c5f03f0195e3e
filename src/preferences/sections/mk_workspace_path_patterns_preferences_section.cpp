/*
 * Lays out an editor for exclude patterns and rebuilds its list from the patterns it is given. The
 * constructor places the caller's input field, the help line, the list frame and the add button;
 * update fills in texts, colours and rows. Adding and removing only call the two callbacks, and
 * the rows change when update brings a different list. The last list is kept so that an unchanged
 * one leaves the rows standing.
 */
#include "preferences/sections/mk_workspace_path_patterns_preferences_section.h"

#include "l10n/mk_app_localizations.h"
#include "preferences/mk_preferences_widgets.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/mk_view_context.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

WorkspacePathPatternsPreferencesSection::WorkspacePathPatternsPreferencesSection(
    QLineEdit *patternField, std::function<void()> add, std::function<void(const QString &)> remove,
    QWidget *parent)
    : QWidget(parent), m_addPattern(std::move(add)), m_remove(std::move(remove)),
      m_field(patternField)
{
    setMaximumWidth(kMaximumWidth);
    auto *column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    m_fieldLabel = new QLabel(QStringLiteral("Add exclude pattern"), this);
    m_fieldLabel->setTextFormat(Qt::PlainText);
    // The field comes from the caller and must not be null. From here this widget is its parent
    // and deletes it. Its text is not read here, so the add callback takes no argument and has to
    // get the text itself.
    m_field->setParent(this);
    m_field->setPlaceholderText(QStringLiteral("node_modules/"));
    connect(m_field, &QLineEdit::returnPressed, this, [this] {
        if (m_addPattern) {
            m_addPattern();
        }
    });
    m_help = mkPreferencesDescription(this);
    m_empty = mkPreferencesDescription(this);
    m_empty->setText(QStringLiteral("No custom exclude rules."));
    m_list = new QFrame(this);
    m_list->setObjectName(QStringLiteral("patterns"));
    m_list->setFrameShape(QFrame::StyledPanel);
    m_rows = new QVBoxLayout(m_list);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(0);
    column->addWidget(m_fieldLabel);
    column->addWidget(m_field);
    column->addWidget(m_help);
    column->addSpacing(6);
    column->addWidget(m_empty);
    column->addWidget(m_list);

    m_add = new QPushButton(this);
    connect(m_add, &QPushButton::clicked, this, [this] {
        if (m_addPattern) {
            m_addPattern();
        }
    });
    // This is the widget's own layout; it takes over the column, which was created without a
    // parent.
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addLayout(column, 1);
    row->addWidget(m_add, 0, Qt::AlignTop);
    // The button sits on the field's line.
    row->setAlignment(m_add, Qt::AlignTop);
    m_add->setContentsMargins(0, 0, 0, 0);
}

QList<QPushButton *> WorkspacePathPatternsPreferencesSection::deleteButtons() const
{
    // The search goes through all descendants, so it reaches buttons inside the row widgets. The
    // name must match the one update gives each button.
    return m_list->findChildren<QPushButton *>(QStringLiteral("delete"));
}

void WorkspacePathPatternsPreferencesSection::update(const QStringList &patterns)
{
    const AppLocalizations &texts = MkViewContext::localizationsOf(this);
    const MkColorScheme &colors = MkViewContext::themeOf(this).colorScheme;
    m_help->setText(texts.uiPathPatternHelp());
    m_add->setText(texts.uiAdd());
    // Texts, button colours and visibility are set before the early return below, so a change of
    // language or theme reaches them even when the patterns stay the same.
    mkStyleFilledButton(m_add, mkColor(colors.primary), mkColor(colors.onPrimary));
    m_empty->setVisible(patterns.isEmpty());
    m_list->setVisible(!patterns.isEmpty());
    // Order counts in this comparison: "a/", "b/" followed by "b/", "a/" rebuilds the rows.
    // Keeping equal rows also keeps text the user has selected in them.
    if (m_built && patterns == m_patterns) {
        for (QPushButton *button : deleteButtons()) {
            button->setToolTip(texts.actionDelete());
        }
        return;
    }
    m_built = true;
    m_patterns = patterns;
    // takeAt returns null once the layout is empty, which ends the loop. It hands over the layout
    // item but not the widget, so the two are disposed of separately.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            // The button that asked for this may still be handling its click.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    for (int index = 0; index < patterns.size(); ++index) {
        // Dividers stand only between rows: three patterns give three rows and two dividers.
        if (index > 0) {
            auto *divider = new QFrame(m_list);
            divider->setFrameShape(QFrame::HLine);
            divider->setForegroundRole(QPalette::Mid);
            m_rows->addWidget(divider);
        }
        const QString pattern = patterns.at(index);
        auto *row = new QWidget(m_list);
        row->setFixedHeight(kRowHeight);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(12, 0, 4, 0);
        auto *text = new QLabel(pattern, row);
        // Plain text keeps a pattern containing characters such as "<" from being read as markup.
        text->setTextFormat(Qt::PlainText);
        text->setTextInteractionFlags(Qt::TextSelectableByMouse);
        text->setToolTip(pattern);
        text->setObjectName(QStringLiteral("pattern"));
        auto *remove = new QPushButton(row);
        remove->setObjectName(QStringLiteral("delete"));
        remove->setFlat(true);
        remove->setToolTip(texts.actionDelete());
        remove->setIcon(mkMaterialIcon(QStringLiteral("delete"), mkColor(colors.onSurfaceVariant),
                                       MkMaterialIconStyle::outlined));
        // The lambda holds its own copy of the pattern, so the button does not depend on an index
        // or on the stored list.
        connect(remove, &QPushButton::clicked, this, [this, pattern] {
            // Calls a copy, so the callable stays alive until it returns even if the call leads to
            // this section being deleted. An empty callback makes the click do nothing.
            if (const std::function<void(const QString &)> removeNow = m_remove) {
                removeNow(pattern);
            }
        });
        line->addWidget(text, 1);
        line->addWidget(remove);
        m_rows->addWidget(row);
    }
}

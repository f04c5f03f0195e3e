/*
 * Lets the user decide which copy of a duplicated card id keeps that id. The coroutine at the end
 * drives it: a short question comes first, and its answer either returns the suggested owners
 * unchanged or opens the choice dialog with them as starting choices. There, each control changes
 * the choices or the set of expanded groups and then rebuilds the whole list of panels from that
 * state, so the widgets hold no state of their own worth saving. The choices become the result
 * when the resolve button is pressed.
 */
#include "srs/dialogs/mk_card_id_collision_dialog.h"

#include "l10n/mk_app_localizations.h"
#include "search/cards/mk_srs_card_occurrence.h"
#include "srs/dialogs/mk_srs_dialog_opening.h"
#include "theme/mk_theme_font.h"
#include "ui/appearance/mk_material_icon.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_dialog_parts.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/mk_view_context.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// One fixed width keeps the drop-downs aligned from row to row, however long the note paths in
// them are.
constexpr int kOccurrenceBoxWidth = 280;

// Paths by code units, then line, then front.
bool compareCards(const SrsCard &a, const SrsCard &b)
{
    if (a.filePath() != b.filePath()) {
        return a.filePath() < b.filePath();
    }
    if (a.lineIndex() != b.lineIndex()) {
        return a.lineIndex() < b.lineIndex();
    }
    return a.front() < b.front();
}

// Sorting makes the result independent of the order of the copies, which groupCollisions() needs
// for its keys. A result shorter than the input means that some note holds two or more copies.
QStringList distinctSortedPaths(const QList<SrsCard> &occurrences)
{
    QStringList paths;
    for (const SrsCard &occurrence : occurrences) {
        if (!paths.contains(occurrence.filePath())) {
            paths.append(occurrence.filePath());
        }
    }
    // QString's operator< compares UTF-16 code units.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Zero takes the plural, as in "0 duplicate cards"; exactly 1 takes the singular.
QString countText(qsizetype count, const QString &singular, const QString &plural)
{
    return QString::number(count) + u' ' + (count == 1 ? singular : plural);
}

// Card ids come from the user's notes. Left to itself, QLabel guesses the format and would render
// text that looks like HTML, so the format is fixed to plain.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

// The two answering buttons store the action before accept(), because closing the dialog lets the
// waiting coroutine go on and read it. Cancel stores nothing.
CardIdResolutionDialog::CardIdResolutionDialog(QWidget *parent)
    : MkQuestionDialog(QStringLiteral("Resolve duplicate card IDs"),
                       QStringLiteral("Choose which card keeps each original ID and its review "
                                      "history. The other duplicates receive derived IDs."),
                       parent)
{
    m_cancelButton = addTextButton(MkViewContext::localizationsOf(parent).uiCancel());
    m_reviewButton = addTextButton(QStringLiteral("Review choices"));
    m_automaticButton = addFilledButton(QStringLiteral("Choose automatically"));
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_reviewButton, &QPushButton::clicked, this, [this] {
        m_action = Action::review;
        accept();
    });
    connect(m_automaticButton, &QPushButton::clicked, this, [this] {
        m_action = Action::automatic;
        accept();
    });
}

// Works on its own copies of the collisions and suggestions. The collisions stay unchanged from
// here on, which keeps the group keys stable between rebuilds, while the suggestions are edited in
// place as m_choices.
CardHistoryChoiceDialog::CardHistoryChoiceDialog(QList<SrsCardIdCollision> collisions,
                                                 SrsCardIdOwners suggestions, QWidget *parent)
    : QDialog(parent), m_collisions(std::move(collisions)), m_choices(std::move(suggestions))
{
    setWindowTitle(QStringLiteral("Choose cards that keep the original ID"));
    setModal(true);
    const MkThemeData &theme = MkViewContext::themeOf(parent);
    auto *layout = new QVBoxLayout(this);
    mkAddDialogHeading(*this, *layout, windowTitle());

    auto *content = new QWidget(this);
    content->setFixedSize(680, 520);
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    const qsizetype count = m_collisions.size();
    m_countLabel = plainLabel(
        countText(count, QStringLiteral("duplicate card ID group"),
                  QStringLiteral("duplicate card ID groups")),
        content);
    contentLayout->addWidget(m_countLabel);
    m_scroll = new QScrollArea(content);
    // The list follows the width of the view, so its rows stretch with it and scroll when they are
    // too tall.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    contentLayout->addWidget(m_scroll, 1);
    layout->addWidget(content);

    const AppLocalizations &texts = MkViewContext::localizationsOf(parent);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(texts.uiCancel(), this);
    m_cancelButton->setAutoDefault(false);
    mkStyleTextButton(m_cancelButton, mkColor(theme.colorScheme.primary));
    m_resolveButton = new QPushButton(texts.uiResolveDuplicateIDs(), this);
    m_resolveButton->setAutoDefault(false);
    mkStyleFilledButton(m_resolveButton, mkColor(theme.colorScheme.primary),
                        mkColor(theme.colorScheme.onPrimary));
    // Enter resolves, as the filled button of the program's other dialogs does.
    m_resolveButton->setDefault(true);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_resolveButton);
    layout->addLayout(buttons);
    connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
    // m_choices changes with each click in the list, so it is copied to m_result at this point
    // alone; after a cancel the edits have no effect on the result.
    connect(m_resolveButton, &QPushButton::clicked, this, [this] {
        m_result = m_choices;
        accept();
    });
    // Comes last because rebuild() uses both m_scroll and m_resolveButton.
    rebuild();
}

QWidget *CardHistoryChoiceDialog::groupList() const
{
    return m_scroll->widget();
}

QList<CardHistoryChoiceDialog::Group>
CardHistoryChoiceDialog::groupCollisions(const QList<SrsCardIdCollision> &collisions)
{
    QList<Group> groups;
    QHash<QString, qsizetype> indexByKey;
    for (const SrsCardIdCollision &collision : collisions) {
        const QStringList paths = distinctSortedPaths(collision.occurrences);
        const bool distinct = paths.size() == collision.occurrences.size();
        // An id with copies in a.md and b.md and another with copies in b.md and a.md both get the
        // key "a.md", NUL, "b.md" and share a group. An id found twice in a.md has one path for
        // two copies, so it gets a key made from its own id. NUL cannot occur in a file path, so
        // two different path lists never join to the same key.
        const QString key = distinct ? paths.join(QChar(u'\0'))
                                     : QStringLiteral("collision:") + collision.cardId;
        const auto found = indexByKey.constFind(key);
        if (found != indexByKey.cend()) {
            groups[*found].collisions.append(collision);
            continue;
        }
        // The index is taken before the append, so it is the position the new group is about to
        // get. Positions are stored rather than pointers because the list may move its elements as
        // it grows.
        indexByKey.insert(key, groups.size());
        groups.append(Group{key, paths, {collision}, distinct});
    }
    // The positions in indexByKey no longer hold after this sort, so it must follow the loop.
    // Groups of 1, 3 and 1 collisions come out as 3, 1, 1, the equal ones ordered by key.
    std::stable_sort(groups.begin(), groups.end(), [](const Group &a, const Group &b) {
        if (a.collisions.size() != b.collisions.size()) {
            return a.collisions.size() > b.collisions.size();
        }
        return a.key < b.key;
    });
    return groups;
}

std::optional<QString> CardHistoryChoiceDialog::commonSelectedPath(const Group &group) const
{
    std::optional<QString> common;
    for (const SrsCardIdCollision &collision : group.collisions) {
        const auto chosen = m_choices.constFind(collision.cardId);
        if (chosen == m_choices.cend()) {
            return std::nullopt;
        }
        if (common && *common != chosen->filePath()) {
            return std::nullopt;
        }
        common = chosen->filePath();
    }
    return common;
}

void CardHistoryChoiceDialog::chooseGroupPath(const QString &groupKey, const QString &path)
{
    // The groups are computed afresh, so a key captured by a control still finds its group. An id
    // with no copy in the given note keeps its earlier choice.
    for (const Group &group : groupCollisions(m_collisions)) {
        if (group.key != groupKey) {
            continue;
        }
        for (const SrsCardIdCollision &collision : group.collisions) {
            for (const SrsCard &occurrence : collision.occurrences) {
                if (occurrence.filePath() == path) {
                    m_choices.insert(collision.cardId, occurrence);
                    break;
                }
            }
        }
    }
    rebuild();
}

void CardHistoryChoiceDialog::chooseOwner(const QString &cardId, const SrsCard &owner)
{
    // The insert replaces an earlier owner, so an id has at most one. The id must belong to one of
    // the collisions: a foreign one would add to the number of choices that rebuild() compares.
    m_choices.insert(cardId, owner);
    rebuild();
}

void CardHistoryChoiceDialog::toggleGroup(const QString &groupKey)
{
    // remove() reports whether the key was present, so a single lookup serves both directions: an
    // expanded group is collapsed, and a collapsed one fails to be removed and is added.
    if (!m_expandedGroupKeys.remove(groupKey)) {
        m_expandedGroupKeys.insert(groupKey);
    }
    rebuild();
}

void CardHistoryChoiceDialog::rebuild()
{
    // Changes arrive from controls inside the old list, so it goes once their signal returned.
    if (QWidget *old = m_scroll->takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    // Has no parent until setWidget() below hands it to the scroll area, which then owns it with
    // its panels.
    auto *list = new QWidget;
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    for (const Group &group : groupCollisions(m_collisions)) {
        layout->addWidget(buildGroup(group));
    }
    layout->addStretch(1);
    m_scroll->setWidget(list);
    // Resolving needs an owner for each id. Choices are keyed by id, so comparing the sizes is
    // enough: 3 collisions with 2 choices leave the button disabled.
    m_resolveButton->setEnabled(m_choices.size() == m_collisions.size());
}

QWidget *CardHistoryChoiceDialog::buildGroup(const Group &group)
{
    const MkThemeData &theme = MkViewContext::themeOf(parentWidget());
    auto *panel = new QFrame;
    panel->setObjectName(QStringLiteral("duplicateCardGroup"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(panel);

    QLabel *heading = plainLabel(countText(group.collisions.size(),
                                           QStringLiteral("duplicate card"),
                                           QStringLiteral("duplicate cards")),
                                 panel);
    heading->setFont(mkFontFromTextStyle(theme.textTheme.titleSmall, font()));
    layout->addWidget(heading);

    // Offered when each id has one copy per note, since naming a note then settles exactly one
    // owner for each id in the group.
    if (group.distinctFiles) {
        auto *row = new QHBoxLayout;
        row->addWidget(plainLabel(QStringLiteral("Keep original IDs in"), panel));
        auto *paths = new QComboBox(panel);
        paths->setObjectName(QStringLiteral("groupPath"));
        paths->addItems(group.paths);
        paths->setPlaceholderText(QStringLiteral("Mixed choices"));
        const std::optional<QString> common = commonSelectedPath(group);
        // Index -1 selects nothing, which makes the box show its placeholder text.
        paths->setCurrentIndex(common ? static_cast<int>(group.paths.indexOf(*common)) : -1);
        const QString key = group.key;
        // activated fires on the user's choice, not on setCurrentIndex() above, so building a
        // panel does not set off another rebuild. The key is copied because the group is gone once
        // rebuild() has finished.
        connect(paths, &QComboBox::activated, this, [this, paths, key](int index) {
            if (index >= 0) {
                chooseGroupPath(key, paths->itemText(index));
            }
        });
        row->addWidget(paths, 1);
        layout->addLayout(row);
    }

    // Remembered by key outside the widgets, so an open group stays open when its panel is
    // replaced.
    const bool expanded = m_expandedGroupKeys.contains(group.key);
    auto *toggle = new QToolButton(panel);
    toggle->setObjectName(QStringLiteral("groupToggle"));
    toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    toggle->setAutoRaise(true);
    toggle->setText(expanded ? QStringLiteral("Hide cards")
                             : QStringLiteral("Show ") + QString::number(group.collisions.size())
                                   + QStringLiteral(" cards"));
    toggle->setIcon(mkMaterialIcon(expanded ? QStringLiteral("keyboard_arrow_up")
                                            : QStringLiteral("keyboard_arrow_down"),
                                   mkColor(theme.colorScheme.primary)));
    const QString key = group.key;
    connect(toggle, &QToolButton::clicked, this, [this, key] { toggleGroup(key); });
    layout->addWidget(toggle, 0, Qt::AlignLeft);

    // Rows of collapsed groups are not created at all.
    if (expanded) {
        for (const SrsCardIdCollision &collision : group.collisions) {
            layout->addWidget(buildCollisionChoice(collision));
        }
    }
    return panel;
}

QWidget *CardHistoryChoiceDialog::buildCollisionChoice(const SrsCardIdCollision &collision)
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("collisionChoice"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *texts = new QVBoxLayout;
    const QString front =
        collision.occurrences.isEmpty() ? QString() : collision.occurrences.constFirst().front();
    QLabel *title = plainLabel(QString(), row);
    title->setObjectName(QStringLiteral("collisionFront"));
    // One line, cut with an ellipsis to the room the row leaves beside the drop-down.
    const QString oneLine = QString(front).replace(u'\n', u' ');
    // The tooltip below keeps the whole line that is shortened here to 320 pixels.
    title->setText(title->fontMetrics().elidedText(oneLine, Qt::ElideRight, 320));
    title->setToolTip(oneLine);
    texts->addWidget(title);
    QLabel *subtitle = plainLabel(collision.cardId, row);
    subtitle->setObjectName(QStringLiteral("collisionId"));
    texts->addWidget(subtitle);
    layout->addLayout(texts, 1);

    // This sorted copy is both the source of the items and what the handler captures, so a
    // position in the drop-down is also a position in the list.
    QList<SrsCard> occurrences = collision.occurrences;
    std::stable_sort(occurrences.begin(), occurrences.end(), compareCards);
    auto *owners = new QComboBox(row);
    owners->setObjectName(QStringLiteral("collisionOwner"));
    owners->setFixedWidth(kOccurrenceBoxWidth);
    int selected = -1;
    const auto chosen = m_choices.constFind(collision.cardId);
    for (qsizetype index = 0; index < occurrences.size(); ++index) {
        const SrsCard &occurrence = occurrences.at(index);
        // Line indices start at 0 and the shown numbers at 1: index 11 in a.md reads "a.md:12".
        owners->addItem(occurrence.filePath() + u':' + QString::number(occurrence.lineIndex() + 1));
        // The first matching copy wins. With no choice, or one that matches none of the copies,
        // the box stays unselected.
        if (selected < 0 && chosen != m_choices.cend()
            && isSameSrsCardOccurrence(occurrence, *chosen)) {
            selected = static_cast<int>(index);
        }
    }
    owners->setCurrentIndex(selected);
    const QString id = collision.cardId;
    connect(owners, &QComboBox::activated, this, [this, id, occurrences](int index) {
        if (index >= 0 && index < occurrences.size()) {
            chooseOwner(id, occurrences.at(index));
        }
    });
    layout->addWidget(owners);
    return row;
}

// Suggestions and collisions are taken by value because the coroutine still needs them after its
// waits, when the caller's own objects may be gone.
QCoro::Task<std::optional<SrsCardIdOwners>>
showCardIdCollisionResolutionDialog(SrsCardIdOwners suggestions,
                                    QList<SrsCardIdCollision> collisions, QWidget *context)
{
    QPointer<QWidget> caller(context);
    QPointer<CardIdResolutionDialog> first(new CardIdResolutionDialog(context));
    if (!co_await mkOpenSrsDialogAndWait(first, context) || !first) {
        co_return std::nullopt;
    }
    // Copied out before the dialog is given up for deletion.
    const std::optional<CardIdResolutionDialog::Action> action = first->action();
    first->deleteLater();
    if (!action) {
        co_return std::nullopt;
    }
    if (*action == CardIdResolutionDialog::Action::automatic) {
        co_return suggestions;
    }
    // The widget may have been destroyed while the first question was open, and the second dialog
    // needs it as parent.
    if (!caller) {
        co_return std::nullopt;
    }
    QPointer<CardHistoryChoiceDialog> choice(
        new CardHistoryChoiceDialog(std::move(collisions), std::move(suggestions), caller));
    if (!co_await mkOpenSrsDialogAndWait(choice, caller) || !choice) {
        co_return std::nullopt;
    }
    // result() returns a reference into the dialog, so the value is copied before the dialog is
    // released. It is empty after a cancel.
    const std::optional<SrsCardIdOwners> result = choice->result();
    choice->deleteLater();
    co_return result;
}

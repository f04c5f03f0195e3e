/*
 * Builds three modal dialogs that ask the user how to settle a cloud conflict, over a shared alert
 * template that lays out the heading, the message and a row of buttons. Each dialog's constructor
 * turns its conflict record into message text and an ordered list of choices, and the alert makes
 * one button per choice. A click stores the choice in m_chosen and accepts the dialog, while
 * Cancel rejects it. The toResolution overloads then map a choice to the matching resolution
 * enumeration by code name.
 */
#include "cloud/workspace/dialogs/mk_cloud_conflict_dialogs.h"

#include "cloud/workspace/dialogs/mk_cloud_outside_click_barrier.h"
#include "l10n/mk_app_localizations.h"
#include "srs/dialogs/mk_srs_dialog_opening.h"
#include "ui/appearance/mk_theme_palette.h"
#include "ui/controls/mk_dialog_parts.h"
#include "ui/controls/mk_filled_button.h"
#include "ui/mk_view_context.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <chrono>

namespace {

// Used only by the document conflict dialog; the other two open through the shared alert without
// passing a duration.
constexpr std::chrono::milliseconds kConflictDialogFadeIn {150};

// Prefixes the value's code with its enumeration name, so equal codes from different choice
// enumerations still give distinct texts.
template <typename E>
QString conflictChoiceText(const char *enumName, E value)
{
    return QString::fromLatin1(enumName) + u'.' + toCode(value);
}

// Converts between enumerations through their text codes, not their numeric values, so the order
// of the enumerators may differ. The first entry of the resolution's name table is passed as the
// fallback, so that table must not be empty.
template <typename Resolution, typename Choice>
Resolution conflictResolutionNamed(Choice choice)
{
    // Every choice has a resolution of its name; the enumerations are kept in step.
    return fromCode<Resolution>(toCode(choice), MkCloudEnumNames<Resolution>::names.front().first);
}

// Adds the quotes for display only; quotes already inside the text are not escaped.
QString quotedConflictName(const QString &text)
{
    return u'"' + text + u'"';
}

} // namespace

QString toText(MkCloudConflictChoice choice)
{
    return conflictChoiceText("MkCloudConflictChoice", choice);
}

QString toText(MkCloudCardRatingConflictChoice choice)
{
    return conflictChoiceText("MkCloudCardRatingConflictChoice", choice);
}

QString toText(MkCloudItemConflictChoice choice)
{
    return conflictChoiceText("MkCloudItemConflictChoice", choice);
}

MkCloudDocumentConflictResolution toResolution(MkCloudConflictChoice choice)
{
    return conflictResolutionNamed<MkCloudDocumentConflictResolution>(choice);
}

MkCloudCardRatingConflictResolution toResolution(MkCloudCardRatingConflictChoice choice)
{
    return conflictResolutionNamed<MkCloudCardRatingConflictResolution>(choice);
}

MkCloudItemMutationConflictResolution toResolution(MkCloudItemConflictChoice choice)
{
    return conflictResolutionNamed<MkCloudItemMutationConflictResolution>(choice);
}

// ---- the shared alert ----

template <typename Choice>
MkCloudConflictAlert<Choice>::MkCloudConflictAlert(const QString &title, const QString &text,
                                                   const QList<std::pair<Choice, QString>> &choices,
                                                   QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    mkAddDialogHeading(*this, *layout, title);
    m_text = new QLabel(text, this);
    m_text->setObjectName(QStringLiteral("conflictText"));
    // Paths, names and card fronts come from the cloud.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    // Together with word wrap this makes a long message grow downwards instead of widening the
    // dialog.
    m_text->setMaximumWidth(kTextWidth);
    layout->addWidget(m_text);

    // Theme and translations are looked up through the parent, not through this dialog.
    const MkThemeData &theme = MkViewContext::themeOf(parent);
    const QColor primary = mkColor(theme.colorScheme.primary);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    m_cancel = new QPushButton(MkViewContext::localizationsOf(parent).uiCancel(), this);
    m_cancel->setObjectName(QStringLiteral("cancel"));
    // Push buttons inside a QDialog are auto-default unless told otherwise, and a focused one
    // would then take Enter. Turning this off here and on the choices below leaves Enter to the
    // one default button.
    m_cancel->setAutoDefault(false);
    mkStyleTextButton(m_cancel, primary);
    // Rejecting leaves m_chosen as it was. Escape in a QDialog takes the same path.
    QObject::connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(m_cancel);
    for (qsizetype i = 0; i < choices.size(); ++i) {
        const Choice choice = choices.at(i).first;
        auto *button = new QPushButton(choices.at(i).second, this);
        button->setObjectName(toCode(choice));
        button->setAutoDefault(false);
        // The order of the list decides the styling: the last entry becomes the filled default.
        // With three choices that is i = 2; with a single choice it is i = 0, so a lone button is
        // still the default.
        if (i + 1 == choices.size()) {
            mkStyleFilledButton(button, primary, mkColor(theme.colorScheme.onPrimary));
            // Enter takes the primary choice, as the filled button promises.
            button->setDefault(true);
        } else {
            mkStyleTextButton(button, primary);
        }
        // The choice is captured by value because the loop variable is gone by the time of a
        // click. It is stored before accept(), so whatever reacts to the dialog finishing already
        // sees it.
        QObject::connect(button, &QPushButton::clicked, this, [this, choice] {
            m_chosen = choice;
            accept();
        });
        row->addWidget(button);
        m_buttons.append({choice, button});
    }
    layout->addLayout(row);
}

// The coroutine keeps the dialog and the context as plain pointers and owns neither.
template <typename Choice>
QCoro::Task<bool> MkCloudConflictAlert<Choice>::openAndWait(QWidget *context)
{
    co_return co_await mkOpenSrsDialogAndWait(this, context);
}

// Returns null for a choice this dialog does not offer, such as keepRating when the reviewed card
// is missing, so the result needs a check.
template <typename Choice>
QPushButton *MkCloudConflictAlert<Choice>::button(Choice choice) const
{
    for (const auto &[candidate, button] : m_buttons) {
        if (candidate == choice) {
            return button;
        }
    }
    return nullptr;
}

// Lists Cancel first and then the choices in the order they were given, which is also their order
// in the row.
template <typename Choice>
QStringList MkCloudConflictAlert<Choice>::buttonLabels() const
{
    QStringList labels {m_cancel->text()};
    for (const auto &entry : m_buttons) {
        labels.append(entry.second->text());
    }
    return labels;
}

// The template's member bodies live in this source file, so other files can link only against the
// instantiations listed here. A new choice enumeration needs its own line, placed after the member
// definitions.
template class MkCloudConflictAlert<MkCloudConflictChoice>;
template class MkCloudConflictAlert<MkCloudCardRatingConflictChoice>;
template class MkCloudConflictAlert<MkCloudItemConflictChoice>;

// ---- the three dialogs ----

namespace {

// Explains each button by its label, so the wording must stay in step with
// documentConflictChoices. For the path a.md and the provider name Cloud, an edit conflict starts
// with: "a.md" changed in Cloud after this device saved a local version.
QString documentConflictText(const MkCloudDocumentConflict &conflict, const QString &p)
{
    const QString path = quotedConflictName(conflict.remotePath);
    const QStringList paragraphs = conflict.remoteDeleted
        ? QStringList {path + QStringLiteral(" was deleted from ") + p
                           + QStringLiteral(" while this device retained a local version."),
                       QStringLiteral("Restore local recreates the file in ") + p + u'.',
                       QStringLiteral("Accept deletion discards the locally retained version."),
                       QStringLiteral("Save as new accepts the deletion and creates a new file "
                                      "containing the local version.")}
        : QStringList {path + QStringLiteral(" changed in ") + p
                           + QStringLiteral(" after this device saved a local version."),
                       QStringLiteral("Keep local overwrites the current ") + p
                           + QStringLiteral(" version."),
                       QStringLiteral("Use cloud discards the locally saved version."),
                       QStringLiteral("Save both keeps the ") + p
                           + QStringLiteral(" version and creates a sibling file containing the "
                                            "local version.")};
    // The label shows plain text, so the double line break appears as an empty line between
    // paragraphs.
    return paragraphs.join(QStringLiteral("\n\n"));
}

// Both cases return the same three values in the same order and differ only in labels: keepLocal
// reads "Restore local" after a deletion and "Keep local" after an edit.
QList<std::pair<MkCloudConflictChoice, QString>> documentConflictChoices(bool remoteDeleted)
{
    using Choice = MkCloudConflictChoice;
    // The primary choice, last, is the one that loses neither version: "Keep local" overwrites
    // the other device's edit and "Restore local" duplicates a note that was moved.
    if (remoteDeleted) {
        return {{Choice::useCloud, QStringLiteral("Accept deletion")},
                {Choice::keepLocal, QStringLiteral("Restore local")},
                {Choice::saveBoth, QStringLiteral("Save as new")}};
    }
    return {{Choice::useCloud, QStringLiteral("Use cloud")},
            {Choice::keepLocal, QStringLiteral("Keep local")},
            {Choice::saveBoth, QStringLiteral("Save both")}};
}

QString cardRatingConflictText(const MkCloudCardRatingConflict &conflict, const QString &p)
{
    // A missing card is described by the item that held it, not by its front, and the text
    // mentions only the one choice offered in this case.
    if (conflict.remoteCardMissing) {
        return QStringLiteral("The reviewed card no longer exists in ")
            + quotedConflictName(conflict.itemName) + QStringLiteral(" on ") + p
            + QStringLiteral(". Keep cloud discards the pending rating and refreshes the local copy.");
    }
    return QStringLiteral("The schedule for ") + quotedConflictName(conflict.front)
        + QStringLiteral(" changed in ") + p + QStringLiteral(" before this rating was uploaded.\n\n")
        + QStringLiteral("Keep my rating applies only this card schedule to the latest ") + p
        + QStringLiteral(" file. Keep cloud discards the pending rating. Other file edits are "
                         "preserved.");
}

// With the card gone there is no schedule to apply the rating to, so keepCloud stands alone and
// becomes the default. Otherwise keepRating comes last and takes Enter.
QList<std::pair<MkCloudCardRatingConflictChoice, QString>> cardRatingConflictChoices(bool cardMissing)
{
    using Choice = MkCloudCardRatingConflictChoice;
    if (cardMissing) {
        return {{Choice::keepCloud, QStringLiteral("Keep cloud")}};
    }
    return {{Choice::keepCloud, QStringLiteral("Keep cloud")},
            {Choice::keepRating, QStringLiteral("Keep my rating")}};
}

// Supplies the verb for the middle of itemConflictText's first sentence, so it must read well
// after "The offline". Creating a file and creating a folder share one word.
QString itemConflictAction(MkCloudItemMutationKind kind)
{
    switch (kind) {
    case MkCloudItemMutationKind::createFile:
    case MkCloudItemMutationKind::createFolder:
        return QStringLiteral("create");
    case MkCloudItemMutationKind::rename:
        return QStringLiteral("rename");
    case MkCloudItemMutationKind::remove:
        return QStringLiteral("delete");
    }
    // Reached only by a value outside the cases above. Having no default label lets the compiler
    // warn when a new kind is left out.
    return QStringLiteral("change");
}

// A remove of a.md with the provider name Cloud gives: The offline delete for "a.md" could not be
// applied because Cloud changed first.
QString itemConflictText(const MkCloudItemMutationConflict &conflict, const QString &p)
{
    return QStringLiteral("The offline ") + itemConflictAction(conflict.kind) + QStringLiteral(" for ")
        + quotedConflictName(conflict.remotePath) + QStringLiteral(" could not be applied because ")
        + p + QStringLiteral(" changed first.\n\n")
        + QStringLiteral("Keep local retries the offline action against the current ") + p
        + QStringLiteral(" item. Use cloud discards the offline action and restores the current ")
        + p + QStringLiteral(" state.");
}

} // namespace

// The conflict is read only while the base is being built, so the dialog shows a snapshot and does
// not follow later changes to the record.
MkCloudConflictDialog::MkCloudConflictDialog(const MkCloudDocumentConflict &conflict,
                                             const QString &providerName, QWidget *parent)
    : MkCloudConflictAlert(QStringLiteral("Resolve ") + providerName + QStringLiteral(" conflict"),
                           documentConflictText(conflict, providerName),
                           documentConflictChoices(conflict.remoteDeleted), parent)
{
    setObjectName(QStringLiteral("cloudConflictDialog"));
}

// Differs from the shared openAndWait by placing a barrier on the context's top-level window and
// fading in. The barrier is created before the dialog is shown over it; with a null context none
// is made, yet the dialog is still shown.
QCoro::Task<bool> MkCloudConflictDialog::openAndWait(QWidget *context)
{
    if (context != nullptr && context->window() != nullptr) {
        m_barrier = mkCloudOutsideClickBarrier(context->window(), this);
    }
    const bool stillOpen = co_await mkShowCloudDialogOverBarrier(this, context, kConflictDialogFadeIn);
    co_return stillOpen;
}

// The text and the buttons both depend on remoteCardMissing and must come from the same conflict,
// or the message would describe buttons that are not there.
MkCloudCardRatingConflictDialog::MkCloudCardRatingConflictDialog(const MkCloudCardRatingConflict &conflict,
                                                                 const QString &providerName,
                                                                 QWidget *parent)
    : MkCloudConflictAlert(QStringLiteral("Resolve review conflict"),
                           cardRatingConflictText(conflict, providerName),
                           cardRatingConflictChoices(conflict.remoteCardMissing), parent)
{
    setObjectName(QStringLiteral("cloudCardRatingConflictDialog"));
}

// The choices are fixed for every kind of mutation. Since keepLocal is last, Enter retries the
// offline action.
MkCloudItemConflictDialog::MkCloudItemConflictDialog(const MkCloudItemMutationConflict &conflict,
                                                     const QString &providerName, QWidget *parent)
    : MkCloudConflictAlert(QStringLiteral("Resolve ") + providerName + QStringLiteral(" item conflict"),
                           itemConflictText(conflict, providerName),
                           {{MkCloudItemConflictChoice::useCloud, QStringLiteral("Use cloud")},
                            {MkCloudItemConflictChoice::keepLocal, QStringLiteral("Keep local")}},
                           parent)
{
    setObjectName(QStringLiteral("cloudItemConflictDialog"));
}

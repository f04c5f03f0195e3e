#pragma once

#include "cloud/mk_cloud_enum_codes.h"
#include "cloud/runtime/protocol/mk_cloud_conflict_records.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>
#include <utility>

class QBoxLayout;
class QLabel;
class QPushButton;

// What the user keeps of a conflicted note, a conflicted card rating and a refused offline item
// change. Each value maps by name onto the worker's resolution of that kind.
enum class MkCloudConflictChoice { keepLocal, useCloud, saveBoth };
enum class MkCloudCardRatingConflictChoice { keepRating, keepCloud };
enum class MkCloudItemConflictChoice { keepLocal, useCloud };

template <>
struct MkCloudEnumNames<MkCloudConflictChoice>
{
    static constexpr std::array<std::pair<MkCloudConflictChoice, const char *>, 3> names = {{
        {MkCloudConflictChoice::keepLocal, "keepLocal"},
        {MkCloudConflictChoice::useCloud, "useCloud"},
        {MkCloudConflictChoice::saveBoth, "saveBoth"},
    }};
};

template <>
struct MkCloudEnumNames<MkCloudCardRatingConflictChoice>
{
    static constexpr std::array<std::pair<MkCloudCardRatingConflictChoice, const char *>, 2> names = {{
        {MkCloudCardRatingConflictChoice::keepRating, "keepRating"},
        {MkCloudCardRatingConflictChoice::keepCloud, "keepCloud"},
    }};
};

template <>
struct MkCloudEnumNames<MkCloudItemConflictChoice>
{
    static constexpr std::array<std::pair<MkCloudItemConflictChoice, const char *>, 2> names = {{
        {MkCloudItemConflictChoice::keepLocal, "keepLocal"},
        {MkCloudItemConflictChoice::useCloud, "useCloud"},
    }};
};

// "MkCloudConflictChoice.keepLocal" and the like.
QString toText(MkCloudConflictChoice choice);
QString toText(MkCloudCardRatingConflictChoice choice);
QString toText(MkCloudItemConflictChoice choice);

MkCloudDocumentConflictResolution toResolution(MkCloudConflictChoice choice);
MkCloudCardRatingConflictResolution toResolution(MkCloudCardRatingConflictChoice choice);
MkCloudItemMutationConflictResolution toResolution(MkCloudItemConflictChoice choice);

// The alert the three conflict dialogs share: a title line, a text block at most 520 wide, and a
// row of buttons whose last is filled; Cancel closes without a choice.
template <typename Choice>
class MkCloudConflictAlert : public QDialog
{
public:
    using ChoiceType = Choice;
    static constexpr int kTextWidth = 520;

    // Opens window-modal over `context`, fading in unless animations are off there; completes
    // once closed. False when it went away meanwhile. The caller deletes it.
    QCoro::Task<bool> openAndWait(QWidget *context);

    const std::optional<Choice> &chosen() const { return m_chosen; }
    QLabel *textLabel() const { return m_text; }
    QPushButton *cancelButton() const { return m_cancel; }
    // None when the dialog does not offer the choice.
    QPushButton *button(Choice choice) const;
    // The buttons' labels in their order, Cancel first.
    QStringList buttonLabels() const;

protected:
    MkCloudConflictAlert(const QString &title, const QString &text,
                         const QList<std::pair<Choice, QString>> &choices, QWidget *parent);

private:
    std::optional<Choice> m_chosen;
    QLabel *m_text = nullptr;
    QPushButton *m_cancel = nullptr;
    QList<std::pair<Choice, QPushButton *>> m_buttons;
};

// A note saved here whose cloud file changed or was deleted before the save reached it. Closes
// without a choice on a click outside it.
class MkCloudConflictDialog final : public MkCloudConflictAlert<MkCloudConflictChoice>
{
    Q_OBJECT

public:
    MkCloudConflictDialog(const MkCloudDocumentConflict &conflict, const QString &providerName,
                          QWidget *parent);

    // As the other conflict dialogs, but not modal: a barrier over the context's window takes
    // its input instead and turns a click on it into Cancel.
    QCoro::Task<bool> openAndWait(QWidget *context);
    // The barrier over the context's window while the dialog is open, else none.
    QWidget *outsideBarrier() const { return m_barrier; }

private:
    QPointer<QWidget> m_barrier;
};

// A card rating whose card changed, or vanished, in the cloud before the rating was uploaded.
class MkCloudCardRatingConflictDialog final
    : public MkCloudConflictAlert<MkCloudCardRatingConflictChoice>
{
    Q_OBJECT

public:
    MkCloudCardRatingConflictDialog(const MkCloudCardRatingConflict &conflict,
                                    const QString &providerName, QWidget *parent);
};

// An offline create, rename, move or delete that the cloud refused because the item changed there.
class MkCloudItemConflictDialog final : public MkCloudConflictAlert<MkCloudItemConflictChoice>
{
    Q_OBJECT

public:
    MkCloudItemConflictDialog(const MkCloudItemMutationConflict &conflict,
                              const QString &providerName, QWidget *parent);
};

#pragma once

#include "search/cards/mk_srs_card_index_store.h"
#include "srs/cards/mk_srs_card.h"
#include "ui/note_editor/mk_question_dialog.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The owners chosen for duplicated card ids, by id.
using SrsCardIdOwners = QHash<QString, SrsCard>;

// Asks which copy of each duplicated card id keeps the id and its review history: first whether
// the suggested owners will do, then, when the user wants to review them, the choice dialog.
// Completes with the owners, or none when the user cancelled or dismissed a dialog.
QCoro::Task<std::optional<SrsCardIdOwners>>
showCardIdCollisionResolutionDialog(SrsCardIdOwners suggestions,
                                    QList<SrsCardIdCollision> collisions, QWidget *context);

// The first question: cancel, review the choices, or take the suggestions.
class CardIdResolutionDialog final : public MkQuestionDialog
{
    Q_OBJECT

public:
    enum class Action { automatic, review };

    explicit CardIdResolutionDialog(QWidget *parent);

    // The button that closed the dialog; none while open, after cancel or a dismissal.
    std::optional<Action> action() const { return m_action; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *reviewButton() const { return m_reviewButton; }
    QPushButton *automaticButton() const { return m_automaticButton; }

private:
    QPushButton *m_cancelButton;
    QPushButton *m_reviewButton;
    QPushButton *m_automaticButton;
    std::optional<Action> m_action;
};

// The owner of every duplicated id, chosen per id or for a whole group of ids that share the
// same notes at once. Its result is the choices, given only by "Resolve duplicate IDs".
class CardHistoryChoiceDialog final : public QDialog
{
    Q_OBJECT

public:
    // Collisions shown together: those whose copies lie in the same notes, one copy per note; a
    // collision with two copies in one note stands alone.
    struct Group
    {
        QString key;
        // The distinct note paths of its copies, by code units.
        QStringList paths;
        QList<SrsCardIdCollision> collisions;
        // Every collision has each copy in a different note.
        bool distinctFiles = false;
    };

    CardHistoryChoiceDialog(QList<SrsCardIdCollision> collisions, SrsCardIdOwners suggestions,
                            QWidget *parent);

    // Largest groups first, then by key.
    static QList<Group> groupCollisions(const QList<SrsCardIdCollision> &collisions);

    const SrsCardIdOwners &choices() const { return m_choices; }
    // The choices once "Resolve duplicate IDs" closed the dialog; none otherwise.
    const std::optional<SrsCardIdOwners> &result() const { return m_result; }

    // Makes every collision of the group owned by its copy in the note.
    void chooseGroupPath(const QString &groupKey, const QString &path);
    void chooseOwner(const QString &cardId, const SrsCard &owner);
    void toggleGroup(const QString &groupKey);

    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *resolveButton() const { return m_resolveButton; }
    QLabel *countLabel() const { return m_countLabel; }
    // The scrolling list of group panels, rebuilt after every change.
    QWidget *groupList() const;

private:
    void rebuild();
    QWidget *buildGroup(const Group &group);
    QWidget *buildCollisionChoice(const SrsCardIdCollision &collision);
    // The note of every chosen owner of the group, when they all lie in one note.
    std::optional<QString> commonSelectedPath(const Group &group) const;

    QList<SrsCardIdCollision> m_collisions;
    SrsCardIdOwners m_choices;
    QSet<QString> m_expandedGroupKeys;
    std::optional<SrsCardIdOwners> m_result;
    QLabel *m_countLabel;
    QScrollArea *m_scroll;
    QPushButton *m_cancelButton;
    QPushButton *m_resolveButton;
};

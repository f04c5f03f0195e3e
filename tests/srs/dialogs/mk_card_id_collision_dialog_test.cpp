/*
 * Checks the two-step question asked when several cards share one id: a first dialog that cancels,
 * takes the suggested owners or leads on to a second one, where an owner is picked for a whole
 * group or for a single id. Some tests run the full conversation as a started task and find its
 * dialogs among the children of the fixture's window; others build the second dialog directly or
 * call its static grouping. The cards, collisions and owner maps are made in memory by the
 * helpers. After an action the tests wait or settle events before they look at results and
 * widgets.
 */
#include "srs/dialogs/mk_card_id_collision_dialog.h"

#include "editor/note_editor/mk_started_task.h"
#include "search/cards/mk_srs_card_occurrence.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

SrsCard card(const QString &id, const QString &path, qsizetype line, const QString &front)
{
    return SrsCard(id, path, front, QStringLiteral("answer"), line, std::nullopt, 1, false, false,
                   ReviewSchedule());
}

// Keeps the occurrences in the order given. Tests pass them unsorted on purpose, so that a sorted
// list in the dialog proves that the dialog did the sorting.
SrsCardIdCollision collision(const QString &id, QList<SrsCard> occurrences)
{
    return SrsCardIdCollision{id, std::move(occurrences)};
}

// The search goes through all levels of children, so the result also holds labels that a test does
// not care about. Callers therefore check with contains() and do not compare the whole list.
QStringList labelTexts(const QWidget &widget)
{
    QStringList texts;
    for (const QLabel *label : widget.findChildren<QLabel *>()) {
        texts.append(label->text());
    }
    return texts;
}

// Finds the panels by object name at any depth below the group list. The result is a snapshot;
// call it again after a choice or a toggle instead of keeping the old pointers.
QList<QFrame *> groupPanels(const CardHistoryChoiceDialog &dialog)
{
    return dialog.groupList()->findChildren<QFrame *>(QStringLiteral("duplicateCardGroup"));
}

QStringList itemTexts(const QComboBox &box)
{
    QStringList texts;
    for (int index = 0; index < box.count(); ++index) {
        texts.append(box.itemText(index));
    }
    return texts;
}

class CardIdCollisionDialogTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The theme carries the English locale that the expected texts rely on, and it is
        // installed before the window is shown or gets any dialog.
        MkViewContext::install(&window, buildLightTheme(QLocale(QStringLiteral("en"))), false);
        window.show();
    }

    // Two ids shared by the same two notes, one copy in each.
    QList<SrsCardIdCollision> sharedPair() const
    {
        // The two ids list their notes in opposite order, b.md first for id1 and a.md first for
        // id2, so they share a group only if grouping ignores the order. The four line numbers
        // differ, which lets a test tell exactly which copy was chosen.
        return {collision(QStringLiteral("id1"), {card(QStringLiteral("id1"), QStringLiteral("b.md"), 0,
                                                       QStringLiteral("One")),
                                                  card(QStringLiteral("id1"), QStringLiteral("a.md"), 4,
                                                       QStringLiteral("One"))}),
                collision(QStringLiteral("id2"), {card(QStringLiteral("id2"), QStringLiteral("a.md"), 8,
                                                       QStringLiteral("Two")),
                                                  card(QStringLiteral("id2"), QStringLiteral("b.md"), 2,
                                                       QStringLiteral("Two"))})};
    }
    // Builds an owner map by position: pathsById.at(i) names the note whose copy owns the id of
    // collisions.at(i). The path list must be at least as long as the collision list. An id
    // without a copy in its named note gets no entry and so stays without an owner.
    static SrsCardIdOwners ownersIn(const QList<SrsCardIdCollision> &collisions,
                                    const QStringList &pathsById)
    {
        SrsCardIdOwners owners;
        for (qsizetype index = 0; index < collisions.size(); ++index) {
            for (const SrsCard &occurrence : collisions.at(index).occurrences) {
                if (occurrence.filePath() == pathsById.at(index)) {
                    owners.insert(collisions.at(index).cardId, occurrence);
                }
            }
        }
        return owners;
    }

    // Null when no such dialog hangs below the window, which the tests use both to wait for a
    // dialog and to prove that it is gone.
    CardIdResolutionDialog *firstDialog() const
    {
        return window.findChild<CardIdResolutionDialog *>();
    }
    CardHistoryChoiceDialog *choiceDialog() const
    {
        return window.findChild<CardHistoryChoiceDialog *>();
    }

    // Parent of the dialogs. Those that a test builds on the stack are destroyed at the end of the
    // test body, before this member, and so leave the window's child list before it could delete
    // them.
    QWidget window;
};

TEST_F(CardIdCollisionDialogTest, CancellingOrDismissingTheFirstQuestionGivesNone)
{
    const QList<SrsCardIdCollision> collisions = sharedPair();
    const SrsCardIdOwners suggestions = ownersIn(collisions, {QStringLiteral("a.md"), QStringLiteral("a.md")});
    // Both ways out run in the same window, one after the other. The second pass needs the first
    // dialog to be gone, or firstDialog() could find the old one.
    for (const bool dismiss : {false, true}) {
        SCOPED_TRACE(dismiss ? "dismissed" : "cancelled");
        MkStartedTask<std::optional<SrsCardIdOwners>> asking(
            showCardIdCollisionResolutionDialog(suggestions, collisions, &window));
        CardIdResolutionDialog *dialog = firstDialog();
        // The dialog is expected as soon as the task is started, with no events processed in
        // between.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Resolve duplicate card IDs"));
        EXPECT_TRUE(labelTexts(*dialog).contains(
            QStringLiteral("Choose which card keeps each original ID and its review history. The "
                           "other duplicates receive derived IDs.")));
        EXPECT_EQ(dialog->cancelButton()->text(), QStringLiteral("Cancel"));
        EXPECT_EQ(dialog->reviewButton()->text(), QStringLiteral("Review choices"));
        EXPECT_EQ(dialog->automaticButton()->text(), QStringLiteral("Choose automatically"));
        if (dismiss) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            dialog->cancelButton()->click();
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return asking.done(); }, 5000));
        EXPECT_EQ(asking.value(), std::nullopt);
        // Settling first gives a dialog that is still closing time to go, and a choice dialog
        // opened by mistake time to appear, before both are looked for.
        mkSettleEvents();
        EXPECT_EQ(choiceDialog(), nullptr);
        EXPECT_EQ(firstDialog(), nullptr);
    }
}

TEST_F(CardIdCollisionDialogTest, ChoosingAutomaticallyGivesTheSuggestionsWithoutTheChoiceDialog)
{
    const QList<SrsCardIdCollision> collisions = sharedPair();
    // The owners lie in different notes, b.md for id1 and a.md for id2. A result that simply took
    // one note for all ids would not equal them.
    const SrsCardIdOwners suggestions = ownersIn(collisions, {QStringLiteral("b.md"), QStringLiteral("a.md")});
    MkStartedTask<std::optional<SrsCardIdOwners>> asking(
        showCardIdCollisionResolutionDialog(suggestions, collisions, &window));
    ASSERT_NE(firstDialog(), nullptr);
    firstDialog()->automaticButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asking.done(); }, 5000));
    EXPECT_EQ(choiceDialog(), nullptr);
    ASSERT_TRUE(asking.value().has_value());
    EXPECT_EQ(*asking.value(), suggestions);
}

TEST_F(CardIdCollisionDialogTest, AGroupPathMakesItsNoteOwnEveryIdOfTheGroup)
{
    const QList<SrsCardIdCollision> collisions = sharedPair();
    // Starts from mixed suggestions, so that choosing b.md has to change the owner of id2 and keep
    // that of id1.
    MkStartedTask<std::optional<SrsCardIdOwners>> asking(showCardIdCollisionResolutionDialog(
        ownersIn(collisions, {QStringLiteral("b.md"), QStringLiteral("a.md")}), collisions, &window));
    firstDialog()->reviewButton()->click();
    // The second dialog need not exist when click() returns, so the test waits for it before it
    // takes a reference.
    ASSERT_TRUE(QTest::qWaitFor([&] { return choiceDialog() != nullptr; }, 5000));
    CardHistoryChoiceDialog &dialog = *choiceDialog();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Choose cards that keep the original ID"));
    EXPECT_EQ(dialog.countLabel()->text(), QStringLiteral("2 duplicate card ID groups"));

    QList<QFrame *> panels = groupPanels(dialog);
    // Two collisions but one panel, because both ids are shared by the same pair of notes.
    ASSERT_EQ(panels.size(), 1);
    EXPECT_TRUE(labelTexts(*panels.constFirst()).contains(QStringLiteral("2 duplicate cards")));
    EXPECT_TRUE(labelTexts(*panels.constFirst()).contains(QStringLiteral("Keep original IDs in")));
    auto *paths = panels.constFirst()->findChild<QComboBox *>(QStringLiteral("groupPath"));
    ASSERT_NE(paths, nullptr);
    // Sorted by path, although id1 names b.md first.
    EXPECT_EQ(itemTexts(*paths), (QStringList{QStringLiteral("a.md"), QStringLiteral("b.md")}));
    // The suggestions lie in different notes.
    EXPECT_EQ(paths->currentIndex(), -1);
    EXPECT_EQ(paths->placeholderText(), QStringLiteral("Mixed choices"));

    paths->setCurrentIndex(1);
    // Qt emits activated() when a user picks an entry, not when code calls setCurrentIndex(). The
    // test emits it by hand to stand in for the user.
    Q_EMIT paths->activated(1);
    mkSettleEvents();
    EXPECT_EQ(dialog.choices().value(QStringLiteral("id1")).filePath(), QStringLiteral("b.md"));
    EXPECT_EQ(dialog.choices().value(QStringLiteral("id2")).filePath(), QStringLiteral("b.md"));
    EXPECT_EQ(dialog.choices().value(QStringLiteral("id2")).lineIndex(), 2);
    // Looked up afresh, since the combo box from before the choice may have been replaced.
    paths = groupPanels(dialog).constFirst()->findChild<QComboBox *>(QStringLiteral("groupPath"));
    EXPECT_EQ(paths->currentText(), QStringLiteral("b.md"));

    ASSERT_TRUE(dialog.resolveButton()->isEnabled());
    EXPECT_EQ(dialog.resolveButton()->text(), QStringLiteral("Resolve duplicate IDs"));
    // Copied before the click, because resolving ends the dialog and the reference to it must not
    // be used afterwards.
    const SrsCardIdOwners chosen = dialog.choices();
    dialog.resolveButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return asking.done(); }, 5000));
    ASSERT_TRUE(asking.value().has_value());
    EXPECT_EQ(*asking.value(), chosen);
}

TEST_F(CardIdCollisionDialogTest, CopiesInOneNoteFormAPanelOfTheirOwnChosenPerLine)
{
    const QList<SrsCardIdCollision> collisions = {
        collision(QStringLiteral("solo"), {card(QStringLiteral("solo"), QStringLiteral("notes/a.md"), 8,
                                                QStringLiteral("Later")),
                                           card(QStringLiteral("solo"), QStringLiteral("notes/a.md"), 2,
                                                QStringLiteral("Earlier"))})};
    // No owners are suggested, so the dialog opens with the id undecided.
    CardHistoryChoiceDialog dialog(collisions, {}, &window);
    EXPECT_EQ(dialog.countLabel()->text(), QStringLiteral("1 duplicate card ID group"));
    const QList<QFrame *> panels = groupPanels(dialog);
    ASSERT_EQ(panels.size(), 1);
    EXPECT_TRUE(labelTexts(*panels.constFirst()).contains(QStringLiteral("1 duplicate card")));
    EXPECT_FALSE(labelTexts(*panels.constFirst()).contains(QStringLiteral("Keep original IDs in")));
    // A choice by note cannot tell two copies in the same note apart, so the panel has no path box
    // and the choice is made per card.
    EXPECT_EQ(panels.constFirst()->findChild<QComboBox *>(QStringLiteral("groupPath")), nullptr);
    // Nobody owns the id yet, so nothing can be resolved.
    EXPECT_FALSE(dialog.resolveButton()->isEnabled());

    // The boxes for single cards are looked for after the group is opened. The key comes from the
    // same grouping function that the dialog offers, so the test does not spell out its format.
    dialog.toggleGroup(CardHistoryChoiceDialog::groupCollisions(collisions).constFirst().key);
    mkSettleEvents();
    auto *owners = dialog.groupList()->findChild<QComboBox *>(QStringLiteral("collisionOwner"));
    ASSERT_NE(owners, nullptr);
    EXPECT_EQ(itemTexts(*owners),
              (QStringList{QStringLiteral("notes/a.md:3"), QStringLiteral("notes/a.md:9")}));
    EXPECT_EQ(owners->currentIndex(), -1);
    EXPECT_EQ(owners->width(), 280);
    EXPECT_TRUE(labelTexts(*dialog.groupList()).contains(QStringLiteral("solo")));

    owners->setCurrentIndex(1);
    Q_EMIT owners->activated(1);
    mkSettleEvents();
    // Entry 1 reads "notes/a.md:9", which is line index 8. Choosing it gives the last undecided id
    // its owner, and that enables the resolve button.
    EXPECT_EQ(dialog.choices().value(QStringLiteral("solo")).lineIndex(), 8);
    EXPECT_TRUE(dialog.resolveButton()->isEnabled());
    owners = dialog.groupList()->findChild<QComboBox *>(QStringLiteral("collisionOwner"));
    EXPECT_EQ(owners->currentText(), QStringLiteral("notes/a.md:9"));
}

TEST_F(CardIdCollisionDialogTest, AGroupShowsAndHidesItsCards)
{
    QList<SrsCardIdCollision> collisions;
    // All three ids are shared by a.md and b.md, so they fall into one group with three rows.
    for (const QString &id : {QStringLiteral("x1"), QStringLiteral("x2"), QStringLiteral("x3")}) {
        collisions.append(collision(id, {card(id, QStringLiteral("a.md"), 1, id),
                                         card(id, QStringLiteral("b.md"), 1, id)}));
    }
    CardHistoryChoiceDialog dialog(collisions, ownersIn(collisions, {QStringLiteral("a.md"), QStringLiteral("a.md"), QStringLiteral("a.md")}), &window);
    // Both lambdas search again on each call, so they keep working when a toggle rebuilds the
    // list.
    auto toggle = [&] {
        return dialog.groupList()->findChild<QToolButton *>(QStringLiteral("groupToggle"));
    };
    auto rows = [&] {
        return dialog.groupList()->findChildren<QWidget *>(QStringLiteral("collisionChoice")).size();
    };
    ASSERT_NE(toggle(), nullptr);
    EXPECT_EQ(toggle()->text(), QStringLiteral("Show 3 cards"));
    // findChildren() also finds hidden widgets, so zero means that the rows of a closed group do
    // not exist, not merely that they are out of sight.
    EXPECT_EQ(rows(), 0);
    // Every id has its owner from the start.
    EXPECT_TRUE(dialog.resolveButton()->isEnabled());

    toggle()->click();
    mkSettleEvents();
    EXPECT_EQ(toggle()->text(), QStringLiteral("Hide cards"));
    EXPECT_EQ(rows(), 3);
    // All owners lie in a.md, so the box names that note instead of standing at "Mixed choices".
    EXPECT_EQ(groupPanels(dialog).constFirst()->findChild<QComboBox *>(QStringLiteral("groupPath"))->currentText(),
              QStringLiteral("a.md"));

    toggle()->click();
    mkSettleEvents();
    EXPECT_EQ(toggle()->text(), QStringLiteral("Show 3 cards"));
    EXPECT_EQ(rows(), 0);
}

TEST_F(CardIdCollisionDialogTest, GroupsComeLargestFirstThenByKey)
{
    const auto pair = [](const QString &id, const QString &first, const QString &second) {
        return collision(id, {card(id, first, 0, id), card(id, second, 0, id)});
    };
    const QList<SrsCardIdCollision> collisions = {
        pair(QStringLiteral("c"), QStringLiteral("y.md"), QStringLiteral("z.md")),
        pair(QStringLiteral("a"), QStringLiteral("b.md"), QStringLiteral("a.md")),
        pair(QStringLiteral("b"), QStringLiteral("a.md"), QStringLiteral("b.md")),
        pair(QStringLiteral("same"), QStringLiteral("a.md"), QStringLiteral("a.md")),
    };
    const QList<CardHistoryChoiceDialog::Group> groups =
        CardHistoryChoiceDialog::groupCollisions(collisions);
    // Four collisions give three groups: ids a and b join because both lie in a.md and b.md, while
    // c and same stand alone.
    ASSERT_EQ(groups.size(), 3);
    // The key is the sorted paths joined by a null character, so {b.md, a.md} and {a.md, b.md}
    // give the same one.
    EXPECT_EQ(groups.at(0).key, QStringLiteral("a.md") + QChar(u'\0') + QStringLiteral("b.md"));
    EXPECT_EQ(groups.at(0).collisions.size(), 2);
    EXPECT_EQ(groups.at(0).collisions.at(0).cardId, QStringLiteral("a"));
    EXPECT_TRUE(groups.at(0).distinctFiles);
    // A collision within one note is keyed by its id, which keeps it apart from other collisions
    // in that note. Both remaining groups have one collision, so the key decides: "collision:same"
    // sorts before the key that starts with "y.md".
    EXPECT_EQ(groups.at(1).key, QStringLiteral("collision:same"));
    EXPECT_FALSE(groups.at(1).distinctFiles);
    // The note is listed once, although both copies lie in it.
    EXPECT_EQ(groups.at(1).paths, QStringList{QStringLiteral("a.md")});
    EXPECT_EQ(groups.at(2).paths, (QStringList{QStringLiteral("y.md"), QStringLiteral("z.md")}));
}

} // namespace

/*
 * Pins the text forms of the action ids and the order of the list that holds them, so an id that
 * is added, removed or moved shows up here.
 */
#include "editor/mk_editor/mk_doc_action_id.h"

#include <gtest/gtest.h>

#include <QSet>

TEST(MkDocActionIdTest, TextFormIsTheTypeNameAndTheValueName)
{
    EXPECT_EQ(toString(MkDocActionId::bold), QStringLiteral("MkDocActionId.bold"));
    EXPECT_EQ(toString(MkDocActionId::heading6), QStringLiteral("MkDocActionId.heading6"));
    EXPECT_EQ(toString(MkDocActionId::insertScratchBoard),
              QStringLiteral("MkDocActionId.insertScratchBoard"));
    EXPECT_EQ(toCode(MkDocActionId::toggleCard), QStringLiteral("toggleCard"));
}

TEST(MkDocActionIdTest, EveryIdIsListedOnceInDeclarationOrderWithItsOwnName)
{
    const QList<MkDocActionId> &ids = allDocActionIds();
    ASSERT_EQ(ids.size(), 24);
    QSet<QString> names;
    for (qsizetype index = 0; index < ids.size(); ++index) {
        // The index must equal the numeric value, which puts bold at 0 and insertScratchBoard at
        // 23.
        EXPECT_EQ(static_cast<qsizetype>(ids[index]), index);
        names.insert(toCode(ids[index]));
    }
    // A set drops duplicates, so 24 names mean no two ids share one.
    EXPECT_EQ(names.size(), 24);
    EXPECT_EQ(ids.front(), MkDocActionId::bold);
    EXPECT_EQ(ids.back(), MkDocActionId::insertScratchBoard);
}

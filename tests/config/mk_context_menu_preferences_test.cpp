/*
 * Checks the value that records which context menu actions are hidden: withActionVisibility hands
 * back a changed value, and equality and hash depend on the resulting choice, not on the steps
 * that led to it. It also checks the text codes that stand for actions, with the fallback for an
 * unknown code.
 */
#include "config/mk_context_menu_preferences.h"

#include <gtest/gtest.h>

namespace {

using Action = MkContextMenuAction;

TEST(ContextMenuPreferences, HidingOneActionLeavesTheOtherShown)
{
    const MkContextMenuPreferences hidden =
        MkContextMenuPreferences().withActionVisibility(Action::onlineSearch, false);
    EXPECT_FALSE(hidden.shows(Action::onlineSearch));
    EXPECT_TRUE(hidden.shows(Action::lookupWord));
    EXPECT_NE(hidden, MkContextMenuPreferences());
    EXPECT_EQ(hidden.withActionVisibility(Action::onlineSearch, true), MkContextMenuPreferences());
    // Hiding an action that is already hidden adds nothing, so the result still equals its source.
    EXPECT_EQ(hidden.withActionVisibility(Action::onlineSearch, false), hidden);
}

TEST(ContextMenuPreferences, EqualityAndHashIgnoreTheOrderOfHiding)
{
    const MkContextMenuPreferences first = MkContextMenuPreferences()
                                               .withActionVisibility(Action::lookupWord, false)
                                               .withActionVisibility(Action::onlineSearch, false);
    const MkContextMenuPreferences second = MkContextMenuPreferences()
                                                .withActionVisibility(Action::onlineSearch, false)
                                                .withActionVisibility(Action::lookupWord, false);
    EXPECT_EQ(first, second);
    // Equal values must hash alike, or a QHash or QSet could hold the same preferences twice.
    EXPECT_EQ(qHash(first), qHash(second));
    EXPECT_NE(qHash(first), qHash(MkContextMenuPreferences({Action::lookupWord})));
}

TEST(ContextMenuPreferences, ActionCodesRoundTripAndUnknownCodesFallBack)
{
    for (const Action action : {Action::lookupWord, Action::onlineSearch}) {
        EXPECT_EQ(fromCode(toCode(action), Action::lookupWord), action);
    }
    EXPECT_EQ(toCode(Action::onlineSearch), QStringLiteral("onlineSearch"));
    // Letter case counts: the capital L makes this an unknown code, so the second argument comes
    // back.
    EXPECT_EQ(fromCode(QStringLiteral("LookupWord"), Action::onlineSearch), Action::onlineSearch);
    EXPECT_FALSE(mkContextMenuActionFromCode(QStringLiteral("other")).has_value());
}

} // namespace

#include "foundation/mk_async.h"
#include "spell_check/mk_custom_dictionary_controller.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

TEST(MkCustomDictionaryControllerTest, AddedWordsAreContainedInAnyLetterCase)
{
    MkCustomDictionaryController controller;
    EXPECT_FALSE(controller.contains("Mnemark"));

    EXPECT_TRUE(mkWaitFor(controller.addWord(" Mnemark ")));

    EXPECT_TRUE(controller.contains("mnemark"));
    EXPECT_TRUE(controller.contains("MNEMARK"));
    EXPECT_FALSE(controller.contains("mnemark's-thing"));
}

TEST(MkCustomDictionaryControllerTest, NotifiesOnlyWhenAWordSetChanges)
{
    MkCustomDictionaryController controller;
    QSignalSpy changes(&controller, &MkCustomDictionaryController::changed);

    EXPECT_TRUE(mkWaitFor(controller.addWord("zettel")));
    EXPECT_TRUE(mkWaitFor(controller.addWord("Zettel")));
    EXPECT_FALSE(mkWaitFor(controller.addWord("e-mail")));

    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(controller.deviceWords(), QSet<QString>{"zettel"});
}

} // namespace

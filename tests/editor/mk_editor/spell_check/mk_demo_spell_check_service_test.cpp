/*
 * Runs the demo spell checker on a short text and on single words. The first test turns the
 * returned ranges back into words; the second asks about words directly, where letter case is
 * ignored.
 */
#include "editor/mk_editor/spell_check/mk_demo_spell_check_service.h"

#include <gtest/gtest.h>

namespace {

TEST(MkDemoSpellCheckServiceTest, MarksLowerCaseTableWordsWithTheirSuggestions)
{
    // The capitalised Teh must stay unmarked here, although isCorrect() in the next test calls it
    // wrong: check() matches only the lower-case form.
    const QString text = QStringLiteral("teh wrold recieve seperate occured, Teh fine");
    const QList<MkSpellCheckRange> ranges = MkDemoSpellCheckService::instance().check(text);

    QStringList marked;
    QStringList suggestions;
    for (const MkSpellCheckRange &range : ranges) {
        marked.append(text.mid(range.range().contentStart(),
                               range.range().contentEnd() - range.range().contentStart()));
        suggestions.append(range.suggestions());
    }
    EXPECT_EQ(marked, (QStringList{"teh", "wrold", "recieve", "seperate", "occured"}));
    EXPECT_EQ(suggestions, (QStringList{"the", "world", "receive", "separate", "occurred"}));
}

TEST(MkDemoSpellCheckServiceTest, WordQuestionsIgnoreLetterCase)
{
    const MkDemoSpellCheckService &service = MkDemoSpellCheckService::instance();

    EXPECT_FALSE(service.isCorrect("Teh"));
    EXPECT_TRUE(service.isCorrect("the"));
    EXPECT_EQ(service.suggestionsFor("WROLD"), QStringList{"world"});
    EXPECT_TRUE(service.suggestionsFor("fine").isEmpty());
}

} // namespace

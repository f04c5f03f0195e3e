/*
 * Checks how typed text becomes an FTS5 match expression, or no expression when nothing in it can
 * be searched. Plain text is looked up in four columns, while "terms in scope" looks for the terms
 * in the text columns and for the scope in the path columns and the block text. Each case is
 * compared with the complete expression, so a change to column order or spacing shows up here too.
 */
#include "search/queries/mk_search_fts_query.h"

#include <gtest/gtest.h>

namespace {

struct FtsQueryCase
{
    const char *text;
    const char *expression; // nullptr: nothing searchable
};

QString unscoped(const QString &tokens)
{
    return QStringLiteral("({parent_path}:(%1) OR {entry_name}:(%1) OR {block_text}:(%1) OR "
                          "{plain_text}:(%1))")
        .arg(tokens);
}

// The arg() call with two arguments replaces both markers in one pass, so a percent sign inside
// the terms could not be taken for a marker.
QString scoped(const QString &terms, const QString &scope)
{
    return QStringLiteral("({block_text}:(%1) OR {plain_text}:(%1)) AND ({parent_path}:(%2) OR "
                          "{entry_name}:(%2) OR {block_text}:(%2))")
        .arg(terms, scope);
}

class FtsQueryTest : public testing::TestWithParam<FtsQueryCase>
{
};

TEST_P(FtsQueryTest, BuildsTheMatchExpression)
{
    const FtsQueryCase &example = GetParam();
    const std::optional<QString> built = buildFtsQuery(QString::fromUtf8(example.text));
    // A null pointer means that no expression may be built, which differs from an empty one.
    if (!example.expression) {
        EXPECT_FALSE(built.has_value()) << built.value_or(QString()).toStdString();
        return;
    }
    ASSERT_TRUE(built.has_value());
    EXPECT_EQ(built->toStdString(), std::string(example.expression));
}

// The expected expressions are spelled out in full for the two forms.
const std::string kPlanNotes = unscoped("plan* notes").toStdString();
// The slash splits the scope into two words that must stand side by side, hence the quoted phrase.
const std::string kBudgetInProjects =
    scoped("budget", "\"projects 2024\"").toStdString();
const std::string kAInB = scoped("a", "b").toStdString();
const std::string kAIn = unscoped("a in").toStdString();
const std::string kNotesIn = unscoped("notes in").toStdString();
const std::string kQuotedIn = unscoped("\"x in y\" z").toStdString();
const std::string kLoneQuote = unscoped("abc").toStdString();
const std::string kQuotedStar = unscoped("\"plan notes\"").toStdString();
const std::string kEmail = unscoped("\"e mail\"").toStdString();
// The star stays outside the quotes, where FTS5 applies it to the last word of the phrase.
const std::string kEmailPrefix = unscoped("\"e ma\"*").toStdString();
const std::string kKeywords = unscoped("a or b not c near").toStdString();
const std::string kColumnSyntax = unscoped("\"plain_text x\"").toStdString();
const std::string kUnderscore = unscoped("snake_case").toStdString();
const std::string kSurrogates = unscoped("\"\xf0\x9d\x90\x80" "b c\"").toStdString();
const std::string kTabIn = scoped("a", "b").toStdString();

// The cases hold bare pointers into the strings above, which stay valid because those live until
// the program ends. The word "in" separates a scope only outside quotes and with something after
// it, so "a in" searches for both words. A scope with no searchable character, as in "budget in
// !!", gives no expression instead of dropping the scope.
INSTANTIATE_TEST_SUITE_P(
    Queries, FtsQueryTest,
    testing::Values(
        FtsQueryCase{"Plan* notes", kPlanNotes.c_str()},
        FtsQueryCase{"budget in Projects/2024", kBudgetInProjects.c_str()},
        FtsQueryCase{"a IN b", kAInB.c_str()},
        FtsQueryCase{"a in\tb", kTabIn.c_str()},
        FtsQueryCase{"a in", kAIn.c_str()},
        FtsQueryCase{"notes in ", kNotesIn.c_str()},
        FtsQueryCase{"\"x in y\" z", kQuotedIn.c_str()},
        FtsQueryCase{"\"abc", kLoneQuote.c_str()},
        FtsQueryCase{"\"Plan* notes\"", kQuotedStar.c_str()},
        FtsQueryCase{"e-mail", kEmail.c_str()},
        FtsQueryCase{"e-ma*", kEmailPrefix.c_str()},
        // Operators of the FTS5 syntax lose their meaning in lower case.
        FtsQueryCase{"a OR b NOT c NEAR", kKeywords.c_str()},
        FtsQueryCase{"plain_text:\"x\"", kColumnSyntax.c_str()},
        FtsQueryCase{"snake_case", kUnderscore.c_str()},
        // A letter outside the Basic Multilingual Plane stays one character of the word.
        FtsQueryCase{"\xf0\x9d\x90\x80" "b-c", kSurrogates.c_str()},
        FtsQueryCase{"", nullptr},
        FtsQueryCase{"   ", nullptr},
        FtsQueryCase{"-- !! ?", nullptr},
        FtsQueryCase{"*", nullptr},
        FtsQueryCase{"\"!!\"", nullptr},
        FtsQueryCase{"budget in !!", nullptr},
        FtsQueryCase{"?? in Projects", nullptr}));

} // namespace

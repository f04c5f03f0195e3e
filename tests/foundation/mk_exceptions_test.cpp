/*
 * Covers the project's exceptions: a cause stored in an outer exception can be found again by
 * type, and the text for showing an error is built from its kind, name, reason and value.
 */
#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

TEST(MkExceptionsTest, CauseChainIsSearchable)
{
    // An exception_ptr keeps the caught exception alive after the handler ends, so it can serve as
    // the cause.
    std::exception_ptr inner;
    try {
        throw MkFileSystemException(QStringLiteral("Could not write"), QStringLiteral("/w/a.md"),
                                    QStringLiteral("No space left"));
    } catch (...) {
        inner = std::current_exception();
    }
    const MkStateException outer(QStringLiteral("Save failed"), inner);
    EXPECT_STREQ(outer.what(), "Save failed");
    const auto *found = outer.findInChain<MkFileSystemException>();
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->path(), QStringLiteral("/w/a.md"));
    EXPECT_EQ(outer.findInChain<MkFormatException>(), nullptr);
    // The search starts with the exception itself, so asking for its own type returns the outer
    // object and not the cause.
    EXPECT_EQ(outer.findInChain<MkStateException>(), &outer);
    EXPECT_EQ(mkExceptionText(inner), QStringLiteral("Could not write"));
}

TEST(MkExceptionsTest, ShownTextsNameTheKindAndQuoteOnlyValuesThatMayBeShown)
{
    const auto shown = [](const auto &error) {
        return mkShownExceptionText(std::make_exception_ptr(error));
    };
    EXPECT_EQ(shown(MkStateException(QStringLiteral("closed"))), "Bad state: closed");
    // A value passed to refused is appended in quotes, while the two-argument form below names no
    // value, and invalidValue appends its value without quotes.
    EXPECT_EQ(shown(MkArgumentException::refused(QStringLiteral("remotePath"),
                                                 QStringLiteral("must be workspace-local"),
                                                 QStringLiteral("a/../b"))),
              "Invalid argument (remotePath): must be workspace-local: \"a/../b\"");
    // A hidden value stays out of the shown text and of the message that logs carry.
    const MkArgumentException hidden =
        MkArgumentException::refused(QStringLiteral("accessToken"), QStringLiteral("must be text"));
    EXPECT_EQ(shown(hidden), "Invalid argument (accessToken): must be text");
    EXPECT_EQ(hidden.message(), "Invalid argument (accessToken): must be text");
    EXPECT_EQ(shown(MkArgumentException::invalidValue(QStringLiteral("id"), QStringLiteral("c2"),
                                                      QStringLiteral("is invalid"))),
              "Invalid argument (id): is invalid: c2");
    // A format error is shown with its bare message, without a prefix such as "Bad state".
    EXPECT_EQ(shown(MkFormatException(QStringLiteral("bad"))), "bad");
}

#include "foundation/mk_exceptions.h"

#include <gtest/gtest.h>

TEST(MkExceptionsTest, CauseChainIsSearchable)
{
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
    EXPECT_EQ(outer.findInChain<MkStateException>(), &outer);
    EXPECT_EQ(mkExceptionText(inner), QStringLiteral("Could not write"));
}

/*
 * Runs an external query from a name, a query text and a URL template against a fake registration
 * channel and a fake opener, then looks at which URLs were opened. The query is trimmed, encoded
 * and put into the template, and the result reaches the opener just for http and https addresses.
 * The opener must be registered over the channel first, so a held or refused reply leaves nothing
 * opened.
 */
#include "editor/mk_editor/view_model/helpers/mk_external_query.h"
#include "foundation/mk_async.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct QueryFixture
{
    MkFakePluginRegistrationChannel channel;
    // Built from the channel above, which therefore has to be declared first.
    MkPluginRegistrationController registrations{channel, MkNativePlatform::windows};
    MkFakeUrlOpener opener;

    QStringList run(const QString &name, const QString &query, const QString &urlTemplate)
    {
        // Waits for the asynchronous query to finish, so the list read below is final.
        mkWaitFor(runTemplatedExternalQuery(name, query, urlTemplate, opener, registrations));
        QStringList opened;
        for (const QUrl &url : opener.openedUrls()) {
            // The encoded form keeps escapes such as %20 and %26 visible to the comparison.
            opened.append(QString::fromUtf8(url.toEncoded()));
        }
        return opened;
    }
};

TEST(MkExternalQueryTest, FillsTheTemplateOrAppendsAndOpensOnlyWebAddresses)
{
    struct Case
    {
        const char *name;
        QString placeholder;
        QString query;
        QString urlTemplate;
        QStringList opened;
    };
    // In the first row " a b&c " is trimmed to "a b&c" and becomes a%20b%26c. The "appended" row
    // has no placeholder, so the query goes at the end of the trimmed template. An empty list
    // means that nothing may be opened.
    const QList<Case> cases{
        {"placeholder", "query", " a b&c ", "https://example.org/s?q={query}",
         {"https://example.org/s?q=a%20b%26c"}},
        {"every placeholder", "word", "x", "http://e.org/{word}?w={word}", {"http://e.org/x?w=x"}},
        {"component characters", "query", "it's (ok)!*~", "https://e.org/?q={query}",
         {"https://e.org/?q=it's%20(ok)!*~"}},
        {"appended", "query", "caf\u00E9", " https://e.org/search?q= ",
         {"https://e.org/search?q=caf%C3%A9"}},
        {"another placeholder's braces do not parse", "word", "x", "https://e.org/{query}", {}},
        {"ftp", "query", "x", "ftp://e.org/{query}", {}},
        {"javascript", "query", "x", "javascript:alert({query})", {}},
        {"no scheme", "query", "x", "e.org/?q={query}", {}},
        {"does not parse", "query", "x", "https://exa mple.org/{query}", {}},
    };
    for (const Case &testCase : cases) {
        // The opener accumulates its URLs, so a fresh fixture keeps one case out of the next.
        QueryFixture fixture;
        EXPECT_EQ(fixture.run(testCase.placeholder, testCase.query, testCase.urlTemplate),
                  testCase.opened)
            << testCase.name;
    }
}

TEST(MkExternalQueryTest, RegistersTheUrlOpenerBeforeOpening)
{
    QueryFixture fixture;
    // With replies held, registration stays pending and the order of the two steps can be
    // observed.
    fixture.channel.holdReplies();
    launchTemplatedExternalQuery("query", "x", "https://e.org/?q={query}", fixture.opener,
                                 fixture.registrations);
    // Lets the launched query get as far as its call on the channel.
    QCoreApplication::processEvents();

    ASSERT_EQ(fixture.channel.calls().size(), 1);
    EXPECT_EQ(fixture.channel.calls()[0].argument, "urlOpener");
    EXPECT_TRUE(fixture.opener.openedUrls().isEmpty());

    fixture.channel.releaseReplies();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !fixture.opener.openedUrls().isEmpty(); }, 2000));
    EXPECT_EQ(fixture.opener.openedUrls().size(), 1);
}

TEST(MkExternalQueryTest, BlankQueryOrTemplateDoesNothingAndRegistersNothing)
{
    // Whitespace alone counts as blank, for the query in the first pair and the template in the
    // second.
    for (const auto &[query, urlTemplate] :
         QList<std::pair<QString, QString>>{{" \t", "https://e.org/{query}"}, {"x", "  "}}) {
        QueryFixture fixture;
        EXPECT_TRUE(fixture.run("query", query, urlTemplate).isEmpty());
        EXPECT_TRUE(fixture.channel.calls().isEmpty());
    }
}

TEST(MkExternalQueryTest, FailuresToRegisterOrOpenAreSwallowed)
{
    QueryFixture failingOpener;
    failingOpener.opener.failWithError();
    EXPECT_NO_THROW(failingOpener.run("query", "x", "https://e.org/{query}"));
    // The fake records the URL even when opening fails, which proves that the opener was reached.
    EXPECT_EQ(failingOpener.opener.openedUrls().size(), 1);

    QueryFixture failingRegistration;
    failingRegistration.channel.failMethod(kMkEnsureRegisteredMethod, "code", "refused");
    launchTemplatedExternalQuery("query", "x", "https://e.org/{query}", failingRegistration.opener,
                                 failingRegistration.registrations);
    QCoreApplication::processEvents();
    // Registration was tried once and refused, so the opener must stay untouched.
    EXPECT_EQ(failingRegistration.channel.calls().size(), 1);
    EXPECT_TRUE(failingRegistration.opener.openedUrls().isEmpty());
}

} // namespace

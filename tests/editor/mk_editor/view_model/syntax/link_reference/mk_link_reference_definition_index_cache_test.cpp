/*
 * Builds small document trees and checks which destination a link label resolves to through the
 * definition cache. The first query scans the root; after that, change sets taken from the root
 * bring the cache up to date, with a lookup that turns node ids into current nodes. A change set
 * given to an unscanned cache does not scan it, so the update tests query once before they edit.
 * The roots start with their recorded changes cleared, so takeChanges covers just the edits made
 * by the test.
 */
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_list_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/view_model/syntax/link_reference/mk_link_reference_definition_index_cache.h"
#include "editor/mk_editor/view_model/syntax/link_reference/mk_link_reference_definition_line.h"
#include "editor/mk_editor/view_model/syntax/mk_syntax_test_tree.h"

#include <gtest/gtest.h>

namespace {

// Flattens the resolved definition to its href, so one EXPECT_EQ can tell a wrong destination from
// no definition at all (nullopt).
std::optional<QString> hrefOf(MkLinkReferenceDefinitionIndexCache &cache, MkDocumentRootNode &root,
                              const QString &identifier)
{
    const auto resolved = cache.resolveReference(root, identifier);
    return resolved ? std::optional<QString>(resolved->href) : std::nullopt;
}

// Both labels normalize to "foo", so document order decides: "[Foo]: /a" stands first and hides
// /b.
TEST(MkLinkReferenceDefinitionIndexCacheTest, EarlierDefinitionWinsInAnyLetterCase)
{
    const auto root = mkSyntaxRoot({mkSyntaxParagraph("first", "[Foo]: /a"),
                                    mkSyntaxParagraph("second", "[FOO]: /b")});
    MkLinkReferenceDefinitionIndexCache cache;

    EXPECT_EQ(hrefOf(cache, *root, "foo"), "/a");
    EXPECT_TRUE(cache.hasDefinitionForIdentifier(*root, "fOO"));
    EXPECT_FALSE(cache.hasDefinitionForIdentifier(*root, "bar"));
    EXPECT_EQ(hrefOf(cache, *root, "bar"), std::nullopt);
}

TEST(MkLinkReferenceDefinitionIndexCacheTest, EarlierDefinitionInsertedLaterWins)
{
    const auto root = mkSyntaxRoot({mkSyntaxParagraph("top", "text"),
                                    mkSyntaxParagraph("second", "[FOO]: /b")});
    MkLinkReferenceDefinitionIndexCache cache;
    // This query fills the cache while /b is the sole match, so the insertion below has to
    // displace a result that was already served.
    ASSERT_EQ(hrefOf(cache, *root, "Foo"), "/b");

    // The new paragraph lands between "top" and "second". It enters the cache last but comes first
    // in the document, and the document position must win.
    insertTopBlockNodeAfter(*root->nodeById("top"), mkSyntaxParagraph("first", "[Foo]: /a"));
    cache.applyDocumentChanges(root->takeChanges(), mkSyntaxLookup(*root), *root);

    EXPECT_EQ(hrefOf(cache, *root, "Foo"), "/a");
}

// Capital sharp s (U+1E9E) folds to the two letters "ss", as does "SS". One-to-one lowercasing
// would give a single letter and miss the match.
TEST(MkLinkReferenceDefinitionIndexCacheTest, LabelsFoldCaseFullyAsTheLibraryDoes)
{
    const auto root = mkSyntaxRoot({mkSyntaxParagraph("p", QStringLiteral("[\u1E9E]: /u"))});
    MkLinkReferenceDefinitionIndexCache cache;

    EXPECT_EQ(hrefOf(cache, *root, "SS"), "/u");
    // Normalizing trims the ends and collapses the inner run of spaces and tab to one space,
    // besides folding case.
    EXPECT_EQ(MkLinkReferenceDefinitionLine::normalizedIdentifier("  Foo \t  Bar "), "foo bar");
}

TEST(MkLinkReferenceDefinitionIndexCacheTest, OnlySingleLineTopLevelDefinitionsAreTracked)
{
    struct Case
    {
        const char *name;
        MkNode::Ptr block;
        bool tracked;
    };
    // Each block under test has the id "b", also where it is a container, so the loop can look for
    // "b" among the cached definitions. The nested definitions sit in a node called "i".
    const QList<Case> cases{
        {"plain", mkSyntaxParagraph("b", "[a]: /u"), true},
        {"with a title", mkSyntaxParagraph("b", "[a]: /u 'title'"), true},
        {"indented by three", mkSyntaxParagraph("b", "   [a]: /u"), true},
        {"indented by four", mkSyntaxParagraph("b", "    [a]: /u"), false},
        {"over two lines", mkSyntaxParagraph("b", "[a]:\n/u"), false},
        {"two definitions", mkSyntaxParagraph("b", "[a]: /u\n[a]: /v"), false},
        {"text after the destination", mkSyntaxParagraph("b", "[a]: /u x"), false},
        {"heading", mkSyntaxParagraph("b", "[a]: /u", 2), false},
        {"inside a quote",
         std::make_shared<MkQuoteNode>("b", QList<MkNode::Ptr>{mkSyntaxParagraph("i", "[a]: /u")}),
         false},
        {"inside a list item",
         std::make_shared<MkListNode>(
             "b", QList<MkNode::Ptr>{std::make_shared<MkListItemNode>(
                      QList<MkNode::Ptr>{}, "i", 0, QStringLiteral("[a]: /u"))}),
         false},
    };
    for (const Case &testCase : cases) {
        const auto root = mkSyntaxRoot({mkSyntaxParagraph("x", "text"), testCase.block});
        MkLinkReferenceDefinitionIndexCache cache;
        // This query must come first in the loop: definitions() takes no root and so can report
        // only what an earlier scan stored.
        EXPECT_EQ(cache.hasDefinitionForIdentifier(*root, "a"), testCase.tracked) << testCase.name;
        EXPECT_EQ(hrefOf(cache, *root, "a").has_value(), testCase.tracked) << testCase.name;
        EXPECT_EQ(cache.definitions().contains("b"), testCase.tracked) << testCase.name;
    }
}

TEST(MkLinkReferenceDefinitionIndexCacheTest, IdentifierWithALineBreakNeverResolves)
{
    const auto root = mkSyntaxRoot({mkSyntaxParagraph("p", "[a b]: /u")});
    MkLinkReferenceDefinitionIndexCache cache;

    // A run of spaces matches the single space in the label, but a line feed is not treated as
    // such whitespace: "a\nb" finds nothing.
    EXPECT_TRUE(cache.hasDefinitionForIdentifier(*root, "a  b"));
    EXPECT_FALSE(cache.hasDefinitionForIdentifier(*root, "a\nb"));
    EXPECT_EQ(hrefOf(cache, *root, "a\nb"), std::nullopt);
    // A bare closing bracket would end the label early, so such text has no normalized form.
    EXPECT_EQ(MkLinkReferenceDefinitionLine::normalizedIdentifier("a]b"), std::nullopt);
}

TEST(MkLinkReferenceDefinitionIndexCacheTest, DestinationFollowsTheLibrarysRules)
{
    // Angle brackets let the destination contain a space and are not part of the href. In the
    // second paragraph the C++ literal holds one backslash, which escapes the underscore and is
    // dropped, giving /x_y.
    const auto root = mkSyntaxRoot({mkSyntaxParagraph("p", "[a]: <my url> \"t\""),
                                    mkSyntaxParagraph("q", "[b]: /x\\_y")});
    MkLinkReferenceDefinitionIndexCache cache;

    EXPECT_EQ(hrefOf(cache, *root, "a"), "my url");
    EXPECT_EQ(hrefOf(cache, *root, "b"), "/x_y");
}

TEST(MkLinkReferenceDefinitionIndexCacheTest, ChangeSetsDropDetachedAndReexamineModifiedParagraphs)
{
    const auto root = mkSyntaxRoot({mkSyntaxParagraph("keep", "[k]: /k"),
                                    mkSyntaxParagraph("gone", "[g]: /g"),
                                    mkSyntaxParagraph("edit", "[e]: /e")});
    // The lookup holds a reference to the root and searches it on each call, so the same one
    // serves both change sets below. It must not outlive the root.
    const MkSyntaxNodeLookup lookup = mkSyntaxLookup(*root);
    MkLinkReferenceDefinitionIndexCache cache;
    ASSERT_TRUE(cache.hasDefinitionForIdentifier(*root, "g"));

    removeTopBlockNode(*root->nodeById("gone"));
    // nodeById gives a base node pointer, while setText belongs to MkTextNode. The static cast is
    // unchecked and relies on "edit" being a text node.
    std::static_pointer_cast<MkTextNode>(root->nodeById("edit"))->setText("[e]: /changed");
    cache.applyDocumentChanges(root->takeChanges(), lookup, *root);

    EXPECT_FALSE(cache.hasDefinitionForIdentifier(*root, "g"));
    EXPECT_EQ(hrefOf(cache, *root, "e"), "/changed");

    // The paragraph stays in the tree but stops being a definition, so its entry has to go
    // although no node was removed.
    std::static_pointer_cast<MkTextNode>(root->nodeById("edit"))->setText("no longer");
    cache.applyDocumentChanges(root->takeChanges(), lookup, *root);

    EXPECT_EQ(hrefOf(cache, *root, "e"), std::nullopt);
    EXPECT_EQ(hrefOf(cache, *root, "k"), "/k");
    // Entries are keyed by paragraph id, not by label, hence "keep" and not "k".
    EXPECT_EQ(cache.definitions().keys(), QStringList{"keep"});
}

TEST(MkLinkReferenceDefinitionIndexCacheTest, EditWithoutChangeSetIsCaughtWhenResolving)
{
    const auto root = mkSyntaxRoot({mkSyntaxParagraph("p", "[a]: /u")});
    MkLinkReferenceDefinitionIndexCache cache;
    ASSERT_EQ(hrefOf(cache, *root, "a"), "/u");

    // The change is left in the root and never passed to the cache, whose entry still says "a".
    // Resolving therefore has to check the entry against the paragraph's present text.
    std::static_pointer_cast<MkTextNode>(root->nodeById("p"))->setText("[b]: /u");

    EXPECT_EQ(hrefOf(cache, *root, "a"), std::nullopt);
}

TEST(MkLinkReferenceDefinitionIndexCacheTest, RevisionCountsClearsAndChangeSetsOfAScannedCache)
{
    const auto root = mkSyntaxRoot({mkSyntaxParagraph("p", "[a]: /u")});
    const MkSyntaxNodeLookup lookup = mkSyntaxLookup(*root);
    MkLinkReferenceDefinitionIndexCache cache;

    // Nothing has been scanned yet, so there is nothing to update and the revision stays at 0.
    cache.applyDocumentChanges(MkDocumentChanges::empty(), lookup, *root);
    EXPECT_EQ(cache.revision(), 0);
    EXPECT_FALSE(cache.isScanned());

    // Called for its side effect: the query triggers the scan, which by itself does not raise the
    // revision.
    cache.hasDefinitionForIdentifier(*root, "a");
    EXPECT_TRUE(cache.isScanned());
    EXPECT_EQ(cache.revision(), 0);

    // Once scanned, even an empty change set counts as a revision, so two of them give 2 and the
    // clear below makes it 3.
    cache.applyDocumentChanges(MkDocumentChanges::empty(), lookup, *root);
    cache.applyDocumentChanges(MkDocumentChanges::empty(), lookup, *root);
    EXPECT_EQ(cache.revision(), 2);

    cache.clear();
    EXPECT_EQ(cache.revision(), 3);
    EXPECT_FALSE(cache.isScanned());
    EXPECT_TRUE(cache.definitions().isEmpty());
}

TEST(MkLinkReferenceDefinitionIndexCacheTest, ChangeOfRootClearsAndRescans)
{
    const auto first = mkSyntaxRoot({mkSyntaxParagraph("p", "[a]: /first")}, "first");
    const auto second = mkSyntaxRoot({mkSyntaxParagraph("q", "[a]: /second")}, "second");
    MkLinkReferenceDefinitionIndexCache cache;
    ASSERT_EQ(hrefOf(cache, *first, "a"), "/first");

    // The change set comes with a root whose id differs from the scanned one. The cache drops its
    // entries, which accounts for revision 1, and leaves the new scan to the next query.
    cache.applyDocumentChanges(MkDocumentChanges::empty(), mkSyntaxLookup(*second), *second);
    EXPECT_FALSE(cache.isScanned());
    EXPECT_EQ(cache.revision(), 1);

    EXPECT_EQ(hrefOf(cache, *second, "a"), "/second");
    EXPECT_EQ(cache.rootId(), "second");
}

} // namespace

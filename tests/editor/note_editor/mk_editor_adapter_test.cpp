/*
 * Checks the adapter that puts a Markdown document editor behind a general note editor interface:
 * loading, line, block and heading lookup, forwarded settings and signals, and selection
 * bookmarks. Source text goes in through the fixture's load, and an accepted load gives the
 * adapter a new editor and document. The tests then look up text nodes, place a caret and read the
 * result back as source offsets or line numbers. Nodes and editor references belong to one load
 * and have to be looked up again after the next. The relocation tests need no adapter and work on
 * plain strings.
 */
#include "editor/note_editor/mk_editor_adapter.h"

#include "config/mk_app_config.h"
#include "editor/mk_editor/document/editing/mk_md_document_processor.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/model/blocks/mk_list_item_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/document/model/mk_top_blocks.h"
#include "editor/mk_editor/document/position/mk_document_selection.h"
#include "editor/mk_editor/document/editing/mk_raw_document_processor.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/mk_document_view.h"
#include "editor/mk_editor/view_model/mk_document_view_model.h"
#include "editor/mk_editor/view_model/node_view_model/mk_document_root_node_view_model.h"
#include "editor/note_editor/mk_note_editor_backend.h"
#include "foundation/mk_exceptions.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace {

// The window is half-open: the callers add a text's size to its start, so end is the offset just
// past the last editable unit. Nothing is checked here, so the bounds reach the adapter as they
// are.
NoteEditorLoadOptions scopedWindow(qsizetype start, qsizetype end)
{
    NoteEditorLoadOptions options;
    options.editableSourceStart = start;
    options.editableSourceEnd = end;
    return options;
}

// Lines count from 0, as in the adapter's line lookups, so atLine(4) means the fifth line of the
// source.
NoteEditorLoadOptions atLine(int line)
{
    NoteEditorLoadOptions options;
    options.initialLineNumber = line;
    return options;
}

// Each test gets its own adapter, which holds an empty Markdown note before the first load, so the
// helpers that go through adapter.editor() work from the start.
class MkEditorAdapterTest : public ::testing::Test
{
protected:
    // With the default options no window and no line is asked for. The processor is always the
    // shared Markdown one; a test that needs another calls loadSource itself.
    void load(const QString &source, NoteEditorLoadOptions options = {})
    {
        adapter.loadSource(source, MkMdDocumentProcessor::shared(), options);
    }
    // Asks the adapter for its editor on each call, because an accepted load replaces the editor
    // and a kept document reference would belong to the old one.
    MkDocument &document() const { return adapter.editor()->document(); }
    // Follows the chain of top blocks until it ends in null, so the result is in document order
    // and a whole list counts as one entry.
    QList<MkNode::Ptr> topBlocks() const
    {
        QList<MkNode::Ptr> blocks;
        for (auto block = firstTopBlockNodeIn(*document().root()); block;
             block = nextTopBlockNode(*block)) {
            blocks.append(block);
        }
        return blocks;
    }
    // The first text node in the subtree whose text is `text`.
    MkNode::Ptr textNode(const QString &text) const
    {
        MkNode::Ptr found;
        // The blocks are materialized first, so that the walk below also meets text nodes that
        // would otherwise not have been built yet.
        for (const MkNode::Ptr &block : topBlocks()) {
            document().ensureNodeMaterialized(*block);
        }
        // The callback goes on being called after a match, so the test on found is what keeps the
        // first node when the same text occurs again. Without a match the result is null.
        document().root()->forEachInSubtree([&](MkNode &node) {
            const auto *textNode = dynamic_cast<const MkTextNode *>(&node);
            if (!found && textNode && textNode->text() == text) {
                found = node.shared_from_this();
            }
        });
        return found;
    }
    // The offset counts inside the text node, not in the source: offset 6 in "gamma delta" is the
    // place before "delta", wherever that paragraph stands.
    void placeCaret(const MkNode::Ptr &node, qsizetype offset)
    {
        adapter.editor()->documentViewModel().moveCaretToPosition(
            DocumentPosition(node, TextNodePosition(offset)));
    }
    std::optional<DocumentPosition> caret() const
    {
        return adapter.editor()->documentViewModel().rootNodeViewModel().caretPosition();
    }

    // Declared before the adapter that is built from it. Members are destroyed in reverse order,
    // so the services also outlive the adapter.
    MkEditorServices services;
    MkEditorAdapter adapter{services};
};

TEST_F(MkEditorAdapterTest, FreshAdapterHoldsAnEmptyMarkdownNote)
{
    EXPECT_TRUE(adapter.isAttached());
    EXPECT_EQ(adapter.exportSource(), QString());
    EXPECT_TRUE(adapter.outlineItems().isEmpty());

    // The cast shows that the factory builds this very adapter class.
    auto created = createNoteEditorAdapter(services);
    EXPECT_NE(dynamic_cast<MkEditorAdapter *>(created.get()), nullptr);
    EXPECT_TRUE(created->isAttached());
}

TEST_F(MkEditorAdapterTest, SourceLinesMapToTheirTopBlocks)
{
    load(QStringLiteral("first\n\n# Title\n\nlast"));
    const auto blocks = topBlocks();
    ASSERT_EQ(blocks.size(), 3);
    EXPECT_EQ(adapter.nodeIdForLineNumber(0), blocks[0]->id());
    // The blank line between two blocks belongs to the block after it.
    EXPECT_EQ(adapter.nodeIdForLineNumber(1), blocks[1]->id());
    EXPECT_EQ(adapter.nodeIdForLineNumber(2), blocks[1]->id());
    EXPECT_EQ(adapter.nodeIdForLineNumber(4), blocks[2]->id());
    EXPECT_EQ(adapter.nodeIdForLineNumber(5), std::nullopt);
    EXPECT_EQ(adapter.nodeIdForLineNumber(-1), std::nullopt);
    // Scrolling to a line outside the note is accepted: neither call may throw or change the text.
    adapter.scrollToLineNumber(-1);
    adapter.scrollToLineNumber(99);
    EXPECT_EQ(adapter.exportSource(), QStringLiteral("first\n\n# Title\n\nlast"));
}

TEST_F(MkEditorAdapterTest, BlockIndexesCountHeadingSections)
{
    // Index 0 is the text before the first heading, and each heading opens the next index. "text
    // under A" is the third block but belongs to section 1, so index 2 is the fourth block, "# B",
    // and index 3 finds nothing.
    load(QStringLiteral("para\n\n# A\n\ntext under A\n\n# B"));
    auto blocks = topBlocks();
    ASSERT_EQ(blocks.size(), 4);
    EXPECT_EQ(adapter.nodeIdForBlockIndex(0), blocks[0]->id());
    EXPECT_EQ(adapter.nodeIdForBlockIndex(1), blocks[1]->id());
    EXPECT_EQ(adapter.nodeIdForBlockIndex(2), blocks[3]->id());
    EXPECT_EQ(adapter.nodeIdForBlockIndex(3), std::nullopt);
    EXPECT_EQ(adapter.nodeIdForBlockIndex(-1), std::nullopt);

    // Blocks without text never count.
    load(QStringLiteral("---\n\n---\n\nbody\n\n# A"));
    // The two dividers take no index, so index 0 falls on "body", the third block, and index 1 on
    // the heading after it.
    blocks = topBlocks();
    ASSERT_EQ(blocks.size(), 4);
    EXPECT_EQ(adapter.nodeIdForBlockIndex(0), blocks[2]->id());
    EXPECT_EQ(adapter.nodeIdForBlockIndex(1), blocks[3]->id());
}

TEST_F(MkEditorAdapterTest, InitialLineNumberPicksTheScrollTargetOfTheNewEditor)
{
    load(QStringLiteral("one\n\ntwo\n\nthree"), atLine(4));
    EXPECT_EQ(adapter.exportSource(), QStringLiteral("one\n\ntwo\n\nthree"));
    EXPECT_EQ(MkEditorAdapter::nodeIdForLineNumberInDocument(document(), 4), topBlocks()[2]->id());
}

// An anchor finds a heading by its title or by its slug. A leading #, outer spaces, percent
// escapes and letter case do not stand in the way.
TEST_F(MkEditorAdapterTest, HeadingAnchorsMatchTitlesAndSlugs)
{
    load(QStringLiteral("intro\n\n# My Heading\n\n## 2. Notes & Links\n\n## 100%zz done"));
    const auto blocks = topBlocks();
    ASSERT_EQ(blocks.size(), 4);
    struct Case
    {
        QString anchor;
        std::optional<QString> expected;
    };
    // "%zz" cannot be decoded, and as plain text it is only a part of the last title, so it finds
    // nothing: a match takes the whole title. A lone "#" counts as no anchor at all.
    const QList<Case> cases = {
        {QStringLiteral("#My%20Heading"), blocks[1]->id()},
        {QStringLiteral("my-heading"), blocks[1]->id()},
        {QStringLiteral("  MY HEADING "), blocks[1]->id()},
        {QStringLiteral("2-notes-links"), blocks[2]->id()},
        {QStringLiteral("#"), std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("%zz"), std::nullopt},
        // Not a valid URI component: compared as written.
        {QStringLiteral("100%zz done"), blocks[3]->id()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(adapter.nodeIdForHeadingAnchor(c.anchor), c.expected) << c.anchor.toStdString();
    }
    // A run of characters that are neither ASCII letters nor digits becomes one hyphen: the ". "
    // after the 2 and the " & " between the words give one each.
    EXPECT_EQ(MkEditorAdapter::slugForHeadingTitle(QStringLiteral("2. Notes & Links")),
              QStringLiteral("2-notes-links"));
    // The é is no ASCII letter, so it merges with the two spaces after it into one separator and
    // "Café  au" becomes "caf-au". Hyphens at either end are dropped.
    EXPECT_EQ(MkEditorAdapter::slugForHeadingTitle(QStringLiteral("--Café  au lait!--")),
              QStringLiteral("caf-au-lait"));
}

// A refused load has to leave the editor, its text and its unset window as they were, which holds
// only if the options are checked before the old editor is replaced.
TEST_F(MkEditorAdapterTest, RefusedScopedLoadsKeepThePreviousEditor)
{
    const QString previous = QStringLiteral("kept text");
    load(previous);
    // Kept only for comparing: the same address together with the old text shows that the editor
    // was not replaced.
    MkDocumentEditor *editor = adapter.editor();
    const QString source = QStringLiteral("0123456789");
    struct Case
    {
        std::shared_ptr<MkDocumentProcessor> processor;
        std::optional<qsizetype> start;
        std::optional<qsizetype> end;
        // True where the narrower range exception is due, false where it must be a plain argument
        // exception.
        bool isRange;
        QString message;
    };
    // The source has 10 units. The range cases end at 11, run backwards from 5 to 4, or start at
    // -1. The others fail for their processor or for a missing bound, although 2 and 4 would fit
    // the source.
    const QList<Case> cases = {
        {MkMdDocumentProcessor::shared(), 2, 11, true,
         QStringLiteral("The editable source window must be inside the loaded source.")},
        {MkMdDocumentProcessor::shared(), 5, 4, true,
         QStringLiteral("The editable source window must be inside the loaded source.")},
        {MkMdDocumentProcessor::shared(), -1, 4, true,
         QStringLiteral("The editable source window must be inside the loaded source.")},
        {std::make_shared<MkRawDocumentProcessor>(), 2, 4, false,
         QStringLiteral("Editable source windows are supported only for Markdown.")},
        {MkMdDocumentProcessor::shared(), 2, std::nullopt, false,
         QStringLiteral("Both editable source bounds are required for a scoped document.")},
        {MkMdDocumentProcessor::shared(), std::nullopt, 4, false,
         QStringLiteral("Both editable source bounds are required for a scoped document.")},
    };
    for (const Case &c : cases) {
        NoteEditorLoadOptions options;
        options.editableSourceStart = c.start;
        options.editableSourceEnd = c.end;
        // A range exception can be caught as an argument exception, so one handler takes both and
        // the cast tells them apart. A load that does not throw is recorded as a failure and the
        // loop goes on.
        try {
            adapter.loadSource(source, c.processor, options);
            ADD_FAILURE() << "accepted " << c.message.toStdString();
        } catch (const MkArgumentException &error) {
            EXPECT_EQ(error.message(), c.message);
            EXPECT_EQ(dynamic_cast<const MkRangeException *>(&error) != nullptr, c.isRange)
                << c.message.toStdString();
        }
        EXPECT_EQ(adapter.editor(), editor);
        EXPECT_EQ(adapter.exportSource(), previous);
        // Still unset, because the load that remains in force, the one of "kept text", had no
        // window.
        EXPECT_EQ(adapter.editableSourceStart(), std::nullopt);
    }
}

TEST_F(MkEditorAdapterTest, ScopedLoadRecordsTheHiddenLengths)
{
    // "before" and its two line breaks take 8 units, so the window runs from 8 to 19 in a source
    // of 26.
    const QString source = QStringLiteral("before\n\nwindow text\n\nafter");
    const qsizetype start = source.indexOf(QStringLiteral("window"));
    const qsizetype end = start + QStringLiteral("window text").size();
    load(source, scopedWindow(start, end));
    ASSERT_TRUE(adapter.editableSourceStart());
    ASSERT_TRUE(adapter.editableSourceTrailingLength());
    // The export gives the whole source with its hidden parts, not just the window.
    EXPECT_EQ(adapter.exportSource(), source);
    const MkSourceBookmarkBounds bounds = adapter.sourceBookmarkBounds(source.size());
    // Trimmed, so the bounds may also take in line breaks next to the window.
    EXPECT_EQ(source.mid(bounds.start, bounds.end - bounds.start).trimmed(),
              QStringLiteral("window text"));
}

TEST_F(MkEditorAdapterTest, UrlTemplatesNotifyOnlyOnChangeAndBlankRestoresTheDefault)
{
    int notifications = 0;
    QObject::connect(&adapter, &NoteEditorAdapter::changed, [&] { ++notifications; });
    const QString custom = QStringLiteral("https://example.org/define?w={word}");
    adapter.setLookupUrlTemplate(custom);
    // Outer spaces are trimmed before the comparison, so this call sets the value that is already
    // there and the count stays at 1.
    adapter.setLookupUrlTemplate(QStringLiteral("  ") + custom + QStringLiteral(" "));
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(adapter.lookupUrlTemplate(), custom);
    // A template set after the editor was made still reaches that editor's view.
    EXPECT_EQ(adapter.editor()->documentView().lookupUrlTemplate(), custom);

    adapter.setLookupUrlTemplate(QStringLiteral("   "));
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(adapter.lookupUrlTemplate(), MkAppConfig::defaultLookupUrlTemplate());
    // This template still holds its default, so blank input changes nothing and the count stays at
    // 2.
    adapter.setOnlineSearchUrlTemplate(QString());
    EXPECT_EQ(notifications, 2);
    EXPECT_EQ(adapter.onlineSearchUrlTemplate(), MkAppConfig::defaultOnlineSearchUrlTemplate());
}

TEST(MkAppConfigTemplates, DefaultTemplatesSearchOverHttps)
{
    // Only the scheme, the end of the path and the placeholder are fixed here, so the host can
    // change without touching the test.
    EXPECT_TRUE(MkAppConfig::defaultLookupUrlTemplate().startsWith(QStringLiteral("https://")));
    EXPECT_TRUE(MkAppConfig::defaultLookupUrlTemplate().endsWith(QStringLiteral("/search?q={word}")));
    EXPECT_TRUE(MkAppConfig::defaultOnlineSearchUrlTemplate().endsWith(
        QStringLiteral("/search?q={query}")));
}

// The settings are made before the load, so the checks fail if a value goes only to the editor
// present at that moment. The adapter has to remember the values and hand them to the editor it
// creates next.
TEST_F(MkEditorAdapterTest, SettingsReachEveryNewEditor)
{
    int editRequests = 0;
    adapter.setInteractionMode(NoteInteractionMode::edit);
    adapter.setSpellCheckEnabled(true);
    adapter.setAutoPairMarkdownSyntaxEnabled(false);
    adapter.setAutoPairMarkdownSyntaxSymbols({QStringLiteral("*")});
    adapter.setAutoCorrectTypingEnabled(false);
    adapter.setOnlineSearchUrlTemplate(QStringLiteral("https://example.org/s?q={query}"));
    adapter.setEditModeRequestHandler([&] { ++editRequests; });
    adapter.setWorkspaceKeyCommandHandler([](const QString &) { return true; });

    load(QStringLiteral("reloaded"));
    // Taken after the load, since an earlier reference would name the editor that the load
    // replaces.
    MkDocumentEditor &editor = *adapter.editor();
    EXPECT_TRUE(editor.documentViewModel().editable());
    EXPECT_TRUE(editor.documentViewModel().spellCheckEnabled());
    const MkDocumentView &view = editor.documentView();
    EXPECT_FALSE(view.autoPairMarkdownSyntaxEnabled());
    EXPECT_EQ(view.autoPairMarkdownSyntaxSymbols(), QSet<QString>{QStringLiteral("*")});
    EXPECT_FALSE(view.autoCorrectTypingEnabled());
    EXPECT_EQ(view.onlineSearchUrlTemplate(), QStringLiteral("https://example.org/s?q={query}"));
    // Ends the test here rather than let the next line call a handler that is not set.
    ASSERT_TRUE(view.editModeRequestHandler());
    view.editModeRequestHandler()();
    EXPECT_EQ(editRequests, 1);
    ASSERT_TRUE(view.workspaceKeyCommandHandler());

    // A change of mode needs no reload: the editor in use follows it.
    adapter.setInteractionMode(NoteInteractionMode::view);
    EXPECT_FALSE(editor.documentViewModel().editable());
}

TEST_F(MkEditorAdapterTest, ChangedFollowsOnlyTheCurrentEditor)
{
    MkDocumentEditor *old = adapter.editor();
    // A QPointer turns null when its object is destroyed, which a raw pointer cannot show. The
    // last check uses it to prove that the old editor is gone.
    QPointer<MkDocumentEditor> oldPointer = old;
    load(QStringLiteral("next"));
    // Counting starts after the load, so signals sent by the load itself do not disturb the
    // numbers.
    int notifications = 0;
    QObject::connect(&adapter, &NoteEditorAdapter::changed, [&] { ++notifications; });
    // Signals of the editor and of its view are each passed on once. Everything lives in one
    // thread, so the slots run during the emit and the count can be read right after it.
    Q_EMIT adapter.editor()->changed();
    EXPECT_EQ(notifications, 1);
    Q_EMIT adapter.editor()->documentView().changed();
    EXPECT_EQ(notifications, 2);
    EXPECT_TRUE(oldPointer.isNull());
}

TEST_F(MkEditorAdapterTest, CaretLineInsideAListItemIsItsSourceLine)
{
    load(QStringLiteral("intro\n\n- one\n- two\n\nend"));
    ASSERT_EQ(topBlocks().size(), 3);
    const MkNode::Ptr two = textNode(QStringLiteral("two"));
    ASSERT_TRUE(two);
    placeCaret(two, 1);
    EXPECT_EQ(adapter.currentCaretLineNumber(), 3);
    placeCaret(textNode(QStringLiteral("end")), 0);
    EXPECT_EQ(adapter.currentCaretLineNumber(), 5);
    placeCaret(textNode(QStringLiteral("intro")), 2);
    EXPECT_EQ(adapter.currentCaretLineNumber(), 0);
}

// ---- relocation ----

struct RelocationCase
{
    const char *name;
    QString oldSource;
    qsizetype oldOffset;
    // Decides which side wins when the text before the place and the text after it are found apart
    // from each other.
    MkSourceBookmarkAffinity affinity;
    QString newSource;
    qsizetype expected;
};

TEST(MkSourceBookmarkRelocation, FindsThePlaceAgain)
{
    // The words repeat, so the context around offset 8 fits at offset 12 as well; unchanged text
    // must keep its offset all the same.
    const QString repeated = QStringLiteral("abc abc abc abc abc abc abc abc abc abc abc abc");
    const auto down = MkSourceBookmarkAffinity::downstream;
    const auto up = MkSourceBookmarkAffinity::upstream;
    // "Oh, " adds 4, so 6 becomes 10; "prefix " adds 7, so 11 becomes 18. For "xy|ab" the
    // before-context "xy" occurs twice in the new text and "|ab" not at all, which leaves the old
    // offset 2. With "Q " inserted right at the place, "aaa " ends at 4 and "XY bbb" starts at 6,
    // and the affinity picks one of the two.
    const QList<RelocationCase> cases = {
        {"unchanged text keeps the offset", repeated, 8, down, repeated, 8},
        {"insertion before moves with the text", QStringLiteral("hello world, dear reader"), 6,
         down, QStringLiteral("Oh, hello world, dear reader"), 10},
        {"caret at the start is found by its after-context", QStringLiteral("start of note"), 0,
         down, QStringLiteral("new line\nstart of note"), 9},
        {"caret at the end is found by its before-context", QStringLiteral("end of note"), 11,
         down, QStringLiteral("prefix end of note"), 18},
        {"context twice falls back to the clamped offset", QStringLiteral("xy|ab"), 2, down,
         QStringLiteral("xyab xyab"), 2},
        {"upstream takes the before-context's end", QStringLiteral("aaa XY bbb"), 4, up,
         QStringLiteral("aaa Q XY bbb"), 4},
        {"downstream takes the after-context's start", QStringLiteral("aaa XY bbb"), 4, down,
         QStringLiteral("aaa Q XY bbb"), 6},
        {"a shrunk note clamps first", QStringLiteral("a long note of many words"), 20, down,
         QStringLiteral("gone"), 4},
    };
    for (const RelocationCase &c : cases) {
        const auto bookmark = MkSourcePositionBookmark::at(c.oldSource, c.oldOffset, c.affinity);
        // The bounds span the whole new text, so no match is ruled out by its place.
        EXPECT_EQ(mkRelocatedSourceOffset(bookmark, c.newSource, {0, c.newSource.size()}),
                  c.expected)
            << c.name;
    }
}

TEST(MkSourceBookmarkRelocation, BookmarkHoldsUpTo32UnitsOfContext)
{
    // At offset 50 both sides have more than 32 units to give, so each context is cut to 32.
    const QString source(100, QLatin1Char('x'));
    const auto bookmark =
        MkSourcePositionBookmark::at(source, 50, MkSourceBookmarkAffinity::upstream);
    EXPECT_EQ(bookmark.before.size(), 32);
    EXPECT_EQ(bookmark.after.size(), 32);
    // Offset 120 lies past the 100 units and is clamped to 100, where no text follows, hence the
    // empty after-context.
    const auto atEnd = MkSourcePositionBookmark::at(source, 120, MkSourceBookmarkAffinity::upstream);
    EXPECT_EQ(atEnd.offset, 100);
    EXPECT_EQ(atEnd.after, QString());
    EXPECT_EQ(toString(MkSourceBookmarkAffinity::upstream),
              QStringLiteral("MkSourceBookmarkAffinity.upstream"));
}

TEST(MkSourceBookmarkRelocation, MatchesOutsideTheBoundsDoNotCount)
{
    const QString source = QStringLiteral("key=1 | key=2");
    // "key=" ends at 4 and at 12. Two matches decide nothing, so the offset 8 stays; a window from
    // 7 drops the first match and the end of the second, 12, is taken. With an empty after-context
    // only the before-context can give the place, even downstream.
    MkSourcePositionBookmark bookmark{8, MkSourceBookmarkAffinity::downstream,
                                      QStringLiteral("key="), QString()};
    // Both occurrences count over the whole text; only the second lies in the window.
    EXPECT_EQ(mkRelocatedSourceOffset(bookmark, source, {0, source.size()}), 8);
    EXPECT_EQ(mkRelocatedSourceOffset(bookmark, source, {7, source.size()}), 12);
}

// ---- bookmarks through the adapter ----

TEST_F(MkEditorAdapterTest, SelectionSurvivesAReloadWithTextInsertedBefore)
{
    // "gamma delta" begins at offset 12 and the caret goes 6 further, to 18, right before "delta".
    const QString source = QStringLiteral("alpha beta\n\ngamma delta");
    load(source);
    const MkNode::Ptr gamma = textNode(QStringLiteral("gamma delta"));
    ASSERT_TRUE(gamma);
    placeCaret(gamma, 6);
    const auto bookmark = adapter.captureSourceSelectionBookmark();
    ASSERT_TRUE(bookmark);
    EXPECT_TRUE(bookmark->isCollapsed);
    EXPECT_EQ(bookmark->extent.offset, source.indexOf(QStringLiteral("delta")));

    load(QStringLiteral("new first\n\n") + source);
    int notifications = 0;
    QObject::connect(&adapter, &NoteEditorAdapter::changed, [&] { ++notifications; });
    ASSERT_TRUE(adapter.restoreSourceSelectionBookmark(*bookmark));
    EXPECT_EQ(notifications, 1);
    const auto restored = caret();
    ASSERT_TRUE(restored);
    // Looked up again, since gamma is a node of the replaced document.
    EXPECT_EQ(restored->node(), textNode(QStringLiteral("gamma delta")));
    EXPECT_EQ(adapter.currentCaretLineNumber(), 4);
    const auto again = adapter.captureSourceSelectionBookmark();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->extent.offset, bookmark->extent.offset + 11);
}

TEST_F(MkEditorAdapterTest, BackwardSelectionKeepsItsDirection)
{
    const QString source = QStringLiteral("one two three\n\nfour five");
    load(source);
    const MkNode::Ptr first = textNode(QStringLiteral("one two three"));
    const MkNode::Ptr second = textNode(QStringLiteral("four five"));
    // The base goes to source offset 19 in the second paragraph and the extent to 4 in the first,
    // so the selection runs backwards.
    adapter.editor()->documentViewModel().moveSelectionToPosition(
        DocumentPosition(second, TextNodePosition(4)), DocumentPosition(first, TextNodePosition(4)));
    const auto bookmark = adapter.captureSourceSelectionBookmark();
    ASSERT_TRUE(bookmark);
    EXPECT_FALSE(bookmark->isCollapsed);
    EXPECT_GT(bookmark->base.offset, bookmark->extent.offset);

    // The text is the same but the nodes are new, so the checks below search for them instead of
    // using first and second.
    load(source);
    ASSERT_TRUE(adapter.restoreSourceSelectionBookmark(*bookmark));
    const auto &selection = adapter.editor()->documentViewModel().selection();
    ASSERT_TRUE(selection);
    EXPECT_EQ(selection->base().node(), textNode(QStringLiteral("four five")));
    EXPECT_EQ(selection->extent().node(), textNode(QStringLiteral("one two three")));
    const auto again = adapter.captureSourceSelectionBookmark();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->base.offset, bookmark->base.offset);
    EXPECT_EQ(again->extent.offset, bookmark->extent.offset);
}

TEST_F(MkEditorAdapterTest, CollapsedBookmarkRestoresACaretAtTheExtent)
{
    const QString source = QStringLiteral("one two three");
    load(source);
    // Base 0 and extent 8 differ although the flag says collapsed. The flag decides: the caret
    // goes to the extent, before "three", and the base is not used.
    MkSourceSelectionBookmark bookmark{
        MkSourcePositionBookmark::at(source, 0, MkSourceBookmarkAffinity::downstream),
        MkSourcePositionBookmark::at(source, 8, MkSourceBookmarkAffinity::downstream), true};
    ASSERT_TRUE(adapter.restoreSourceSelectionBookmark(bookmark));
    const auto restored = caret();
    ASSERT_TRUE(restored);
    const auto selection = adapter.editor()->documentViewModel().selection();
    // No selection and a collapsed one both stand for a plain caret.
    EXPECT_TRUE(!selection || selection->isCollapsed());
    const auto again = adapter.captureSourceSelectionBookmark();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->extent.offset, 8);
    EXPECT_EQ(again->base.offset, 8);
}

TEST_F(MkEditorAdapterTest, ScopedBookmarksLandOnTheNearerWindowBound)
{
    // The window is 18 to 32 of 50 units, so the offsets 2 and 48 used below lie in the hidden
    // paragraphs before and after it.
    const QString source = QStringLiteral("hidden head text\n\nvisible window\n\nhidden tail text");
    const qsizetype start = source.indexOf(QStringLiteral("visible"));
    const qsizetype end = start + QStringLiteral("visible window").size();
    load(source, scopedWindow(start, end));
    // The expected values come from the adapter's bounds and not from start and end, as the two
    // need not agree.
    const MkSourceBookmarkBounds bounds = adapter.sourceBookmarkBounds(source.size());
    struct Case
    {
        qsizetype offset;
        qsizetype expected;
    };
    const QList<Case> cases = {{2, bounds.start}, {source.size() - 2, bounds.end}};
    for (const Case &c : cases) {
        // A context that exists nowhere keeps the offset, which lies in a hidden block.
        MkSourcePositionBookmark position{c.offset, MkSourceBookmarkAffinity::downstream,
                                          QStringLiteral("@@"), QStringLiteral("##")};
        ASSERT_TRUE(adapter.restoreSourceSelectionBookmark({position, position, true}));
        const auto again = adapter.captureSourceSelectionBookmark();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->extent.offset, c.expected) << c.offset;
    }
}

TEST_F(MkEditorAdapterTest, ViewpointNeedsALaidOutViewport)
{
    // The editor is not shown or given a size in this test, so there is no viewport to take a
    // position from.
    load(QStringLiteral("text"));
    EXPECT_EQ(adapter.captureSourceViewpointBookmark(), std::nullopt);
    // After dispose the calls must still return: the captures and the caret line give nothing, the
    // restore reports false and the export is empty.
    adapter.dispose();
    EXPECT_FALSE(adapter.isAttached());
    EXPECT_EQ(adapter.captureSourceSelectionBookmark(), std::nullopt);
    EXPECT_FALSE(adapter.restoreSourceViewpointBookmark({}));
    EXPECT_EQ(adapter.exportSource(), QString());
    EXPECT_EQ(adapter.currentCaretLineNumber(), std::nullopt);
}

} // namespace

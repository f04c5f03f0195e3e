/*
 * Exercises opening today's daily note and appending the active note's content to it, against real
 * files in a test workspace. The fixture supplies the clock, the workspace root and the cloud
 * callbacks, and collects messages, refreshes and upserted paths. Most tests write a daily note
 * and a source note, select blocks, run an action to its end, and then compare the file's exact
 * bytes with what the fixture collected. Changing workspaceRoot decides whether an action works on
 * local files, asks for a folder or goes to the cloud.
 */
#include "workspace/actions/mk_daily_note_test_fixture.h"

#include "editor/mk_editor/document/markdown/mk_markdown_asset_codec.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "support/mk_scoped_time_zone.h"

namespace {

class DailyNoteActionsTest : public MkDailyNoteFixture
{
protected:
    // Selects the whole text of the note's `index`-th top block up to the end of the `last`-th.
    void selectBlocks(MkDocumentPaneController &pane, int first, int last)
    {
        MkDocumentEditor &editor = *pane.editor();
        // Counting starts at 0, and first must not exceed last. The note needs more than last top
        // blocks, since each step dereferences the next node unchecked.
        MkNode::Ptr start = firstTopBlockNodeIn(*editor.document().root());
        for (int i = 0; i < first; ++i) {
            start = nextTopBlockNode(*start);
        }
        MkNode::Ptr end = start;
        for (int i = first; i < last; ++i) {
            end = nextTopBlockNode(*end);
        }
        // Blocks may be read lazily, so both ends are filled in before positions inside them are
        // made and before contentLength() is asked for.
        editor.document().ensureNodeMaterialized(*start);
        editor.document().ensureNodeMaterialized(*end);
        editor.documentViewModel().moveSelectionToPosition(
            DocumentPosition(start, TextNodePosition(0)),
            DocumentPosition(end, TextNodePosition(end->contentLength())));
    }

    void openNote(const QString &relativePath, const QByteArray &bytes)
    {
        harness.openInActivePane(harness.writeNote(relativePath, bytes));
    }

    // Fits the date the fixture's clock starts with; a test that sets the clock spells out its own
    // names.
    static inline const QString kTodayNote = QStringLiteral("2024-05-03 log.md");
};

TEST_F(DailyNoteActionsTest, TodayIsTheClocksLocalCalendarDate)
{
    const MkScopedTimeZone berlin("Europe/Berlin");
    // Winter time has begun: 22:30 UTC is 23:30 in Berlin, 23:30 UTC already the next day.
    clock.setNow(*MkDateTime::utc(2024, 10, 27, 22, 30));
    mkWaitFor(actions().openTodayDailyNote());
    EXPECT_EQ(activePane().filePath(), dailyPath(QStringLiteral("2024-10-27 log.md")));

    // The UTC date is still the 27th, so a name taken from UTC would fail here. Had the summer
    // offset of two hours been applied, the first instant would already have fallen on the 28th.
    clock.setNow(*MkDateTime::utc(2024, 10, 27, 23, 30));
    mkWaitFor(actions().openTodayDailyNote());
    EXPECT_EQ(activePane().filePath(), dailyPath(QStringLiteral("2024-10-28 log.md")));
}

TEST_F(DailyNoteActionsTest, AFirstOpenCreatesTheFolderAndTheEmptyNoteAndOpensItForEditing)
{
    // If the folder existed beforehand, the test would not show that opening creates it.
    ASSERT_FALSE(QFileInfo::exists(dailyFolder()));
    mkWaitFor(actions().openTodayDailyNote());
    mkSettleEvents();

    const QString path = dailyPath(kTodayNote);
    EXPECT_EQ(mkReadTestFile(path), QByteArray());
    // A new note is announced once, by one refresh and one upsert. Opening an existing note causes
    // no refresh, as the next test checks.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(upserted, QStringList{path});
    EXPECT_EQ(activePane().filePath(), path);
    EXPECT_EQ(activePane().interactionMode(), NoteInteractionMode::edit);
    EXPECT_EQ(documentSurfaces, 1);
    EXPECT_FALSE(activePane().isDirty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(DailyNoteActionsTest, ALaterOpenPutsTheCaretAfterTheLastCharacter)
{
    struct Case
    {
        const char *text;
        const char *lastText;
    };
    // Lists and code blocks are read lazily: the caret must reach into them. A code block's
    // last text is its closing fence.
    const Case cases[] = {
        {"# Day\n\nfirst\n\nlast words\n", "last words"},
        {"intro\n\n- one\n- two\n  - deep item\n", "deep item"},
        {"intro\n\n```js\nlet x = 1;\nlet y = 2;\n```\n", "```"},
    };
    // Each round writes to the same path, so the note is closed at the end of the round; otherwise
    // the next open could find the previous text still loaded.
    for (const Case &c : cases) {
        const QString path = writeDaily(kTodayNote, c.text);
        mkWaitFor(actions().openTodayDailyNote());
        mkSettleEvents();
        ASSERT_EQ(activePane().filePath(), path) << c.text;
        const std::optional<DocumentPosition> caret = activePane().editor()->documentViewModel().rootNodeViewModel().caretPosition();
        ASSERT_TRUE(caret.has_value()) << c.text;
        const auto *text = dynamic_cast<const MkTextNode *>(caret->node().get());
        ASSERT_NE(text, nullptr) << c.text;
        EXPECT_EQ(text->text(), QString::fromUtf8(c.lastText)) << c.text;
        // The offset counts within the innermost text node, not the note: 9 for "deep item" and 3
        // for the closing fence.
        EXPECT_EQ(caret->offset(), text->text().size()) << c.text;
        // Placing the caret must not count as an edit: the note stays clean and there is nothing
        // to undo.
        EXPECT_FALSE(activePane().isDirty()) << c.text;
        EXPECT_FALSE(activePane().canUndo()) << c.text;
        mkWaitFor(harness.session->closeActiveFile());
    }
    EXPECT_EQ(refreshes, 0);
}

TEST_F(DailyNoteActionsTest, TheSelectionIsAddedAfterAnEmptyLine)
{
    const QString daily = writeDaily(kTodayNote, "a");
    openNote(QStringLiteral("source.md"), "first\n\nsel  \n\nlast\n");
    selectBlocks(activePane(), 1, 1);
    mkWaitFor(actions().saveActiveContentToTodayDailyNote());

    // The daily note had no final newline and the selected line ended in two spaces. The result
    // has one empty line between the parts, no trailing spaces and one newline at the end.
    EXPECT_EQ(mkReadTestFile(daily), QByteArray("a\n\nsel\n"));
    EXPECT_EQ(messages, QStringList{DailyNoteActions::kAdded});
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(upserted, QStringList{daily});
    // A selection leaves the source note shown.
    EXPECT_EQ(activePane().filePath(), harness.root() + QStringLiteral("/source.md"));
}

TEST_F(DailyNoteActionsTest, NothingIsWrittenWithoutContentToAdd)
{
    const QString daily = writeDaily(kTodayNote, "a");
    openNote(QStringLiteral("source.md"), "first\n\n   \n\nlast\n");
    // Nothing is selected and the note has a file, so the whole note is not taken in place of a
    // selection; the user is asked to select text.
    mkWaitFor(actions().saveActiveContentToTodayDailyNote());
    EXPECT_EQ(messages, QStringList{DailyNoteActions::kSelectText});

    messages.clear();
    activePane().setInteractionMode(NoteInteractionMode::edit);
    MkDocumentEditor &editor = *activePane().editor();
    const MkNode::Ptr first = firstTopBlockNodeIn(*editor.document().root());
    // The selection runs from after the fifth and last letter of "first" to the start of the next
    // block, so it covers a block break and no text. The assertion below makes sure it still
    // counts as a selection, which is what separates this case from the one above.
    editor.documentViewModel().moveSelectionToPosition(DocumentPosition(first, TextNodePosition(5)),
                                                       DocumentPosition(nextTopBlockNode(*first),
                                                                        TextNodePosition(0)));
    ASSERT_TRUE(activePane().selectedSource().has_value());
    mkWaitFor(actions().saveActiveContentToTodayDailyNote());
    EXPECT_EQ(messages, QStringList{DailyNoteActions::kNothingToAdd});
    EXPECT_EQ(mkReadTestFile(daily), QByteArray("a"));
}

TEST_F(DailyNoteActionsTest, AWholeUntitledNoteIsAddedAndTheDailyNoteOpens)
{
    const QString daily = writeDaily(kTodayNote, "a\n");
    MkDocumentPaneController &untitled = activePane();
    ASSERT_FALSE(untitled.hasOpenedFile());
    mkTypeAtNoteStart(untitled, QStringLiteral("draft text"));
    // Kept for comparison: the draft must come through the first attempt unchanged.
    const QString draft = untitled.exportSource();

    // Opening the daily note in the draft's tab asks about the draft first: kept, it stays as it
    // was and the daily note is not shown.
    mkWaitFor(actions().saveActiveContentToTodayDailyNote());
    mkSettleEvents();
    // The text is already in the file although the draft was kept: appending does not depend on
    // the answer about closing.
    EXPECT_EQ(mkReadTestFile(daily), QByteArray("a\n\ndraft text\n"));
    EXPECT_EQ(messages, QStringList{DailyNoteActions::kAdded});
    EXPECT_EQ(harness.confirmations, 1);
    EXPECT_EQ(&activePane(), &untitled);
    EXPECT_EQ(untitled.exportSource(), draft);
    EXPECT_TRUE(untitled.isDirty());

    // Let go, the draft's text lives on in the daily note, which opens with the caret at its end.
    harness.decisions = {NoteCloseDecision::discard};
    mkWaitFor(actions().saveActiveContentToTodayDailyNote());
    mkSettleEvents();
    // The second run appends again without looking for text that is already there, so the draft
    // appears twice.
    EXPECT_EQ(mkReadTestFile(daily), QByteArray("a\n\ndraft text\n\ndraft text\n"));
    EXPECT_EQ(activePane().filePath(), daily);
    EXPECT_EQ(activePane().interactionMode(), NoteInteractionMode::edit);
    const std::optional<DocumentPosition> caret = activePane().editor()->documentViewModel().rootNodeViewModel().caretPosition();
    ASSERT_TRUE(caret.has_value());
    EXPECT_EQ(caret->offset(), QStringLiteral("draft text").size());
}

TEST_F(DailyNoteActionsTest, FailuresLeaveTheDailyNoteAsItIs)
{
    openNote(QStringLiteral("source.md"), "first\n\nsel\n");
    // This one selection serves all the saves below, so what differs between the cases is the
    // state of the daily note and the workspace.
    selectBlocks(activePane(), 1, 1);

    // Another process writes the note between reading and replacing: its text stays.
    const QString daily = writeDaily(kTodayNote, "a");
    writeWhileLeased(daily, "theirs");
    mkWaitFor(actions().saveActiveContentToTodayDailyNote());
    EXPECT_EQ(messages, QStringList{DailyNoteActions::kChangedMeanwhile});
    EXPECT_EQ(mkReadTestFile(daily), QByteArray("theirs"));

    // A note in another encoding cannot be read as text and is not rewritten.
    messages.clear();
    // A lone 0xE9 at the end is not valid UTF-8, where that byte has to be followed by two more.
    // The bytes must come back exactly, without a replacement character.
    ASSERT_TRUE(mkWriteTestFile(daily, "Caf\xe9"));
    mkWaitFor(actions().saveActiveContentToTodayDailyNote());
    EXPECT_EQ(messages, QStringList{DailyNoteActions::kSaveFailed});
    EXPECT_EQ(mkReadTestFile(daily), QByteArray("Caf\xe9"));

    // "daily" is a file: the note cannot be created.
    messages.clear();
    // The folder has to go first, since a file cannot take the name of an existing directory.
    QDir(dailyFolder()).removeRecursively();
    ASSERT_TRUE(mkWriteTestFile(dailyFolder(), "x"));
    mkWaitFor(actions().saveActiveContentToTodayDailyNote());
    EXPECT_EQ(messages, QStringList{DailyNoteActions::kCreateFailed});

    messages.clear();
    // The root is set but names no folder, unlike the reset root in the next test, which leads to
    // the cloud. Both actions answer with the same message.
    workspaceRoot = QString();
    mkWaitFor(actions().saveActiveContentToTodayDailyNote());
    mkWaitFor(actions().openTodayDailyNote());
    EXPECT_EQ(messages, (QStringList{DailyNoteActions::kChooseFolderFirst,
                                     DailyNoteActions::kChooseFolderFirst}));
    EXPECT_EQ(refreshes, 0);
}

TEST_F(DailyNoteActionsTest, WithoutALocalWorkspaceTheCloudActionsAnswer)
{
    workspaceRoot.reset();
    openNote(QStringLiteral("source.md"), "first\n\nsel\n");
    selectBlocks(activePane(), 1, 1);

    mkWaitFor(actions().openTodayDailyNote());
    mkWaitFor(actions().saveActiveContentToTodayDailyNote());
    // The cloud callbacks were reached, but without a positive answer no document is shown and no
    // message appears.
    EXPECT_EQ(cloudOpens, 1);
    EXPECT_EQ(cloudAppends, QStringList{QStringLiteral("sel")});
    EXPECT_EQ(documentSurfaces, 0);
    EXPECT_TRUE(messages.isEmpty());

    cloudAnswer = true;
    mkWaitFor(actions().saveActiveContentToTodayDailyNote());
    mkWaitFor(actions().openTodayDailyNote());
    // The counters include the first round, so they count requests and not successes. Of the two
    // actions, opening shows a document and saving gives the message.
    EXPECT_EQ(cloudOpens, 2);
    EXPECT_EQ(cloudAppends.size(), 2);
    EXPECT_EQ(documentSurfaces, 1);
    EXPECT_EQ(messages, QStringList{DailyNoteActions::kAdded});
    // The local folder must not appear as a side effect, even after the cloud has accepted both
    // requests.
    EXPECT_FALSE(QFileInfo::exists(dailyFolder()));
}

TEST_F(DailyNoteActionsTest, AnAddedImageJoinsTheOneAssetBlockAtTheEnd)
{
    const QString png = QStringLiteral(
        "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA"
        "60e6kgAAAABJRU5ErkJggg==");
    // The two images have different data, so the comparison below would notice if an id were
    // paired with the other's.
    const QString other = QStringLiteral("data:image/png;base64,AAAA");
    const auto block = [](const QString &id, const QString &uri) {
        return MkMarkdownAssetCodec::buildAssetBlock({std::make_shared<const MkAsset>(id, uri)});
    };
    const QString daily =
        writeDaily(kTodayNote, (QStringLiteral("old\n\n") + block(QStringLiteral("image:keep"), other)
                                + u'\n')
                                   .toUtf8());
    openNote(QStringLiteral("source.md"),
             (QStringLiteral("intro\n\nsee ![pic](mk:image:pic)\n\nend\n\n")
              + block(QStringLiteral("image:pic"), png))
                 .toUtf8());
    // Takes "intro" and the paragraph with the picture, but neither "end" nor the asset block. The
    // image data therefore has to be found through the reference in the selected text.
    selectBlocks(activePane(), 0, 1);
    mkWaitFor(actions().saveActiveContentToTodayDailyNote());

    const QString written = QString::fromUtf8(mkReadTestFile(daily));
    const MkExtractedAssets parts = MkMarkdownAssetCodec::extractAssetBlock(written);
    // The added text goes after "old" and ahead of the asset block, and "end" is absent because it
    // was not selected.
    EXPECT_EQ(parts.body, QStringLiteral("old\n\nintro\n\nsee ![pic](mk:image:pic)\n"));
    const QList<std::pair<QString, QString>> assets = {{QStringLiteral("image:keep"), other},
                                                       {QStringLiteral("image:pic"), png}};
    EXPECT_EQ(parts.assets, assets);
    // One opening marker means that the new image was merged into the existing block; a second
    // block put after it would give two. The existing asset keeps its place before the added one.
    EXPECT_EQ(written.count(MkMarkdownAssetCodec::kOpeningMarker), 1);
    EXPECT_TRUE(written.endsWith(MkMarkdownAssetCodec::kClosingMarker + u'\n'));
}

} // namespace

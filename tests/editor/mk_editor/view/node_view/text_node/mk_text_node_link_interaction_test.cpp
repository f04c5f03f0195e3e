/*
 * Checks how a link target written in a note is classified, what it opens, and how links in
 * laid-out text react to hovering, Ctrl+click and the link menu. The first tests call static
 * functions on plain strings. The next group passes a link context whose callbacks record each
 * file probe and each opened note, so a test can also prove that nothing was touched. The last
 * group opens markdown in a real view tree, finds a shown word in the layout, and sends events or
 * menu requests to that spot. Opening runs as a detached task, so events have to be drained before
 * its results are read.
 */
#include "editor/mk_editor/view/node_view/text_node/mk_text_node_link_interaction.h"

#include "editor/mk_editor/document/assets/mk_resource_path.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/node_view/mk_node_box.h"
#include "editor/mk_editor/view/node_view/mk_node_view_test_support.h"
#include "mk_recording_view_host.h"
#include "platform/clipboard/mk_fake_clipboard.h"
#include "platform/plugin_registration/mk_fake_plugin_registration_channel.h"
#include "platform/plugin_registration/mk_plugin_registration_controller.h"
#include "platform/url_opener/mk_url_opener.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// ASSERT_TRUE returns from this helper alone, so after a failed open the caller carries on with
// the failure recorded. The QFile destructor closes and flushes the file, which puts the text on
// disk before a probe looks for it.
void writeFile(const QString &path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("# Intro\n");
}

// Lets the detached open tasks finish.
void drainEvents()
{
    // A resumed task may post further events, so one pass might not be enough. The five passes
    // handle what is already queued and do not wait for timers or slow work.
    for (int round = 0; round < 5; ++round)
        QCoreApplication::processEvents();
}

// ---- targets ----------------------------------------------------------------------------------

TEST(TextNodeLinkTargetsTest, TargetsGiveTheirUriAndOnlyWebAndMailAddressesMayOpen)
{
    struct Case
    {
        const char *target;
        std::optional<QString> uri;
        bool openable;
    };
    const Case cases[] = {
        {"www.example.org", QStringLiteral("https://www.example.org"), true},
        {" https://a.example/x?y=1 ", QStringLiteral("https://a.example/x?y=1"), true},
        {"http://a.example", QStringLiteral("http://a.example"), true},
        {"me@mail.example.org", QStringLiteral("mailto:me@mail.example.org"), true},
        {"mailto:me@mail.example.org", QStringLiteral("mailto:me@mail.example.org"), true},
        {"file:///etc/passwd", QStringLiteral("file:///etc/passwd"), false},
        {"javascript:alert(1)", QStringLiteral("javascript:alert(1)"), false},
        {"ms-settings:", QStringLiteral("ms-settings:"), false},
        {"mk:card:abc", std::nullopt, false},
        {"other.md#Intro", std::nullopt, false},
        {"#Intro", std::nullopt, false},
        {"   ", std::nullopt, false},
        {"not an address", std::nullopt, false},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.target);
        const std::optional<QUrl> uri = MkTextNodeLinkInteraction::uriForLinkTarget(row.target);
        // The QUrl is turned into text so that a missing URI and a wrong one are told apart in a
        // single comparison, with both values printed on failure.
        EXPECT_EQ(uri ? std::optional<QString>(uri->toString()) : std::nullopt, row.uri);
        EXPECT_EQ(MkTextNodeLinkInteraction::openableUriForLinkTarget(row.target).has_value(),
                  row.openable);
    }
}

TEST(TextNodeLinkTargetsTest, EmailTargetsAreWholeAddressesWithADottedDomain)
{
    EXPECT_TRUE(MkTextNodeLinkInteraction::isEmailTarget("first.last+tag@mail.example.org"));
    EXPECT_FALSE(MkTextNodeLinkInteraction::isEmailTarget("me@localhost"));
    EXPECT_FALSE(MkTextNodeLinkInteraction::isEmailTarget("write me@mail.example.org"));
    EXPECT_FALSE(MkTextNodeLinkInteraction::isEmailTarget("me@mail.example.org\n"));
}

// Resolves targets against real files in a temporary folder. A test changes single callbacks of
// the context before calling targetFor() to set up its own situation.
class TextNodeNoteTargetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test works with a
        // folder that could not be created.
        ASSERT_TRUE(folder.isValid());
        notePath = folder.filePath("note.md");
        writeFile(notePath);
        writeFile(folder.filePath("other.md"));
        writeFile(folder.filePath("UPPER.MD"));
        // Records the request in place of opening a note. An absent anchor stays nullopt and is
        // thus distinct from an empty one.
        context.openAnchor = [this](const QString &path, const std::optional<QString> &anchor) {
            opened.append({path, anchor});
        };
        context.sourcePath = notePath;
        context.resolveResourcePath = [this](const QString &reference) {
            return resolveNoteResourcePath(reference, notePath);
        };
        // The path is logged before the disk is asked, so an empty list proves that no lookup was
        // even tried. isFile() also rejects a folder that happens to have a matching name.
        context.services.fileExists = [this](const QString &path) {
            probed.append(path);
            return QFileInfo(path).isFile();
        };
    }

    std::optional<MkMarkdownLinkTarget> targetFor(const QString &target) const
    {
        return MkTextNodeLinkInteraction::localMarkdownTargetForLinkTarget(target, context);
    }

    // QTemporaryDir removes the folder when the fixture is destroyed, and each test gets a new
    // fixture, so files do not carry over between tests.
    QTemporaryDir folder;
    QString notePath;
    MkLinkOpenContext context;
    QList<std::pair<QString, std::optional<QString>>> opened;
    QStringList probed;
};

TEST_F(TextNodeNoteTargetTest, MarkdownFilesThatExistAreNotesAtTheirHeading)
{
    struct Case
    {
        const char *target;
        // The last field of the expected target is false in this table because no linkOpener is
        // set: the path has been resolved and found on disk. It is true for a relative target left
        // to the document's opener.
        std::optional<MkMarkdownLinkTarget> expected;
    };
    // The expected paths are cleaned because the resolved ones come back in that form, and the
    // comparison is on the exact string.
    const QString other = QDir::cleanPath(folder.filePath("other.md"));
    const Case cases[] = {
        {"other.md#Intro", MkMarkdownLinkTarget{other, QStringLiteral("Intro"), false}},
        {"other.md", MkMarkdownLinkTarget{other, std::nullopt, false}},
        {"<other.md#Intro>", MkMarkdownLinkTarget{other, QStringLiteral("Intro"), false}},
        {"<other.md", std::nullopt},
        {"#Intro", MkMarkdownLinkTarget{QDir::cleanPath(notePath), QStringLiteral("Intro"), false}},
        {"UPPER.MD", MkMarkdownLinkTarget{QDir::cleanPath(folder.filePath("UPPER.MD")),
                                          std::nullopt, false}},
        {"missing.md#Intro", std::nullopt},
        {"other.txt", std::nullopt},
        {"www.example.org/other.md", std::nullopt},
        {"https://example.org/other.md", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.target);
        EXPECT_EQ(targetFor(row.target), row.expected);
    }
}

TEST_F(TextNodeNoteTargetTest, AbsolutePathsAreProbedAsTheyAre)
{
    const QString absolute = QDir::cleanPath(folder.filePath("other.md"));
    EXPECT_EQ(targetFor(absolute + "#Intro"),
              (MkMarkdownLinkTarget{absolute, QStringLiteral("Intro"), false}));
    // The path reaches the probe without its "#Intro" part and without being joined to the note's
    // folder.
    EXPECT_EQ(probed.last(), absolute);
}

// Merely asking whether a file exists on a network share makes the system contact that server, so
// such paths have to be turned away before fileExists is called.
TEST_F(TextNodeNoteTargetTest, NotesOnNetworkSharesAreNeverProbed)
{
    // Both spellings of a share path are covered, with forward slashes and with backslashes, the
    // second one also with a heading.
    for (const QString &target : {QStringLiteral("//server/share/n.md"),
                                  QStringLiteral("\\\\server\\share\\n.md#Intro")}) {
        SCOPED_TRACE(target.toStdString());
        EXPECT_FALSE(targetFor(target));
    }
    // A note that itself lies on a share resolves its relative links onto the share.
    context.resolveResourcePath = [](const QString &reference) {
        // Here "other.md" becomes "//server/share/other.md", so looking at the target as written
        // is not enough; the resolved path has to be checked as well.
        return QStringLiteral("//server/share/") + reference;
    };
    EXPECT_FALSE(targetFor("other.md"));
    EXPECT_TRUE(probed.isEmpty()) << probed.join(", ").toStdString();
}

TEST_F(TextNodeNoteTargetTest, RelativeTargetsGoToTheDocumentsOpenerWithoutAProbe)
{
    QStringList destinations;
    // The destination is taken by value so that the coroutine frame has its own copy. The captured
    // list is a local of the test, which is why the events are drained before the test returns.
    context.linkOpener = [&destinations](QString destination) -> QCoro::Task<bool> {
        destinations.append(destination);
        co_return true;
    };
    // With a linkOpener present the relative path stays unresolved and the last field is true. The
    // file need not exist on disk: "sub/remote.md" was never created here.
    const std::optional<MkMarkdownLinkTarget> target = targetFor("sub/remote.md#Part");
    EXPECT_EQ(target, (MkMarkdownLinkTarget{QStringLiteral("sub/remote.md"), QStringLiteral("Part"),
                                            true}));
    EXPECT_TRUE(probed.isEmpty());
    MkTextNodeLinkInteraction::openNoteTarget(*target, context);
    drainEvents();
    // Path and heading, split by targetFor(), are joined again with "#" for the opener. Since it
    // answered true, the anchor function is not called in addition.
    EXPECT_EQ(destinations, QStringList{"sub/remote.md#Part"});
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(TextNodeNoteTargetTest, ARelativeTargetInAngleBracketsGoesToTheOpenerWithoutThem)
{
    QStringList destinations;
    context.linkOpener = [&destinations](QString destination) -> QCoro::Task<bool> {
        destinations.append(destination);
        co_return true;
    };
    // The brackets allow a space in the path. They are gone from the target, and the space reaches
    // the opener as it is, not percent-encoded.
    const std::optional<MkMarkdownLinkTarget> target = targetFor("<Week 1/log.md#Part>");
    EXPECT_EQ(target, (MkMarkdownLinkTarget{QStringLiteral("Week 1/log.md"), QStringLiteral("Part"),
                                            true}));
    ASSERT_TRUE(target);
    MkTextNodeLinkInteraction::openNoteTarget(*target, context);
    drainEvents();
    EXPECT_EQ(destinations, QStringList{"Week 1/log.md#Part"});
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(TextNodeNoteTargetTest, ARelativeTargetTheOpenerDeclinesOpensThroughTheAnchorFunction)
{
    // Answering false means the opener did not take the link, and the same target then goes to
    // openAnchor with its path still relative.
    context.linkOpener = [](QString) -> QCoro::Task<bool> { co_return false; };
    MkTextNodeLinkInteraction::openNoteTarget(
        MkMarkdownLinkTarget{QStringLiteral("remote.md"), QStringLiteral("Intro"), true}, context);
    drainEvents();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().first, QStringLiteral("remote.md"));
    EXPECT_EQ(opened.first().second, QStringLiteral("Intro"));
}

TEST_F(TextNodeNoteTargetTest, WithoutAnyOpenerNoTargetIsANote)
{
    // This fixture sets no linkOpener either, so clearing openAnchor leaves no way to open a note.
    // Even other.md, which exists, is then not reported as one.
    context.openAnchor = {};
    EXPECT_FALSE(targetFor("other.md"));
}

// ---- links in a laid-out text -----------------------------------------------------------------

class TextNodeLinkInteractionTest : public testing::Test, public MkNodeViewTreeFixture
{
protected:
    // Wires the callbacks and services to recording members before show() opens a document.
    // Reference links are answered from the definitions hash, not from the "[r]: ..." line in a
    // test's markdown, so a label has to be in the hash to resolve.
    void SetUp() override
    {
        ASSERT_FALSE(mkPinnedTestFontFamily().isEmpty()) << "DejaVu Sans";
        callbacks.hasLinkReferenceDefinition = [this](const QString &label) {
            // Counts the lookups so that a test can see whether an answer was remembered or asked
            // for again.
            ++definitionTests;
            return definitions.contains(label);
        };
        callbacks.resolveLinkReference = [this](const QString &label) -> std::optional<QString> {
            if (!definitions.contains(label))
                return std::nullopt;
            return definitions.value(label);
        };
        callbacks.linkReferenceRevision = [this] { return revision; };
        callbacks.openAnchor = [this](const QString &path, const std::optional<QString> &anchor) {
            // A note opened without a heading is recorded with a bare "#" at its end.
            openedNotes.append(path + QLatin1Char('#') + anchor.value_or(QString()));
        };
        callbacks.services.viewHost = [this] { return &host; };
        callbacks.services.urlOpener = &opener;
        callbacks.services.clipboard = &clipboard;
        callbacks.services.pluginRegistrations = &registrations;
        // Reports every file as missing and logs the question, so these tests do not touch the
        // disk.
        callbacks.services.fileExists = [this](const QString &path) {
            probes.append(path);
            return false;
        };
        definitions.insert(QStringLiteral("r"), QStringLiteral("https://ref.example"));
    }

    // Laying out comes last because the other helpers read offsets and rectangles from the
    // finished layout.
    void show(const QString &markdown)
    {
        open(markdown);
        rootViewModel->setEditable(true);
        layOut(2000);
    }

    std::shared_ptr<MkTextNodeView> paragraph(int index = 0) const
    {
        return std::dynamic_pointer_cast<MkTextNodeView>(rootView->getNodeView(blocks.at(index)->id()));
    }
    MkTextNodeLayout &layout(int index = 0) const { return *paragraph(index)->textLayout(); }
    qsizetype offsetOf(const QString &shown, int index = 0) const
    {
        // Finds the first occurrence, so the text passed in must not appear earlier in the
        // paragraph. A text that is not shown gives -1 and is reported as a failure here.
        const qsizetype offset = layout(index).text().indexOf(shown);
        EXPECT_GE(offset, 0) << shown.toStdString();
        return offset;
    }
    // The middle of the first character of a shown text.
    QPointF pointOn(const QString &shown, int index = 0) const
    {
        const qsizetype offset = offsetOf(shown, index);
        return layout(index).getLocalSelectionRects(offset, offset + 1).first().center();
    }
    // Asks for the link at an offset directly, without any pointer event, and returns its target
    // as written.
    std::optional<QString> targetAt(qsizetype offset) const
    {
        const std::optional<MkResolvedTextLink> link
            = paragraph()->linkInteraction().linkAtLayoutOffset(paragraph()->viewModel().get(), offset);
        return link ? std::optional<QString>(link->target) : std::nullopt;
    }
    // Hands the event straight to the text box, so no hit testing through the tree takes place and
    // the point is in the box's own coordinates.
    void hover(QPointF point, int index = 0) const
    {
        MkPointerEvent event;
        event.type = QEvent::HoverMove;
        event.localPosition = point;
        paragraph(index)->textRenderState().textLayoutKey()->handleHoverEvent(event);
    }
    // A click needs both press and release. As in Qt's own mouse events, the release still names
    // the button that changed, while buttons no longer contains it.
    void controlClick(QPointF point, int index = 0) const
    {
        MkPointerEvent event;
        event.localPosition = point;
        event.modifiers = Qt::ControlModifier;
        event.button = Qt::LeftButton;
        event.buttons = Qt::LeftButton;
        event.type = QEvent::MouseButtonPress;
        const std::shared_ptr<MkTextNodeBox> &box = paragraph(index)->textRenderState().textLayoutKey();
        box->handlePointerEvent(event);
        event.type = QEvent::MouseButtonRelease;
        event.buttons = Qt::NoButton;
        box->handlePointerEvent(event);
        drainEvents();
    }
    QStringList openedUrls() const
    {
        QStringList urls;
        for (const QUrl &url : opener.openedUrls())
            urls.append(url.toString());
        return urls;
    }

    QHash<QString, QString> definitions;
    int definitionTests = 0;
    qint64 revision = 1;
    QStringList openedNotes;
    QStringList probes;
    MkRecordingViewHost host;
    MkFakeUrlOpener opener;
    MkFakeClipboard clipboard;
    MkFakePluginRegistrationChannel channel;
    // Built from channel, so channel has to stay declared above it: members are constructed in
    // order of declaration. The platform is fixed so that the result does not depend on the
    // machine running the test.
    MkPluginRegistrationController registrations{channel, MkNativePlatform::windows};
};

TEST_F(TextNodeLinkInteractionTest, LinksAreFoundInLinksReferencesAndBareAddressesOnly)
{
    show(QStringLiteral("See www.example.org. or me@mail.example.org, [site](https://a.example) "
                        "[ref][r] [gone][nope] `www.code.example` [half](x\n\n[r]: https://ref.example"));
    struct Case
    {
        const char *shown;
        int shift;
        std::optional<QString> target;
    };
    const Case cases[] = {
        {"www.example.org", 0, QStringLiteral("www.example.org")},
        {"www.example.org", 14, QStringLiteral("www.example.org")},
        // The full stop after the address is not part of it.
        {"www.example.org", 15, std::nullopt},
        {"me@mail", 3, QStringLiteral("me@mail.example.org")},
        {"site", 2, QStringLiteral("https://a.example")},
        {"ref", 1, QStringLiteral("https://ref.example")},
        {"gone", 1, std::nullopt},
        {"www.code", 2, std::nullopt},
        {"[half]", 2, std::nullopt},
        {"See", 1, std::nullopt},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(std::string(row.shown) + " +" + std::to_string(row.shift));
        EXPECT_EQ(targetAt(offsetOf(row.shown) + row.shift), row.target);
    }
}

TEST_F(TextNodeLinkInteractionTest, HoveringNotifiesTheViewOnlyWhenTheLinkChanges)
{
    show(QStringLiteral("a [first](https://one.example) b [second](https://two.example) c"));
    // Opening and laying out may have notified the view too; only hover changes are to be counted
    // below.
    notified.clear();
    hover(pointOn("first"));
    hover(pointOn("irst"));
    hover(pointOn("st"));
    EXPECT_EQ(notified.size(), 1);
    EXPECT_EQ(paragraph()->linkInteraction().hoveredRange(),
              (DocumentTextRange(offsetOf("first"), offsetOf("first") + 5)));
    // The default point is (0, 0), away from the hovered word, and the hand is still returned: the
    // cursor follows the remembered hover and not the point passed in.
    EXPECT_EQ(paragraph()->textRenderState().textLayoutKey()->cursorAt(QPointF()), Qt::PointingHandCursor);
    EXPECT_FALSE(paragraph()->linkHoverRectsForLayout().isEmpty());
    hover(pointOn("second"));
    // Going from one link straight to another is one change, not a leave followed by an enter.
    EXPECT_EQ(notified.size(), 2);
    hover(pointOn(" c"));
    EXPECT_EQ(notified.size(), 3);
    EXPECT_FALSE(paragraph()->linkInteraction().hoveredRange());
    EXPECT_FALSE(paragraph()->textRenderState().textLayoutKey()->cursorAt(QPointF()));
    hover(pointOn("second"));
    MkPointerEvent leave;
    leave.type = QEvent::HoverLeave;
    paragraph()->textRenderState().textLayoutKey()->handleHoverEvent(leave);
    // The count goes 1 for "first", 2 for "second", 3 for leaving to " c", 4 for "second" again
    // and 5 for the pointer leaving the box.
    EXPECT_EQ(notified.size(), 5);
    EXPECT_TRUE(paragraph()->linkHoverRectsForLayout().isEmpty());
}

TEST_F(TextNodeLinkInteractionTest, CodeIncompleteLinksAndUndefinedReferencesAreNeverHovered)
{
    show(QStringLiteral("`https://code.example` [half](x [gone][nope] [card](mk:card:abc)"));
    for (const char *shown : {"code.example", "half", "gone"}) {
        SCOPED_TRACE(shown);
        hover(pointOn(shown));
        EXPECT_FALSE(paragraph()->linkInteraction().hoveredRange());
    }
    // A card link is hovered like any other link.
    hover(pointOn("card"));
    EXPECT_TRUE(paragraph()->linkInteraction().hoveredRange());
}

TEST_F(TextNodeLinkInteractionTest, AReferenceLinkAsksForItsDefinitionOncePerRevision)
{
    show(QStringLiteral("a [label][r] b\n\n[r]: https://ref.example"));
    // Layout may already have asked for the definition, so counting starts afresh here.
    definitionTests = 0;
    hover(pointOn("label"));
    hover(pointOn("abel"));
    hover(pointOn("el"));
    EXPECT_EQ(definitionTests, 1);
    // A new revision makes the remembered answer stale. The next hover asks again even though the
    // pointer is still on the same link.
    ++revision;
    hover(pointOn("bel"));
    EXPECT_EQ(definitionTests, 2);
    EXPECT_TRUE(paragraph()->linkInteraction().hoveredRange());
}

TEST_F(TextNodeLinkInteractionTest, ControlClickOpensWebMailAndNoteTargets)
{
    show(QStringLiteral("Visit www.example.org. or write me@mail.example.org today"));
    // The point lies on the "e" of "example", inside the address; the full stop in the search text
    // plays no part in what is opened.
    controlClick(pointOn("example.org."));
    controlClick(pointOn("mail.example"));
    EXPECT_EQ(openedUrls(), (QStringList{"https://www.example.org", "mailto:me@mail.example.org"}));
    // The opener's plug-in was registered before its first use.
    ASSERT_FALSE(channel.calls().isEmpty());
    EXPECT_EQ(channel.calls().first().argument, QStringLiteral("urlOpener"));
}

TEST_F(TextNodeLinkInteractionTest, ControlClickOnUnsafeSchemesAndCardLinksOpensNothing)
{
    show(QStringLiteral("[fileLink](file:///etc/passwd) [scriptLink](javascript:alert(1)) "
                        "[settingsLink](ms-settings:) [cardLink](mk:card:abc) "
                        "[shareLink](//server/share/n.md)"));
    for (const char *shown : {"fileLink", "scriptLink", "settingsLink", "cardLink", "shareLink"}) {
        SCOPED_TRACE(shown);
        // The direct call shows that the link is refused at once, and the click after it shows
        // that the event path opens nothing either. The share link must not cause a file probe on
        // the way.
        EXPECT_FALSE(paragraph()->linkInteraction().openLinkAtLocalPosition(
            layout(), pointOn(shown), paragraph()->linkOpenContext(),
            paragraph()->viewModel().get()));
        controlClick(pointOn(shown));
    }
    drainEvents();
    EXPECT_TRUE(opener.openedUrls().isEmpty());
    EXPECT_TRUE(openedNotes.isEmpty());
    EXPECT_TRUE(probes.isEmpty()) << probes.join(", ").toStdString();
}

TEST_F(TextNodeLinkInteractionTest, TheLinkMenuOffersOpenOnlyForAddressesThatMayOpen)
{
    show(QStringLiteral("[web](https://a.example) [file](file:///etc/passwd) "
                        "[share](//server/share/n.md)"));
    struct Case
    {
        const char *shown;
        QStringList labels;
    };
    // A target that may not open still gets a menu, since its text can be copied.
    const Case cases[] = {
        {"web", {"Open Link", "Copy Link"}},
        {"file", {"Copy Link"}},
        {"share", {"Copy Link"}},
    };
    for (const Case &row : cases) {
        SCOPED_TRACE(row.shown);
        EXPECT_TRUE(paragraph()->showLinkMenu(QPointF(5, 6), offsetOf(row.shown) + 1));
        EXPECT_EQ(host.lastLabels(), row.labels);
        EXPECT_EQ(host.menus.last().anchor, QPointF(5, 6));
    }
    EXPECT_TRUE(probes.isEmpty());
    // This offset is the space between two links. Without a link there is no menu, and false tells
    // the caller so.
    EXPECT_FALSE(paragraph()->showLinkMenu(QPointF(), offsetOf(" file")));
}

TEST_F(TextNodeLinkInteractionTest, TheLinkMenuCopiesOpensAndHandsOnOtherChoices)
{
    show(QStringLiteral("a [web](https://a.example) b"));
    // The answer has to be set before the menu is shown, because the recording host returns it as
    // the user's choice.
    host.answer = MkTextNodeLinkInteraction::kCopyLinkValue;
    paragraph()->showLinkMenu(QPointF(), offsetOf("web"));
    EXPECT_EQ(clipboard.readText(), QStringLiteral("https://a.example"));

    host.answer = MkTextNodeLinkInteraction::kOpenLinkValue;
    paragraph()->showLinkMenu(QPointF(), offsetOf("web"));
    drainEvents();
    EXPECT_EQ(openedUrls(), QStringList{"https://a.example"});

    QStringList handed;
    // "__cut__" is none of the link menu's own values, so it goes to the callback. The caller's
    // entries are placed after a divider.
    host.answer = QStringLiteral("__cut__");
    paragraph()->showLinkMenu(QPointF(), offsetOf("web"),
                              {MkEditorMenuEntry::item(QStringLiteral("__cut__"), "Cut")},
                              [&handed](const QString &value) { handed.append(value); });
    EXPECT_EQ(host.lastLabels(), (QStringList{"Open Link", "Copy Link", "---", "Cut"}));
    EXPECT_EQ(handed, QStringList{"__cut__"});

    // No answer stands for a dismissed menu. The counts stay at the one opening and the one copy
    // made earlier in this test.
    host.answer.reset();
    paragraph()->showLinkMenu(QPointF(), offsetOf("web"));
    EXPECT_EQ(opener.openedUrls().size(), 1);
    EXPECT_EQ(clipboard.textWrites(), 1);
}

TEST_F(TextNodeLinkInteractionTest, AHoveredRangeIsClampedToTheLayoutText)
{
    show(QStringLiteral("short"));
    MkTextNodeLinkInteraction &links = paragraph()->linkInteraction();
    // "short" has 5 characters, so 3 to 40 is cut to 3 to 5. A range starting at 9 has nothing
    // left inside the text and gives no range at all, not an empty one.
    links.setHoveredLinkRange(DocumentTextRange(3, 40), {});
    EXPECT_EQ(links.hoveredLinkRangeForLayout(layout()), DocumentTextRange(3, 5));
    links.setHoveredLinkRange(DocumentTextRange(9, 40), {});
    EXPECT_FALSE(links.hoveredLinkRangeForLayout(layout()));
}

} // namespace

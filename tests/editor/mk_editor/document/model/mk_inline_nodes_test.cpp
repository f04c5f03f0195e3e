/*
 * Checks how inline nodes relate the text they show to the Markdown they stand for, from escapes
 * and emphasis markers to links, images, formulas and embedded media. MkInlineTextSource remembers
 * which displayed characters were escaped, and text nodes and links use it to write the
 * backslashes again. Links show either their label or their whole Markdown depending on their
 * state, and lengths and offsets must follow that choice. The last part stores assets in a
 * document root and turns images that refer to audio into media nodes, once silently and once as a
 * reported edit.
 */
#include "editor/mk_editor/document/model/mk_document_root_node.h"
#include "editor/mk_editor/document/assets/mk_embedded_media_normalization.h"
#include "editor/mk_editor/document/model/inline/mk_inline_image_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_link_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_math_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_media_node.h"
#include "editor/mk_editor/document/model/inline/mk_inline_reference_link_node.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/model/mk_section_node.h"

#include <gtest/gtest.h>

namespace {

using Options = MkInlineTextNode::Options;

// The C++ literal doubles the backslash; the string itself has four characters: a, a backslash, a
// star and b.
const QString kEscaped = QStringLiteral("a\\*b");

TEST(MkInlineTextSourceTest, EscapesMapBetweenDisplayAndMarkdown)
{
    // An empty predicate accepts the escapes found. The offsets kept are those of the escaped
    // characters in the displayed text, so the star is at 1, not at its Markdown position 2.
    const MkInlineTextSource source = MkInlineTextSource::fromMarkdown(kEscaped, {});
    EXPECT_EQ(source.text(), QStringLiteral("a*b"));
    EXPECT_EQ(source.escapeOffsets(), (QList<qsizetype>{1}));
    // Content 1 maps to 2, behind the backslash, so text inserted there can't separate the
    // backslash from its star. The loop includes content 3, the position after the last character.
    const QList<qsizetype> markdownOffsets{0, 2, 3, 4};
    for (qsizetype content = 0; content < 4; ++content) {
        EXPECT_EQ(source.contentOffsetToMarkdownOffset(content), markdownOffsets[content]);
    }
    // Markdown offsets 1 and 2 lie before and after the backslash. It isn't displayed, so both map
    // to content 1.
    EXPECT_EQ(source.markdownOffsetToContentOffset(1), 1);
    EXPECT_EQ(source.markdownOffsetToContentOffset(2), 1);
    EXPECT_EQ(source.markdownOffsetToContentOffset(99), 3);
    EXPECT_EQ(source.contentOffsetToMarkdownOffset(-5), 0);
}

TEST(MkInlineTextSourceTest, PredicateAndEscapableCharactersDecideEscapes)
{
    // Inside a code span the codec refuses escapes; a backslash before a letter never escapes.
    const MkInlineTextSource refused =
        MkInlineTextSource::fromMarkdown(kEscaped, [](qsizetype) { return false; });
    // With the predicate refusing, the backslash stays visible as an ordinary character and no
    // escape is remembered.
    EXPECT_EQ(refused.text(), kEscaped);
    EXPECT_TRUE(refused.escapeOffsets().isEmpty());

    // The Markdown has backslashes at 0, 2, 4, 5 and 7. The predicate is asked only at 2 and 4:
    // the one at 0 stands before a letter, the one at 7 before nothing, and the one at 5 is
    // already used up as the character escaped by 4. In the displayed text the escaped characters
    // are at 2 and 3.
    QList<qsizetype> asked;
    const MkInlineTextSource mixed = MkInlineTextSource::fromMarkdown(
        QStringLiteral("\\a\\#\\\\x\\"), [&asked](qsizetype index) {
            asked.append(index);
            return true;
        });
    EXPECT_EQ(mixed.text(), QStringLiteral("\\a#\\x\\"));
    EXPECT_EQ(mixed.escapeOffsets(), (QList<qsizetype>{2, 3}));
    EXPECT_EQ(asked, (QList<qsizetype>{2, 4}));
}

TEST(MkInlineTextSourceTest, SliceAndAppendKeepEscapes)
{
    const MkInlineTextSource source =
        MkInlineTextSource::fromMarkdown(QStringLiteral("x\\*y\\_z"), {});
    ASSERT_EQ(source.text(), QStringLiteral("x*y_z"));
    // The slice takes displayed offsets, with the end excluded. Escapes at 1 and 3 lie inside it
    // and are moved back by the start, giving 0 and 2, so the piece writes its backslashes on its
    // own.
    const MkInlineTextSource middle = source.slice(1, 4);
    EXPECT_EQ(middle.text(), QStringLiteral("*y_"));
    EXPECT_EQ(middle.markdown(), QStringLiteral("\\*y\\_"));
    EXPECT_EQ(middle.escapeOffsets(), (QList<qsizetype>{0, 2}));

    // A range whose end lies before its start gives an empty source.
    const MkInlineTextSource empty = source.slice(2, 1);
    EXPECT_TRUE(empty.text().isEmpty());
    EXPECT_TRUE(empty.markdown().isEmpty());

    // Appending shifts the escapes of the second part by the displayed length of the first: 0 and
    // 2 become 2 and 4.
    const MkInlineTextSource joined = MkInlineTextSource::plain(QStringLiteral("ab")).append(middle);
    EXPECT_EQ(joined.markdown(), QStringLiteral("ab\\*y\\_"));
    EXPECT_EQ(joined.escapeOffsets(), (QList<qsizetype>{2, 4}));
}

TEST(MkInlineTextNodeTest, MarkerFollowsFlagsInOrder)
{
    struct Case
    {
        Options options;
        QString marker;
    };
    // Only one kind of marker is written, even when several flags are set. Code comes before the
    // others, strikethrough before highlight, and highlight before bold. Bold and italic are the
    // pair that combines, into three characters of the chosen family.
    const QList<Case> cases{
        {{}, ""},
        {{.isItalic = true}, "*"},
        {{.isBold = true}, "**"},
        {{.isBold = true, .isItalic = true}, "***"},
        {{.emphasisMarkerFamily = MkInlineEmphasisMarkerFamily::underscore, .isBold = true,
          .isItalic = true},
         "___"},
        {{.isBold = true, .isCode = true}, "`"},
        {{.isCode = true, .isHighlight = true, .isStrikethrough = true}, "`"},
        {{.isHighlight = true, .isStrikethrough = true}, "~~"},
        {{.isBold = true, .isHighlight = true}, "=="},
    };
    for (const Case &testCase : cases) {
        const MkInlineTextNode node(QStringLiteral("n"), QStringLiteral("text"), testCase.options);
        EXPECT_EQ(node.markdownMarker(), testCase.marker);
        EXPECT_EQ(node.markdownText(), testCase.marker + QStringLiteral("text") + testCase.marker);
        // The marker stands on both sides of the four letters, so bold italic gives 2 * 3 + 4 =
        // 10.
        EXPECT_EQ(node.markdownLength(), 2 * testCase.marker.size() + 4);
        EXPECT_EQ(node.markdownMarkerLength(), testCase.marker.size());
    }
}

TEST(MkInlineTextNodeTest, OffsetsSkipMarkerAndEscapes)
{
    const MkInlineTextNode node(
        QStringLiteral("n"), QStringLiteral("a*b"),
        {.isBold = true, .textSource = MkInlineTextSource::fromMarkdown(kEscaped, {})});
    EXPECT_EQ(node.markdownText(), QStringLiteral("**a\\*b**"));
    EXPECT_EQ(node.contentLength(), 3);
    EXPECT_EQ(node.contentOffsetToMarkdownOffset(0), 2);
    // Content 2 lies behind the star: 2 for the marker, then a, the backslash and the star, makes
    // 5. In reverse, Markdown 4 is 2 into the inner text, which is content 1.
    EXPECT_EQ(node.contentOffsetToMarkdownOffset(2), 5);
    EXPECT_EQ(node.markdownOffsetToContentOffset(0), 0);
    EXPECT_EQ(node.markdownOffsetToContentOffset(4), 1);
    EXPECT_TRUE(node.hasEscapes());
}

TEST(MkInlineTextNodeTest, TextReplacementKeepsEscapesOutsideTheEdit)
{
    auto node = std::make_shared<MkInlineTextNode>(
        QStringLiteral("n"), QStringLiteral("a*b"),
        Options{.textSource = MkInlineTextSource::fromMarkdown(kEscaped, {})});
    // setText() receives only the complete new string, so the edited part has to be found by
    // comparing it with the old one. Here a letter is added at the end, and the star before it
    // keeps its backslash.
    node->setText(QStringLiteral("a*bc"));
    EXPECT_EQ(node->textSource().markdown(), QStringLiteral("a\\*bc"));
    EXPECT_EQ(node->text(), node->textSource().text());

    // The edit lies before the star this time. The escape at 1 stays on the same character, though
    // its neighbour was replaced.
    node->setText(QStringLiteral("X*bc"));
    EXPECT_EQ(node->textSource().markdown(), QStringLiteral("X\\*bc"));
    // Replacing the escaped character itself: the typed star is plain.
    node->setText(QStringLiteral("X+bc"));
    EXPECT_EQ(node->textSource().markdown(), QStringLiteral("X+bc"));
    EXPECT_FALSE(node->hasEscapes());
}

TEST(MkInlineLinkNodeTest, IncompleteLinkShowsItsMarkdown)
{
    auto link = std::make_shared<MkInlineLinkNode>(QStringLiteral("l"), QStringLiteral("abc"),
                                                   QString(), false);
    // An incomplete link is shown as source, so brackets and parentheses are part of its content.
    // Its length is 7 rather than 3, and offsets are equal on both sides.
    EXPECT_EQ(link->text(), QStringLiteral("[abc]()"));
    EXPECT_EQ(link->contentLength(), 7);
    EXPECT_EQ(link->contentOffsetToMarkdownOffset(4), 4);
    EXPECT_EQ(link->markdownOffsetToContentOffset(4), 4);
    EXPECT_EQ(link->markdownOffsetToContentOffset(40), 7);

    // The same node now shows only its label. Content 3 maps to 4 because of the opening bracket,
    // and Markdown 1, right behind that bracket, is content 0.
    link->setIsComplete(true);
    EXPECT_EQ(link->text(), QStringLiteral("abc"));
    EXPECT_EQ(link->contentLength(), 3);
    EXPECT_EQ(link->contentOffsetToMarkdownOffset(3), 4);
    EXPECT_EQ(link->markdownOffsetToContentOffset(1), 0);
    EXPECT_EQ(link->markdownOffsetToContentOffset(2), 1);

    link->setUrl(QStringLiteral("https://x.org"));
    EXPECT_EQ(link->markdownText(), QStringLiteral("[abc](https://x.org)"));
    EXPECT_EQ(link->markdownLength(), link->markdownText().size());
}

TEST(MkInlineLinkNodeTest, SettingIncompleteLinkToItsMarkdownChangesNothing)
{
    // While incomplete, text() returns the whole Markdown, but the node stores the label and the
    // address apart. An editor that writes back what it read must not put the brackets into the
    // label.
    auto link = std::make_shared<MkInlineLinkNode>(QStringLiteral("l"), QStringLiteral("abc"),
                                                   QStringLiteral("u"), false);
    auto root = MkDocumentRootNode::create(
        {std::make_shared<MkSectionNode>("s", QList<MkNode::Ptr>{std::make_shared<MkParagraphNode>(
                                                  "p", QString(), MkParagraphNode::Options{.children = {link}})})},
        "root");
    // Clears the changes from building the tree, so the next report depends on setText() alone.
    root->takeChanges();
    link->setText(QStringLiteral("[abc](u)"));
    EXPECT_FALSE(root->takeChanges().hasChanges());
    // Storing the given string as the label would nest a second pair of brackets when the link is
    // next written.
    EXPECT_EQ(link->storedText(), QStringLiteral("abc"));
}

TEST(MkInlineReferenceLinkNodeTest, EmptyLabelShowsWholeMarkdown)
{
    // A reference link without a label would have nothing to show or click on, so it shows its
    // Markdown and offsets map one to one. With a label, as in the second node, content is counted
    // from behind the opening bracket: 3 becomes 4.
    const MkInlineReferenceLinkNode empty(QStringLiteral("r"), QString(), QStringLiteral("id"));
    EXPECT_FALSE(empty.hasLabelView());
    EXPECT_EQ(empty.text(), QStringLiteral("[][id]"));
    EXPECT_EQ(empty.contentLength(), 6);
    EXPECT_EQ(empty.contentOffsetToMarkdownOffset(3), 3);

    const MkInlineReferenceLinkNode labelled(QStringLiteral("r"), QStringLiteral("see"),
                                             QStringLiteral("id"));
    EXPECT_TRUE(labelled.hasLabelView());
    EXPECT_EQ(labelled.markdownText(), QStringLiteral("[see][id]"));
    EXPECT_EQ(labelled.markdownLength(), 9);
    EXPECT_EQ(labelled.contentOffsetToMarkdownOffset(3), 4);
}

// Offsets ask for a node's content length without building its text: it must still be the
// length of the text it shows, whatever the node's kind and state.
TEST(MkTextNodeTest, ContentLengthIsTheLengthOfTheShownText)
{
    const Options escapedSource{.textSource = MkInlineTextSource::fromMarkdown(kEscaped, {})};
    // The list pairs the states that show different text, such as the same label in an incomplete
    // and a complete link. Two nodes are fetched again by position below, at 2 and 5, so the order
    // matters.
    QList<std::shared_ptr<MkTextNode>> nodes{
        std::make_shared<MkInlineTextNode>(QStringLiteral("t"), QStringLiteral("a*b"),
                                           escapedSource),
        std::make_shared<MkInlineTextNode>(QStringLiteral("c"), QStringLiteral("code"),
                                           Options{.isCode = true}),
        std::make_shared<MkInlineLinkNode>(QStringLiteral("i"), QStringLiteral("a*b"),
                                           QStringLiteral("https://x.org"), false, escapedSource),
        std::make_shared<MkInlineLinkNode>(QStringLiteral("k"), QStringLiteral("a*b"),
                                           QStringLiteral("https://x.org"), true, escapedSource),
        std::make_shared<MkInlineLinkNode>(QStringLiteral("e"), QString(), QString(), false),
        std::make_shared<MkInlineReferenceLinkNode>(QStringLiteral("r"), QString(),
                                                    QStringLiteral("ref")),
        std::make_shared<MkInlineReferenceLinkNode>(QStringLiteral("s"), QStringLiteral("see"),
                                                    QStringLiteral("ref")),
        std::make_shared<MkParagraphNode>(QStringLiteral("p"), QStringLiteral("plain words")),
    };
    for (const std::shared_ptr<MkTextNode> &node : nodes) {
        SCOPED_TRACE(node->id().toStdString());
        EXPECT_EQ(node->contentLength(), node->text().size());
    }
    // The incomplete link shows its whole Markdown, escapes included.
    EXPECT_EQ(nodes.at(2)->contentLength(), QStringLiteral("[a\\*b](https://x.org)").size());

    // A link that becomes complete, or a reference that gains a label, shows its label again.
    auto link = std::static_pointer_cast<MkInlineLinkNode>(nodes.at(2));
    // The length must follow the state at the time of the call. A value remembered from the
    // incomplete state would still include the address.
    link->setIsComplete(true);
    EXPECT_EQ(link->contentLength(), 3);
    auto reference = std::static_pointer_cast<MkInlineReferenceLinkNode>(nodes.at(5));
    reference->setText(QStringLiteral("label"));
    EXPECT_EQ(reference->contentLength(), 5);
}

TEST(MkInlineImageNodeTest, SourceCarriesDimensionsInItsFragment)
{
    struct Case
    {
        QString source;
        std::optional<double> width;
        std::optional<double> height;
        QString markdown;
    };
    // A given width or height replaces the one in the fragment and is put after the remaining
    // parameters, which is why x=1 moves to the front. Without given dimensions the source is left
    // untouched, even if it names a width. An empty fragment adds no stray separator. Numbers lose
    // needless decimals, so 7.0 becomes 7 and 0.004 becomes 0, while 300 keeps its zeros.
    const QList<Case> cases{
        {"pic.png#width=10&x=1", 20.0, std::nullopt, "![alt](pic.png#x=1&width=20)"},
        {"pic.png", std::nullopt, std::nullopt, "![alt](pic.png)"},
        {"pic.png#width=10", std::nullopt, std::nullopt, "![alt](pic.png#width=10)"},
        {"pic.png#width=10&height=5", 12.5, 7.0, "![alt](pic.png#width=12.5&height=7)"},
        {"pic.png", 0.004, std::nullopt, "![alt](pic.png#width=0)"},
        {"pic.png", 300.0, std::nullopt, "![alt](pic.png#width=300)"},
        {"pic.png", std::nullopt, 1.25, "![alt](pic.png#height=1.25)"},
        {"pic.png#", 3.0, std::nullopt, "![alt](pic.png#width=3)"},
    };
    for (const Case &testCase : cases) {
        const MkInlineImageNode image(QStringLiteral("i"), testCase.source, QStringLiteral("alt"),
                                      testCase.width, testCase.height);
        EXPECT_EQ(image.markdownText(), testCase.markdown) << testCase.source.toStdString();
        EXPECT_EQ(image.markdownLength(), testCase.markdown.size());
        // An image is one character of content, however long its Markdown is.
        EXPECT_EQ(image.contentLength(), 1);
    }
}

TEST(MkInlineImageNodeTest, HugeDimensionIsWrittenWithoutIntegerConversion)
{
    // 1e300 has 301 digits before the decimal point, far more than an integer type holds, and
    // converting such a double to an integer is undefined in C++. Whole numbers therefore have to
    // lose their decimals by way of text.
    const QString written = MkInlineImageNode::formatImageDimension(1e300);
    EXPECT_EQ(written.size(), 301);
    EXPECT_TRUE(written.startsWith(QLatin1Char('1')));
    EXPECT_FALSE(written.contains(QLatin1Char('.')));
    EXPECT_EQ(MkInlineImageNode::formatImageDimension(-2.0), QStringLiteral("-2"));
    EXPECT_EQ(MkInlineImageNode::formatImageDimension(1.005e2), QStringLiteral("100.5"));
}

TEST(MkInlineAtomTest, LeafOffsetsGoToStartOrEndOfMarkdown)
{
    const MkInlineMathNode math(QStringLiteral("m"), QStringLiteral("x^2"));
    EXPECT_EQ(math.markdownText(), QStringLiteral("$x^2$"));
    EXPECT_EQ(math.markdownLength(), 5);
    const MkInlineImageNode image(QStringLiteral("i"), QStringLiteral("a.png"), QStringLiteral("a"),
                                  std::nullopt, std::nullopt);
    // Formulas and images can't be entered by the cursor and have a content length of 1. Content 0
    // is the start of the Markdown and anything from 1 on is its end. In reverse, just Markdown 0
    // stays in front, and an offset inside the source goes to the far side.
    for (const MkNode *atom : std::initializer_list<const MkNode *>{&math, &image}) {
        EXPECT_EQ(atom->contentOffsetToMarkdownOffset(0), 0);
        EXPECT_EQ(atom->contentOffsetToMarkdownOffset(1), atom->markdownLength());
        EXPECT_EQ(atom->contentOffsetToMarkdownOffset(5), atom->markdownLength());
        EXPECT_EQ(atom->markdownOffsetToContentOffset(0), 0);
        EXPECT_EQ(atom->markdownOffsetToContentOffset(1), 1);
        EXPECT_EQ(atom->markdownOffsetToContentOffset(3), 1);
    }
}

TEST(MkMediaKindTest, KindFromAssetIdMimeTypeOrExtension)
{
    struct Case
    {
        QString source;
        std::optional<QString> mimeType;
        std::optional<MkMediaKind> kind;
    };
    // A kind named in the asset id decides first, so an mk:image source isn't video whatever its
    // MIME type says. Next comes an audio or video MIME type, and otherwise the extension: the
    // flac file is audio although its type says image. Letter case is ignored, a query or fragment
    // is cut off before the extension is read, and only the last path segment counts, with slashes
    // of either direction.
    const QList<Case> cases{
        {"clip.MP4?x=1#t=3", std::nullopt, MkMediaKind::video},
        {"mk:image:1234abcd", "video/mp4", std::nullopt},
        {"mk:audio:1234abcd", std::nullopt, MkMediaKind::audio},
        {"mk:video:1234abcd", "audio/ogg", MkMediaKind::video},
        {"recording", "Audio/ogg", MkMediaKind::audio},
        {"song.flac", "image/png", MkMediaKind::audio},
        {"dir.mp3/file", std::nullopt, std::nullopt},
        {"C:\\media\\talk.webm", std::nullopt, MkMediaKind::video},
        {"trailing.", std::nullopt, std::nullopt},
        {"photo.png", std::nullopt, std::nullopt},
    };
    for (const Case &testCase : cases) {
        EXPECT_EQ(mediaKindForSource(testCase.source, testCase.mimeType), testCase.kind)
            << testCase.source.toStdString();
    }
}

// Builds a paragraph with three images: one refers to stored audio, one to a picture and one to an
// asset whose data can't be read. Only the first should be turned into a media node.
struct MediaFixture
{
    MediaFixture()
    {
        audioId = QStringLiteral("mk:") + root->assetStore().add("sound", QStringLiteral("audio/mp4"));
        pictureId = QStringLiteral("mk:") + root->assetStore().add("pixels", QStringLiteral("image/png"));
        // The data URI is deliberately malformed, so normalisation has to get past an asset
        // without a usable type.
        root->assetStore().setDataUri(QStringLiteral("broken"), QStringLiteral("nonsense"));
        audioImage = std::make_shared<MkInlineImageNode>("audio", audioId, "alt", 10.0, std::nullopt,
                                                         QList<MkNode::Ptr>{});
        paragraph->addChildren(
            {audioImage,
             std::make_shared<MkInlineImageNode>("pic", pictureId, "", std::nullopt, std::nullopt),
             std::make_shared<MkInlineImageNode>("bad", "mk:broken", "", std::nullopt, std::nullopt)});
        // Adding the children is itself a change. Taking it here lets each case start with an
        // empty report.
        root->takeChanges();
    }

    std::shared_ptr<MkParagraphNode> paragraph =
        std::make_shared<MkParagraphNode>("p", QString());
    // Members are initialised in the order they are declared, and this initialiser uses the
    // paragraph, which must therefore stay declared above it. Both exist before the constructor
    // body asks the root for its asset store.
    std::shared_ptr<MkDocumentRootNode> root = MkDocumentRootNode::create(
        {std::make_shared<MkSectionNode>("s", QList<MkNode::Ptr>{paragraph})}, "root");
    QString audioId;
    QString pictureId;
    std::shared_ptr<MkInlineImageNode> audioImage;
};

TEST(MkEmbeddedMediaTest, NormalisationSwapsEmbeddedAudioImagesSilently)
{
    MediaFixture fixture;
    // The silent form replaces the node without reporting anything, so loading a document doesn't
    // make it look edited.
    normalizeEmbeddedMediaNodes(*fixture.root);
    EXPECT_FALSE(fixture.root->takeChanges().hasChanges());
    const auto *media = dynamic_cast<const MkInlineMediaNode *>(fixture.paragraph->childAt(0).get());
    ASSERT_NE(media, nullptr);
    // The new node takes over the id and the width of the image, and the id must now lead to the
    // new node rather than to the one it replaced.
    EXPECT_EQ(media->id(), QStringLiteral("audio"));
    EXPECT_EQ(media->kind(), MkMediaKind::audio);
    EXPECT_EQ(media->width(), 10.0);
    EXPECT_EQ(fixture.root->nodeById("audio").get(), media);
    // A null cast means that the node is still an image: neither the picture nor the unreadable
    // asset was converted.
    EXPECT_EQ(dynamic_cast<const MkInlineMediaNode *>(fixture.paragraph->childAt(1).get()), nullptr);
    EXPECT_EQ(dynamic_cast<const MkInlineMediaNode *>(fixture.paragraph->childAt(2).get()), nullptr);
}

TEST(MkEmbeddedMediaTest, DetachedParagraphIsLeftAlone)
{
    MediaFixture fixture;
    // Once removed, the paragraph has no root above it. Normalising it then leaves the very same
    // image node in place.
    fixture.paragraph->removeFromParent();
    normalizeEmbeddedMediaNodes(*fixture.paragraph);
    EXPECT_EQ(fixture.paragraph->childAt(0), fixture.audioImage);
}

TEST(MkEmbeddedMediaTest, EditNormalisationRecordsReplacementWithNewId)
{
    MediaFixture fixture;
    // The second argument limits the work to the listed sources. With none listed the audio image
    // stays, although it would qualify.
    normalizeEmbeddedMediaNodesForEdit(*fixture.paragraph, {});
    EXPECT_EQ(fixture.paragraph->childAt(0), fixture.audioImage);
    // The picture is listed too, but being listed isn't enough: the source also has to be audio or
    // video, so only one node is replaced.
    normalizeEmbeddedMediaNodesForEdit(*fixture.paragraph, {fixture.audioId, fixture.pictureId});
    const auto &replacement = fixture.paragraph->childAt(0);
    ASSERT_NE(dynamic_cast<const MkInlineMediaNode *>(replacement.get()), nullptr);
    // Unlike the silent form, an edit gives the new node a fresh id. The report can then name the
    // old node as detached and the new one as attached, without the same id appearing on both
    // sides.
    EXPECT_NE(replacement->id(), QStringLiteral("audio"));
    const MkDocumentChanges changes = fixture.root->takeChanges();
    EXPECT_EQ(changes.detachedNodeIds().values(), (QStringList{"audio"}));
    EXPECT_EQ(changes.attachedNodeIds().values(), (QStringList{replacement->id()}));
}

} // namespace

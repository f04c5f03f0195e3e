/*
 * Exercises the reading and writing of one paragraph line's inline Markdown. A line is parsed into
 * nodes, the nodes are compared in a compact text form, and the line is written back and read
 * again. The quicker routes, such as reading in windows, taking plain text without nodes, listing
 * image extents and asking a line context that scans as it is asked, are checked against a whole
 * read or a simple reader kept here. Fixed tables cover known forms, and random lines from fixed
 * seeds cover mixtures. Helpers such as expectWindowsGiveTheWholeRead hold the comparison, and the
 * tests supply the lines.
 */
#include "editor/mk_editor/document/markdown/mk_markdown_inline_codec.h"

#include "editor/mk_editor/document/markdown/mk_inline_structure.h"
#include "editor/mk_editor/document/markdown/mk_markdown_inline_span_stream.h"
#include "editor/mk_editor/document/model/blocks/mk_paragraph_node.h"
#include "editor/mk_editor/document/mk_inline_node_description.h"
#include "platform/memory/mk_memory_probe.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

using InlineCodec = MkMarkdownInlineCodec;

// The paragraph gets its plain text and its nodes from the same line, so the two agree. The nodes
// are what makes the export rebuild the Markdown: a paragraph without children is written as its
// bare text.
QString exported(const QString &line)
{
    const MkParagraphNode paragraph(QStringLiteral("p"), InlineCodec::plainTextForParagraphLine(line),
                                    {.children = InlineCodec::parseParagraphInlineNodes(line)});
    return InlineCodec::exportParagraphMarkdown(paragraph);
}

struct ParseCase
{
    const char16_t *line;
    const char16_t *nodes;
    // The line written back from its nodes; null when it is the line itself.
    const char16_t *written = nullptr;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ParseCase. Without it a failing case would be shown as the raw bytes of its pointers.
void PrintTo(const ParseCase &testCase, std::ostream *out)
{
    *out << QString::fromUtf16(testCase.line).toStdString();
}

class MkMarkdownInlineParseTest : public testing::TestWithParam<ParseCase>
{
};

TEST_P(MkMarkdownInlineParseTest, ReadsAndWritesLine)
{
    const QString line = QString::fromUtf16(GetParam().line);
    const QList<MkNode::Ptr> nodes = InlineCodec::parseParagraphInlineNodes(line);
    // Both sides become std::string so that a failure prints readable text.
    EXPECT_EQ(mkDescribeInlineNodes(nodes).toStdString(),
              QString::fromUtf16(GetParam().nodes).toStdString());
    const QString expectedWrite =
        GetParam().written ? QString::fromUtf16(GetParam().written) : line;
    const QString written = exported(line);
    EXPECT_EQ(written.toStdString(), expectedWrite.toStdString());
    // What is written reads back to the same texts and flags.
    const QList<MkNode::Ptr> again = InlineCodec::parseParagraphInlineNodes(written);
    // Writing may add escapes that the first line did not have, so the two descriptions can differ
    // in their brace parts alone.
    QString reread = mkDescribeInlineNodes(again);
    QString first = mkDescribeInlineNodes(nodes);
    // Removes each brace part up to its first closing brace. For ***a\b*** the written line is
    // ***a\\b***, whose run has the same text but now carries a source. A case whose own text
    // holds braces would lose that text here too.
    const auto withoutSources = [](QString text) {
        return text.remove(QRegularExpression(QStringLiteral("\\{[^}]*\\}")));
    };
    EXPECT_EQ(withoutSources(reread).toStdString(), withoutSources(first).toStdString())
        << written.toStdString();
}

// The windows of `line`, each asked to reach `step` characters past the last one's end.
QList<MkParagraphInlineWindow> readInWindows(const QString &line, qsizetype step)
{
    // One context serves the whole line, so what an earlier window made it find is there for the
    // later ones.
    const MkMarkdownInlineLineContext context(line);
    QList<MkParagraphInlineWindow> windows;
    qsizetype from = 0;
    // The body runs at least once, so an empty line still yields one window, from 0 to 0.
    do {
        // The limit may lie past the end of the line; the window then has to stop at the line's
        // end.
        windows.append(InlineCodec::parseParagraphInlineWindow(context, from, from + step));
        // Without this guard a window that ends where it began would repeat for ever. An empty
        // line passes it, as its start already equals its size.
        if (windows.constLast().end <= from && from < line.size()) {
            ADD_FAILURE() << "a window from " << from << " did not move on";
            break;
        }
        from = windows.constLast().end;
    } while (from < line.size());
    return windows;
}

// However short the windows asked for, reading a line window by window gives the nodes of one
// whole read: no construct is cut where it could still close later.
void expectWindowsGiveTheWholeRead(const QString &line)
{
    // The description puts " + " between nodes, so it shows a run that was split in two as well as
    // a wrong text or flag.
    const QString whole = mkDescribeInlineNodes(InlineCodec::parseParagraphInlineNodes(line));
    // A step of 1 asks for an end at nearly every place in the line, while 1000 takes a short line
    // in one window.
    for (const qsizetype step : {1, 2, 3, 5, 8, 1000}) {
        QList<MkNode::Ptr> nodes;
        qsizetype from = 0;
        for (const MkParagraphInlineWindow &window : readInWindows(line, step)) {
            EXPECT_FALSE(window.nodes.isEmpty()) << "window from " << from;
            // A window may run past the length asked for, to finish a construct, but may fall
            // short of it only at the end of the line. Here from is still the end of the window
            // before.
            EXPECT_TRUE(window.end == line.size() || window.end >= from + step);
            nodes.append(window.nodes);
            from = window.end;
        }
        // Equal descriptions alone would not show a window whose end is misplaced, so the last end
        // is checked too.
        EXPECT_EQ(from, line.size());
        EXPECT_EQ(mkDescribeInlineNodes(nodes).toStdString(), whole.toStdString())
            << "windows of " << step << " over " << line.toStdString();
    }
}

TEST_P(MkMarkdownInlineParseTest, ReadWindowByWindowGivesTheWholeRead)
{
    expectWindowsGiveTheWholeRead(QString::fromUtf16(GetParam().line));
}

// In foo******bar*********baz the first star of six stays with foo, three open bold italic and two
// belong to its text; after bar three close and six are left over. On writing, the left-over stars
// and the two inside are escaped so that the same three open and close again. Image sizes leave
// the source when they can be read: for #height=2.5&width=abc the height becomes 2.5, width=abc
// stays, and writing puts the kept part first. The ~ in one raw string's delimiter is needed
// because its text contains a parenthesis followed by a quote.
INSTANTIATE_TEST_SUITE_P(
    Lines, MkMarkdownInlineParseTest,
    testing::Values(
        ParseCase{u"", uR"("")"},
        ParseCase{u"plain words", uR"("plain words")"},
        ParseCase{uR"(a\*b)", uR"("a*b"{a\*b})"},
        ParseCase{uR"(\\x)", uR"("\x"{\\x})"},
        ParseCase{uR"(a\b)", uR"("a\b")"},
        ParseCase{u"**a*b**", uR"(B"a*b")", uR"(**a*b**)"},
        ParseCase{u"****", uR"("****")"},
        ParseCase{u"**a", uR"("**a")"},
        ParseCase{u"snake_case_name", uR"("snake_case_name")"},
        ParseCase{u"_a_", uR"(IU"a")"},
        ParseCase{u"__a__", uR"(BU"a")"},
        ParseCase{u"___a___", uR"(BIU"a")"},
        ParseCase{u"***a***", uR"(BI"a")"},
        ParseCase{u"~~a~~", uR"(S"a")"},
        ParseCase{u"==a==", uR"(H"a")"},
        ParseCase{u"x *a* y", uR"("x " + I"a" + " y")"},
        ParseCase{uR"(***a\b***)", uR"(BI"a\b")", uR"(***a\\b***)"},
        ParseCase{uR"(**a\*b**)", uR"(B"a*b"{a\*b})"},
        ParseCase{uR"(*a\*)", uR"("*a*"{*a\*})"},
        ParseCase{u"_a _b_", uR"(IU"a " + "b_")"},
        ParseCase{u"a_b_ c", uR"("a_b_ c")"},
        ParseCase{uR"(`a\b`)", uR"(C"a\b")"},
        ParseCase{u"``", uR"("``")"},
        ParseCase{u"`a", uR"("`a")"},
        ParseCase{u"a `*b*` c", uR"("a " + C"*b*" + " c")"},
        ParseCase{u"$x$", u"math[x]"},
        ParseCase{u"$$", uR"("$$")"},
        ParseCase{u"`$x$`", uR"(C"$x$")"},
        ParseCase{u"$a `$` b$", u"math[a `$` b]"},
        ParseCase{u"[a](b)", u"link[a|b]"},
        ParseCase{u"[a]()", u"partial[a|]"},
        ParseCase{u"[](b)", u"partial[|b]"},
        ParseCase{uR"([a\*](b\)c))", uR"(link[a*|b\)c])"},
        ParseCase{u"[a [b] c](d (e))", u"link[a [b] c|d (e)]"},
        ParseCase{u"![a](b)", u"img[a|b||]"},
        ParseCase{u"![a]()", uR"~("![a]()")~"},
        ParseCase{u"![](b)", u"img[|b||]"},
        ParseCase{u"[a][ ]", uR"("[a][ ]")"},
        ParseCase{u"[a][r]", u"ref[a|r]"},
        ParseCase{u"[][r]", u"ref[|r]"},
        ParseCase{u"![x](p.png#width=200&height=100)", u"img[x|p.png|200|100]"},
        ParseCase{u"![x](p.png#width=0&t=1)", u"img[x|p.png#width=0&t=1||]"},
        ParseCase{u"![x](p.png#t=1&width=20)", u"img[x|p.png#t=1|20|]", u"![x](p.png#t=1&width=20)"},
        ParseCase{u"![x](p.png#height=2.5&width=abc)", u"img[x|p.png#width=abc||2.5]",
                  u"![x](p.png#width=abc&height=2.5)"},
        // Plain runs beside a rewritten run are escaped when the line would read otherwise.
        ParseCase{u"foo******bar*********baz", uR"("foo*" + BI"**bar" + "******baz")",
                  uR"(foo\****\*\*bar***\*\*\*\*\*\*baz)"},
        ParseCase{u"**a*", uR"("*" + I"a")"},
        ParseCase{u"![clip](movie.MP4)", u"video[clip|movie.MP4||]"},
        ParseCase{u"![song](mk:audio:a1)", u"audio[song|mk:audio:a1||]"},
        ParseCase{u"see www.a.com.", uR"("see www.a.com.")"},
        ParseCase{u"at http://x.com/_a_ b", uR"("at http://x.com/_a_ b")"},
        ParseCase{u"at http://x.com/*a* b", uR"("at http://x.com/*a* b")"},
        ParseCase{u"mail a_b_c@d.org *now*", uR"("mail a_b_c@d.org " + I"now")"},
        ParseCase{u"a ![i](s) [l](u) $m$ `c` **b** z",
                  uR"("a " + img[i|s||] + " " + link[l|u] + " " + math[m] + " " + C"c" + " " + B"b" + " z")"},
        ParseCase{u"**a [b](c) d**", uR"(B"a [b](c) d")"},
        // Code inside a styled run stays literal when the run is written again.
        ParseCase{u"*a `*` b*", uR"(I"a `*` b")"},
        ParseCase{uR"(**a `\` b**)", uR"(B"a `\` b")"}));

// Constructs whose opener and closer lie far apart, with other constructs, escapes and
// would-be closers between them, where a window's end falls inside.
TEST(MkMarkdownInlineCodecTest, WindowsNeverCutAConstructThatCloses)
{
    // Some openers here stay open, such as the backtick before "unclosed". They matter as much as
    // the closing ones: such a character is plain text only once it is known that no closer
    // follows, however short the window.
    const QStringList lines{
        QStringLiteral("*a [b* c](u) d* `e`"),
        QStringLiteral("`a ** b` ** c** `d`"),
        QStringLiteral("[a [b] `]` c](d) [e](f(g)h) i"),
        QStringLiteral("x https://a.org/p_q_ *r* <https://b.org/*s*> t_u_v _w_"),
        QStringLiteral("<b>x *y*</b> &amp; *z* &#42;q&#42; `\\`"),
        QStringLiteral("\\*a\\* *b* \\`c` `d\\` *e\\*"),
        QStringLiteral("**a b c `x` **d** e f"),
        QStringLiteral("snake_case_name _x_ __y__ ___z___"),
        QStringLiteral("$a*b$ *c* $$ d $e$ `$f$`"),
        QStringLiteral("![a](b.png#width=20) *x* ![c](d) [e][f] [g][] ~~h~~ ==i=="),
        QStringLiteral("***a*** **b* *c** ***"),
        QStringLiteral("`unclosed *a* [b](c) \\"),
        QStringLiteral("[unclosed *a* `b` [c](d)"),
        QStringLiteral("a **b [c](d) e** f *g `*` h* i"),
    };
    for (const QString &line : lines) {
        expectWindowsGiveTheWholeRead(line);
    }
}

TEST(MkMarkdownInlineCodecTest, WindowsOfRandomLinesGiveTheWholeRead)
{
    // Bare markers are mixed with whole constructs, so a random line holds both unfinished pieces
    // and links or code that really close.
    static const QStringList pieces{
        QStringLiteral("*"),  QStringLiteral("**"), QStringLiteral("_"),  QStringLiteral("`"),
        QStringLiteral("$"),  QStringLiteral("["),  QStringLiteral("]"),  QStringLiteral("("),
        QStringLiteral(")"),  QStringLiteral("!"),  QStringLiteral("\\"), QStringLiteral("~~"),
        QStringLiteral("=="), QStringLiteral("<"),  QStringLiteral(">"),  QStringLiteral("&amp;"),
        QStringLiteral(" "),  QStringLiteral("a"),  QStringLiteral("word"),
        QStringLiteral("http://x.org/"), QStringLiteral("[l](u)"), QStringLiteral("`c`")};
    // A fixed seed makes the same lines on each run, so a failure can be repeated.
    QRandomGenerator random(113);
    for (int run = 0; run < 300; ++run) {
        QString line;
        // The upper bound is exclusive, so a line has 1 to 29 pieces.
        const int count = random.bounded(1, 30);
        for (int piece = 0; piece < count; ++piece) {
            line += pieces.at(random.bounded(pieces.size()));
        }
        expectWindowsGiveTheWholeRead(line);
        // The helper reports with EXPECT and returns nothing, so its failure would not end this
        // loop. Stopping here keeps the output to the first bad line.
        if (HasFailure()) {
            return;
        }
    }
}

// A window ends soon after where it was asked to, so a long line of many runs is read in many
// windows of about that length, and one run as long as the line is one window.
TEST(MkMarkdownInlineCodecTest, LongLineIsReadInWindowsOfAboutTheLengthAsked)
{
    // The repeated text has 37 characters, which makes a line of 37000.
    const QString line = QStringLiteral("plain words **bold** and `code` then ").repeated(1000);
    const QList<MkParagraphInlineWindow> windows = readInWindows(line, 512);
    // Windows of at most 575 characters need at least 65 for 37000, so the bound of 61 leaves some
    // room.
    EXPECT_GE(windows.size(), line.size() / 600);
    // The last window is left out, as it ends with the line and not by the length asked for.
    for (qsizetype index = 0; index + 1 < windows.size(); ++index) {
        const qsizetype from = index == 0 ? 0 : windows.at(index - 1).end;
        // The allowance of 64 covers finishing the run the limit falls in. The longest run here, "
        // then plain words ", has 18 characters.
        EXPECT_LT(windows.at(index).end - from, 512 + 64);
    }
    // The plain text, read window by window, is that of the whole read.
    const QString longer = QStringLiteral("a *b* ![i](s) `c` \\* [l](u) _d ").repeated(2000);
    EXPECT_EQ(InlineCodec::plainTextForParagraphLine(longer),
              InlineCodec::plainTextForParagraphChildren(InlineCodec::parseParagraphInlineNodes(longer)));
    // A plain run is not cut, as that would give two nodes where the whole read gives one, so 5000
    // letters come as a single window.
    EXPECT_EQ(readInWindows(QStringLiteral("a").repeated(5000), 512).size(), 1);
    // The code span takes 6002 characters with its backticks, and no end between them is allowed.
    EXPECT_EQ(readInWindows(QStringLiteral("`%1`").arg(QStringLiteral("a ").repeated(3000)), 512)
                  .size(),
              1);
}

TEST(MkMarkdownInlineCodecTest, PlainTextStandsObjectsInAndShowsIncompleteLinks)
{
    // An image and a formula each stand as one U+FFFC, and a complete link as its label. A link
    // without a destination, or a reference without a label, appears as it is typed. Offsets into
    // this text therefore differ from offsets into the Markdown.
    EXPECT_EQ(InlineCodec::plainTextForParagraphLine(QStringLiteral("a ![i](s) $x$ [l](u) [p]() [][r] b")),
              QStringLiteral("a \uFFFC \uFFFC l [p]() [][r] b"));
    // Markers and the escaping backslash drop out, but the escaped star itself stays.
    EXPECT_EQ(InlineCodec::plainTextForParagraphLine(QStringLiteral("**a** \\*")), QStringLiteral("a *"));
}

// The text of a line read without nodes is, character for character, the text of its nodes.
TEST(MkMarkdownInlineCodecTest, PlainTextOfALineIsTheTextOfItsNodes)
{
    // The lines need not be valid Markdown of any one kind; forms such as [[Page|alias]] or
    // {{c1::cloze}} have to give the same text by both routes, whatever that text is. The repeated
    // ones at the end add length, deep nesting and many openers.
    const QStringList lines = {
        QString(),
        QStringLiteral("plain words only"),
        QStringLiteral("*i* **b** ***bi*** _i_ __b__ ___bi___"),
        QStringLiteral("**bold with *inner* italic** after"),
        QStringLiteral("*a **b** c* and **a _b_ c**"),
        QStringLiteral("***a** b* and **a *b***"),
        QStringLiteral("snake_case_name and _under_score_ and a_b_"),
        QStringLiteral("**unclosed bold and *unclosed italic"),
        QStringLiteral("==mark== ~~strike~~ ==a ~~b~~ c== ~~unclosed"),
        QStringLiteral("**a \\* b** _a \\_ b_ ==a \\= b=="),
        QStringLiteral("[text](https://e.org) [with title](u \"the title\") [t](<u v>)"),
        QStringLiteral("[**bold label**](u) [a `code` label](u) [esc \\] label](u)"),
        QStringLiteral("[no destination]() [](no-label) []() [p](u"),
        QStringLiteral("[label][ref] [][ref] [label][] [a][b][c]"),
        QStringLiteral("[a \\* `b\\*`]() [\\[x\\]][ ] [\\_ $\\$$][r] [x](y\\)z) [[a](b)](c)"),
        QStringLiteral("![a\\]b](p) ![`]`](q) [![i](s) x](u) [l](<a (b) c>) [l]((x)"),
        QStringLiteral("![alt](p.png) ![](p.png) ![alt](p.png \"t\") ![a](p.png width=30 height=20)"),
        QStringLiteral("![video](clip.mp4) ![sound](a.mp3) ![broken](p.png"),
        QStringLiteral("[![inner](i.png)](outer)"),
        QStringLiteral("<https://e.org> <mail@e.org> www.e.org/x_y_z https://e.org/*a*"),
        QStringLiteral("https://e.org/a_b_c_ then _em_"),
        QStringLiteral("`code` ``two `ticks` inside`` ` spaced ` `unclosed"),
        QStringLiteral("`**not bold**` `\\*kept\\*` `[not](link)`"),
        QStringLiteral("\\*not\\* \\_em\\_ \\[x\\](y) \\` \\\\ \\$ \\a \\"),
        QStringLiteral("a\\\\*b* \\\\`c` trailing backslash \\"),
        QStringLiteral("&amp; &lt;tag&gt; &#42; &#x2A; &nbsp; &unknown;"),
        QStringLiteral("<span>html</span> <b>**bold in html**</b> <!-- comment -->"),
        QStringLiteral("$x^2$ $$display$$ $a \\$ b$ $ not math $ price $5 and $6"),
        QStringLiteral("$`code in math`$ `$math in code$` $x$y"),
        QStringLiteral("[[Wiki Page]] [[Page|alias]] #tag @mention"),
        QStringLiteral("[ ] not a todo [x] done? - [ ] item"),
        QStringLiteral("Question:: answer ?? reversed ::: multi"),
        QStringLiteral("{{c1::cloze}} ==highlighted **bold**=="),
        QStringLiteral("emoji \U0001F600 *\U0001F600* `\U0001F600` [\U0001F600](u)"),
        QStringLiteral("[toc] --- *** ___"),
        QStringLiteral("**"),
        QStringLiteral("*"),
        QStringLiteral("[](<>)"),
        QStringLiteral("a *b* ![i](s) `c` \\* [l](u) _d ").repeated(400),
        QStringLiteral("[").repeated(300) + QStringLiteral("](u)"),
        QStringLiteral("*a").repeated(300),
    };
    for (const QString &line : lines) {
        // The text-only read and the node parser must be changed together: a rule added to just
        // one of them shows up here as a different text.
        EXPECT_EQ(InlineCodec::plainTextForParagraphLine(line).toStdString(),
                  InlineCodec::plainTextForParagraphChildren(InlineCodec::parseParagraphInlineNodes(line))
                      .toStdString())
            << line.left(200).toStdString();
    }
}

TEST(MkMarkdownInlineCodecTest, ExportWithoutChildrenWritesText)
{
    // The text goes out with its stars unescaped, so for a paragraph without children the caller's
    // text is taken as Markdown already.
    const MkParagraphNode paragraph(QStringLiteral("p"), QStringLiteral("**raw**"));
    EXPECT_EQ(InlineCodec::exportParagraphMarkdown(paragraph), QStringLiteral("**raw**"));
}

TEST(MkMarkdownInlineCodecTest, RunsGetContentAndFreshIds)
{
    const QList<MkNode::Ptr> nodes =
        InlineCodec::parseParagraphInlineNodes(QStringLiteral("a **b** [c](d)"));
    // The four nodes are "a ", the bold b, the space between, and the link. The space is a node of
    // its own and needs an id too.
    ASSERT_EQ(nodes.size(), 4);
    QSet<QString> ids;
    for (const auto &node : nodes) {
        ids.insert(node->id());
        // Object runs such as the link carry the same text content as plain runs.
        EXPECT_EQ(node->nodeContent(), MkMdContents::instance().text());
    }
    // A set drops duplicates, so four entries mean that no two nodes share an id.
    EXPECT_EQ(ids.size(), 4);
}

// The members stand in the order of wrapFormattedText's parameters. The table fills them by
// position, so exchanging two of the bools would still compile and quietly change what the rows
// mean.
struct WrapCase
{
    const char16_t *text;
    bool bold;
    bool italic;
    bool code;
    MkInlineEmphasisMarkerFamily family;
    bool strikethrough;
    bool highlight;
    const char16_t *written;
};

// Prints the text alone. Several rows share the text "a", so those are told apart by the index
// GoogleTest gives each row.
void PrintTo(const WrapCase &testCase, std::ostream *out)
{
    *out << QString::fromUtf16(testCase.text).toStdString();
}

constexpr auto kAsterisk = MkInlineEmphasisMarkerFamily::asterisk;
constexpr auto kUnderscore = MkInlineEmphasisMarkerFamily::underscore;

class MkMarkdownInlineWrapTest : public testing::TestWithParam<WrapCase>
{
};

TEST_P(MkMarkdownInlineWrapTest, WritesRunThatReadsBackToItsText)
{
    const WrapCase &wrap = GetParam();
    const QString text = QString::fromUtf16(wrap.text);
    // Where flags compete, the writer picks one marker instead of nesting several; the
    // expectations further down follow the same precedence.
    const QString written = InlineCodec::wrapFormattedText(text, wrap.bold, wrap.italic, wrap.code,
                                                     wrap.family, wrap.strikethrough,
                                                     wrap.highlight);
    EXPECT_EQ(written, QString::fromUtf16(wrap.written));
    // With no flag set the text is returned as it is, without escaping. The row a\* comes back as
    // a\*, which would read as a*, so the read-back checks below cannot apply to it.
    if (!wrap.bold && !wrap.italic && !wrap.code && !wrap.strikethrough && !wrap.highlight) {
        return;
    }
    const QList<MkNode::Ptr> nodes = InlineCodec::parseParagraphInlineNodes(written);
    // A second node would mean that a character of the text closed the run early or that a marker
    // was left over as plain text.
    ASSERT_EQ(nodes.size(), 1) << mkDescribeInlineNodes(nodes).toStdString();
    // The pointer form of the cast gives null for a node of another class, which the next line
    // reports as a failure instead of letting the checks use it.
    const auto *run = dynamic_cast<const MkInlineTextNode *>(nodes.first().get());
    ASSERT_NE(run, nullptr);
    EXPECT_EQ(run->text(), text);
    // Code hides every other flag, then highlight, then strike-through.
    const bool highlight = !wrap.code && wrap.highlight;
    // The row with bold, strike-through and highlight all set shows the order: it is written
    // ==a~~b==, so only the highlight is expected back. Its tildes stay unescaped, as they are not
    // the marker in use.
    const bool strikethrough = !wrap.code && !highlight && wrap.strikethrough;
    const bool emphasis = !wrap.code && !highlight && !strikethrough;
    EXPECT_EQ(run->isCode(), wrap.code);
    EXPECT_EQ(run->isHighlight(), highlight);
    EXPECT_EQ(run->isStrikethrough(), strikethrough);
    EXPECT_EQ(run->isBold(), emphasis && wrap.bold);
    EXPECT_EQ(run->isItalic(), emphasis && wrap.italic);
    // The marker family says whether stars or underscores were used, which only bold and italic
    // can carry back.
    if (emphasis) {
        EXPECT_EQ(run->emphasisMarkerFamily(), wrap.family);
    }
}

// Escaping covers the marker in use and the backslash. For the text a\* in bold, the backslash
// becomes two and the star gets one of its own, giving **a\\\***; with fewer, the star would join
// the closing marker or lose its backslash. In bold italic with underscores only the first
// underscore of ___a is escaped, and the run still reads back whole. Code is written without
// escapes, and its bold flag is dropped.
INSTANTIATE_TEST_SUITE_P(
    Runs, MkMarkdownInlineWrapTest,
    testing::Values(
        WrapCase{u"a", true, false, false, kAsterisk, false, false, u"**a**"},
        WrapCase{u"a", false, true, false, kUnderscore, false, false, u"_a_"},
        WrapCase{u"a", true, true, false, kUnderscore, false, false, u"___a___"},
        WrapCase{u"a", false, false, false, kAsterisk, false, false, u"a"},
        WrapCase{uR"(a\*)", false, false, false, kAsterisk, false, false, uR"(a\*)"},
        WrapCase{u"a|b", true, false, true, kAsterisk, false, false, u"`a|b`"},
        WrapCase{u"a**b", true, false, false, kAsterisk, false, false, uR"(**a\*\*b**)"},
        WrapCase{u"a*b", false, true, false, kAsterisk, false, false, uR"(*a\*b*)"},
        WrapCase{u"a*b", true, true, false, kAsterisk, false, false, uR"(***a\*b***)"},
        WrapCase{uR"(a\b)", true, true, false, kAsterisk, false, false, uR"(***a\\b***)"},
        WrapCase{u"a==b", false, false, false, kAsterisk, false, true, uR"(==a\=\=b==)"},
        WrapCase{u"a~~b", false, false, false, kAsterisk, true, false, uR"(~~a\~\~b~~)"},
        WrapCase{u"a~~b", true, false, false, kAsterisk, true, true, uR"(==a~~b==)"},
        // A marker character at an edge of the text is escaped.
        WrapCase{u"a*", true, false, false, kAsterisk, false, false, uR"(**a\***)"},
        WrapCase{u"*a", true, false, false, kAsterisk, false, false, uR"(**\*a**)"},
        WrapCase{u"*", true, false, false, kAsterisk, false, false, uR"(**\***)"},
        WrapCase{u"a=", false, false, false, kAsterisk, false, true, uR"(==a\===)"},
        WrapCase{u"=a", false, false, false, kAsterisk, false, true, uR"(==\=a==)"},
        WrapCase{u"a~", false, false, false, kAsterisk, true, false, uR"(~~a\~~~)"},
        WrapCase{u"a_", false, true, false, kUnderscore, false, false, uR"(_a\__)"},
        WrapCase{u"_a", true, false, false, kUnderscore, false, false, uR"(__\_a__)"},
        WrapCase{u"___a", true, true, false, kUnderscore, false, false, uR"(___\___a___)"},
        WrapCase{uR"(a\*)", true, false, false, kAsterisk, false, false, uR"(**a\\\***)"},
        // Code and math spans inside the text stay as they are.
        WrapCase{u"a `*` b", false, true, false, kAsterisk, false, false, u"*a `*` b*"},
        WrapCase{uR"(a $\==$ b)", false, false, false, kAsterisk, false, true,
                 uR"(==a $\==$ b==)"}));

// Ranges are half open and include the backticks: in "a `b` c" the span starts at 2 and ends at 5,
// just after the closing backtick at 4.
TEST(MkMarkdownInlineCodecTest, CodeRangesNeedContentAndAnUnescapedOpener)
{
    // Plain pairs can be compared and printed by EXPECT_EQ without anything further from the range
    // type.
    const auto ranges = [](const QString &line) {
        QList<std::pair<qsizetype, qsizetype>> found;
        for (const auto &range : InlineCodec::inlineCodeRanges(line)) {
            found.append({range.start(), range.end()});
        }
        return found;
    };
    using Ranges = QList<std::pair<qsizetype, qsizetype>>;
    EXPECT_EQ(ranges(QStringLiteral("a `b` c")), (Ranges{{2, 5}}));
    // The empty pair at 0 and 1 is passed over as a whole. If its second backtick stayed open, the
    // span would start at 1 instead of 3.
    EXPECT_EQ(ranges(QStringLiteral("`` `x`")), (Ranges{{3, 6}}));
    // The backtick at 1 is escaped, so the one at 3 opens and the one at 5 closes, with the space
    // as content. That leaves the last backtick without a partner.
    EXPECT_EQ(ranges(QStringLiteral("\\`a` `b`")), (Ranges{{3, 6}}));
    // A closing backtick closes even after a backslash.
    EXPECT_EQ(ranges(QStringLiteral("`a\\`")), (Ranges{{0, 4}}));
    // The two backslashes form one escaped backslash, so the backtick at 2 is free to open.
    EXPECT_EQ(ranges(QStringLiteral("\\\\`a`")), (Ranges{{2, 5}}));
    EXPECT_EQ(ranges(QStringLiteral("`open")), Ranges{});

    // In a range from 2 to 5 the backticks stand at 2 and 4, which leaves 3 as the one content
    // offset.
    const MkMarkdownInlineCodeRange range(2, 5);
    EXPECT_FALSE(range.containsContentOffset(2));
    EXPECT_TRUE(range.containsContentOffset(3));
    EXPECT_FALSE(range.containsContentOffset(4));
}

TEST(MkMarkdownInlineCodecTest, MathRangesSkipDollarsInCode)
{
    // The dollars stand at 0, 2, 5, 7, 10, 11, 14, 16 and 18. Those at 5 and 7 lie in the code
    // span from 4 to 9, and the one at 14 follows a backslash.
    const QString line = QStringLiteral("$a$ `$b$` $$ \\$c$ $d");
    QList<std::pair<qsizetype, qsizetype>> found;
    for (const auto &range : InlineCodec::inlineMathRanges(line)) {
        found.append({range.start(), range.end()});
    }
    // "$$" closes nothing and leaves nothing open; "\$" opens nothing; "$c$ $" pairs from c's
    // closing dollar onward.
    EXPECT_EQ(found, (QList<std::pair<qsizetype, qsizetype>>{{0, 3}, {16, 19}}));
    // An empty list given by the caller means that the line has no code, not that it should be
    // looked for. The dollars at 5 and 7 then pair as well, so there are three ranges instead of
    // two.
    EXPECT_EQ(InlineCodec::inlineMathRanges(line, QList<MkMarkdownInlineCodeRange>{}).first().end(), 3);
    EXPECT_EQ(InlineCodec::inlineMathRanges(line, QList<MkMarkdownInlineCodeRange>{}).size(), 3);
}

TEST(MkMarkdownInlineCodecTest, EscapableAndEscapedCharacters)
{
    // These are the first and last characters of the four ASCII punctuation blocks, so a range
    // check that is off by one fails here. Looping over a literal also visits its closing null,
    // which the condition skips.
    for (const char16_t unit : u"!/:@[`{~") {
        if (unit != 0) {
            EXPECT_TRUE(InlineCodec::isMarkdownEscapableCharacter(QString(QChar(unit))));
        }
    }
    // The argument has to be exactly one character: "**" and the empty string are refused, not
    // judged by their first character.
    for (const char *text : {"a", "0", " ", "**", ""}) {
        EXPECT_FALSE(InlineCodec::isMarkdownEscapableCharacter(QString::fromLatin1(text))) << text;
    }
    // A character is escaped by an odd number of backslashes directly before it: one here, then
    // two, which only escape each other, then three.
    EXPECT_TRUE(InlineCodec::isMarkdownCharacterEscaped(QStringLiteral("a\\*"), 2));
    EXPECT_FALSE(InlineCodec::isMarkdownCharacterEscaped(QStringLiteral("a\\\\*"), 3));
    EXPECT_TRUE(InlineCodec::isMarkdownCharacterEscaped(QStringLiteral("\\\\\\*"), 3));
    EXPECT_FALSE(InlineCodec::isMarkdownCharacterEscaped(QStringLiteral("*"), 0));
    // The b has a backslash before it but is not an escapable character, so that backslash is
    // literal text.
    EXPECT_FALSE(InlineCodec::isMarkdownCharacterEscaped(QStringLiteral("a\\b"), 2));
    // The text has three characters, so offset 3 is just past its end and gets a plain false.
    EXPECT_FALSE(InlineCodec::isMarkdownCharacterEscaped(QStringLiteral("a\\*"), 3));
}

TEST(MkMarkdownInlineCodecTest, LinkMatcher)
{
    const QString text = QStringLiteral("x [a](b (c)) y");
    // The bracket opens at 2 and the outer parenthesis closes at 11, so the exclusive end is 12.
    // The inner pair at 8 and 10 balances and stays part of the destination.
    const auto link = InlineCodec::matchInlineLinkMarkdown(text, 2);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->label, QStringLiteral("a"));
    EXPECT_EQ(link->destination, QStringLiteral("b (c)"));
    EXPECT_EQ(link->start, 2);
    EXPECT_EQ(link->end, 12);
    // The offset must be that of the opening bracket itself. The matcher does not search ahead,
    // and an offset beyond the text gives no match.
    EXPECT_FALSE(InlineCodec::matchInlineLinkMarkdown(text, 0));
    EXPECT_FALSE(InlineCodec::matchInlineLinkMarkdown(text, 99));
    // A bracket right after an exclamation mark belongs to an image, so it cannot start a link
    // even when asked for directly.
    EXPECT_FALSE(InlineCodec::matchInlineLinkMarkdown(QStringLiteral("![a](b)"), 1));
    // The escaped bracket cannot close the label. The cases after it lack the closing parenthesis
    // or the destination altogether.
    EXPECT_FALSE(InlineCodec::matchInlineLinkMarkdown(QStringLiteral("[a\\](b)"), 0));
    EXPECT_FALSE(InlineCodec::matchInlineLinkMarkdown(QStringLiteral("[a](b"), 0));
    EXPECT_FALSE(InlineCodec::matchInlineLinkMarkdown(QStringLiteral("[a]"), 0));

    // A bracket inside a code span does not close the label; escapes in the label resolve.
    const auto coded = InlineCodec::matchInlineLinkMarkdown(QStringLiteral("[a `]` \\*](u)"), 0);
    ASSERT_TRUE(coded);
    EXPECT_EQ(coded->label, QStringLiteral("a `]` *"));
    // The label has its escapes resolved, while its source keeps the Markdown as typed, so both
    // can be had from one match.
    EXPECT_EQ(coded->labelSource.markdown(), QStringLiteral("a `]` \\*"));
    // The offset is that of the backslash counted within the label; in the whole text it stands at
    // 7.
    EXPECT_EQ(coded->labelSource.escapeOffsets(), (QList<qsizetype>{6}));
    const auto codeEscape = InlineCodec::matchInlineLinkMarkdown(QStringLiteral("[`\\*`](u)"), 0);
    ASSERT_TRUE(codeEscape);
    // Inside a code span a backslash is content, so this label keeps both characters where the
    // label above lost its backslash.
    EXPECT_EQ(codeEscape->label, QStringLiteral("`\\*`"));
}

TEST(MkMarkdownInlineCodecTest, ReferenceLinkMatcher)
{
    // The match runs from the bracket at 2 to the last one at 9, which makes the end 10. The
    // identifier keeps its surrounding spaces, so trimming is left to whoever looks it up.
    const auto reference = InlineCodec::matchInlineReferenceLinkMarkdown(QStringLiteral("a [b][ r ]"), 2);
    ASSERT_TRUE(reference);
    EXPECT_EQ(reference->label, QStringLiteral("b"));
    EXPECT_EQ(reference->identifier, QStringLiteral(" r "));
    EXPECT_EQ(reference->start, 2);
    EXPECT_EQ(reference->end, 10);
    // An identifier made up of an ideographic space counts as empty, so the blank check has to go
    // beyond the ASCII space.
    EXPECT_FALSE(InlineCodec::matchInlineReferenceLinkMarkdown(QStringLiteral("[a][\u3000]"), 0));
    EXPECT_FALSE(InlineCodec::matchInlineReferenceLinkMarkdown(QStringLiteral("[a][]"), 0));
    // An unescaped opening bracket inside the identifier spoils the match.
    EXPECT_FALSE(InlineCodec::matchInlineReferenceLinkMarkdown(QStringLiteral("[a][b[c]"), 0));
    EXPECT_FALSE(InlineCodec::matchInlineReferenceLinkMarkdown(QStringLiteral("![a][b]"), 1));
    // The bracket at 2 follows a backslash and is plain text.
    EXPECT_FALSE(InlineCodec::matchInlineReferenceLinkMarkdown(QStringLiteral("x\\[a][b]"), 2));
    const auto escaped = InlineCodec::matchInlineReferenceLinkMarkdown(QStringLiteral("[a][b\\]c]"), 0);
    ASSERT_TRUE(escaped);
    // Unlike a link's label, the identifier is returned with its escapes unresolved.
    EXPECT_EQ(escaped->identifier, QStringLiteral("b\\]c"));
}

TEST(MkMarkdownInlineCodecTest, ImageMatcherTakesOutDimensions)
{
    // A missing size is an empty optional, never 0, since a size of 0 is refused and stays in the
    // source.
    struct Case
    {
        const char16_t *text;
        const char16_t *source;
        std::optional<double> width;
        std::optional<double> height;
    };
    // A size counts when its value is a finite number above zero, with spaces around it ignored: "
    // 12.5 " is read as 12.5. A pair that counts leaves the source and any other stays, so
    // height=abc remains after the #. When a name comes twice the last value wins and both go,
    // giving 3 for width=1&width=3. With no pair taken out the source stays as typed, down to a
    // lone #.
    const QList<Case> cases{
        {u"![x](p.png#width=200&height=100)", u"p.png", 200, 100},
        {u"![x](p.png#width=0&t=1)", u"p.png#width=0&t=1", {}, {}},
        {u"![x](p.png#width= 12.5 &height=abc)", u"p.png#height=abc", 12.5, {}},
        {u"![x](p.png#width=1&width=3)", u"p.png", 3, {}},
        {u"![x](p.png#width=inf&height=-2&=3&size=4)", u"p.png#width=inf&height=-2&=3&size=4", {}, {}},
        {u"![x](p.png#)", u"p.png#", {}, {}},
        {u"![x](a (b).png)", u"a (b).png", {}, {}},
    };
    for (const Case &test : cases) {
        const QString text = QString::fromUtf16(test.text);
        const auto image = InlineCodec::matchInlineImageMarkdown(text, 0);
        ASSERT_TRUE(image) << text.toStdString();
        EXPECT_EQ(image->alt, QStringLiteral("x"));
        EXPECT_EQ(image->source, QString::fromUtf16(test.source)) << text.toStdString();
        EXPECT_EQ(image->width, test.width) << text.toStdString();
        EXPECT_EQ(image->height, test.height) << text.toStdString();
        EXPECT_EQ(image->start, 0);
        // The match has to take the whole text, including the size part that is missing from the
        // source.
        EXPECT_EQ(image->end, text.size());
    }
    // An image needs a source, just as it needs its exclamation mark.
    EXPECT_FALSE(InlineCodec::matchInlineImageMarkdown(QStringLiteral("![x]()"), 0));
    EXPECT_FALSE(InlineCodec::matchInlineImageMarkdown(QStringLiteral("[x](y)"), 0));
    EXPECT_FALSE(InlineCodec::matchInlineImageMarkdown(QStringLiteral("!"), 0));
    const auto alt = InlineCodec::matchInlineImageMarkdown(QStringLiteral("a ![\\*](s)"), 2);
    ASSERT_TRUE(alt);
    // The alt text keeps its backslash, where a link's label would resolve it.
    EXPECT_EQ(alt->alt, QStringLiteral("\\*"));
}

TEST(MkMarkdownInlineCodecTest, LineContextAnswersAsTheTextMatchers)
{
    // The line also holds what must not match: a link in code, an escaped bracket, a blank
    // identifier and an image without a source. The destination after [m] never closes, because
    // both later closing parentheses are used up by opening ones that come after it.
    const QString line = QStringLiteral(
        "[a](b) ![c](d#width=3) [e][f] [g [h](i)](j) `[k](l)` [m]( \\[n](o) [p][ ] ![q]()");
    const MkMarkdownInlineLineContext context(line);
    // Counting the matches keeps the test from passing when both routes find nothing at all.
    int matched = 0;
    for (qsizetype offset = 0; offset < line.size(); ++offset) {
        // Each matcher comes in two forms, one taking the text and one taking a shared context.
        // The first gives the expected answer at each offset, the second is on trial.
        const auto link = InlineCodec::matchInlineLinkMarkdown(line, offset);
        const auto contextLink = InlineCodec::matchInlineLinkMarkdown(context, offset);
        ASSERT_EQ(link.has_value(), contextLink.has_value()) << offset;
        if (link) {
            ++matched;
            EXPECT_EQ(link->label, contextLink->label);
            EXPECT_EQ(link->destination, contextLink->destination);
            EXPECT_EQ(link->end, contextLink->end);
        }
        const auto reference = InlineCodec::matchInlineReferenceLinkMarkdown(line, offset);
        const auto contextReference = InlineCodec::matchInlineReferenceLinkMarkdown(context, offset);
        ASSERT_EQ(reference.has_value(), contextReference.has_value()) << offset;
        if (reference) {
            ++matched;
            EXPECT_EQ(reference->identifier, contextReference->identifier);
        }
        const auto image = InlineCodec::matchInlineImageMarkdown(line, offset);
        const auto contextImage = InlineCodec::matchInlineImageMarkdown(context, offset);
        ASSERT_EQ(image.has_value(), contextImage.has_value()) << offset;
        if (image) {
            ++matched;
            EXPECT_EQ(image->source, contextImage->source);
            EXPECT_EQ(image->width, contextImage->width);
        }
    }
    // [a](b), ![c](d), [e][f], [g [h](i)](j) and its inner [h](i).
    EXPECT_EQ(matched, 5);
    EXPECT_EQ(context.codeRanges().size(), 1);
    // The offset is the first one inside the code span, where brackets are to be ignored.
    EXPECT_TRUE(context.isProtected(line.indexOf(u'`') + 1));
}

// The images a line holds as matchInlineImageMarkdown finds them with one line context, each
// search going on after the last image: "start-end:width:height" per image.
QString imagesByContext(const QString &line)
{
    const MkMarkdownInlineLineContext context(line);
    QStringList images;
    // The search looks for the two characters first and lets the matcher decide, so an escaped or
    // protected "![" costs one refused attempt.
    for (qsizetype found = line.indexOf(u"!["); found >= 0;) {
        const auto image = InlineCodec::matchInlineImageMarkdown(context, found);
        if (!image) {
            // A refused "![" is stepped over by its two characters, so an image starting inside
            // the text that followed it can still be found.
            found = line.indexOf(u"![", found + 2);
            continue;
        }
        // A missing size is printed as -1, which no real size can be, as only values above zero
        // are accepted.
        images.append(QStringLiteral("%1-%2:%3:%4")
                          .arg(image->start)
                          .arg(image->end)
                          .arg(image->width.value_or(-1))
                          .arg(image->height.value_or(-1)));
        // Going on from the end skips any "![" inside the image just found, so images in its alt
        // text are not listed.
        found = line.indexOf(u"![", image->end);
    }
    return images.join(u' ');
}

QString imagesByExtent(const QString &line)
{
    QStringList images;
    InlineCodec::forEachInlineImageExtent(line, [&](const MkInlineImageExtent &image) {
        // An extent holds positions only. The size is worked out from the source part when it is
        // wanted, and must agree with the one the matcher takes out.
        const MkInlineImageSize size = InlineCodec::inlineImageSourceSize(
            QStringView(line).mid(image.sourceStart, image.sourceEnd - image.sourceStart));
        // The format has to stay the same as in imagesByContext, as the tests compare the two
        // strings.
        images.append(QStringLiteral("%1-%2:%3:%4")
                          .arg(image.start)
                          .arg(image.end)
                          .arg(size.width.value_or(-1))
                          .arg(size.height.value_or(-1)));
        // Returning true asks for the next image; false would end the visit.
        return true;
    });
    return images.join(u' ');
}

TEST(MkMarkdownInlineCodecTest, ImageExtentsAreTheImagesTheMatcherFinds)
{
    // These lines compare two routes and do not say which images are right; the words in the
    // brackets are labels, not expectations.
    const QList<const char16_t *> lines{
        u"",
        u"no image here!",
        u"see ![a](p.png#width=800&height=400) and ![b](q.png)",
        u"![x ![b](q.png#height=90) !",
        u"\\\\![escaped bang](p.png) \\![escaped bracket](q.png) !\\[bracket](r.png)",
        u"`![in code](p.png)` $![in math](q.png)$ ![after](r.png)",
        u"`code ![a](b` ![c](d)` ![e](f)",
        u"![a [b] c](p.png) ![a [b c](q.png) ![a]b](r.png)",
        u"![a](p (1).png) ![b](q\\).png) ![c](r(.png",
        u"![a](), ![b]( ), ![c](x\\",
        u"![\\]](p.png) ![a\\",
        u"![a](p.png#width=1&width=3&height=2&height=x) ![b](q.png#&height=5&)",
        u"![![![x](y)](z)](w)",
    };
    for (const char16_t *text : lines) {
        const QString line = QString::fromUtf16(text);
        EXPECT_EQ(imagesByExtent(line), imagesByContext(line)) << line.toStdString();
    }
    // Pins real positions, as two routes that shared a mistake would still agree. The first image
    // starts at 2 and its closing parenthesis is at 21, so its end is 22; only its height is
    // given.
    EXPECT_EQ(imagesByExtent(QStringLiteral("x ![a](p.png#height=7) ![b](q)")),
              QStringLiteral("2-22:-1:7 23-30:-1:-1"));
}

// Up to `most` pieces, drawn at random.
QString lineOfPieces(QRandomGenerator &random, const QStringList &pieces, int most)
{
    QString line;
    // The upper bound is exclusive, so there are at most one fewer than most pieces, and an empty
    // line can come up as well.
    const int count = random.bounded(0, most);
    for (int index = 0; index < count; ++index) {
        line += pieces.at(random.bounded(pieces.size()));
    }
    return line;
}

TEST(MkMarkdownInlineCodecTest, ImageExtentsOfRandomLinesMatchTheMatcher)
{
    // The piece "](p.png)" finishes an image at once. From single characters alone, complete
    // images would be rare.
    static const QStringList pieces{
        QStringLiteral("!["), QStringLiteral("!"),  QStringLiteral("["),   QStringLiteral("]"),
        QStringLiteral("("),  QStringLiteral(")"),  QStringLiteral("\\"), QStringLiteral("`"),
        QStringLiteral("$"),  QStringLiteral("a"),  QStringLiteral(" "),   QStringLiteral("#"),
        QStringLiteral("&"),  QStringLiteral("width=2"), QStringLiteral("height=3"),
        QStringLiteral("](p.png)")};
    QRandomGenerator random(20261215);
    for (int round = 0; round < 20000; ++round) {
        const QString line = lineOfPieces(random, pieces, 30);
        // ASSERT ends the test at the first line that differs, and the message shows that line.
        ASSERT_EQ(imagesByExtent(line), imagesByContext(line)) << line.toStdString();
    }
}

// The line context's bracket answers, each found by reading the line from scratch.
struct NaiveBrackets
{
    // The protected ranges come from the context itself, so this reader checks the bracket answers
    // that build on them, not the ranges. Asking for all ranges also makes that context scan its
    // whole line.
    explicit NaiveBrackets(const MkMarkdownInlineLineContext &context)
        : text(context.text()), read(text.size(), false)
    {
        // The characters a walk from the start reads: spans are jumped, a backslash takes the
        // next character with it.
        const QList<MkMarkdownInlineRange> &ranges = context.protectedRanges();
        qsizetype index = 0;
        while (index < text.size()) {
            // Searching the whole list at each step is slow but plain, which suits a reader that
            // others are measured against.
            const auto range = std::find_if(ranges.cbegin(), ranges.cend(), [index](const auto &r) {
                return r.start() <= index && index < r.end();
            });
            if (range != ranges.cend()) {
                index = range->end();
            } else if (text.at(index) == u'\\') {
                // After a backslash at the very end this goes one past the size, which ends the
                // loop. Neither the backslash nor the character after it is marked as read.
                index += 2;
            } else {
                read[index++] = true;
            }
        }
    }

    qsizetype squareBracketEnd(qsizetype open) const
    {
        // An opener that is escaped or lies in a span has no partner, the same as an offset
        // outside the text or on another character.
        if (open < 0 || open >= text.size() || !read[open] || text.at(open) != u'[') {
            return -1;
        }
        qsizetype depth = 0;
        for (qsizetype index = open + 1; index < text.size(); ++index) {
            if (!read[index]) {
                continue;
            }
            if (text.at(index) == u'[') {
                // The depth counts openers still waiting. In "[a [b] c]" asked at 0, the bracket
                // at 3 raises it to 1, the one at 5 finds 1 and lowers it to 0, and the one at 8
                // finds 0 and is the answer.
                ++depth;
            } else if (text.at(index) == u']' && depth-- == 0) {
                return index;
            }
        }
        return -1;
    }

    // Takes the offset after the opening parenthesis. It looks at the text and not at the read
    // marks, so parentheses inside code or math spans count, and only a backslash hides one.
    qsizetype destinationEnd(qsizetype start) const
    {
        qsizetype depth = 0;
        for (qsizetype index = std::max<qsizetype>(start, 0); index < text.size(); ++index) {
            if (text.at(index) == u'\\') {
                ++index;
            } else if (text.at(index) == u'(') {
                ++depth;
            } else if (text.at(index) == u')' && depth-- == 0) {
                return index;
            }
        }
        return -1;
    }

    // Goes by the raw text as well, but without nesting: the first unescaped bracket decides, and
    // an opening one means there is no identifier.
    qsizetype identifierEnd(qsizetype start) const
    {
        for (qsizetype index = std::max<qsizetype>(start, 0); index < text.size(); ++index) {
            if (text.at(index) == u'\\') {
                ++index;
            } else if (text.at(index) == u'[') {
                return -1;
            } else if (text.at(index) == u']') {
                return index;
            }
        }
        return -1;
    }

    // Must stay declared before the marks: members are initialised in declaration order, and the
    // size of the marks is taken from this copy.
    QString text;
    // Holds true where a character is neither in a protected range, nor a backslash, nor escaped
    // by one.
    std::vector<bool> read;
};

TEST(MkMarkdownInlineCodecTest, LineContextBracketAnswersAreThoseOfAReadFromScratch)
{
    static const QStringList pieces{
        QStringLiteral("["),  QStringLiteral("]"), QStringLiteral("("), QStringLiteral(")"),
        QStringLiteral("\\"), QStringLiteral("`"), QStringLiteral("$"), QStringLiteral("a"),
        QStringLiteral(" "),  QStringLiteral("\t"), QStringLiteral("]("), QStringLiteral("][")};
    QRandomGenerator random(20261219);
    for (int round = 0; round < 5000; ++round) {
        const QString line = lineOfPieces(random, pieces, 28);
        const MkMarkdownInlineLineContext context(line);
        const NaiveBrackets naive(context);
        // Starts one before the line and ends at its size, so both offsets just outside are asked
        // for.
        for (qsizetype offset = -1; offset <= line.size(); ++offset) {
            const std::string at = line.toStdString() + " at " + std::to_string(offset);
            ASSERT_EQ(context.matchingSquareBracketEnd(offset), naive.squareBracketEnd(offset)) << at;
            // The simple reader would take -1 as 0 and start reading, while the context has to
            // answer -1 for any offset outside the line.
            const bool inLine = offset >= 0 && offset < line.size();
            ASSERT_EQ(context.linkDestinationEnd(offset), inLine ? naive.destinationEnd(offset) : -1)
                << at;
            ASSERT_EQ(context.referenceIdentifierEnd(offset),
                      inLine ? naive.identifierEnd(offset) : -1)
                << at;
            // The range is 0 to 3 characters long and may begin before the line or reach past its
            // end.
            const qsizetype end = offset + random.bounded(0, 4);
            const qsizetype from = std::clamp<qsizetype>(offset, 0, line.size());
            // The expected answer looks at the part of the range inside the line: with offset -1
            // and end 2 that is the first two characters. An empty part counts as blank, as all_of
            // is true over nothing.
            const QStringView range =
                QStringView(line).first(std::clamp<qsizetype>(end, from, line.size())).sliced(from);
            const bool blank = std::all_of(range.cbegin(), range.cend(), [](QChar character) {
                return character == u' ' || character == u'\t';
            });
            ASSERT_EQ(context.isBlankRange(offset, end), blank) << at;
        }
    }
}

// The tables behind those answers grow with the brackets of a line, not with its length: a
// paragraph of a million characters would otherwise hold several bytes per character of them
// while it is read.
TEST(MkMarkdownInlineCodecTest, LineContextBracketTablesHoldAnEntryPerBracketNotPerCharacter)
{
    // The plain words make 2.4 million characters, and the few brackets come at the very end, so
    // the questions lead the context across the whole text.
    const QString line = QStringLiteral("plain words ").repeated(200000)
        + QStringLiteral("[label](https://example.org/a(b)) [c][d]");
    // Taken after the line is built, so its own memory is not counted, and compared while the
    // context is still alive.
    const qint64 before = MkMemoryProbe::heapInUseBytes();
    {
        const MkMarkdownInlineLineContext context(line);
        const qsizetype open = line.indexOf(u'[');
        const qsizetype labelEnd = context.matchingSquareBracketEnd(open);
        ASSERT_EQ(line.mid(open, labelEnd - open + 1), QStringLiteral("[label]"));
        // Skips the closing bracket and the opening parenthesis to reach the first character of
        // the destination.
        const qsizetype destinationEnd = context.linkDestinationEnd(labelEnd + 2);
        EXPECT_EQ(line.mid(labelEnd + 2, destinationEnd - labelEnd - 2),
                  QStringLiteral("https://example.org/a(b)"));
        const qsizetype reference = line.indexOf(QStringLiteral("[d]"));
        // The offset asked for is the d itself, and the bracket that closes the identifier comes
        // one later.
        EXPECT_EQ(context.referenceIdentifierEnd(reference + 1), reference + 2);
        EXPECT_FALSE(context.isBlankRange(0, line.size()));
        // A small fraction of the text's own 4.8 MB; a table per character holds 19 MB each.
        EXPECT_LT(MkMemoryProbe::heapInUseBytes() - before, 64 * 1024);
    }
}

// A long line of pieces, some longer than the stretches the line context scans ahead, so
// spans, brackets and destinations open in one stretch and close several stretches later.
QString longLineOfPieces(QRandomGenerator &random, const QStringList &pieces, int count)
{
    // Unlike lineOfPieces this takes exactly the number of pieces given, so the line is long
    // whatever the seed.
    QString line;
    for (int index = 0; index < count; ++index) {
        line += pieces.at(random.bounded(pieces.size()));
    }
    return line;
}

const QStringList &farReachingPieces()
{
    // Built once and shared by reference. The pieces of 700 letters and 300 spaces push an opener
    // and its closer far apart.
    static const QStringList pieces{
        QStringLiteral("["),  QStringLiteral("]"),  QStringLiteral("("), QStringLiteral(")"),
        QStringLiteral("\\"), QStringLiteral("`"),  QStringLiteral("$"), QStringLiteral(" "),
        QStringLiteral("]("), QStringLiteral("]["), QStringLiteral("_"), QStringLiteral("a_b"),
        QStringLiteral("a"),  QString(u'w').repeated(700), QString(u' ').repeated(300)};
    return pieces;
}

// The context answers each question as a read from scratch does, in whatever order the
// questions come: a context finds things only as far as it was asked, and an answer must not
// depend on what it had found before.
TEST(MkMarkdownInlineCodecTest, LineContextAnswersDoNotDependOnTheOrderOfQuestions)
{
    QRandomGenerator random(20261220);
    for (int round = 0; round < 40; ++round) {
        const QString line = longLineOfPieces(random, farReachingPieces(), 60);
        // The simple reader asks this context for all its ranges, so its answers come after a full
        // scan. The contexts made further down start with nothing asked of them.
        const MkMarkdownInlineLineContext reference(line);
        const NaiveBrackets naive(reference);
        std::vector<qsizetype> offsets;
        for (qsizetype offset = 0; offset < line.size(); ++offset) {
            const QChar character = line.at(offset);
            // Brackets, backslashes and underscores are where answers change. Of the other
            // characters about one in fifty is taken, as asking at each letter of the long pieces
            // would be slow.
            if (character == u'[' || character == u']' || character == u'(' || character == u')'
                || character == u'\\' || character == u'_' || random.bounded(50) == 0) {
                offsets.push_back(offset);
            }
        }
        // Left to right, right to left and shuffled, each on a context of its own.
        std::vector<std::vector<qsizetype>> orders{offsets, {offsets.rbegin(), offsets.rend()}};
        // Shuffled by hand with the seeded generator: each place from the back swaps with itself
        // or an earlier one. The order is then the same on each run and with each standard
        // library.
        std::vector<qsizetype> shuffled = offsets;
        for (qsizetype index = qsizetype(shuffled.size()) - 1; index > 0; --index) {
            std::swap(shuffled[index], shuffled[random.bounded(index + 1)]);
        }
        orders.push_back(shuffled);
        for (const std::vector<qsizetype> &order : orders) {
            // A new context for each order, as one already questioned would have its answers at
            // hand and hide a dependence on order.
            const MkMarkdownInlineLineContext context(line);
            for (const qsizetype offset : order) {
                const std::string at = "round " + std::to_string(round) + " at "
                    + std::to_string(offset);
                ASSERT_EQ(context.matchingSquareBracketEnd(offset), naive.squareBracketEnd(offset))
                    << at;
                ASSERT_EQ(context.linkDestinationEnd(offset), naive.destinationEnd(offset)) << at;
                ASSERT_EQ(context.referenceIdentifierEnd(offset), naive.identifierEnd(offset))
                    << at;
                ASSERT_EQ(context.isProtected(offset), reference.isProtected(offset)) << at;
                // The question about an underscore run is put only where an underscore stands.
                if (line.at(offset) == u'_') {
                    ASSERT_EQ(context.underscoreRunAt(offset), reference.underscoreRunAt(offset))
                        << at;
                }
            }
            // After scattered questions the complete list must still come out whole, with no range
            // missing or entered twice.
            EXPECT_EQ(context.protectedRanges(), reference.protectedRanges());
        }
    }
}

// Lists found as far as asked hold every entry that starts that far, as the whole line's lists
// do, and grow into them.
TEST(MkMarkdownInlineCodecTest, LineContextListsFoundAsFarAsAskedArePrefixesOfTheWholeLists)
{
    static const QStringList pieces{
        QStringLiteral("`"), QStringLiteral("$"), QStringLiteral("\\"), QStringLiteral("a"),
        QStringLiteral(" "), QStringLiteral("``"), QStringLiteral("www.a.b"),
        QStringLiteral("http://x.y/"), QStringLiteral("u@v.org"), QString(u'w').repeated(900),
        QString(u' ').repeated(200)};
    QRandomGenerator random(1220);
    // Counts the entries of the whole list that start at or before the limit; found must hold at
    // least those and may hold more. With entries starting at 3 and 900 and a limit of 500, one or
    // two entries pass and none fails.
    const auto prefixOf = [](const auto &found, const auto &whole, qsizetype limit) {
        qsizetype starting = 0;
        while (starting < whole.size() && whole.at(starting).start() <= limit) {
            ++starting;
        }
        // The upper check is also needed for std::equal, which would otherwise read past the end
        // of the whole list when found is longer.
        if (found.size() < starting || found.size() > whole.size()) {
            return false;
        }
        return std::equal(found.cbegin(), found.cend(), whole.cbegin(),
                          [](const auto &left, const auto &right) {
                              return left.start() == right.start() && left.end() == right.end();
                          });
    };
    for (int round = 0; round < 60; ++round) {
        const QString line = longLineOfPieces(random, pieces, 40);
        const QList<MkMarkdownInlineCodeRange> codes = InlineCodec::inlineCodeRanges(line);
        const QList<MkMarkdownInlineMathRange> maths = InlineCodec::inlineMathRanges(line);
        const QList<MkBareLinkRange> links = detectBareLinkRanges(line);
        const MkMarkdownInlineLineContext context(line);
        // The limit grows by 1 to 699 on one context, so each call has to extend what the calls
        // before it found.
        for (qsizetype limit = 0; limit <= line.size(); limit += random.bounded(1, 700)) {
            ASSERT_TRUE(prefixOf(context.codeRangesThrough(limit), codes, limit)) << limit;
            ASSERT_TRUE(prefixOf(context.mathRangesThrough(limit), maths, limit)) << limit;
            ASSERT_TRUE(prefixOf(context.bareLinkRangesThrough(limit), links, limit)) << limit;
        }
        // At this limit no entry of the whole list starts later, so the prefix check amounts to
        // full equality.
        EXPECT_TRUE(prefixOf(context.codeRanges(), codes, line.size()));
        EXPECT_TRUE(prefixOf(context.mathRanges(), maths, line.size()));
        ASSERT_TRUE(prefixOf(context.bareLinkRanges(), links, line.size())) << round;
        for (const MkBareLinkRange &link : context.bareLinkRanges()) {
            // A link found part way through the scan must carry offsets of the whole line, not of
            // the stretch it was found in.
            EXPECT_EQ(link.text(), line.mid(link.start(), link.end() - link.start()));
        }
    }
}

// The first screens of a long line cost about what they hold: every answer the first read needs
// is found near it, however the rest of the line goes on.
TEST(MkMarkdownInlineCodecTest, ReadingTheStartOfALongLineLeavesTheRestUnscanned)
{
    // The start has 3500 characters with 100 code spans; the rest adds 100000 more over 2.6
    // million characters.
    const QString start = QStringLiteral("a **b** `c` [d](https://e.org/f) g ").repeated(100);
    const QString line = start + QStringLiteral("x [y](z) `w` http://v.org ").repeated(100000);
    const MkMarkdownInlineLineContext context(line);
    const MkParagraphInlineWindow window =
        InlineCodec::parseParagraphInlineWindow(context, 0, start.size() / 2);
    // The window was asked to reach 1750 and has to stop before 3500, so it stays within the
    // start.
    EXPECT_GE(window.end, start.size() / 2);
    EXPECT_LT(window.end, start.size());
    // What the context found reaches a few stretches past the window, not the line's end.
    EXPECT_LT(context.codeRangesThrough(0).size(), 300);
    // A limit of 0 hardly asks for anything new, so the size shows what the parse had already
    // found. A scan of the whole line would give a hundred thousand links or more.
    EXPECT_LT(context.bareLinkRangesThrough(0).size(), 300);
    EXPECT_LT(context.protectedRangesThrough(0).size(), 300);
}

TEST(MkMarkdownInlineCodecTest, ProtectedRangesFoundAsFarAsAskedAreTheLinesRanges)
{
    static const QStringList pieces{QStringLiteral("`"), QStringLiteral("$"),
                                    QStringLiteral("\\"), QStringLiteral("a"),
                                    QStringLiteral(" "), QStringLiteral("``")};
    QRandomGenerator random(7);
    for (int round = 0; round < 20000; ++round) {
        const QString line = lineOfPieces(random, pieces, 24);
        // The list is kept as a value, since the context it comes from is gone at the end of the
        // statement.
        const QList<MkMarkdownInlineRange> expected =
            MkMarkdownInlineLineContext(line).protectedRanges();
        // Positions asked in order, each with a limit somewhat ahead, as a forward walk asks.
        MkInlineProtectedRangeStream stream(line);
        // The limit never moves back, and neither does the position, as the stream is meant for a
        // walk forward.
        qsizetype limit = 0;
        for (qsizetype index = 0; index <= line.size(); ++index) {
            limit = std::max(limit, index + random.bounded(0, 4));
            // Asks for the first range that ends after the position, provided it starts no later
            // than the limit.
            const auto found = stream.firstEndingAfter(index, limit);
            const auto wanted = std::find_if(expected.cbegin(), expected.cend(),
                                             [index](const auto &range) {
                                                 return range.end() > index;
                                             });
            // For "a `b`" the range is 2 to 5. At position 0 a limit of 1 must give nothing,
            // though the range is there, and a limit of 2 must give it.
            const bool inReach = wanted != expected.cend() && wanted->start() <= limit;
            ASSERT_EQ(found.has_value(), inReach) << line.toStdString() << " at " << index;
            if (found) {
                ASSERT_EQ(*found, *wanted) << line.toStdString() << " at " << index;
            }
        }
    }
}

TEST(MkMarkdownInlineCodecTest, ImageExtentsStayLinearOnLinesOfUnclosedImages)
{
    // Every "![" here scans to the end of the line for its "]": the scan hands over to the line
    // context instead of reading the line once per "![".
    const QString unclosed = QStringLiteral("![").repeated(200000) + QStringLiteral("](p.png)");
    // Nothing here measures time. Reading to the end once for each of 200000 openers would show as
    // a test that hardly finishes.
    EXPECT_EQ(imagesByExtent(unclosed), imagesByContext(unclosed));
    const QString open = QStringLiteral("![a](").repeated(200000);
    // None of these destinations closes, so each opener is a failed attempt and the list stays
    // empty.
    EXPECT_EQ(imagesByExtent(open), QString());
}

TEST(MkMarkdownInlineCodecTest, ImageExtentVisitStopsWhenAsked)
{
    int visits = 0;
    InlineCodec::forEachInlineImageExtent(u"![a](p) ![b](q) ![c](r)", [&visits](const auto &) {
        ++visits;
        // The second call returns false, so the third image must not be visited and the count
        // stays at 2.
        return visits < 2;
    });
    EXPECT_EQ(visits, 2);
}

// The ranges are half open, in the order of the text, and an empty list means that no address may
// be found.
struct BareLinkCase
{
    const char16_t *text;
    QList<std::pair<qsizetype, qsizetype>> ranges;
};

void PrintTo(const BareLinkCase &testCase, std::ostream *out)
{
    *out << QString::fromUtf16(testCase.text).toStdString();
}

class MkBareLinkRangeTest : public testing::TestWithParam<BareLinkCase>
{
};

TEST_P(MkBareLinkRangeTest, FindsAddresses)
{
    const QString text = QString::fromUtf16(GetParam().text);
    QList<std::pair<qsizetype, qsizetype>> found;
    for (const MkBareLinkRange &range : detectBareLinkRanges(text)) {
        found.append({range.start(), range.end()});
        // The text stored with a range must be the very part of the input that its offsets mark.
        EXPECT_EQ(range.text(), text.mid(range.start(), range.end() - range.start()));
    }
    EXPECT_EQ(found, GetParam().ranges) << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Texts, MkBareLinkRangeTest,
    testing::Values(
        BareLinkCase{u"see www.a.com.", {{4, 13}}},
        BareLinkCase{u"(https://x.y/z)", {{1, 14}}},
        BareLinkCase{u"\"http://a.b/c?d=1\"!", {{1, 17}}},
        BareLinkCase{u"http:// and www.", {}},
        BareLinkCase{u"awww.x Xhttp://y", {}},
        BareLinkCase{u"\u4e2d\u6587www.a.com\u3002\u4e0b", {{2, 11}}},
        BareLinkCase{u"go http://a.com/x@y.org now", {{3, 23}}},
        BareLinkCase{u"http://a.b\u00a0www.c.d", {{0, 10}, {11, 18}}},
        BareLinkCase{u"mail a.b@c.de, now", {{5, 13}}},
        BareLinkCase{u"u.ser+tag@ex-ample.co.uk.", {{0, 24}}},
        BareLinkCase{u".a@b.cd", {{1, 7}}},
        BareLinkCase{u"x@y and a@b.c_", {}},
        BareLinkCase{u"a@bc.de-f_", {{0, 8}}},
        BareLinkCase{u"www.x.com/a@b.org c@d.org", {{0, 17}, {18, 25}}},
        BareLinkCase{u"a@b.cd@e.fg", {{0, 6}}},
        // Schemes and "www." after word characters, inside each other and back to back.
        BareLinkCase{u"xhttps://a.b https://c.d", {{13, 24}}},
        BareLinkCase{u"http://https://x.y", {{0, 18}}},
        BareLinkCase{u"www.www.a.b", {{0, 11}}},
        BareLinkCase{u"_www.a.b www.c.d", {{9, 16}}},
        BareLinkCase{u"httpss://a.b a.https://b.c", {{15, 26}}},
        BareLinkCase{u"\u4e2dhttps://a.b,www.c.d", {{1, 20}}},
        BareLinkCase{u"www.a.b http://c.d www.e.f https://g.h", {{0, 7}, {8, 18}, {19, 26}, {27, 38}}},
        BareLinkCase{u"https:/a.b http:/ www a.www.b", {{24, 29}}},
        BareLinkCase{u"(www.a.b)(http://c.d)", {{1, 8}, {10, 20}}}));

TEST(MkInlineStructureTest, OffsetsMapToChildrenByMarkdownSpan)
{
    // "ab" [0, 2], "**c**" [2, 7], "![i](s)" [7, 14], an unknown block child [14, 14].
    const auto paragraph = std::make_shared<MkParagraphNode>(
        QStringLiteral("p"), QString(),
        MkParagraphNode::Options{
            .children = InlineCodec::parseParagraphInlineNodes(QStringLiteral("ab**c**![i](s)"))});
    // A child that is not inline takes up no Markdown, and the lookups below have to pass over it.
    paragraph->addChild(std::make_shared<MkNode>(QStringLiteral("other")));
    const QList<MkNode::Ptr> children = paragraph->children();
    ASSERT_EQ(children.size(), 4);

    // Raw pointers are compared, so the very same nodes must come back, not equal copies.
    const auto ids = [](const QList<MkNode::Ptr> &nodes) {
        QList<MkNode *> found;
        for (const auto &node : nodes) {
            found.append(node.get());
        }
        return found;
    };
    EXPECT_EQ(ids(inlineNodesAtBlockMarkdownOffset(children, 0)), (QList<MkNode *>{children[0].get()}));
    // Spans include both their ends, so the place between two children belongs to each of them.
    EXPECT_EQ(ids(inlineNodesAtBlockMarkdownOffset(children, 2)),
              (QList<MkNode *>{children[0].get(), children[1].get()}));
    // The end of the image is at 14, where the block child would also stand, yet the image alone
    // is returned.
    EXPECT_EQ(ids(inlineNodesAtBlockMarkdownOffset(children, 14)), (QList<MkNode *>{children[2].get()}));
    EXPECT_TRUE(inlineNodesAtBlockMarkdownOffset(children, 15).isEmpty());

    const auto atBoundary = inlineMarkdownPositionAtBlockMarkdownOffset(children, 2);
    ASSERT_TRUE(atBoundary);
    // Where two spans meet, a single position goes to the earlier child, at its end.
    EXPECT_EQ(atBoundary->node(), children[0]);
    EXPECT_EQ(atBoundary->offset(), 2);
    EXPECT_EQ(atBoundary->offsetSpace(), OffsetSpace::markdown);
    const auto inBold = inlineMarkdownPositionAtBlockMarkdownOffset(children, 4);
    ASSERT_TRUE(inBold);
    EXPECT_EQ(inBold->node(), children[1]);
    // The offset counts the node's own Markdown including its markers: 4 less the start at 2 gives
    // 2, just after the opening stars.
    EXPECT_EQ(inBold->offset(), 2);
    EXPECT_FALSE(inlineMarkdownPositionAtBlockMarkdownOffset(children, 99));
    // A list with no inline child gives no position even at offset 0.
    EXPECT_FALSE(inlineMarkdownPositionAtBlockMarkdownOffset({children[3]}, 0));

    // The offset is relative to the given node and may lie outside it: a negative one leads to the
    // sibling before.
    EXPECT_EQ(findAdjacentInlineNodeAtMarkdownOffset(*children[1], -3), children[0]);
    // The bold run is 5 characters long in Markdown, so its end already leads to the next sibling,
    // while 2 lies inside and gives none.
    EXPECT_EQ(findAdjacentInlineNodeAtMarkdownOffset(*children[1], 5), children[2]);
    EXPECT_EQ(findAdjacentInlineNodeAtMarkdownOffset(*children[1], 2), nullptr);
    EXPECT_EQ(findAdjacentInlineNodeAtMarkdownOffset(*children[0], 0), nullptr);
    // The next sibling is no inline node.
    EXPECT_EQ(findAdjacentInlineNodeAtMarkdownOffset(*children[2], 99), nullptr);
}

TEST(MkInlineStructureTest, EditableRawDisplay)
{
    // Single plain letters separate the constructs, so each styled run and object becomes a node
    // of its own.
    const QList<MkNode::Ptr> nodes = InlineCodec::parseParagraphInlineNodes(
        QStringLiteral("a![i](s)b$m$c[l](u)d[r][x]e`c`f**b**g*i*h~~s~~i==h==j\\*"));
    QStringList editable;
    for (const auto &node : nodes) {
        if (hasEditableRawDisplay(*node)) {
            editable.append(mkDescribeInlineNode(*node));
        }
    }
    // The plain letters between are absent, but the last run is listed although it has no style:
    // its escape makes its Markdown differ from the text it shows.
    EXPECT_EQ(editable.join(u' '), QStringLiteral(
        "img[i|s||] math[m] link[l|u] ref[r|x] C\"c\" B\"b\" I\"i\" S\"s\" H\"h\" \"j*\"{j\\*}"));
    EXPECT_FALSE(hasEditableRawDisplay(*nodes.first()));
    // A paragraph is a block and no inline node, so the answer is false whatever it holds.
    EXPECT_FALSE(hasEditableRawDisplay(MkParagraphNode(QStringLiteral("p"), QString())));
}

} // namespace

#include "editor/note_export/html/mk_html_note_renderer.h"
#include "editor/note_export/mk_fake_note_export_visual_renderer.h"
#include "foundation/mk_async.h"
#include "support/mk_test_paths.h"

#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

QString readFixture(const QString &name)
{
    QFile file(mkTestFixturePath(QLatin1String("note_export/") + name));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

// Resolves "pic.png" to the fixture's picture, as a cloud note's resolver gives a cached copy.
NoteExportResourceResolver fixtureResolver(QStringList *asked = nullptr)
{
    return [asked](QString reference) -> QCoro::Task<std::optional<QString>> {
        if (asked) {
            asked->append(reference);
        }
        if (reference == QLatin1String("pic.png")) {
            co_return mkTestFixturePath(QStringLiteral("note_export/pic.png"));
        }
        co_return std::nullopt;
    };
}

QString renderPage(const QString &source, MkFakeNoteExportVisualRenderer &visuals,
                   NoteExportResourceResolver resolver = {}, const QString &title = {})
{
    return mkWaitFor(HtmlNoteRenderer::render(source, std::move(resolver), title, visuals));
}

// The body between "<main>" and "</main>" of a page.
QString bodyOf(const QString &page)
{
    const qsizetype start = page.indexOf(QLatin1String("  <main>\n")) + 9;
    const qsizetype end = page.lastIndexOf(QLatin1String("\n  </main>"));
    return page.mid(start, end - start);
}

QString renderBody(const QString &source)
{
    MkFakeNoteExportVisualRenderer visuals;
    return bodyOf(renderPage(source, visuals));
}

} // namespace

TEST(HtmlNoteRendererTest, FixtureNoteGivesItsGoldenPage)
{
    const QString note = readFixture(QStringLiteral("note.md"));
    ASSERT_FALSE(note.isEmpty());
    MkFakeNoteExportVisualRenderer visuals;
    visuals.failingTex = {QStringLiteral("x<y")};
    const QString page =
        renderPage(note, visuals, fixtureResolver(), QStringLiteral("Plans <draft> & notes"));
    if (qEnvironmentVariableIsSet("MK_WRITE_GOLDEN")) {
        QFile out(mkTestFixturePath(QStringLiteral("note_export/page.html")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(page.toUtf8());
    }
    EXPECT_EQ(page.toStdString(), readFixture(QStringLiteral("page.html")).toStdString());
    // Visuals are drawn one after another in document order; math gets decoded TeX.
    EXPECT_EQ(visuals.calls,
              (QStringList{QStringLiteral("math:a+b"), QStringLiteral("math:x<y"),
                           QStringLiteral("mermaid:graph TD; A-->B\n"),
                           QStringLiteral("scratch:{\"width\": 800, \"height\": 600}\n assets:1")}));
}

TEST(HtmlNoteRendererTest, RepeatedHeadingsGetFinalUniqueIds)
{
    const QString body = renderBody(QStringLiteral("# Intro\n\n# Intro\n\n# Intro 2\n\n[toc]\n"));
    EXPECT_TRUE(body.contains(QLatin1String("<h1 id=\"intro\">Intro</h1>")));
    EXPECT_TRUE(body.contains(QLatin1String("<h1 id=\"intro-2\">Intro</h1>")));
    EXPECT_TRUE(body.contains(QLatin1String("<h1 id=\"intro-2-2\">Intro 2</h1>")));
    EXPECT_TRUE(body.contains(QLatin1String(
        "<a href=\"#intro-2-2\" class=\"mk-toc-level-1\">Intro 2</a>")));
}

TEST(HtmlNoteRendererTest, HeadingIdComesFromEscapedFirstChild)
{
    EXPECT_TRUE(renderBody(QStringLiteral("## Q&A\n")).contains(
        QLatin1String("<h2 id=\"qampa\">Q&amp;A</h2>")));
    EXPECT_TRUE(renderBody(QStringLiteral("### *Stress* test\n")).contains(
        QLatin1String("<h3 id=\"stress\">")));
}

TEST(HtmlNoteRendererTest, EveryTocParagraphListsAllHeadings)
{
    const QString body = renderBody(QStringLiteral("[toc]\n\n# A\n\n## B\n\n[toc]\n"));
    const QString nav = QStringLiteral(
        "<nav class=\"mk-toc\">\n<a href=\"#a\" class=\"mk-toc-level-1\">A</a>\n"
        "<a href=\"#b\" class=\"mk-toc-level-2\">B</a>\n</nav>\n");
    EXPECT_EQ(body, nav + QStringLiteral("<h1 id=\"a\">A</h1>\n<h2 id=\"b\">B</h2>\n") + nav);
}

TEST(HtmlNoteRendererTest, NodesThatAnAlertMovesOrDropsAreTransformedAsWhereTheyStand)
{
    // The alert's title goes before the table of contents, an emptied first paragraph leaves
    // the quote, and shortcodes are replaced in a task item's text and in a heading's id.
    const QString body = renderBody(QStringLiteral(
        "> [!NOTE]\n> [toc]\n\n> [!TIP]\n>\n> ![x](a.png#width=5) :smile: `#abc`\n\n"
        "# H :tada:\n\n- [ ] :smile: task\n"));
    const std::string expected =
        "<div class=\"mk-alert mk-alert-note\" style=\"margin: 0 0 16px; padding: 2px 18px; "
        "border-left: 4px solid #1463a5;\">\n"
        "<p class=\"mk-alert-title\" style=\"font-weight: 600; color: #1463a5;\">Note</p>\n"
        "<nav class=\"mk-toc\">\n"
        "<a href=\"#h-\" class=\"mk-toc-level-1\">H \xF0\x9F\x8E\x89</a>\n"
        "</nav>\n"
        "</div>\n"
        "<div class=\"mk-alert mk-alert-tip\" style=\"margin: 0 0 16px; padding: 2px 18px; "
        "border-left: 4px solid #1a7f37;\">\n"
        "<p class=\"mk-alert-title\" style=\"font-weight: 600; color: #1a7f37;\">Tip</p>\n"
        "<p><img src=\"a.png\" alt=\"x\" width=\"5\" /> \xF0\x9F\x98\x84 <code>#abc<span "
        "class=\"mk-color-swatch\" style=\"display: inline-block; width: .8em; height: .8em; "
        "margin-left: .3em; border: 1px solid rgba(0, 0, 0, .25); border-radius: 2px; "
        "vertical-align: -.05em; background-color: #abc;\"></span></code></p>\n"
        "</div>\n"
        "<h1 id=\"h-\">H \xF0\x9F\x8E\x89</h1>\n"
        "<ul>\n"
        "<li><input type=\"checkbox\" disabled=\"\" /> \xF0\x9F\x98\x84 task</li>\n"
        "</ul>\n";
    EXPECT_EQ(body.toStdString(), expected);
}

TEST(HtmlNoteRendererTest, TableOfContentsWithoutHeadingsIsEmptyNav)
{
    EXPECT_EQ(renderBody(QStringLiteral("[TOC]\n")),
              QStringLiteral("<nav class=\"mk-toc\">\n</nav>\n"));
    // Inside a quote too.
    EXPECT_TRUE(renderBody(QStringLiteral("> [ToC]\n\n# A\n"))
                    .contains(QLatin1String("<blockquote>\n<nav class=\"mk-toc\">\n<a href=\"#a\"")));
}

TEST(HtmlNoteRendererTest, LinkFiltersRunOutsideFencesOnly)
{
    const QString body = renderBody(QStringLiteral(
        "Q? [Label *x*](mk:card:id=c1) tail\n\nOld style [card](mk:id=c2)   \n\n"
        "```\n[L](mk:card:id=c3)\n```\n\n[Do it](mk:todo:due=2024-01-01) now\n"));
    EXPECT_TRUE(body.contains(QLatin1String("<p>Q? Label <em>x</em> tail</p>")));
    EXPECT_TRUE(body.contains(QLatin1String("<p>Old style</p>")));
    EXPECT_TRUE(body.contains(QLatin1String("[L](mk:card:id=c3)")));
    EXPECT_TRUE(body.contains(QLatin1String("<p>Do it now</p>")));
}

TEST(HtmlNoteRendererTest, FailedMathBecomesEscapedCode)
{
    MkFakeNoteExportVisualRenderer visuals;
    visuals.failingTex = {QStringLiteral("a+b"), QStringLiteral("a<b")};
    const QString body = bodyOf(renderPage(QStringLiteral("$a+b$ and $a<b$\n"), visuals));
    EXPECT_EQ(body, QStringLiteral("<p><code>$a+b$</code> and <code>$a&lt;b$</code></p>\n"));
}

TEST(HtmlNoteRendererTest, ThrowingVisualRendererKeepsTheCodeBlock)
{
    MkFakeNoteExportVisualRenderer visuals;
    visuals.throws = true;
    const QString body = bodyOf(renderPage(QStringLiteral("```mermaid\nA-->B\n```\n"), visuals));
    EXPECT_EQ(body, QStringLiteral("<pre><code class=\"language-mermaid\">A--&gt;B\n</code></pre>\n"));
}

TEST(HtmlNoteRendererTest, EmbedsByKindAndSource)
{
    const QString assets = QStringLiteral(
        "\n<!-- mk-assets -->\n<!-- Auto-generated by Mnemark. Do not edit or delete this block; "
        "embedded media data is stored here. -->\nvideo:00000001: data:video/mp4;base64,AAAA\n"
        "image:00000002: data:image/png;base64,iVBO\n<!-- /mk-assets -->\n");
    struct Case
    {
        QString markdown;
        QString expected;
    };
    const QList<Case> cases{
        {QStringLiteral("![v](mk:video:00000001)"),
         QStringLiteral("<video src=\"data:video/mp4;base64,AAAA\" controls=\"\" "
                        "preload=\"metadata\"></video>")},
        {QStringLiteral("![i](mk:image:00000002#height=12.5)"),
         QStringLiteral("<img src=\"data:image/png;base64,iVBO\" alt=\"i\" height=\"12.5\" />")},
        // An asset that the note does not hold, and a relative file of a local note, stay.
        {QStringLiteral("![m](mk:image:ffffffff)"),
         QStringLiteral("<img src=\"mk:image:ffffffff\" alt=\"m\" />")},
        {QStringLiteral("![r](media/clip.mp3)"),
         QStringLiteral("<audio src=\"media/clip.mp3\" controls=\"\" preload=\"metadata\"></audio>")},
    };
    for (const Case &entry : cases) {
        EXPECT_EQ(renderBody(entry.markdown + QLatin1Char('\n') + assets),
                  QLatin1String("<p>") + entry.expected + QLatin1String("</p>\n"))
            << entry.markdown.toStdString();
    }
}

TEST(HtmlNoteRendererTest, ResolverIsAskedOnlyForRelativeReferences)
{
    QStringList asked;
    MkFakeNoteExportVisualRenderer visuals;
    const QString body = bodyOf(renderPage(
        QStringLiteral("![a](pic.png) ![b](https://x.org/p.png) ![c](/abs/p.png) ![d](my%20missing.png)\n"),
        visuals, fixtureResolver(&asked)));
    EXPECT_EQ(asked, (QStringList{QStringLiteral("pic.png"), QStringLiteral("my missing.png")}));
    EXPECT_TRUE(body.contains(QLatin1String("<img src=\"data:image/png;base64,")));
    EXPECT_TRUE(body.contains(QLatin1String("src=\"my%20missing.png\"")));
}

TEST(HtmlNoteRendererTest, AttributeValuesCannotBreakOut)
{
    const QString body = renderBody(QStringLiteral(
        "![x\"y](a\"onerror=\"alert(1)) ![z](mk:image:00000003)\n\n"
        "<!-- mk-assets -->\n<!-- Auto-generated by Mnemark. Do not edit or delete this block; "
        "embedded media data is stored here. -->\n"
        "image:00000003: data:image/png;base64,AA\"onload=\"alert(2)\n<!-- /mk-assets -->\n"));
    EXPECT_FALSE(body.contains(QLatin1String("\"onerror")));
    EXPECT_FALSE(body.contains(QLatin1String("\"onload")));
    EXPECT_TRUE(body.contains(QLatin1String("AA&quot;onload=&quot;alert(2)")));
    EXPECT_TRUE(body.contains(QLatin1String("alt=\"x&quot;y\"")));
}

TEST(HtmlNoteRendererTest, PageTemplateEscapesTheTitleAndEndsWithLineFeed)
{
    MkFakeNoteExportVisualRenderer visuals;
    const QString page = renderPage(QString(), visuals, {}, QStringLiteral("a<b & \"c\""));
    EXPECT_TRUE(page.startsWith(QLatin1String("<!doctype html>\n<html lang=\"en\">\n<head>\n")));
    EXPECT_TRUE(page.contains(QLatin1String("  <title>a&lt;b &amp; &quot;c&quot;</title>\n")));
    EXPECT_TRUE(page.endsWith(QLatin1String("  </main>\n</body>\n</html>\n")));
}

TEST(HtmlNoteRendererTest, MimeTypesByExtension)
{
    const QList<std::pair<QString, QString>> cases{
        {QStringLiteral("/a/B.PNG"), QStringLiteral("image/png")},
        {QStringLiteral("c:\\x\\y.jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("d.svg"), QStringLiteral("image/svg+xml")},
        {QStringLiteral("e.oga"), QStringLiteral("audio/ogg")},
        {QStringLiteral("f.webm"), QStringLiteral("video/webm")},
        {QStringLiteral("g.mov"), QStringLiteral("video/quicktime")},
        {QStringLiteral("dir.v2/noext"), QStringLiteral("application/octet-stream")},
        {QStringLiteral("h.txt"), QStringLiteral("application/octet-stream")},
    };
    for (const auto &[path, type] : cases) {
        EXPECT_EQ(HtmlNoteRenderer::mimeTypeForPath(path), type) << path.toStdString();
    }
}

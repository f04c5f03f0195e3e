// Notes written back, unedited or from their nodes, must keep what other Markdown readers make of
// them: the HTML that libcmark-gfm renders of the written text equals that of the original.

#include "editor/mk_editor/document/markdown/mk_gfm_html.h"
#include "editor/mk_editor/document/markdown/mk_markdown_document_codec.h"
#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/document/mk_markdown_test_support.h"

#include <gtest/gtest.h>

namespace {

QString withCrLf(QString text)
{
    return text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
}

// What writing a note keeps of its text: LF line ends and no final line end.
QString asWritten(QString text)
{
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    while (text.endsWith(QLatin1Char('\n'))) {
        text.chop(1);
    }
    return text;
}

int countOf(const QList<MkNode::Ptr> &blocks, const std::type_info &kind)
{
    int count = 0;
    for (const auto &block : blocks) {
        count += typeid(*block) == kind ? 1 : 0;
        count += countOf(block->children(), kind);
    }
    return count;
}

void expectSameHtml(const QString &original, const QString &written)
{
    if (const auto before = mkRenderGfmHtml(original)) {
        EXPECT_EQ(mkStd(*before), mkStd(*mkRenderGfmHtml(written)))
            << "written: " << mkStd(mkVisibleText(written));
    }
}

struct LineEnds
{
    const char *name;
    QString (*apply)(QString);
};

const LineEnds kLineEnds[] = {{"Lf", [](QString text) { return text; }}, {"CrLf", withCrLf}};

struct ListCodeCase
{
    const char *name;
    const char *markdown;
    int rules; // rules that other readers see as well
};

class MkListItemCodeTest
    : public testing::TestWithParam<std::tuple<ListCodeCase, LineEnds>>
{
};

TEST_P(MkListItemCodeTest, LinesOfAnItemsFencedCodeStayInTheItem)
{
    const auto &[testCase, lineEnds] = GetParam();
    const QString markdown = lineEnds.apply(QString::fromUtf8(testCase.markdown));

    const auto document = MkDocument::fromMarkdown(markdown, std::nullopt);
    EXPECT_EQ(mkStd(mkVisibleText(document->exportSource())),
              mkStd(mkVisibleText(asWritten(markdown))));

    const QList<MkNode::Ptr> full = MkMarkdownDocumentCodec::parseNodes(markdown);
    EXPECT_EQ(countOf(full, typeid(MkHorizontalRuleNode)), testCase.rules);
    EXPECT_EQ(countOf(full, typeid(MkTocNode)), 0);
    expectSameHtml(markdown, document->exportSource());
    // Written from its nodes, as after an edit.
    expectSameHtml(markdown, MkMarkdownDocumentCodec::exportNodes(full));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MkListItemCodeTest,
    testing::Combine(
        testing::Values(
            ListCodeCase{"OrderedItem",
                         "1. Step one\n\n   ```text\n   a\n   ---\n   b\n   ```\n\n2. Two\n", 0},
            ListCodeCase{"NestedItem",
                         "- outer\n  - inner\n\n    ```\n    ---\n    [toc]\n    - x\n    ```\n"
                         "  - next\n",
                         0},
            ListCodeCase{"FenceOfTheOuterItemAfterANestedOne",
                         "- a\n  - b\n\n  ```\n  - c\n  ---\n  ```\n- d\n", 0},
            ListCodeCase{"TildeFence", "- a\n\n  ~~~\n  ---\n  ```\n  ---\n  ~~~\n- b\n", 0},
            ListCodeCase{"UnclosedFenceEndsWithTheItem", "- a\n\n  ```\n  ---\n\n---\n", 1},
            ListCodeCase{"ListInAQuote", "> 1. a\n>\n>    ```\n>    ---\n>    ```\n", 0},
            ListCodeCase{"RuleIndentedIntoAnItem", "- Bar\n  ---\n  baz\n", 0},
            ListCodeCase{"RuleIndentedAsCode", "Foo\n    ---\n\n    [toc]\n", 0},
            ListCodeCase{"RuleAfterTheList", "- a\n\n  text\n\n---\n", 1}),
        testing::ValuesIn(kLineEnds)),
    [](const auto &info) {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    });

} // namespace

// Inline math: the typesetter's start-up (loading the MathJax bundle into the script engine) and
// 1,000 distinct formulas typeset and measured through the formula box and its probe, the boxes
// asking the typesetter's thread as an editor's do, against node running the same bundle on the
// same formulas in this run (goal: at most 2 times node);
// and a second layout of a paragraph holding 200 formulas whose metrics are known, against the
// same paragraph without them (goal: at most 1.5 times). Prints milliseconds and the ratios.
#include "bench/support/mk_timed_runs.h"
#include "editor/mk_editor/document/model/mk_text_node.h"
#include "editor/mk_editor/view/layout/embedded/mk_tex_math_box.h"
#include "editor/mk_editor/view/layout/embedded/mk_tex_math_typesetter.h"
#include "editor/mk_editor/view/layout/mk_text_box_handle.h"
#include "editor/mk_editor/view/layout/mk_text_node_layout.h"
#include "editor/mk_editor/view/mk_inline_math_measurement_host.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace {

constexpr int kFormulas = 1000;
constexpr int kParagraphFormulas = 200;
constexpr double kEm = 18 * 1.1;

QStringList distinctFormulas()
{
    const QStringList shapes{QStringLiteral("x_{%1}^2+\\frac{%1}{b}"),
                             QStringLiteral("e^{i\\pi %1}+1=0"),
                             QStringLiteral("\\sqrt{a_%1+b^{2}}"),
                             QStringLiteral("\\sum_{k=1}^{%1} k^2"),
                             QStringLiteral("\\alpha_{%1}\\beta-\\gamma")};
    QStringList formulas;
    for (int index = 0; index < kFormulas; ++index) {
        formulas.append(shapes.at(index % shapes.size()).arg(index));
    }
    return formulas;
}

struct NodeFigures
{
    double startupMilliseconds = 0;
    double formulasMilliseconds = 0;
    bool ran = false;
};

NodeFigures nodeFigures(const QString &node, const QString &bundle, const QStringList &formulas)
{
    QTemporaryDir folder;
    const QString input = folder.path() + QStringLiteral("/formulas.json");
    QFile file(input);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(QJsonDocument(QJsonArray::fromStringList(formulas)).toJson());
    file.close();
    const QString script = QStringLiteral(R"(
const fs = require("fs"), vm = require("vm");
const [bundle, input, em] = process.argv.slice(1);
const source = fs.readFileSync(bundle, "utf8");
const formulas = JSON.parse(fs.readFileSync(input, "utf8"));
let start = process.hrtime.bigint();
const context = vm.createContext({});
vm.runInContext(source, context);
const startup = Number(process.hrtime.bigint() - start) / 1e6;
start = process.hrtime.bigint();
for (const tex of formulas) JSON.parse(context.mkMathJax.typeset(tex, Number(em)));
console.log(JSON.stringify({ startup, formulas: Number(process.hrtime.bigint() - start) / 1e6 }));
)");
    QProcess process;
    process.start(node, {QStringLiteral("-e"), script, bundle, input, QString::number(kEm)});
    process.waitForFinished(600000);
    const QJsonObject answer =
        QJsonDocument::fromJson(process.readAllStandardOutput()).object();
    NodeFigures figures;
    figures.ran = answer.contains(QStringLiteral("formulas"));
    figures.startupMilliseconds = answer.value(QStringLiteral("startup")).toDouble();
    figures.formulasMilliseconds = answer.value(QStringLiteral("formulas")).toDouble();
    return figures;
}

class BenchTextBox : public MkTextBoxHandle
{
public:
    std::optional<QSizeF> laidOutSize() const override { return QSizeF(800, 4000); }
    QPointF localToGlobal(const QPointF &local) const override { return local; }
    QPointF globalToLocal(const QPointF &global) const override { return global; }
};

// Words with a formula between every two, or the same words alone.
struct Paragraph
{
    QString text;
    MkInlineSpan::Ptr span;
    QList<MkPlaceholderDimensions> placeholders;
};

Paragraph makeParagraph(bool withFormulas, const MkTextStyle &style)
{
    Paragraph paragraph;
    QList<MkInlineSpan::Ptr> children;
    for (int index = 0; index < kParagraphFormulas; ++index) {
        const QString words = QStringLiteral("step %1 gives ").arg(index);
        children.append(MkInlineSpan::text(words));
        paragraph.text += words;
        if (withFormulas) {
            children.append(MkInlineSpan::placeholder());
            paragraph.text += QChar::ObjectReplacementCharacter;
            paragraph.placeholders.append(MkPlaceholderDimensions{
                QSizeF(44 + index % 7, 25), MkPlaceholderAlignment::baseline,
                MkTextBaseline::alphabetic, 18.5});
        }
    }
    paragraph.span = MkInlineSpan::text(QString(), style, children);
    return paragraph;
}

// Lays a paragraph out at one width and then, at each repeat, at another: the layout a
// paragraph gets again when its formulas' metrics or the view's width change.
class SecondLayouts
{
public:
    SecondLayouts(const Paragraph &paragraph, const MkTextStyle &style)
        : m_node(std::make_shared<MkTextNode>(QList<MkNode::Ptr>{}, QStringLiteral("bench"),
                                              paragraph.text)),
          m_layout(m_node, std::make_shared<BenchTextBox>(), paragraph.text, style, 27,
                   paragraph.span,
                   [placeholders = paragraph.placeholders](double) { return placeholders; })
    {
        run();
    }

    // Twenty second layouts, each with the placeholders' boxes that the paragraph places its
    // formulas by.
    void run()
    {
        for (int repeat = 0; repeat < kRepeats; ++repeat) {
            m_layout.updateLayoutInputs(Qt::LeftToRight, (m_round++ % 2) ? 640 : 800);
            m_sink = m_sink + m_layout.textPainter().height()
                + m_layout.textPainter().placeholderBoxes().size();
        }
    }

    static constexpr int kRepeats = 20;

private:
    std::shared_ptr<MkTextNode> m_node;
    MkTextNodeLayout m_layout;
    int m_round = 0;
    volatile double m_sink = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication application(argc, argv);
    const QString bundle = MkMathJaxTypesetter::defaultBundlePath();
    const QStringList formulas = distinctFormulas();

    MkMathJaxTypesetter typesetter(bundle);
    QElapsedTimer timer;
    timer.start();
    if (!typesetter.isAvailable()) {
        std::fprintf(stderr, "the math bundle is missing: %s\n", qPrintable(bundle));
        return 2;
    }
    const double startup = timer.nsecsElapsed() / 1e6;
    MkTexMathTypesetter::install(&typesetter);
    MkTextStyle mathStyle;
    mathStyle.fontSize = kEm;
    timer.restart();
    // As an editor asks: every formula laid out at once, measured as its source, typeset on the
    // typesetter's thread and measured again once its answer is in.
    double widths = 0;
    int fallbacks = 0;
    int answered = 0;
    QList<std::shared_ptr<MkInlineMathLayoutProbe>> probes;
    QList<std::shared_ptr<MkInlineMathNaturalWidthBox>> boxes;
    for (const QString &tex : formulas) {
        auto probe = std::make_shared<MkInlineMathLayoutProbe>();
        auto box = mkBuildInlineMathProbe(probe, tex, mathStyle, 1.0);
        static_cast<MkTexMathBox *>(probe->child())->typesetInBackground([&answered] { ++answered; });
        box->layout(MkBoxConstraints{});
        probes.append(std::move(probe));
        boxes.append(std::move(box));
    }
    while (answered < kFormulas) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    }
    for (qsizetype index = 0; index < probes.size(); ++index) {
        boxes.at(index)->layout(MkBoxConstraints{});
        widths += mkMeasureInlineMathLayout(*probes.at(index)).size.width();
        fallbacks += static_cast<MkTexMathBox *>(probes.at(index)->child())->isFallback() ? 1 : 0;
    }
    const double typeset = timer.nsecsElapsed() / 1e6;
    MkTexMathTypesetter::install(nullptr);

    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
    const NodeFigures baseline = node.isEmpty() ? NodeFigures{} : nodeFigures(node, bundle, formulas);
    std::printf("inline_math_bench: %d distinct formulas at %.1f px (%d fell back, %.0f px wide in all), "
                "up to %lld engines\n",
                kFormulas, kEm, fallbacks, widths, static_cast<long long>(typesetter.engineCount()));
    std::printf("%-32s %12s %12s %8s\n", "", "engine (ms)", "node (ms)", "ratio");
    const auto ratio = [](double value, double base) { return base > 0 ? value / base : 0.0; };
    std::printf("%-32s %12.1f %12.1f %8.2f\n", "start-up (loading the bundle)", startup,
                baseline.startupMilliseconds, ratio(startup, baseline.startupMilliseconds));
    const double typesetRatio = ratio(typeset, baseline.formulasMilliseconds);
    std::printf("%-32s %12.1f %12.1f %8.2f  (goal <= 2)\n", "1,000 typeset and measured", typeset,
                baseline.formulasMilliseconds, typesetRatio);
    if (!baseline.ran) {
        std::printf("node did not run: no baseline\n");
    }

    MkTextStyle body;
    body.fontFamily = QStringLiteral("DejaVu Sans");
    body.fontSize = 18;
    body.height = 1.5;
    // Both paragraphs in turns, as this thread's CPU time, so that other work on the machine
    // counts for neither.
    SecondLayouts withFormulas(makeParagraph(true, body), body);
    SecondLayouts wordsAlone(makeParagraph(false, body), body);
    const auto [formulaRuns, wordRuns] = mkTimeCpuRunsInTurns([&] { withFormulas.run(); },
                                                              [&] { wordsAlone.run(); }, 15);
    const double withMilliseconds = formulaRuns.medianMilliseconds / SecondLayouts::kRepeats;
    const double withoutMilliseconds = wordRuns.medianMilliseconds / SecondLayouts::kRepeats;
    const double layoutRatio = ratio(withMilliseconds, withoutMilliseconds);
    std::printf("%-32s %12.3f %12.3f %8.2f  (goal <= 1.5; baseline: the words alone)\n",
                "second layout, 200 formulas", withMilliseconds, withoutMilliseconds, layoutRatio);
    return 0;
}

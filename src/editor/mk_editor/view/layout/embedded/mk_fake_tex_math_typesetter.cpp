/*
 * Answers formulas from a table filled beforehand. Both ways of asking end in typeset, which
 * records the formula and em before looking in the table, so failed lookups are recorded too. In
 * deferred mode a request is recorded when answerRequests works through the queue, not when it
 * comes in.
 */
#include "editor/mk_editor/view/layout/embedded/mk_fake_tex_math_typesetter.h"

#include <utility>

MkTexMathTypesetting MkFakeTexMathTypesetter::boxTypesetting(double widthEx, double heightEx,
                                                             double depthEx)
{
    // 1000 units an em, as MathJax writes its pictures; an ex is half of it.
    const double width = widthEx * 500;
    const double height = heightEx * 500;
    const double depth = depthEx * 500;
    // The top edge is depth - height, which puts the baseline at y = 0: height 2 and depth 0.5
    // give a top of -750 and a box 1000 tall, reaching 250 below it.
    const QString svg = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1ex\" height=\"%2ex\" "
        "viewBox=\"0 %3 %4 %5\"><rect x=\"0\" y=\"%3\" width=\"%4\" height=\"%5\" "
        "fill=\"currentColor\"/></svg>")
                            .arg(widthEx)
                            .arg(heightEx)
                            .arg(depth - height)
                            .arg(width)
                            .arg(height);
    return MkTexMathTypesetting{svg.toUtf8(), widthEx, heightEx, depthEx};
}

std::optional<MkTexMathTypesetting> MkFakeTexMathTypesetter::typeset(const QString &tex, double em)
{
    m_requested.append(tex);
    m_requestedEm.append(em);
    const auto found = m_typesettings.constFind(tex);
    if (found == m_typesettings.constEnd()) {
        return std::nullopt;
    }
    return *found;
}

MkTexMathTypesetter::Lookup MkFakeTexMathTypesetter::typesetOrRequest(const QString &tex, double em,
                                                                      Ready ready)
{
    if (!m_deferred) {
        return Lookup{true, typeset(tex, em)};
    }
    m_waiting.append(Waiting{tex, em, std::move(ready)});
    return Lookup{false, std::nullopt};
}

qsizetype MkFakeTexMathTypesetter::answerRequests()
{
    // The queue is emptied before any callback runs, so a request made from inside one waits for
    // the next call and does not change the list being walked.
    const QList<Waiting> waiting = std::exchange(m_waiting, {});
    for (const Waiting &request : waiting) {
        const Typesetting typesetting = typeset(request.tex, request.em);
        if (request.ready) {
            request.ready(typesetting);
        }
    }
    return waiting.size();
}

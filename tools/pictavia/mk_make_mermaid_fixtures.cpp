// Writes tests/fixtures/pictavia/svg/mermaid/{flowchart,sequence,class,pie,state}.svg: what the
// pinned mermaid from tools/node_modules makes of five small diagrams with SVG text labels, laid out by
// a headless web engine page (mermaid measures its labels in a real layout).
//   cmake -DMK_BUILD_FIXTURE_TOOLS=ON ... && cmake --build <dir> --target mk_make_mermaid_fixtures
//   QT_QPA_PLATFORM=offscreen <dir>/mk_make_mermaid_fixtures [source folder]
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>

#include <cstdio>
#include <utility>
#include <vector>

namespace {

// Each pair holds the base name of the output file and the diagram's source text. The position in
// this list is also the tag that a render answer carries back, so diagrams are rendered one at a
// time in this order.
const std::vector<std::pair<const char *, const char *>> kMermaidFixtureDiagrams = {
    {"flowchart", "flowchart TD\n"
                  "  A[Start] --> B{Ready?}\n"
                  "  B -->|yes| C[Build]\n"
                  "  B -->|no| D[Wait]\n"
                  "  D --> B\n"
                  "  C --> E((Done))\n"
                  "  A --> E\n"},
    {"sequence", "sequenceDiagram\n"
                 "  participant U as User\n"
                 "  participant E as Editor\n"
                 "  participant S as Store\n"
                 "  U->>E: type\n"
                 "  E->>S: save\n"
                 "  S-->>E: saved\n"
                 "  E--)U: done\n"
                 "  Note over E,S: autosave\n"},
    {"class", "classDiagram\n"
              "  class Note {\n"
              "    +String title\n"
              "    +save() bool\n"
              "  }\n"
              "  class Card\n"
              "  class Deck\n"
              "  Note <|-- Card\n"
              "  Deck o-- Card : holds\n"
              "  Deck ..> Note : reads\n"},
    {"pie", "pie title Notes by folder\n"
            "  \"Work\" : 42\n"
            "  \"Study\" : 30\n"
            "  \"Home\" : 18\n"},
    {"state", "stateDiagram-v2\n"
              "  [*] --> Draft\n"
              "  Draft --> Review : submit\n"
              "  Review --> Draft : changes\n"
              "  Review --> Published : approve\n"
              "  Published --> [*]\n"},
};

// Labels as SVG text everywhere mermaid has the choice, so the pictures hold no HTML.
const char *kMermaidFixtureConfig =
    "{startOnLoad: false, securityLevel: 'strict', theme: 'default', htmlLabels: false,"
    " flowchart: {htmlLabels: false, curve: 'basis'}, class: {htmlLabels: false},"
    " sequence: {}, fontFamily: 'sans-serif'}";

// Turns a text into a single-quoted JavaScript literal, so a diagram can be pasted into a script:
// it's becomes 'it\'s'.
QString jsString(const QString &text)
{
    QString quoted = text;
    // Backslashes must be doubled first; done later, the ones added for quotes and line breaks
    // would be doubled too. A raw line break would end the literal with a syntax error.
    quoted.replace(u'\\', QStringLiteral("\\\\")).replace(u'\'', QStringLiteral("\\'")).replace(u'\n', QStringLiteral("\\n"));
    return u'\'' + quoted + u'\'';
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QString source = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QFile script(source + QStringLiteral("/tools/node_modules/mermaid/dist/mermaid.min.js"));
    if (!script.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s: run scripts/setup\n", qPrintable(script.fileName()));
        return 1;
    }
    const QString mermaid = QString::fromUtf8(script.readAll());
    const QString output = source + QStringLiteral("/tests/fixtures/pictavia/svg/mermaid");
    QDir().mkpath(output);

    QWebEnginePage page;
    // The callbacks below hold these locals by reference. That works because main stays inside
    // exec() until the last one has run.
    int status = 0;
    std::size_t next = 0;
    QTimer poll;
    poll.setInterval(50);
    // Starts the diagram at next, or ends the program once all are done. The first arg() fills in
    // the text and the second then fills both %2 markers, so a diagram must not contain a marker
    // such as %1 itself.
    const auto renderNext = [&] {
        if (next == kMermaidFixtureDiagrams.size()) {
            application.exit(status);
            return;
        }
        // The answer carries its diagram's index: polls already on their way see the last one's.
        page.runJavaScript(QStringLiteral("mermaid.render('mk', %1).then(r => { window.mkOut = [%2, r.svg]; },"
                                          " e => { window.mkOut = [%2, 'error: ' + e]; });")
                               .arg(jsString(QString::fromUtf8(kMermaidFixtureDiagrams[next].second)))
                               .arg(next));
        // mermaid.render gives a promise, which runJavaScript does not wait for. The script
        // therefore leaves its outcome in window.mkOut and the timer asks for it every 50 ms.
        poll.start();
    };
    QObject::connect(&poll, &QTimer::timeout, [&] {
        page.runJavaScript(QStringLiteral("window.mkOut"), [&](const QVariant &result) {
            const QVariantList answer = result.toList();
            // Before the first outcome is stored the value is undefined and gives an empty list.
            // Several polls can be under way at once, so after diagram 0 is handled a late answer
            // tagged 0 no longer equals next, now 1, and is dropped.
            if (!poll.isActive() || answer.size() != 2 || answer.at(0).toULongLong() != next) {
                return;
            }
            poll.stop();
            const QString svg = answer.at(1).toString();
            const char *name = kMermaidFixtureDiagrams[next].first;
            // The prefix comes from the promise's rejection handler. A failed diagram only sets
            // the exit status, and the remaining ones are still rendered.
            if (svg.startsWith(u"error: ")) {
                std::fprintf(stderr, "%s: %s\n", name, qPrintable(svg));
                status = 1;
            } else {
                QFile file(output + QStringLiteral("/%1.svg").arg(QString::fromLatin1(name)));
                if (!file.open(QIODevice::WriteOnly) || file.write(svg.toUtf8() + '\n') < 0) {
                    std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
                    status = 1;
                }
            }
            // The index must move on before renderNext(), which reads it both to choose the
            // diagram and to tag the answer.
            ++next;
            renderNext();
        });
    });
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool ok) {
        if (!ok) {
            std::fprintf(stderr, "the blank page did not load\n");
            application.exit(1);
            return;
        }
        // Here arg() applies to the short literal alone, so percent signs inside the library text
        // stay untouched. Rendering starts from the callback, once the library is defined and
        // configured.
        page.runJavaScript(mermaid + QStringLiteral(";mermaid.initialize(%1);").arg(QString::fromLatin1(kMermaidFixtureConfig)),
                           [&](const QVariant &) { renderNext(); });
    });
    // Loading ends asynchronously, so the loadFinished handler is connected before this call and
    // runs from the event loop below.
    page.setHtml(QStringLiteral("<!doctype html><html><body></body></html>"), QUrl(QStringLiteral("about:blank")));
    return application.exec();
}

/*
 * Turns a code text into a span tree coloured by a highlight.js grammar, or null where no tree can
 * be made. A language name is normalized, then text, language, style and page form a key into a
 * bounded cache. On a miss, the engine's thread picks the grammar, parses the whole text, falls
 * back to parsing line by line, and flattens the nodes into styled runs. One entry point blocks
 * until the result is there; the other posts the work, waits briefly and otherwise returns null,
 * calling the waiting callbacks once the answer is cached.
 */
#include "editor/mk_editor/view/layout/embedded/mk_code_highlighter.h"

#include "editor/mk_editor/view/layout/embedded/mk_highlight_js_engine.h"
#include "editor/mk_editor/view/layout/mk_text_painter.h"
#include "foundation/mk_text.h"
#include "logging/mk_app_logger.h"

#include <QHash>
#include <QRegularExpression>
#include <QSemaphore>

#include <list>
#include <utility>

namespace {

// Names and the grammar each is registered with. Only these reach a grammar: "jsx" or "zsh"
// must not pick up a grammar through the library's own aliases.
const std::pair<const char *, const char *> kCodeLanguageNames[] = {
    {"bash", "bash"},
    {"shell", "shell"},         {"sh", "shell"},        {"zsh", "shell"},
    {"powershell", "powershell"}, {"ps1", "powershell"},
    {"dart", "dart"},
    {"javascript", "javascript"}, {"js", "javascript"},
    {"typescript", "typescript"}, {"ts", "typescript"},
    {"json", "json"},
    {"html", "xml"},            {"xml", "xml"},
    {"css", "css"},
    {"markdown", "markdown"},   {"md", "markdown"},
    {"yaml", "yaml"},           {"yml", "yaml"},
    {"python", "python"},       {"py", "python"},
    {"java", "java"},
    {"kotlin", "kotlin"},       {"kt", "kotlin"},
    {"cpp", "cpp"},             {"c++", "cpp"},         {"c", "cpp"},
    {"cs", "csharp"},           {"csharp", "csharp"},
    {"rust", "rust"},           {"rs", "rust"},
    {"go", "go"},
    {"swift", "swift"},
    {"sql", "sql"},
    {"php", "php"},
    {"ruby", "ruby"},           {"rb", "ruby"},
};

// What one highlighting depends on. The language is the normalized name, so "cc" and "cpp" share
// an entry, while "js" and "javascript", which normalizing leaves apart, are highlighted and kept
// separately.
struct CodeHighlightCacheKey
{
    QString code;
    QString language;
    MkTextStyle style;
    MkBrightness page = MkBrightness::light;

    bool operator==(const CodeHighlightCacheKey &) const = default;
};

// Fields left out here, such as the decoration, and absent values that hash like real ones cost at
// most a collision: the key's equality decides a match. Absent sizes count as -1 and absent
// colours as 0.
size_t hashCodeHighlightStyle(const MkTextStyle &style, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, style.fontFamily.value_or(QString()));
    seed = combine(seed, style.fontFamilyFallback.join(QLatin1Char(',')));
    seed = combine(seed, style.fontSize.value_or(-1));
    seed = combine(seed, style.height.value_or(-1));
    seed = combine(seed, style.fontWeight.value_or(-1));
    seed = combine(seed, style.letterSpacing.value_or(-1));
    seed = combine(seed, style.color.value_or(0));
    seed = combine(seed, style.italic.has_value() ? int(*style.italic) : -1);
    seed = combine(seed, style.backgroundColor.value_or(0));
    return seed;
}

size_t qHash(const CodeHighlightCacheKey &key, size_t seed = 0)
{
    // The code is hashed with the table's seed: a combiner hashes it with seed 0, which takes
    // Qt's slow portable path instead of the hardware one, and a hit costs one hash of the text.
    seed = qHash(key.code, seed);
    QtPrivate::QHashCombine combine;
    seed = combine(seed, key.language);
    seed = combine(seed, int(key.page));
    return hashCodeHighlightStyle(key.style, seed);
}

// Insertion-ordered: a read does not renew an entry.
class CodeHighlightCache
{
public:
    // Returns a pointer to the stored tree so that null means "not cached", while a pointer to a
    // null tree means "known to have no highlighting". The entry may be dropped by a later
    // remember(), so callers copy the tree at once.
    const MkInlineSpan::Ptr *find(const CodeHighlightCacheKey &key) const
    {
        const auto found = m_index.constFind(key);
        return found == m_index.cend() ? nullptr : &(*found)->second;
    }

    void remember(CodeHighlightCacheKey key, MkInlineSpan::Ptr tree)
    {
        // The first tree for a key stays. After a successful short wait in
        // mkHighlightCodeSpanOrRequest the same answer is remembered there and again by the
        // completion function; without this check that would leave two list entries for one index
        // entry.
        if (m_index.contains(key)) {
            return;
        }
        m_entries.emplace_back(std::move(key), std::move(tree));
        m_index.insert(m_entries.back().first, std::prev(m_entries.end()));
        if (m_entries.size() > size_t(kCodeHighlightCacheCapacity)) {
            m_index.remove(m_entries.front().first);
            m_entries.pop_front();
        }
    }

private:
    using Entry = std::pair<CodeHighlightCacheKey, MkInlineSpan::Ptr>;
    std::list<Entry> m_entries;
    QHash<CodeHighlightCacheKey, std::list<Entry>::iterator> m_index;
};

CodeHighlightCache &codeHighlightCache()
{
    // Shared by both entry points and without a lock; the work on the engine's thread does not
    // touch it.
    static CodeHighlightCache cache;
    return cache;
}

// By what they highlight: the callbacks of the views waiting for a highlighting being made.
QHash<CodeHighlightCacheKey, QList<std::function<void()>>> &codeHighlightsWaiting()
{
    // An entry exists from the request until its answer is taken, even with an empty list when no
    // callback was given, so its presence alone marks work under way.
    static QHash<CodeHighlightCacheKey, QList<std::function<void()>>> waiting;
    return waiting;
}

// On the engine's thread, where the flag is only ever read.
void registerCodeLanguages()
{
    static bool registered = false;
    if (registered) {
        return;
    }
    // Set before anything can fail: registration is tried once, and an engine that is not
    // available is not asked again.
    registered = true;
    MkHighlightJsEngine &engine = MkHighlightJsEngine::instance();
    if (!engine.isAvailable()) {
        return;
    }
    for (const auto &[name, grammar] : kCodeLanguageNames) {
        // Caught for each name, so that one grammar that fails to register does not stop the
        // others.
        try {
            engine.registerLanguage(QLatin1String(name), QLatin1String(grammar));
        } catch (const std::exception &error) {
            MkAppLogger::error(QStringLiteral("A code grammar could not be registered."),
                               QStringLiteral("highlight"),
                               {.details = QLatin1String(name), .error = QString::fromUtf8(error.what())});
        }
    }
}

MkTextStyle highlightClassStyle(MkArgb color, bool italic = false, bool demiBold = false)
{
    MkTextStyle style;
    style.color = color;
    // A false argument leaves the field unset instead of setting it to false, so the class style
    // makes no statement about slant or weight.
    if (italic) {
        style.italic = true;
    }
    if (demiBold) {
        style.fontWeight = 600;
    }
    return style;
}

struct HighlightPalette
{
    // The palettes below fill these by position, so a reordering here must be repeated in both.
    MkArgb comment, keyword, substitution, number, variable, string, title, tag, deletion;
};

// GitHub's colours for a light page and for a dark one.
constexpr HighlightPalette kLightPalette{0xFF6A737D, 0xFFD73A49, 0xFF24292E, 0xFF005CC5, 0xFFE36209,
                                         0xFF032F62, 0xFF6F42C1, 0xFF22863A, 0xFFB31D28};
constexpr HighlightPalette kDarkPalette{0xFF8B949E, 0xFFFF7B72, 0xFFC9D1D9, 0xFF79C0FF, 0xFFFFA657,
                                        0xFFA5D6FF, 0xFFD2A8FF, 0xFF7EE787, 0xFFFFA198};

QHash<QString, MkTextStyle> classStyleTableOf(const HighlightPalette &palette)
{
    QHash<QString, MkTextStyle> styles;
    const auto put = [&styles](std::initializer_list<const char *> names, const MkTextStyle &style) {
        for (const char *name : names) {
            styles.insert(QLatin1String(name), style);
        }
    };
    put({"comment", "quote"}, highlightClassStyle(palette.comment, true));
    put({"keyword", "selector-tag"}, highlightClassStyle(palette.keyword));
    put({"subst"}, highlightClassStyle(palette.substitution));
    put({"number", "literal", "symbol", "bullet", "built_in", "builtin-name"},
        highlightClassStyle(palette.number));
    put({"section"}, highlightClassStyle(palette.number, false, true));
    put({"variable", "template-variable"}, highlightClassStyle(palette.variable));
    put({"string", "doctag", "regexp", "link"}, highlightClassStyle(palette.string));
    put({"title", "selector-id", "type", "class", "attribute"}, highlightClassStyle(palette.title));
    put({"tag", "name", "addition"}, highlightClassStyle(palette.tag));
    put({"meta"}, highlightClassStyle(palette.comment));
    put({"deletion"}, highlightClassStyle(palette.deletion));
    MkTextStyle emphasis;
    emphasis.italic = true;
    styles.insert(QStringLiteral("emphasis"), emphasis);
    MkTextStyle strong;
    strong.fontWeight = 600;
    styles.insert(QStringLiteral("strong"), strong);
    return styles;
}

const QHash<QString, MkTextStyle> &classStyleTable(MkBrightness page)
{
    static const QHash<QString, MkTextStyle> light = classStyleTableOf(kLightPalette);
    static const QHash<QString, MkTextStyle> dark = classStyleTableOf(kDarkPalette);
    return page == MkBrightness::dark ? dark : light;
}

// Walks the tree depth first and flattens it: styles are merged on the way down, and a text node
// becomes one run with the result. Text in a "subst" node inside a "string" node gets the string's
// style first, then the substitution's over it. Runs come out in text order.
void appendHighlightRuns(const MkHighlightNode &node, const MkTextStyle &style, MkBrightness page,
                         QList<MkInlineSpan::Ptr> &runs)
{
    const std::optional<MkTextStyle> own = mkCodeHighlightStyleForClassName(node.className, page);
    const MkTextStyle resulting = own ? style.merge(*own) : style;
    if (node.text) {
        runs.append(MkInlineSpan::text(*node.text, resulting));
        return;
    }
    for (const MkHighlightNode &child : node.children) {
        appendHighlightRuns(child, resulting, page, runs);
    }
}

QList<MkInlineSpan::Ptr> highlightRunsOf(const QList<MkHighlightNode> &nodes, const MkTextStyle &style,
                                         MkBrightness page)
{
    QList<MkInlineSpan::Ptr> runs;
    for (const MkHighlightNode &node : nodes) {
        appendHighlightRuns(node, style, page, runs);
    }
    return runs;
}

bool isPlainFallback(const QList<MkHighlightNode> &nodes, const QString &code)
{
    return nodes.size() == 1 && nodes.first().className.isEmpty() && nodes.first().text
           && *nodes.first().text == code;
}

// A code text long enough to be laid out in segments: its spans are kept as style runs, so a
// view's layout takes its styles in one step rather than a format per highlighted piece.
constexpr qsizetype kCodeStyleRunsCharacters = 2 * MkTextPainter::kSegmentCharacters;

// The code's root span over its highlighted pieces: for a long code text one style-runs span,
// whose text and styles are those of the pieces, made here on the highlighter's thread.
MkInlineSpan::Ptr codeSpanOfRuns(const MkTextStyle &baseStyle, QList<MkInlineSpan::Ptr> runs)
{
    qsizetype length = 0;
    for (const MkInlineSpan::Ptr &run : std::as_const(runs)) {
        length += run->ownText().size();
    }
    if (length <= kCodeStyleRunsCharacters) {
        return MkInlineSpan::text(QString(), baseStyle, std::move(runs));
    }
    QString text;
    text.reserve(length);
    auto styleRuns = std::make_shared<MkInlineSpan::StyleRuns>();
    styleRuns->runs.reserve(static_cast<std::size_t>(runs.size()));
    // Pieces of one style follow each other; the table is searched only when the style changes.
    MkInlineSpan::StylePtr lastStyle;
    for (const MkInlineSpan::Ptr &run : std::as_const(runs)) {
        text += run->ownText();
        const MkInlineSpan::StylePtr &style = run->sharedStyle();
        // A piece in the style of the run before it only moves that run's end: "foo" and "bar" in
        // one style make a single run ending at 6. A piece without a style never joins.
        if (!styleRuns->runs.empty() && style && lastStyle && *style == *lastStyle) {
            styleRuns->runs.back().end += static_cast<qint32>(run->ownText().size());
            continue;
        }
        styleRuns->append(run->ownText().size(), style);
        lastStyle = style;
    }
    return MkInlineSpan::styleRuns(std::move(text), MkInlineSpan::sharedStyleFor(baseStyle),
                                   std::move(styleRuns));
}

struct CodeLine
{
    QString text;
    QString ending;
};

// Each of "\n", "\r" and "\r\n" ends a line. "a\r\n\nb" gives "a" with "\r\n", an empty text with
// "\n", and "b" with no ending, so the parts joined give back the code.
QList<CodeLine> codeLinesWithEndings(const QString &code)
{
    QList<CodeLine> lines;
    qsizetype start = 0;
    const qsizetype length = code.size();
    for (qsizetype index = 0; index < length; ++index) {
        const QChar character = code.at(index);
        if (character != QLatin1Char('\n') && character != QLatin1Char('\r')) {
            continue;
        }
        qsizetype endingLength = 1;
        if (character == QLatin1Char('\r') && index + 1 < length
            && code.at(index + 1) == QLatin1Char('\n')) {
            endingLength = 2;
        }
        lines.append({code.mid(start, index - start), code.mid(index, endingLength)});
        index += endingLength - 1;
        start = index + 1;
    }
    if (start < length) {
        lines.append({code.mid(start), QString()});
    }
    return lines;
}

// Second attempt at a text that came back plain as a whole: its non-empty lines are handed over as
// separate texts, so a line without an answer costs only its own colours. Returns null when no
// line gained any.
MkInlineSpan::Ptr highlightCodeLines(const MkTextStyle &baseStyle, const QString &code,
                                     const QString &language, MkBrightness page)
{
    const QList<CodeLine> lines = codeLinesWithEndings(code);
    QStringList texts;
    for (const CodeLine &line : lines) {
        if (!line.text.isEmpty()) {
            texts.append(line.text);
        }
    }
    const QList<std::optional<QList<MkHighlightNode>>> parsed =
        MkHighlightJsEngine::instance().parseEach(texts, language);
    // Counts non-empty lines, the ones `parsed` has an entry for. With the lines "a", "" and "b",
    // the entry for "b" is at 1.
    qsizetype next = 0;
    QList<MkInlineSpan::Ptr> runs;
    bool anyHighlighted = false;
    for (const CodeLine &line : lines) {
        if (!line.text.isEmpty()) {
            QList<MkInlineSpan::Ptr> lineRuns;
            bool highlighted = false;
            if (const std::optional<QList<MkHighlightNode>> &nodes = parsed.at(next++)) {
                lineRuns = highlightRunsOf(*nodes, baseStyle, page);
                highlighted = !lineRuns.isEmpty() && !isPlainFallback(*nodes, line.text);
            }
            // The line's text is kept in the base style, and endings are put back below, so the
            // span's text stays equal to the code.
            if (lineRuns.isEmpty()) {
                runs.append(MkInlineSpan::text(line.text, baseStyle));
            } else {
                runs.append(lineRuns);
                anyHighlighted = anyHighlighted || highlighted;
            }
        }
        if (!line.ending.isEmpty()) {
            runs.append(MkInlineSpan::text(line.ending, baseStyle));
        }
    }
    if (runs.isEmpty() || !anyHighlighted) {
        return nullptr;
    }
    return codeSpanOfRuns(baseStyle, std::move(runs));
}

// A shell block is a console transcript only when its first line opens with a prompt ("$ ",
// "user@host:~% "); otherwise it is a script, whose "#" starts a comment, not a root prompt.
QString grammarLanguageFor(const QString &code, const QString &language)
{
    // Takes the normalized name. "$ ls" under "sh" keeps "sh", while "ls -l" under "sh" becomes
    // "bash"; "bash" itself passes through without a look at the code.
    if (language != u"shell" && language != u"sh" && language != u"zsh") {
        return language;
    }
    static const QRegularExpression prompt(QStringLiteral(R"(^\s{0,3}[\w/~\[\]()@:.-]*[$%>] )"));
    // Blank lines at the top are skipped: for "\n\n$ ls" the first non-blank character is at 2 and
    // its line starts there too. A blank text has no prompt and gives "bash".
    const qsizetype start = code.indexOf(QRegularExpression(QStringLiteral(R"(\S)")));
    const qsizetype lineStart = start < 0 ? 0 : code.lastIndexOf(u'\n', start) + 1;
    return prompt.match(code.mid(lineStart)).hasMatch() ? language : QStringLiteral("bash");
}

MkInlineSpan::Ptr highlightCodeSpanUncached(const MkTextStyle &baseStyle, const QString &code,
                                            const QString &requestedLanguage, MkBrightness page)
{
    const QString language = grammarLanguageFor(code, requestedLanguage);
    try {
        const QList<MkHighlightNode> nodes = MkHighlightJsEngine::instance().parse(code, language);
        // A single line gains nothing from being parsed alone once more, so it goes on and yields
        // a span in the base style.
        if (isPlainFallback(nodes, code) && code.contains(QLatin1Char('\n'))) {
            return highlightCodeLines(baseStyle, code, language, page);
        }
        QList<MkInlineSpan::Ptr> runs = highlightRunsOf(nodes, baseStyle, page);
        if (runs.isEmpty()) {
            return nullptr;
        }
        return codeSpanOfRuns(baseStyle, std::move(runs));
    } catch (const std::exception &) {
        // A failed parse ends as null here, so the posted task in mkHighlightCodeSpanOrRequest
        // still gets to release its answer.
        return nullptr;
    }
}

} // namespace

std::optional<QString> mkNormalizeCodeLanguage(const std::optional<QString> &language)
{
    if (!language) {
        return std::nullopt;
    }
    const QString name = mkTrim(*language).toLower();
    if (name.isEmpty()) {
        return std::nullopt;
    }
    // C and C++ spellings share one name; other names pass through in lower case, known or not. "
    // C++ " gives "cpp" and "JS" gives "js".
    static const QStringList cppNames = {
        QStringLiteral("c++"), QStringLiteral("cplusplus"), QStringLiteral("cpp"),
        QStringLiteral("cc"),  QStringLiteral("cxx"),       QStringLiteral("h++"),
        QStringLiteral("hpp"), QStringLiteral("hh"),        QStringLiteral("hxx"),
        QStringLiteral("c"),   QStringLiteral("h")};
    if (cppNames.contains(name)) {
        return QStringLiteral("cpp");
    }
    return name;
}

std::optional<MkTextStyle> mkCodeHighlightStyleForClassName(const QString &className,
                                                            MkBrightness page)
{
    if (className.isEmpty()) {
        return std::nullopt;
    }
    const QHash<QString, MkTextStyle> &table = classStyleTable(page);
    // The whole name is tried before its parts, and the first known part wins: "title function_"
    // has no entry itself and takes the style of "title".
    const auto whole = table.constFind(className);
    if (whole != table.cend()) {
        return *whole;
    }
    for (const QString &part : className.split(QLatin1Char(' '))) {
        const auto found = table.constFind(part);
        if (found != table.cend()) {
            return *found;
        }
    }
    return std::nullopt;
}

// Blocks the caller until the engine's thread has made the tree. Null means empty code, no
// language or no highlighting, and nothing more follows.
MkInlineSpan::Ptr highlightCodeSpan(const MkTextStyle &baseStyle, const QString &code,
                                    const std::optional<QString> &language, MkBrightness page)
{
    try {
        const std::optional<QString> normalized = mkNormalizeCodeLanguage(language);
        if (code.isEmpty() || !normalized) {
            return nullptr;
        }
        MkHighlightJsEngine &engine = MkHighlightJsEngine::instance();
        // Once from here too, so that a cache hit never waits for the engine's thread.
        static bool registered = false;
        if (!registered) {
            engine.runOnEngineThread(registerCodeLanguages);
            registered = true;
        }
        CodeHighlightCacheKey key{code, *normalized, baseStyle, page};
        CodeHighlightCache &cache = codeHighlightCache();
        if (const MkInlineSpan::Ptr *cached = cache.find(key)) {
            return *cached;
        }
        // One trip to the engine's thread, not one per line of a recovered block.
        MkInlineSpan::Ptr tree;
        // The locals are captured by reference, which holds only because the call returns after
        // the work has run.
        engine.runOnEngineThread(
            [&] { tree = highlightCodeSpanUncached(baseStyle, code, *normalized, page); });
        // A null tree is remembered too, so a text that fails is not parsed again while its entry
        // lasts.
        cache.remember(std::move(key), tree);
        return tree;
    } catch (const std::exception &) {
        return nullptr;
    }
}

// A null return may mean that the answer is still to come; `highlighted` is then called once it is
// cached, even if it is a null tree. When the cache answers, the short wait succeeds, or there is
// no code or language, the callback is not called.
MkInlineSpan::Ptr mkHighlightCodeSpanOrRequest(const MkTextStyle &baseStyle, const QString &code,
                                              const std::optional<QString> &language,
                                              std::function<void()> highlighted, MkBrightness page)
{
    const std::optional<QString> normalized = mkNormalizeCodeLanguage(language);
    if (code.isEmpty() || !normalized) {
        return nullptr;
    }
    CodeHighlightCacheKey key{code, *normalized, baseStyle, page};
    if (const MkInlineSpan::Ptr *cached = codeHighlightCache().find(key)) {
        return *cached;
    }
    // Builds that ask while one is under way wait for the same answer.
    QHash<CodeHighlightCacheKey, QList<std::function<void()>>> &waiting = codeHighlightsWaiting();
    // Read before waiting[key], which creates the entry and would make each request look under
    // way.
    const bool underWay = waiting.contains(key);
    QList<std::function<void()>> &callbacks = waiting[key];
    if (highlighted) {
        callbacks.append(std::move(highlighted));
    }
    if (underWay) {
        return nullptr;
    }
    // The answer is made on the engine's thread; `ready` tells it is there.
    struct Answer
    {
        // The answer is held by both posted functions as well, so it outlives this call when the
        // wait below runs out. The release comes after the tree is written, so whoever acquires it
        // finds the tree.
        QSemaphore ready;
        MkInlineSpan::Ptr tree;
    };
    auto answer = std::make_shared<Answer>();
    MkHighlightJsEngine &engine = MkHighlightJsEngine::instance();
    // Read before posting, since the posted work may itself load the engine.
    const bool loaded = engine.isLoaded();
    engine.postToEngineThread(
        [answer, baseStyle, code, language = *normalized, page] {
            registerCodeLanguages();
            answer->tree = highlightCodeSpanUncached(baseStyle, code, language, page);
            answer->ready.release();
        },
        [answer, key] {
            codeHighlightCache().remember(key, answer->tree);
            // The tree is cached and the entry taken before the callbacks run, so a callback that
            // asks again is answered from the cache. If the wait below succeeded, the list is
            // already gone and its callback does not run.
            const QList<std::function<void()>> callbacks = codeHighlightsWaiting().take(key);
            for (const std::function<void()> &callback : callbacks) {
                callback();
            }
        });
    // An edited block is parsed again at each keystroke: a short wait spares it a flash of plain
    // text. The load and a grammar's first parse take longer, and the block shows plain.
    if (loaded && answer->ready.tryAcquire(1, kCodeHighlightWaitMilliseconds)) {
        // The caller gets the tree directly, so its own callback is dropped with the entry.
        waiting.remove(key);
        codeHighlightCache().remember(key, answer->tree);
        return answer->tree;
    }
    return nullptr;
}

qsizetype mkCodeHighlightsUnderWay()
{
    // Counts highlightings, not the views waiting for them: three callbacks for one key count as
    // 1.
    return codeHighlightsWaiting().size();
}

#pragma once

#include "editor/mk_editor/view/layout/embedded/mk_script_engine_thread.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QJSValue;

// One node of a highlight result: a piece of text, or children, with the scope names the
// grammar gave it ("keyword", "title class_", or empty).
struct MkHighlightNode
{
    QString className;
    std::optional<QString> text;
    QList<MkHighlightNode> children;

    bool operator==(const MkHighlightNode &) const = default;
};

// highlight.js with the editor's grammars, running in a script engine of its own on a thread of
// its own: reading and running the bundle, and a grammar's first parse, take longer than a frame.
// The bundle is read once, by the first call; when it cannot be read or run, every parse fails
// and code shows as plain text. Every call but startLoading and postToEngineThread waits for
// the engine's thread to answer.
class MkHighlightJsEngine
{
public:
    static const QString &bundleAssetKey();
    // The bundle beside the executable: applicationDirPath()/assets/highlight/mk_highlight.js.
    static QString defaultBundlePath();

    explicit MkHighlightJsEngine(QString bundlePath = defaultBundlePath());
    ~MkHighlightJsEngine();
    MkHighlightJsEngine(const MkHighlightJsEngine &) = delete;
    MkHighlightJsEngine &operator=(const MkHighlightJsEngine &) = delete;

    // The process's engine, made on first use.
    static MkHighlightJsEngine &instance();

    // Starts reading the bundle on the engine's thread, once; does not wait for it.
    void startLoading();
    // Whether the bundle has been read and run (or failed to), without waiting.
    bool isLoaded() const { return m_engineThread.isLoaded(); }
    // Whether the bundle loaded; waits for the load.
    bool isAvailable();
    // Runs `work` on the engine's thread (at once when called there) and waits for it; an
    // exception it raises is raised here.
    void runOnEngineThread(const std::function<void()> &work);
    // Runs `work` on the engine's thread after the load and the work posted before it, without
    // waiting; then `done` on the calling thread, through its event loop. `done` is dropped
    // when the engine goes first. `work` must not raise.
    void postToEngineThread(std::function<void()> work, std::function<void()> done);
    // The grammar ids the bundle holds ("bash", "shell", "cpp", ...).
    QStringList grammarNames();
    // Registers `grammar` under exactly `name`; raises a state error when the engine is not
    // available or the grammar is unknown.
    void registerLanguage(const QString &name, const QString &grammar);
    // The top nodes of `code` parsed with `language`; a name without a grammar and an illegal
    // lexeme give one unclassified node of the whole code. Raises a state error on any failure,
    // a format error when the answer does not cover the code exactly.
    QList<MkHighlightNode> parse(const QString &code, const QString &language);
    // The bundle's raw answer: the top nodes as JSON text, as the golden files hold them.
    QString parseToJson(const QString &code, const QString &language);

    // Decodes the bundle's JSON answer; raises a format error on anything else.
    static QList<MkHighlightNode> decodeNodes(const QByteArray &json);
    // Decodes the bundle's compact answer, a JSON list of integers (text lengths, class numbers
    // as -n - 1 opening a node, 0 closing one); raises a format error on anything else.
    static QList<qint64> decodeHighlightLengths(const QString &json);

private:
    // Stops the engine's thread, deleting the engine there; the engine then does nothing more.
    void stop();
    // The bundle's API object, on the engine's thread.
    QJSValue api() const;
    QString callHighlighter(const QString &function, const QString &code, const QString &language);
    const QString &classNameOf(qint64 number);
    void appendNodesFromLengths(const QString &code, const QList<qint64> &lengths, qsizetype &next,
                                qsizetype &offset, QList<MkHighlightNode> &into, int depth);

    MkScriptEngineThread m_engineThread;
    bool m_startedLoading = false;
    // Read on the engine's thread only.
    QStringList m_classNames;
};

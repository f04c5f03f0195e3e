#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QJSEngine;

// One node of a highlight result: a piece of text, or children, with the scope names the
// grammar gave it ("keyword", "title class_", or empty).
struct MkHighlightNode
{
    QString className;
    std::optional<QString> text;
    QList<MkHighlightNode> children;

    bool operator==(const MkHighlightNode &) const = default;
};

// highlight.js with the editor's grammars, running in a script engine of its own on the
// interface thread. The bundle is read once on first use; when it cannot be read or run, every
// parse fails and code shows as plain text.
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

    // Whether the bundle loaded; the first call loads it.
    bool isAvailable();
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
    void ensureLoaded();
    QString callHighlighter(const QString &function, const QString &code, const QString &language);
    const QString &classNameOf(qint64 number);
    void appendNodesFromLengths(const QString &code, const QList<qint64> &lengths, qsizetype &next,
                                qsizetype &offset, QList<MkHighlightNode> &into, int depth);

    QString m_bundlePath;
    std::unique_ptr<QJSEngine> m_engine;
    QStringList m_classNames;
    bool m_loadAttempted = false;
    bool m_available = false;
};

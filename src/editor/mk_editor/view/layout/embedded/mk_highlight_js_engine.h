#pragma once

#include "editor/mk_editor/view/layout/embedded/mk_script_engine_thread.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QJSValue;
class QObject;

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
// Long code is parsed in pieces at once: this engine takes the first piece, engines of their
// own (started by the first long code, each with the bundle and the grammars registered here)
// the others, each piece from a line start. Pieces are joined where the runs on both sides of
// an edge pass the same place with nothing carried over, so the answer is exactly one run's;
// where they never meet, this engine parses on from the last good place.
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
    // The nodes of each of `codes` as parse gives them, none for one whose parse failed; many
    // codes together are shared out among the piece engines as long code is.
    QList<std::optional<QList<MkHighlightNode>>> parseEach(const QStringList &codes,
                                                           const QString &language);
    // The bundle's raw answer: the top nodes as JSON text, as the golden files hold them.
    QString parseToJson(const QString &code, const QString &language);

    // How many pieces long code may be cut into (this engine's and up to kMostPieceEngines
    // more), and from which length on; before the first parse. By default one piece per core
    // but one, from kPiecesFromLength characters.
    void setPieces(int pieces, qsizetype fromLength);
    static constexpr int kMostPieceEngines = 7;
    static constexpr qsizetype kPiecesFromLength = 32 * 1024;
    // The piece engines stop once idle this long (unless set otherwise), giving back their
    // memory; the next long code starts them again.
    void setIdlePieceEngineMilliseconds(int milliseconds) { m_idlePieceMilliseconds = milliseconds; }
    static constexpr int kIdlePieceEngineMilliseconds = 10000;
    // How many piece engines run; waits for the engine's thread.
    qsizetype runningPieceEngineCount();

    // Decodes the bundle's JSON answer; raises a format error on anything else.
    static QList<MkHighlightNode> decodeNodes(const QByteArray &json);
    // Decodes the bundle's compact answer, a JSON list of integers (text lengths, class numbers
    // as -n - 1 opening a node, 0 closing one); raises a format error on anything else.
    static QList<qint64> decodeHighlightLengths(const QString &json);

    // One run of a piece, decoded from the bundle's answer: where it ended, whether it met an
    // illegal lexeme, its free places as (offset, count of numbers before it), its numbers, and
    // the class names its engine's numbers stand for.
    struct PieceRun
    {
        qsizetype end = 0;
        bool illegal = false;
        QList<std::pair<qsizetype, qsizetype>> places;
        QList<qint64> lengths;
        QStringList classNames;
    };
    // Raises a format error on an answer that is not one for `codeSize` characters.
    static PieceRun decodePieceRun(const QString &json, qsizetype codeSize);

private:
    class PieceEngine;

    // Stops the engine's thread, deleting the engine there; the engine then does nothing more.
    void stop();
    // The bundle's API object, on the engine's thread.
    QJSValue api() const;
    QString callHighlighter(const QString &function, const QString &code, const QString &language);
    // On the engine's thread: parse without the trip there, long code in pieces or not.
    QList<MkHighlightNode> parseHere(const QString &code, const QString &language, bool inPieces);
    // This engine's class names, read again when `lengths` holds a number it has not seen.
    const QStringList &classNamesFor(const QList<qint64> &lengths);
    // Raises a format error when the numbers do not cover the code exactly.
    static QList<MkHighlightNode> nodesFromLengths(const QString &code, const QList<qint64> &lengths,
                                                   const QStringList &classNames);
    // On the engine's thread: starts the piece engines not running yet; answers their count.
    int startPieceEngines();
    // On the engine's thread: the numbers of `code` parsed in pieces, their class numbers
    // standing for `classNames`.
    QList<qint64> lengthsInPieces(const QString &code, const QString &language,
                                  QStringList &classNames);
    // On the engine's thread: stops the piece engines when they have been idle long enough,
    // else looks again when they will have been.
    void retireIdlePieceEngines();

    QString m_bundlePath;
    MkScriptEngineThread m_engineThread;
    bool m_startedLoading = false;
    int m_pieces = 1;
    qsizetype m_piecesFromLength = kPiecesFromLength;
    // Read and written on the engine's thread only.
    QStringList m_classNames;
    QList<std::pair<QString, QString>> m_registered;
    std::vector<std::unique_ptr<PieceEngine>> m_pieceEngines;
    // Lives on the engine's thread, for the timer that retires the piece engines.
    std::unique_ptr<QObject> m_pieceTimerHome;
    QElapsedTimer m_sincePiecesUsed;
    bool m_retireScheduled = false;
    int m_idlePieceMilliseconds = kIdlePieceEngineMilliseconds;
};

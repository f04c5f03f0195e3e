#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <memory>

// The hidden web page that runs Mermaid for the render engine. The engine makes one through a
// factory, hands it the page's calls back to the program, loads the page and evaluates its
// requests there; the page answers only through those calls. The application's host is a
// web engine page in mk_web_engine; tests script a fake.
class MkMermaidRenderHost
{
public:
    struct Handlers
    {
        // The page's "mkMermaidEngineReady", "mkMermaidRenderResult" and "mkMermaidRenderError"
        // calls, with the arguments of each call.
        std::function<void()> engineReady;
        std::function<void(const QVariantList &arguments)> renderResult;
        std::function<void(const QVariantList &arguments)> renderError;
        // A load of the page ended (successfully or not).
        std::function<void(bool ok)> loadFinished;
        // The page's renderer process ended (crashed or was killed).
        std::function<void()> renderProcessEnded;
    };

    virtual ~MkMermaidRenderHost() = default;

    // Loads the host page, or loads it again from scratch.
    virtual void load() = 0;
    // Runs a script in the page; `done` (when given) receives its result, an invalid value when
    // the script failed.
    virtual void evaluate(const QString &script,
                          std::function<void(const QVariant &result)> done = {}) = 0;
};

// Makes the host with its user data folder and the handlers; raises when no web page can be
// made.
using MkMermaidRenderHostFactory = std::function<std::unique_ptr<MkMermaidRenderHost>(
    const QString &userDataFolder, MkMermaidRenderHost::Handlers handlers)>;

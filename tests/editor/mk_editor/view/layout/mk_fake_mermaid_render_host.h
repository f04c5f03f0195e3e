#pragma once

#include "editor/mk_editor/view/layout/embedded/mk_mermaid_render_host.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

#include <memory>
#include <optional>

// A scripted host page: it records what the engine loads and evaluates, answers the readiness
// probe with `probeAnswer`, and lets a test play the page's calls.
class MkFakeMermaidRenderHost : public MkMermaidRenderHost
{
public:
    struct Record
    {
        QString userDataFolder;
        Handlers handlers;
        int loads = 0;
        QStringList requests;
        std::optional<QVariant> probeAnswer;
        int probes = 0;
    };

    explicit MkFakeMermaidRenderHost(std::shared_ptr<Record> record) : m_record(std::move(record)) {}

    void load() override { ++m_record->loads; }
    void evaluate(const QString &script, std::function<void(const QVariant &)> done) override
    {
        if (script.startsWith(QLatin1String("window.mkRenderMermaid("))) {
            m_record->requests.append(script);
            return;
        }
        ++m_record->probes;
        if (done) {
            done(m_record->probeAnswer.value_or(QVariant()));
        }
    }

    // A factory whose hosts share `record`.
    static MkMermaidRenderHostFactory factory(const std::shared_ptr<Record> &record)
    {
        return [record](const QString &folder, Handlers handlers) {
            record->userDataFolder = folder;
            record->handlers = std::move(handlers);
            return std::make_unique<MkFakeMermaidRenderHost>(record);
        };
    }

    // The request object of a recorded call.
    static QJsonObject requestObject(const QString &script)
    {
        const QString prefix = QStringLiteral("window.mkRenderMermaid(");
        const QString json = script.mid(prefix.size(), script.size() - prefix.size() - 2);
        return QJsonDocument::fromJson(json.toUtf8()).object();
    }

private:
    std::shared_ptr<Record> m_record;
};

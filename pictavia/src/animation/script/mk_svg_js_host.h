#pragma once

#include <QByteArray>
#include <QJSValue>
#include <QObject>
#include <QString>

class SvgJsRuntime;

// The only native object a picture's engine knows: the runtime's preamble closes `sendMessage`
// over it and the shim keeps it for its rarely used parts; no global property leads to it.
class SvgJsHost : public QObject
{
    Q_OBJECT

public:
    explicit SvgJsHost(SvgJsRuntime &runtime) : m_runtime(runtime) {}

    Q_INVOKABLE QString call(const QString &name, const QString &json);
    Q_INVOKABLE void jobsQueued();
    // The namespace of one of the program's own parts, by a fixed name ("elements", "extras").
    Q_INVOKABLE QJSValue importPart(const QString &name);
    // `count` bytes (at most 65536) of the system's random generator, for `crypto`.
    Q_INVOKABLE QByteArray randomBytes(int count);

private:
    SvgJsRuntime &m_runtime;
};

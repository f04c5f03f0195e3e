#pragma once

#include <QString>

#include <memory>

class QJSEngine;

// Reads a script bundle into a script engine of its own and checks that it defines its global
// API object. The bundle runs as the body of a function whose `this` is the global object: it
// sets its API object there (`this.name = ...`), and its top-level declarations stay its own.
// When the file cannot be read or does not run, logs "<feature> is off: ..." in the
// log area and gives none. The engine compiler's warnings are muted for the process: they only
// ever concern the minified bundles.
std::unique_ptr<QJSEngine> mkLoadScriptBundle(const QString &path, const QString &apiName,
                                              const QString &feature, const QString &logArea);

#pragma once

#include <QString>

// What kind of picture a render asks Mermaid for; SVG is the only one.
enum class MkMermaidOutputPreference { svgPreferred };

inline QString toCode(MkMermaidOutputPreference)
{
    return QStringLiteral("svgPreferred");
}

// Chooses the output of a diagram render.
class MkMermaidRenderPolicy
{
public:
    static MkMermaidOutputPreference outputPreferenceFor(const QString &)
    {
        return MkMermaidOutputPreference::svgPreferred;
    }
};

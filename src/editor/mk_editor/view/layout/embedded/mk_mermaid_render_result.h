#pragma once

#include <QString>

#include <optional>
#include <variant>

// A rendered Mermaid diagram: its SVG text and, where the renderer knows it, its height in
// logical pixels.
struct MkMermaidSvgResult
{
    QString svg;
    std::optional<double> height;

    bool operator==(const MkMermaidSvgResult &) const = default;
};

// A Mermaid source that did not render, with the renderer's message.
struct MkMermaidRenderError
{
    QString message;

    bool operator==(const MkMermaidRenderError &) const = default;
};

// What the Mermaid render engine answers for one source and brightness.
using MkMermaidRenderResult = std::variant<MkMermaidSvgResult, MkMermaidRenderError>;

#pragma once

#include <QString>

#include <functional>
#include <memory>

class MkMermaidRenderEngine;
class MkSvgPictureFactory;
struct MkNodeBuildContext;

// How views inside an editor reach the Mermaid render engine: one getter, which the document
// view puts into the build context of its node views.
struct MermaidRenderScope
{
    std::function<MkMermaidRenderEngine *()> engine;
    // How previews draw the diagrams; Qt's SVG renderer when none.
    const MkSvgPictureFactory *svgPictures = nullptr;
    // The folder of the open note's file, the only one whose images its diagrams may show;
    // empty (no file is read) for a note without one. Read when a diagram's picture is made.
    std::function<QString()> imageFolder;
    // The words shown in place of a diagram too complex to draw, in the interface's language;
    // English when none.
    std::function<QString()> tooComplexText;

    // The getter of the nearest scope; a state error "No MermaidRenderScope found in the editor
    // tree." when the context has none.
    static const std::function<MkMermaidRenderEngine *()> &engineOf(const MkNodeBuildContext &context);
    // The engine the getter gives (none when the editor has no engine).
    static MkMermaidRenderEngine *of(const MkNodeBuildContext &context);
};

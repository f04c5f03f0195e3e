#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

enum class NoteExportVisualFormat
{
    png,
    svg,
};

// A picture that an export embeds in place of a diagram, a scratch board or inline math: a PNG
// file or UTF-8 SVG text, with its size in logical pixels where it is known.
class NoteExportVisual
{
public:
    NoteExportVisual(NoteExportVisualFormat format, QByteArray bytes,
                     std::optional<double> width = std::nullopt,
                     std::optional<double> height = std::nullopt)
        : m_format(format), m_bytes(std::move(bytes)), m_width(width), m_height(height)
    {
    }

    NoteExportVisualFormat format() const { return m_format; }
    const QByteArray &bytes() const { return m_bytes; }
    const std::optional<double> &width() const { return m_width; }
    const std::optional<double> &height() const { return m_height; }

    // "data:image/png;base64,…" or "data:image/svg+xml;base64,…".
    QString dataUri() const;

    bool operator==(const NoteExportVisual &) const = default;

private:
    NoteExportVisualFormat m_format;
    QByteArray m_bytes;
    std::optional<double> m_width;
    std::optional<double> m_height;
};

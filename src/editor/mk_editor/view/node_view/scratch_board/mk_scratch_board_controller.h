#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QRectF>

#include <optional>

class ScratchBoardPreview;

// The drawing state of one code block's scratch board as the drawing toolbar sees it: a mirror
// of the preview attached to it, which it also commands. Without an attached preview every
// value is its default and every command does nothing. It notifies `changed()` only when a
// value really changed; once disposed it forgets its preview and changes no more.
class ScratchBoardController : public QObject
{
    Q_OBJECT

public:
    // The mirrored values, with their defaults.
    struct Values
    {
        bool isDrawingMode = false;
        bool isAvailable = false;
        bool hasStrokes = false;
        bool canRedo = false;
        bool hasError = false;
        bool showGrid = true;
        QColor penColor = QColor(0x11, 0x11, 0x11);
        double penWidth = 3;
        bool isEraserActive = false;
        bool isStrokeEraserActive = false;

        bool operator==(const Values &) const = default;
    };

    ScratchBoardController() = default;
    ~ScratchBoardController() override;

    const Values &values() const { return m_values; }
    bool isDrawingMode() const { return m_values.isDrawingMode; }
    bool isAvailable() const { return m_values.isAvailable; }
    bool hasStrokes() const { return m_values.hasStrokes; }
    bool canRedo() const { return m_values.canRedo; }
    bool hasError() const { return m_values.hasError; }
    bool showGrid() const { return m_values.showGrid; }
    const QColor &penColor() const { return m_values.penColor; }
    double penWidth() const { return m_values.penWidth; }
    bool isEraserActive() const { return m_values.isEraserActive; }
    bool isStrokeEraserActive() const { return m_values.isStrokeEraserActive; }
    bool isDisposed() const { return m_disposed; }

    void enterDrawingMode();
    void exitDrawingMode();
    void setPenColor(const QColor &color);
    void setPenWidth(double width);
    void setEraserActive(bool active);
    void setStrokeEraserActive(bool active);
    void undo();
    void redo();
    void clear();
    // The attached preview's box (the board with its space above and below) in the viewport's
    // coordinates; none without a preview or before its layout.
    std::optional<QRectF> globalBounds() const;

    void dispose();

    // ---- for the preview ----
    ScratchBoardPreview *attachedPreview() const { return m_preview; }
    // Takes the preview's values without notifying, then notifies after the frame if that
    // preview is still the attached one (the tree is being built now).
    void attach(ScratchBoardPreview &preview);
    // Only for the attached preview: forgets it and returns to the defaults.
    void detach(const ScratchBoardPreview &preview);
    void syncFromState(bool notify = true);
    void setState(const Values &values, bool notify = true);

Q_SIGNALS:
    void changed();

private:
    ScratchBoardPreview *m_preview = nullptr;
    Values m_values;
    bool m_disposed = false;
};

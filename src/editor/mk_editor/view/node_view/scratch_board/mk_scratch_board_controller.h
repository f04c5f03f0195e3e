#pragma once

#include "theme/mk_argb.h"

#include <QObject>

// The drawing state of one code block's scratch board: whether the grid shows and the pen. It
// notifies `changed()` whenever a setting changes; once disposed it changes no more.
class ScratchBoardController : public QObject
{
    Q_OBJECT

public:
    static constexpr MkArgb kDefaultPenColor = 0xFF111111;
    static constexpr double kDefaultPenWidth = 3.0;

    ScratchBoardController() = default;

    bool gridShown() const { return m_gridShown; }
    MkArgb penColor() const { return m_penColor; }
    double penWidth() const { return m_penWidth; }
    bool isDisposed() const { return m_disposed; }

    void setGridShown(bool shown);
    void setPenColor(MkArgb color);
    void setPenWidth(double width);
    void dispose() { m_disposed = true; }

Q_SIGNALS:
    void changed();

private:
    bool m_gridShown = true;
    MkArgb m_penColor = kDefaultPenColor;
    double m_penWidth = kDefaultPenWidth;
    bool m_disposed = false;
};

#pragma once

#include <QColor>
#include <QFrame>
#include <QList>
#include <QString>
#include <QToolButton>

#include <functional>

class QHBoxLayout;
class QMenu;

// A colour of the pen's palette, by its fixed English name.
struct ScratchPaletteColor
{
    QString name;
    QColor color;
};

// The floating bar of a board in drawing mode: undo and redo of strokes, the pen with its
// colour and width, the eraser, the stroke eraser, clearing and leaving drawing mode. It shows
// the values it is given and reports presses through its actions.
class ScratchDrawingToolbar : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kButtonSize = 44;
    static constexpr int kIconSize = 22;
    static const QList<ScratchPaletteColor> &palette();
    static const QList<double> &widths();

    struct State
    {
        bool canUndo = false;
        bool canRedo = false;
        QColor penColor = QColor(0x11, 0x11, 0x11);
        double penWidth = 3;
        bool isEraserActive = false;
        bool isStrokeEraserActive = false;

        bool operator==(const State &) const = default;
    };

    struct Actions
    {
        std::function<void()> onUndo;
        std::function<void()> onRedo;
        std::function<void()> onClear;
        std::function<void()> onDone;
        std::function<void(bool)> onEraserActiveChanged;
        std::function<void(bool)> onStrokeEraserActiveChanged;
        std::function<void(const QColor &)> onPenColorChanged;
        std::function<void(double)> onPenWidthChanged;
    };

    explicit ScratchDrawingToolbar(QWidget *parent = nullptr);

    void setState(const State &state);
    void setActions(Actions actions) { m_actions = std::move(actions); }
    const State &state() const { return m_state; }

    // The nine buttons in order: undo, redo, pen, colour, width, eraser, stroke eraser, clear,
    // done.
    QToolButton *button(int index) const { return m_buttons.value(index); }
    // The menus as the colour and width buttons open them, filled for the current state; the
    // caller owns them.
    QMenu *createColorMenu(QWidget *parent) const;
    QMenu *createWidthMenu(QWidget *parent) const;

    // The pictures the buttons and menus show.
    static QPixmap colorSwatch(const QColor &color, bool selected, const QColor &selectionColor,
                               qreal devicePixelRatio = 1);
    static QPixmap widthSample(double width, const QColor &color, bool selected,
                               const QColor &selectionColor, qreal devicePixelRatio = 1);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QToolButton *addButton(const QString &tooltip, std::function<void()> pressed);
    void refresh();
    void openColorMenu();
    void openWidthMenu();
    QColor selectionColor() const;

    State m_state;
    Actions m_actions;
    QList<QToolButton *> m_buttons;
};

#pragma once

#include "workspace/widgets/mobile/mk_mobile_action_button.h"
#include "workspace/widgets/mobile/mk_mobile_action_button_row.h"

#include <QList>
#include <QPointF>
#include <QWidget>

#include <functional>
#include <optional>

class MobileActionDialMainRow;
class QHBoxLayout;
class QLabel;

// Tells a press on the dial button apart from a vertical or a horizontal drag. The axis whose
// travel first passes the slop wins; the first update then carries all the travel since the
// press, so the updates of a drag add up to the whole way the pointer went.
class MobileDialDragRecognizer
{
public:
    struct Handlers
    {
        std::function<void()> onTap;
        std::function<void()> onVerticalDragStart;
        // Downwards positive.
        std::function<void(double delta)> onVerticalDragUpdate;
        std::function<void()> onVerticalDragEnd;
        std::function<void()> onVerticalDragCancel;
        std::function<void()> onHorizontalDragStart;
        std::function<void(double delta)> onHorizontalDragUpdate;
        std::function<void()> onHorizontalDragEnd;
        std::function<void()> onHorizontalDragCancel;
    };

    // How far a pointer travels before a press becomes a drag: a mouse is precise, a finger
    // is not.
    static constexpr double kMouseSlop = 2;
    static constexpr double kTouchSlop = 8;

    void setHandlers(Handlers handlers) { m_handlers = std::move(handlers); }

    void press(QPointF globalPosition, bool precise);
    void move(QPointF globalPosition);
    void release();
    void cancel();

    bool isTracking() const { return m_pressPosition.has_value(); }

private:
    enum class Axis
    {
        none,
        vertical,
        horizontal,
    };

    void reset();

    Handlers m_handlers;
    std::optional<QPointF> m_pressPosition;
    QPointF m_lastPosition;
    double m_slop = kMouseSlop;
    Axis m_axis = Axis::none;
};

// The round button in the middle of the dial's bottom row: a grid of squares while the dial is
// collapsed, an empty circle while it is open. A tap toggles the dial; drags go to the row's
// handlers.
class MobileDialButton final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kSize = 40;
    static constexpr int kIconSize = 18;

    explicit MobileDialButton(QWidget *parent = nullptr);

    void setExpanded(bool expanded);
    bool isExpanded() const { return m_expanded; }
    MobileDialDragRecognizer &recognizer() { return m_recognizer; }
    // The glyph drawn now.
    QString iconName() const;

    QSize sizeHint() const override { return {kSize, kSize}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    MobileDialDragRecognizer m_recognizer;
    bool m_expanded = false;
};

// The bottom row of the action dial across the full width: the remaining-card count during a
// review, the left group (or the page-up button), the dial button, the right group (or the
// page-down button) and, during a review, the exit button. A view without state of its own:
// the dial hands it new inputs on every rebuild.
class MobileActionDialMainRow final : public QWidget
{
    Q_OBJECT

public:
    using Action = std::function<void()>;

    struct Inputs
    {
        bool isExpanded = false;
        bool isEditing = false;
        bool isReviewActive = false;
        int remainingCount = 0;
        bool showPageButtons = false;
        QList<MobileActionButton::Inputs> leadingActions;
        QList<MobileActionButton::Inputs> trailingActions;
        // Empty: the page button is shown disabled.
        Action onPageUp;
        Action onPageDown;
        Action onToggleExpanded;
        Action onExitEdit;
        Action onExitReview;
        // The dial button's drags.
        MobileDialDragRecognizer::Handlers dragHandlers;
    };

    static constexpr int kHeight = 40;
    static constexpr int kSidePadding = 12;
    static constexpr int kGroupSpacing = 8;
    static constexpr int kButtonGap = 8;

    explicit MobileActionDialMainRow(QWidget *parent = nullptr);
    ~MobileActionDialMainRow() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    MobileDialButton *dialButton() const { return m_dialButton; }
    // Null while not shown.
    QLabel *remainingCountLabel() const;
    MobileActionButton *pageUpButton() const;
    MobileActionButton *pageDownButton() const;
    MobileActionButton *exitButton() const;
    // The buttons of the left and right groups while expanded.
    QList<MobileActionButton *> leadingButtons() const;
    QList<MobileActionButton *> trailingButtons() const;
    MobileActionButtonRow *leadingRow() const { return m_leadingRow; }
    MobileActionButtonRow *trailingRow() const { return m_trailingRow; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    Inputs m_inputs;
    QHBoxLayout *m_layout;
    QLabel *m_remainingCount;
    QWidget *m_leftArea;
    MobileActionButtonRow *m_leadingRow;
    MobileActionButton *m_pageUpButton;
    MobileDialButton *m_dialButton;
    QWidget *m_rightArea;
    MobileActionButtonRow *m_trailingRow;
    MobileActionButton *m_pageDownButton;
    MobileActionButton *m_exitButton;
};

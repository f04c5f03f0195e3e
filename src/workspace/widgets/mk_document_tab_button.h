#pragma once

#include "editor/note_editor/backing/mk_open_document_status.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"

#include <QAbstractButton>
#include <QPointer>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

// The close button of a tab. Only the active tab's button is drawn and takes the pointer; on the
// other tabs it keeps its box, so a tab's width does not change when it becomes active.
class DocumentTabCloseButton final : public QAbstractButton
{
    Q_OBJECT

public:
    static constexpr int kIconSize = 14;
    static constexpr QSize kBoxSize{14, 18};
    static constexpr QSize kCompactBoxSize{32, 32};
    static constexpr int kFeedbackRadius = 12;
    static constexpr int kCompactFeedbackRadius = 18;

    explicit DocumentTabCloseButton(QWidget *parent = nullptr);

    void setActive(bool active);
    bool isActive() const { return m_active; }
    void setCompact(bool compact);

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;

private:
    bool m_active = false;
    bool m_compact = false;
    bool m_hovered = false;
};

// One tab of the strip: the pane's title on one line, cut with an ellipsis, then the close
// button. A click selects the tab's pane, a right click asks for its context menu.
class DocumentTabButton final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kMaxTitleWidth = 220;
    static constexpr int kCompactMaxTitleWidth = 160;
    static constexpr int kCloseGap = 3;
    static constexpr int kHighlightRadius = 6;
    static constexpr double kHighlightOpacity = 0.42;

    struct Callbacks
    {
        std::function<void()> select;
        std::function<void()> close;
        std::function<void(const QPoint &globalPosition)> contextMenu;
    };

    explicit DocumentTabButton(MkDocumentPaneController *pane, QWidget *parent = nullptr);

    MkDocumentPaneController *pane() const { return m_pane; }
    // Takes the status's label (the tooltip) and its active flag.
    void setStatus(const MkOpenDocumentStatus &status);
    void setCompact(bool compact);
    void setCallbacks(Callbacks callbacks) { m_callbacks = std::move(callbacks); }

    bool isActive() const { return m_active; }
    QLabel *titleLabel() const { return m_title; }
    DocumentTabCloseButton *closeButton() const { return m_closeButton; }
    // The whole title, before it is cut.
    const QString &title() const { return m_fullTitle; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refreshTitle();
    void applyTheme();

    QPointer<MkDocumentPaneController> m_pane;
    QHBoxLayout *m_layout;
    QLabel *m_title;
    DocumentTabCloseButton *m_closeButton;
    Callbacks m_callbacks;
    QString m_fullTitle;
    bool m_active = false;
    bool m_compact = false;
    bool m_pressed = false;
};

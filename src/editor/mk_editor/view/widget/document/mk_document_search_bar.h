#pragma once

#include <QFrame>
#include <QPointer>

#include <functional>

class MkDocumentView;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;
class QWidget;

// The find-and-replace bar of one editor: a find field with a match counter, case and
// whole-word toggles, previous and next, and an optional row with a replace field and buttons
// for the active match or all of them. It keeps no search state: refresh() reads the counts,
// the query and the flags from the view's root view model, and every control calls the view's
// search operations or the controller's callbacks.
class MkDocumentSearchBar : public QFrame
{
    Q_OBJECT

public:
    static constexpr int kWidth = 460;
    static constexpr int kRowHeight = 40;
    static constexpr int kReplaceRowHeight = 42;
    static constexpr int kTopInset = 8;
    static constexpr int kRightInset = 32;
    static constexpr int kCounterWidth = 54;

    struct Callbacks
    {
        // Every key event reaching either field; true when it was handled.
        std::function<bool(QKeyEvent &)> onKeyEvent;
        std::function<void()> onShowReplace;
        std::function<void()> onClose;
        std::function<void()> onReplace;
        std::function<void()> onReplaceAll;
    };

    explicit MkDocumentSearchBar(Callbacks callbacks, QWidget *parent = nullptr);

    // The bar's place in the stacked area above the document: 8 px below its top, 32 px left of
    // its right edge, no wider than the area.
    static QRect geometryIn(const QRect &area, const QSize &size);

    void setView(MkDocumentView *view);
    void setShowReplace(bool showReplace);
    bool showReplace() const { return m_showReplace; }
    // Reads the match count, active index, query and flags again and redraws from them.
    void refresh();

    QLineEdit &searchField() const { return *m_searchField; }
    QLineEdit &replaceField() const { return *m_replaceField; }
    QLabel &counter() const { return *m_counter; }
    QToolButton &caseToggle() const { return *m_caseToggle; }
    QToolButton &wholeWordToggle() const { return *m_wholeWordToggle; }
    QToolButton &previousButton() const { return *m_previousButton; }
    QToolButton &nextButton() const { return *m_nextButton; }
    QToolButton &showReplaceButton() const { return *m_showReplaceButton; }
    QToolButton &closeButton() const { return *m_closeButton; }
    QToolButton &replaceButton() const { return *m_replaceButton; }
    QToolButton &replaceAllButton() const { return *m_replaceAllButton; }
    // Whether the last refresh found a stored query without matches.
    bool hasNoResults() const { return m_noResults; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    // Presses on the bar's own background stay with the bar: they never reach the document.
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void build();
    void applyTexts();
    void beginUserViewportAnchor() const;

    Callbacks m_callbacks;
    QPointer<MkDocumentView> m_view;
    bool m_showReplace = false;
    bool m_noResults = false;
    QWidget *m_replaceRow = nullptr;
    QLabel *m_searchIcon = nullptr;
    QLabel *m_swapIcon = nullptr;
    QLineEdit *m_searchField = nullptr;
    QLineEdit *m_replaceField = nullptr;
    QLabel *m_counter = nullptr;
    QToolButton *m_caseToggle = nullptr;
    QToolButton *m_wholeWordToggle = nullptr;
    QToolButton *m_previousButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QToolButton *m_showReplaceButton = nullptr;
    QToolButton *m_closeButton = nullptr;
    QToolButton *m_replaceButton = nullptr;
    QToolButton *m_replaceAllButton = nullptr;
};

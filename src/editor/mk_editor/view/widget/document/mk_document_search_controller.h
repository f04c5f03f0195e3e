#pragma once

#include <QObject>
#include <QPointF>
#include <QPointer>

#include <functional>

class MkDocumentSearchBar;
class MkDocumentView;
class QKeyEvent;
class QLineEdit;
class QWidget;

// The find-and-replace state of one editor: whether the bar is open and shows its replace row,
// the find and replace fields with their focus, opening and closing, and the bar's keys. All
// searching runs through the document view's search operations.
class MkDocumentSearchController : public QObject
{
    Q_OBJECT

public:
    struct Callbacks
    {
        // The view shown now; none while nothing is shown.
        std::function<MkDocumentView *()> view;
        // Whether the editor still shows a live view.
        std::function<bool()> isMounted;
        // Asks the editor to show or hide the bar and redraw it.
        std::function<void()> onChanged;
    };

    // The bar is made on first use as a child of the host (the editor).
    MkDocumentSearchController(Callbacks callbacks, QWidget *host);
    ~MkDocumentSearchController() override;

    bool isOpen() const { return m_isOpen; }
    bool isReplaceVisible() const { return m_isReplaceVisible; }

    // Opens the bar, seeding the find field from a one-line selection; the find field gets the
    // focus once the bar is on screen.
    void openSearch();
    // The same, with the replace row shown.
    void openReplace();
    // Opens the bar on `query` with its matches marked, the first one from the top block
    // `fromTopBlockId` on (from the caret without one) active. The focus stays in the document.
    void showMatches(const QString &query, const QString &fromTopBlockId = {});
    // Clears the search and both fields, hides the bar and gives the focus back to the editor.
    void close();

    // The bar as the state says it should look, made on the first call.
    MkDocumentSearchBar &buildBar();
    // The bar while one exists.
    MkDocumentSearchBar *bar() const { return m_bar; }
    // The find and replace fields (the bar's).
    QLineEdit &searchField();
    QLineEdit &replaceField();

    // Whether a point on the screen lies on the bar while it is laid out and shown.
    bool containsGlobalPosition(QPointF globalPoint) const;
    // Removes the bar. Idempotent.
    void dispose();

    // What the bar's fields do with a key event; true when handled.
    bool handleKeyEvent(QKeyEvent &event);

private:
    void seedFromSelection();
    void focusSearchAfterFrame();
    void showReplace();
    void replaceActive();
    void replaceAll();
    void changed();
    MkDocumentView *currentView() const;

    Callbacks m_callbacks;
    QPointer<QWidget> m_host;
    QPointer<MkDocumentSearchBar> m_bar;
    bool m_isOpen = false;
    bool m_isReplaceVisible = false;
    bool m_disposed = false;
};

#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class MkDocumentPaneController;
class MkDocumentView;
class MkDocumentWidget;

// The editor of a pane on screen: one document widget that shows the pane's current document
// view and is handed the new view whenever a load replaces it. While the pane is not responsive
// it drops pointer input (mouse, wheel, tablet, touch) before any part of the editor sees it;
// keys still pass.
class MkDocumentPaneEditor : public QWidget
{
    Q_OBJECT

public:
    explicit MkDocumentPaneEditor(MkDocumentPaneController &pane, QWidget *parent = nullptr);
    ~MkDocumentPaneEditor() override;

    // None until the pane first shows a view.
    MkDocumentWidget *documentWidget() const { return m_documentWidget; }
    // The pane it edits; null once the pane is gone.
    MkDocumentPaneController *pane() const { return m_pane; }

    static bool isPointerEvent(const QEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showCurrentView();
    // Marks the search text the pane asked to show, once there is a view to mark it in.
    void showSearchTextReveal();
    void updatePointerFilter();
    bool acceptsPointerInput() const;

    QPointer<MkDocumentPaneController> m_pane;
    QPointer<MkDocumentView> m_shownView;
    MkDocumentWidget *m_documentWidget = nullptr;
    bool m_filteringPointerInput = false;
};

// The pane's editor, shown by whoever parents it.
std::unique_ptr<MkDocumentPaneEditor> buildEditor(MkDocumentPaneController &pane,
                                                  QWidget *parent = nullptr);

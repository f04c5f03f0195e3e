#pragma once

#include <QPointer>
#include <QWidget>

#include <memory>

class MkDocumentPaneController;
class MkDocumentView;
class MkDocumentWidget;

// The editor of a pane on screen: the document widget over the pane's current document view,
// replaced whenever a load gives the pane a new view. While the pane is not responsive it drops
// pointer input (mouse, wheel, tablet, touch) before any part of the editor sees it; keys still
// pass. A focus request of the view gives the editor the keyboard.
class MkDocumentPaneEditor : public QWidget
{
    Q_OBJECT

public:
    explicit MkDocumentPaneEditor(MkDocumentPaneController &pane, QWidget *parent = nullptr);
    ~MkDocumentPaneEditor() override;

    // None while the pane shows no view.
    MkDocumentWidget *documentWidget() const { return m_documentWidget; }

    static bool isPointerEvent(const QEvent &event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showCurrentView();
    void filterPointerInputOf(QObject *object);
    bool acceptsPointerInput() const;

    QPointer<MkDocumentPaneController> m_pane;
    QPointer<MkDocumentView> m_shownView;
    MkDocumentWidget *m_documentWidget = nullptr;
};

// The pane's editor, shown by whoever parents it.
std::unique_ptr<MkDocumentPaneEditor> buildEditor(MkDocumentPaneController &pane,
                                                  QWidget *parent = nullptr);

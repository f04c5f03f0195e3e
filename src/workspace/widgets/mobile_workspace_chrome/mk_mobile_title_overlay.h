#pragma once

#include "editor/note_editor/backing/mk_open_document_status.h"

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class DocumentTabStrip;
class EndAlignedScrollText;
class MkDocumentPaneController;
class QHBoxLayout;
class QToolButton;

// The bar over the top of the document in the compact workspace: a back button, the title (or,
// with two or more open documents, their tabs) and an overflow menu with the preferences. A
// persistent view: the layout hands it new inputs on every rebuild.
class MobileTitleOverlay final : public QWidget
{
    Q_OBJECT

public:
    using PaneCallback = std::function<void(MkDocumentPaneController *)>;

    struct Inputs
    {
        // Shown while fewer than two documents are open.
        QString title;
        QList<MkOpenDocumentStatus> documents;
        PaneCallback onSelectDocument;
        PaneCallback onCloseDocument;
        PaneCallback onCloseOtherDocuments;
        std::function<void()> onCloseAllDocuments;
        PaneCallback onNewTabAfter;
        std::function<void()> onBack;
        std::function<void()> onOpenPreferences;
    };

    static constexpr int kHeight = 40;
    static constexpr int kButtonSize = 40;
    static constexpr int kIconSize = 18;
    static constexpr int kMenuEntryHeight = 48;
    static constexpr int kMenuIconGap = 12;
    static constexpr double kBackgroundOpacity = 0.8;
    static constexpr int kColorAnimationMs = 200;

    explicit MobileTitleOverlay(QWidget *parent = nullptr);
    ~MobileTitleOverlay() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    QToolButton *backButton() const { return m_backButton; }
    QToolButton *overflowButton() const { return m_overflowButton; }
    // Null while the other one is shown.
    EndAlignedScrollText *titleText() const;
    DocumentTabStrip *tabStrip() const;

    // Opens the overflow menu below its button; choosing the preferences entry opens them.
    void showOverflowMenu();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    void refreshLook();

    Inputs m_inputs;
    QHBoxLayout *m_layout;
    QToolButton *m_backButton;
    EndAlignedScrollText *m_title;
    DocumentTabStrip *m_tabStrip;
    QToolButton *m_overflowButton;
    bool m_refreshing = false;
};

#pragma once

#include "theme/mk_argb.h"
#include "workspace/mk_recent_document.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class MkElidedLabel;
class MkWorkspaceViewModel;
class QLabel;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

// The notes tab of the left side panel: the notes open in the editor panes, with the active pane
// marked and a button that splits or unsplits the editor, and below them the recently opened
// notes of the active workspace, newest first, each of which opens when tapped. A view: its host
// hands it the split state and the view model on every rebuild, and it acts only through them.
class NoteHistoryPanel final : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kToolTipWidth = 420;
    static constexpr MkArgb kHoveredTitleColor = 0xFF2196F3;

    struct Inputs
    {
        MkWorkspaceViewModel *viewModel = nullptr;
        bool isSplit = false;
        QString primaryTitle;
        // None while the editor is not split.
        std::optional<QString> secondaryTitle;
        int activePane = 0;
        std::function<void()> onToggleSplit;
        std::function<void(int paneIndex)> onSetActivePane;
    };

    explicit NoteHistoryPanel(QWidget *parent = nullptr);
    ~NoteHistoryPanel() override;

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }

    // The parts, for the views around the panel and tests.
    QToolButton *splitButton() const { return m_splitButton; }
    QList<QWidget *> paneRows() const;
    QList<QWidget *> recentRows() const;
    // The centred "No recently opened notes" with its icon; hidden while there are entries.
    QWidget *emptyRecent() const { return m_emptyRecent; }

protected:
    void changeEvent(QEvent *event) override;

private:
    class Parts;

    void rebuild();
    void rebuildPanes();
    void rebuildRecent();
    void openRecent(const MkRecentDocument &entry);
    std::optional<QString> localRoot() const;

    Inputs m_inputs;
    QLabel *m_openLabel;
    QToolButton *m_splitButton;
    QWidget *m_panes;
    QVBoxLayout *m_panesLayout;
    QWidget *m_divider;
    QLabel *m_recentLabel;
    QScrollArea *m_recentList;
    QWidget *m_recentBody = nullptr;
    QWidget *m_emptyRecent;
    QLabel *m_emptyIcon;
    QLabel *m_emptyText;
};

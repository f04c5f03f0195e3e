#pragma once

#include <QMargins>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class EndAlignedScrollText;
class MkPopupMenu;
class MkWorkspaceViewModel;
class QLabel;
class QToolButton;

// The header row of the search panels: the cloud icon, the workspace's location, the fold
// button, the indexing progress with its scan count, the refresh button and the more-options
// button. The workspace's part of it follows the view model; the fold and options buttons are
// the panel's to set.
class SearchPanelHeader final : public QWidget
{
    Q_OBJECT

public:
    struct Style
    {
        // The names of the buttons and labels begin with it ("fileSearch" + "FoldButton").
        QString objectNamePrefix;
        QMargins margins;
        int spacing = 0;
        int cloudIconSize = 14;
        int spinnerSize = 14;
    };

    SearchPanelHeader(const Style &style, std::function<void()> onFold,
                      std::function<void()> onOptions, QWidget *parent = nullptr);

    QLabel *cloudIcon() const { return m_cloudIcon; }
    EndAlignedScrollText *location() const { return m_location; }
    QToolButton *foldButton() const { return m_foldButton; }
    QWidget *progress() const { return m_progress; }
    QLabel *scanCount() const { return m_scanCount; }
    QToolButton *refreshButton() const { return m_refreshButton; }
    QToolButton *optionsButton() const { return m_optionsButton; }

    // Shows the model's workspace: its location (else `noLocation`), the cloud icon, the
    // progress while indexing and otherwise the refresh button when the workspace has a refresh.
    void refresh(MkWorkspaceViewModel *model, const QString &noLocation);
    // The fold button, shown only when `visible`: "unfold more" while folded, else "unfold less".
    void setFold(bool visible, bool folded, const QString &expandTip, const QString &collapseTip);

private:
    void runRefresh();

    MkWorkspaceViewModel *m_model = nullptr;
    QLabel *m_cloudIcon;
    EndAlignedScrollText *m_location;
    QToolButton *m_foldButton;
    QWidget *m_progress;
    QLabel *m_scanCount;
    QToolButton *m_refreshButton;
    QToolButton *m_optionsButton;
    int m_cloudIconSize;
};

// The values of the search panels' options menu and its entries: "Modified date…" and, while a
// range is set, "Clear modified-date filter".
inline const QString kMkModifiedDateMenuValue = QStringLiteral("modifiedDate");
inline const QString kMkClearModifiedDateMenuValue = QStringLiteral("clearModifiedDate");
void mkPopulateDateFilterMenu(MkPopupMenu &menu, bool hasRange);
// Opens the menu below the button and answers the chosen value; none when dismissed or when
// the button went meanwhile.
std::optional<QString> mkExecDateFilterMenu(QToolButton *button, bool hasRange);


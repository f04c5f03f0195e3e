#pragma once

#include <QWidget>

class MkWorkspaceViewModel;
class PanelPlaceholder;

// The file-name search panel of the right side panel; it reads and drives the view model's search.
// Only its title is shown so far.
class FileSearchPanel final : public QWidget
{
    Q_OBJECT

public:
    struct Inputs
    {
        MkWorkspaceViewModel *viewModel = nullptr;
    };

    explicit FileSearchPanel(QWidget *parent = nullptr);

    void setInputs(Inputs inputs);
    const Inputs &inputs() const { return m_inputs; }
    PanelPlaceholder *placeholder() const { return m_placeholder; }

private:
    Inputs m_inputs;
    PanelPlaceholder *m_placeholder;
};

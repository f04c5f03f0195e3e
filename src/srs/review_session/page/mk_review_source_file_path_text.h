#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class MkElidedLabel;

// Where a review card comes from, as up to three single lines that end with an ellipsis when too
// long: the note's folder, its file name and the card's heading. The card view shows the heading
// alone; the session's state views show folder and file name.
class ReviewSourceFilePathText final : public QWidget
{
    Q_OBJECT

public:
    struct Lines
    {
        std::optional<QString> fileName;
        std::optional<QString> folderPath;
        std::optional<QString> heading;
        bool showFolderPath = true;
        bool showFileName = true;
        // False centres the lines.
        bool alignStart = false;
    };

    explicit ReviewSourceFilePathText(QWidget *parent = nullptr);

    void setLines(Lines lines);
    const Lines &lines() const { return m_lines; }
    // The texts shown now, top to bottom.
    QStringList shownTexts() const;

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    Lines m_lines;
    MkElidedLabel *m_folder;
    MkElidedLabel *m_fileName;
    MkElidedLabel *m_heading;
};

#pragma once

#include "startup/mk_legacy_review_history_import_status.h"

#include <QWidget>

#include <functional>
#include <optional>

class MkCircularProgressIndicator;
class QLabel;
class QPushButton;

// The one-time import of review history from the old Windows storage: a progress circle while
// the status loads, a line for a status that offers nothing, or the button that schedules it.
class LegacyReviewHistoryImportControl final : public QWidget
{
    Q_OBJECT

public:
    explicit LegacyReviewHistoryImportControl(std::function<void()> request,
                                              QWidget *parent = nullptr);

    void update(const std::optional<MkLegacyReviewHistoryImportStatus> &status, bool requesting);

    MkCircularProgressIndicator *progress() const { return m_progress; }
    QLabel *line() const { return m_line; }
    QPushButton *button() const { return m_button; }

private:
    std::function<void()> m_request;
    MkCircularProgressIndicator *m_progress = nullptr;
    QLabel *m_line = nullptr;
    QPushButton *m_button = nullptr;
};

#pragma once

#include <QWidget>

// Shown while the storage of an earlier release is migrated: a progress indicator, a heading
// and one line; no actions.
class StorageMigrationProgressApp final : public QWidget
{
    Q_OBJECT

public:
    explicit StorageMigrationProgressApp(QWidget *parent = nullptr);
};

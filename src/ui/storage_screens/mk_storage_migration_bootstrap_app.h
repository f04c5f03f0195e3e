#pragma once

#include "ui/app/mk_app_bootstrap.h"
#include "ui/app/mk_app_environment.h"
#include "ui/app/mk_content_host.h"

#include <QCoroTask>

#include <memory>
#include <optional>

class MkCompletion;

// Migrates the storage of an earlier release behind a progress screen, then continues with the
// normal application; a failed migration ends on the migration error screen, a file of an
// unsupported version on the format error screen.
class StorageMigrationBootstrapApp final : public MkContentHost
{
    Q_OBJECT

public:
    enum class Stage { migrating, application, storageFormatError, migrationError };

    StorageMigrationBootstrapApp(const MkAppEnvironment &environment,
                                 std::shared_ptr<MkAppBootstrap> bootstrap,
                                 std::optional<QString> path, QWidget *parent = nullptr);

    Stage stage() const { return m_stage; }

private:
    QCoro::Task<void> migrateAfterProgressFrame();

    const MkAppEnvironment &m_environment;
    std::shared_ptr<MkAppBootstrap> m_bootstrap;
    std::optional<QString> m_path;
    std::shared_ptr<MkCompletion> m_firstFrame;
    std::shared_ptr<MkCompletion> m_workspaceRestored;
    Stage m_stage = Stage::migrating;
};

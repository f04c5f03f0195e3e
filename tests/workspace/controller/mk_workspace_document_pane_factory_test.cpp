/*
 * Checks that a factory gives each new document pane the page settings in force and reports the
 * pane's changes until the pane is disposed. The fixture owns the services, the settings and a
 * change counter, and makeFactory connects a factory to them. The tests take a pane from create
 * and hand it back to dispose before its unique_ptr destroys it.
 */
#include "workspace/controller/mk_workspace_document_pane_factory.h"

#include "editor/mk_editor/mk_editor_services.h"
#include "editor/note_editor/mk_started_task.h"
#include "editor/note_editor/pane/mk_document_pane_controller.h"
#include "workspace/controller/mk_workspace_page_settings.h"

#include <gtest/gtest.h>

namespace {

class MkWorkspaceDocumentPaneFactoryTest : public testing::Test
{
protected:
    // The factory keeps pointers to fixture members and a callback that captures this, so it must
    // not outlive the fixture.
    MkWorkspaceDocumentPaneFactory makeFactory()
    {
        MkWorkspaceDocumentPaneFactoryDependencies dependencies;
        dependencies.services = &services;
        dependencies.settings = &settings;
        dependencies.paneChanged = [this] { ++paneChanges; };
        return MkWorkspaceDocumentPaneFactory(std::move(dependencies));
    }

    MkEditorServices services;
    MkWorkspacePageSettings settings;
    int paneChanges = 0;
};

TEST_F(MkWorkspaceDocumentPaneFactoryTest, NewPanesTakeTheSettingsInForce)
{
    const QList<MkOutlineRule> rules{MkOutlineRule(QStringLiteral("== {*}"), 2,
                                                   MkOutlinePatternSyntax::simple)};
    // Changed before the pane exists, so the checks below see what create applies and not a later
    // update.
    settings.change([&](MkWorkspacePageSettings::Values &values) {
        values.spellCheckEnabled = true;
        values.autoPairMarkdownSyntaxEnabled = false;
        values.autoPairMarkdownSyntaxSymbols = {QStringLiteral("*")};
        values.autoCorrectTypingEnabled = false;
        values.lookupUrlTemplate = QStringLiteral("https://example.org/?q={word}");
        values.mediaStorageMode = MkMediaStorageMode::relativePath;
        values.mediaStoragePath = QStringLiteral("assets");
        values.rawOutlineRules = rules;
    });
    MkWorkspaceDocumentPaneFactory factory = makeFactory();
    std::unique_ptr<MkDocumentPaneController> pane = factory.create();

    EXPECT_TRUE(pane->spellCheckEnabled());
    EXPECT_FALSE(pane->autoPairMarkdownSyntaxEnabled());
    EXPECT_EQ(pane->autoPairMarkdownSyntaxSymbols(), QStringList{QStringLiteral("*")});
    EXPECT_FALSE(pane->autoCorrectTypingEnabled());
    EXPECT_EQ(pane->lookupUrlTemplate(), QStringLiteral("https://example.org/?q={word}"));
    EXPECT_EQ(pane->mediaStorageMode(), MkMediaStorageMode::relativePath);
    EXPECT_EQ(pane->mediaFolderName(), QStringLiteral("assets"));
    EXPECT_EQ(pane->rawOutlineRules(), rules);
    factory.dispose(*pane);
}

TEST_F(MkWorkspaceDocumentPaneFactoryTest, TakingAPaneApartStopsItsChangeListener)
{
    MkWorkspaceDocumentPaneFactory factory = makeFactory();
    std::unique_ptr<MkDocumentPaneController> pane = factory.create();
    pane->setInteractionMode(NoteInteractionMode::edit);
    // Shows that the listener was connected, without which the unchanged count below would prove
    // nothing.
    EXPECT_GT(paneChanges, 0);

    factory.dispose(*pane);
    EXPECT_TRUE(pane->isDisposed());
    // Read after dispose, so changes reported during disposal do not count.
    const int before = paneChanges;
    // The pane object still exists after dispose, so the signal can be emitted by hand to show
    // that the listener is gone.
    Q_EMIT pane->changed();
    EXPECT_EQ(paneChanges, before);
}

} // namespace

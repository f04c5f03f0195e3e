/*
 * Gives preference tests a real dialog whose operations write to lists instead of changing
 * anything. open() gathers settings, recording operations and the test's own configure step into
 * the inputs, builds the dialog on a page with an English light theme, and handles events so that
 * it is laid out and visible. A control that changes calls an operation, which turns its arguments
 * into text through the describe() overloads and appends it to applied. Page, view context,
 * catalogue and dialog depend on one another, so setup and teardown follow a fixed order.
 */
#pragma once

#include "l10n/mk_app_localizations_lookup.h"
#include "preferences/mk_preferences_dialog.h"
#include "theme/mk_app_themes.h"
#include "ui/mk_view_context.h"

#include <QApplication>
#include <QLocale>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// A dialog on a page of its own, with every apply operation recorded as "name value" in the
// order called. `beforeApply` runs inside each operation, before it is recorded, so a test can
// see what the controls showed when the operation started.
class PreferencesDialogFixture : public testing::Test
{
protected:
    PreferencesDialogFixture()
    {
        page.resize(900, 700);
        context = MkViewContext::install(&page, buildLightTheme(QLocale(QStringLiteral("en"))), false);
        setLanguage(MkLocale(QStringLiteral("en")));
    }

    // The dialog goes first, while its page and context still exist. The context then lets go of
    // the catalogue, because texts is destroyed before page and the context would be left with a
    // dangling pointer.
    ~PreferencesDialogFixture() override
    {
        dialog.reset();
        context->setLocalizations(nullptr);
    }

    // May be called while a dialog is open. The context receives the new catalogue before the
    // assignment frees the old one, so it never points at freed memory.
    void setLanguage(const MkLocale &locale)
    {
        std::unique_ptr<AppLocalizations> next = lookupAppLocalizations(locale);
        context->setLocalizations(next.get());
        texts = std::move(next);
    }

    PreferencesDialog::Operations recordingOperations()
    {
        PreferencesDialog::Operations operations;
        const auto record = [this](const QString &name) {
            return [this, name](auto... values) -> QCoro::Task<void> {
                if (beforeApply) {
                    beforeApply(name);
                }
                QStringList parts{name};
                (parts.append(describe(values)), ...);
                applied.append(parts.join(QLatin1Char(' ')));
                co_return;
            };
        };
        operations.applyUiLanguage = record(QStringLiteral("uiLanguage"));
        operations.applyAppThemeMode = record(QStringLiteral("themeMode"));
        operations.applyMotionMode = record(QStringLiteral("motionMode"));
        operations.applyEInkModeEnabled = record(QStringLiteral("eInkModeEnabled"));
        operations.applySummonHotKey = record(QStringLiteral("summonHotKey"));
        operations.applyDocumentAutosaveEnabled = record(QStringLiteral("documentAutosaveEnabled"));
        operations.applySpellCheckEnabled = record(QStringLiteral("spellCheckEnabled"));
        operations.applyAutoCorrectTypingEnabled = record(QStringLiteral("autoCorrectTypingEnabled"));
        operations.applyCustomDictionaryDestination =
            record(QStringLiteral("customDictionaryDestination"));
        operations.applyContextMenuPreferences = record(QStringLiteral("hiddenContextMenuActions"));
        operations.applyLookupUrlTemplate = record(QStringLiteral("lookupUrlTemplate"));
        operations.applyOnlineSearchUrlTemplate = record(QStringLiteral("onlineSearchUrlTemplate"));
        operations.applyAutoPairMarkdownSyntaxEnabled =
            record(QStringLiteral("autoPairMarkdownSyntaxEnabled"));
        operations.applyAutoPairMarkdownSyntaxSymbols =
            record(QStringLiteral("autoPairMarkdownSyntaxSymbols"));
        // This operation, and the two below for exclude rules and review profiles, log only their
        // name and keep the value in a list of its own, where a test can inspect it in full. They
        // do not call beforeApply.
        operations.applyKeyBindingOverrides = [this](MkKeyBindingOverrides overrides)
            -> QCoro::Task<void> {
            appliedOverrides.append(overrides);
            applied.append(QStringLiteral("keyBindingOverrides"));
            co_return;
        };
        operations.applyMediaStorage = record(QStringLiteral("mediaStorage"));
        operations.applyWorkspacePanelEnabled = record(QStringLiteral("workspacePanel"));
        operations.applyWorkspaceIndexExcludeRules =
            [this](QList<WorkspaceIndexExcludeRule> rules) -> QCoro::Task<void> {
            appliedRules.append(rules);
            applied.append(QStringLiteral("workspaceIndexExcludeRules"));
            co_return;
        };
        operations.applyDefaultReviewModelProfile =
            [this](ReviewModelProfile profile) -> QCoro::Task<void> {
            appliedProfiles.append(profile);
            applied.append(QStringLiteral("defaultReviewModelProfile"));
            co_return;
        };
        return operations;
    }

    // Builds and shows the dialog. When one is already open, call dialog.reset() first: the
    // assignment below destroys the old dialog only after the new one has been constructed.
    PreferencesDialog &open(PreferencesDialog::Settings settings = {},
                            std::optional<PreferencesCategory> category = std::nullopt,
                            bool touchLayout = false, bool expandHelp = false)
    {
        PreferencesDialog::Inputs inputs;
        inputs.settings = std::move(settings);
        inputs.initialCategory = category;
        inputs.touchLayout = touchLayout;
        inputs.initiallyExpandMobileHelp = expandHelp;
        inputs.operations = recordingOperations();
        inputs.close = [this] { ++closes; };
        // Runs after the defaults are filled in, so a test can replace any of them as well as add
        // callbacks.
        if (configure) {
            configure(inputs);
        }
        // The dialog has both a parent and a smart pointer. That works because deleting it through
        // the pointer takes it off the page's list of children.
        dialog = std::make_unique<PreferencesDialog>(std::move(inputs), &page);
        dialog->resize(680, 520);
        page.show();
        dialog->show();
        QApplication::processEvents();
        return *dialog;
    }

    static QString describe(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
    // Quoted, so that an empty text remains visible in the record.
    static QString describe(const QString &value) { return QLatin1Char('"') + value + QLatin1Char('"'); }
    static QString describe(const QStringList &value) { return value.join(QLatin1Char(',')); }
    static QString describe(MkUiLanguage value) { return mkUiLanguageToCode(value); }
    static QString describe(MkAppThemeMode value) { return toCode(value); }
    static QString describe(MkMotionMode value) { return toCode(value); }
    static QString describe(MkMediaStorageMode value) { return toCode(value); }
    static QString describe(MkCustomDictionaryDestination value) { return toCode(value); }
    static QString describe(MkWorkspacePanel value) { return toCode(value); }
    // Lists what is hidden, not what is shown: with only the word lookup switched off the text is
    // "[lookupWord]", with nothing hidden "[]".
    static QString describe(const MkContextMenuPreferences &value)
    {
        QStringList hidden;
        for (MkContextMenuAction action : {MkContextMenuAction::lookupWord, MkContextMenuAction::onlineSearch}) {
            if (!value.shows(action)) {
                hidden.append(toCode(action));
            }
        }
        return QLatin1Char('[') + hidden.join(QLatin1Char(',')) + QLatin1Char(']');
    }
    // Only the "key" part of the JSON is written, so modifiers do not appear in the record and
    // need a check of their own.
    static QString describe(const std::optional<MkHotKey> &value)
    {
        return value ? QString::fromStdString(value->toJson()["key"].dump()) : QStringLiteral("none");
    }

    // Declared before dialog so that it is destroyed after it.
    QWidget page;
    MkViewContext *context = nullptr;
    std::unique_ptr<AppLocalizations> texts;
    std::unique_ptr<PreferencesDialog> dialog;
    QStringList applied;
    QList<MkKeyBindingOverrides> appliedOverrides;
    QList<QList<WorkspaceIndexExcludeRule>> appliedRules;
    QList<ReviewModelProfile> appliedProfiles;
    // Adds to the inputs before the dialog is made.
    std::function<void(PreferencesDialog::Inputs &)> configure;
    // Left empty unless a test sets it; receives the name of the operation.
    std::function<void(const QString &name)> beforeApply;
    int closes = 0;
};

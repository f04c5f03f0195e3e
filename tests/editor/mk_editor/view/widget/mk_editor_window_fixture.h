#pragma once

#include "editor/mk_editor/document/mk_document.h"
#include "editor/mk_editor/mk_document_editor.h"
#include "editor/mk_editor/mk_editor_services.h"
#include "editor/mk_editor/view/widget/mk_document_widget.h"
#include "mk_widget_test_host.h"

#include <QSize>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// An editable note shown in a real window with the focus, its frames and timers pumped by hand.
class MkEditorWindowFixture : public testing::Test, protected MkWidgetTestHost
{
protected:
    // `prepare` sees the editor before its widget is made (an outer view's settings).
    void showInWindow(const QString &markdown, QSize size = QSize(640, 300),
                      const std::function<void(MkDocumentEditor &)> &prepare = {})
    {
        document = MkDocument::fromMarkdown(markdown, std::nullopt);
        editor = std::make_unique<MkDocumentEditor>(*document, services);
        editor->setEditable(true);
        if (prepare) {
            prepare(*editor);
        }
        widget = mkBuildDocumentWidget(editor->documentView());
        widget->setTimeSources(timers, clock);
        widget->resize(size);
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        mkActivateAndFocus(*widget);
        pump(6);
    }

    void TearDown() override
    {
        widget.reset();
        if (editor) {
            editor->dispose();
        }
    }

    MkEditorServices services;
    std::unique_ptr<MkDocument> document;
    std::unique_ptr<MkDocumentEditor> editor;
    std::unique_ptr<MkDocumentWidget> widget;
};

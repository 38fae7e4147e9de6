#pragma once

#include "model/document.h"
#include "model/layer.h"
#include "model/modaldialog.h"
#include "ui/abstracttab.h"
#include "ui/filedialog.h"

#include <QImage>
#include <QSettings>
#include <QStringList>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <memory>

// A document on a plain 400 x 300 photo, with no stored defaults, no modal dialogs (colours and
// files are answered by the test, messages are recorded) and the form enabled as after a first
// non-empty mask.
class TabFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QSettings().clear();
        Layer::setMessageHandler([this](const QString &message) { messages.append(message); });
        setColorDialogHandler([this](const QColor &) { return answerColor; });
        setFileDialogHandler([this](FileDialogRequest &request) {
            fileRequest = request;
            return answerFile;
        });
        QImage photo(400, 300, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        document = std::make_unique<Document>(photo);
    }

    void TearDown() override
    {
        Layer::setMessageHandler(nullptr);
        setColorDialogHandler(nullptr);
        setFileDialogHandler(nullptr);
        QSettings().clear();
    }

    // Gives the tab the document and reports a non-empty mask, so that its form is enabled.
    void attach(AbstractTab &tab)
    {
        tab.setDocument(document.get());
        tab.maskChanged(false);
    }

    QUndoStack &stack() { return document->undoStack; }

    std::unique_ptr<Document> document;
    QStringList messages;
    QColor answerColor; // invalid: the dialog is cancelled
    QString answerFile; // empty: the dialog is cancelled
    FileDialogRequest fileRequest; // what the last file dialog was asked
};

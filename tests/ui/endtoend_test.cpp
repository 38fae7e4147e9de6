// The program as a user runs it: started like main starts it, a photo opened, strokes drawn
// with the mouse, the result saved, the work saved as a project and loaded again.
#include "ui/mainwindow.h"

#include "model/modaldialog.h"
#include "ui/filedialog.h"
#include "ui/messagedlg.h"
#include "ui/startup.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>

namespace {

class EndToEnd : public ::testing::Test
{
protected:
    EndToEnd()
    {
        QSettings().clear();
        setFileDialogHandler([this](FileDialogRequest &request) {
            if (!chosenFilter.isEmpty())
                request.selectedFilter = chosenFilter;
            if (fileAnswers.empty())
                return QString();
            const QString answer = fileAnswers.front();
            fileAnswers.pop_front();
            return answer;
        });
        // Messages are read and acknowledged; any other dialog (the welcome box) is closed.
        setModalDialogHandler([this](QDialog &dialog) {
            if (auto *message = qobject_cast<MessageDlg *>(&dialog)) {
                messages.append(message->label->text());
                return int(QDialogButtonBox::AcceptRole);
            }
            return int(QDialog::Rejected);
        });
    }

    ~EndToEnd() override
    {
        if (window) {
            window->setWindowModified(false);
            window->close();
        }
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setFileDialogHandler(nullptr);
        setModalDialogHandler(nullptr);
        qApp->setStyleSheet(QString());
        QSettings().clear();
    }

    QTemporaryDir dir;
    MainWindow *window = nullptr;
    std::deque<QString> fileAnswers;
    QString chosenFilter;
    QStringList messages;
};

// The first argument is opened once the window is shown, so that fitting it to the view sees
// the window's real size; further arguments are ignored.
TEST_F(EndToEnd, PhotoArgumentIsOpenedOnceTheWindowIsShown)
{
    const QString notes = dir.filePath("notes.jpg");
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image\n");
    file.close();
    const struct
    {
        QString argument;
        QStringList messages;
        bool opened;
    } cases[] = {
        { TARVELO_SAMPLES_DIR "/coffee.png", {}, true },
        { notes, { "Cannot read file " + notes + "." }, false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argument.toStdString());
        messages.clear();
        window = startUp(*qApp, { "tarvelo", c.argument, dir.filePath("ignored.png") });
        EXPECT_TRUE(window->isVisible());
        EXPECT_EQ(window->document, nullptr);
        QTRY_COMPARE(window->document != nullptr || !messages.isEmpty(), true);
        EXPECT_EQ(window->document != nullptr, c.opened);
        EXPECT_EQ(messages, c.messages);
        window->setWindowModified(false);
        window->close();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        window = nullptr;
    }
}

} // namespace

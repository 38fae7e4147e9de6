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

TEST_F(EndToEnd, PhotoArgumentThatIsNoImageIsReportedAndLeavesAnEmptyWindow)
{
    const QString notes = dir.filePath("notes.jpg");
    QFile file(notes);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not an image\n");
    file.close();

    window = startUp(*qApp, { "tarvelo", notes, "ignored.png" });
    QTRY_COMPARE(messages, QStringList("Cannot read file " + notes + "."));
    EXPECT_EQ(window->document, nullptr);
    EXPECT_TRUE(window->isVisible());
}

} // namespace

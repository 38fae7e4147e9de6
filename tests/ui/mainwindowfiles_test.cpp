/*
 * Tests how the main window opens, saves, replaces and pastes images and how it keeps its
 * recent-file list and stored settings, using GoogleTest on a real MainWindow. The MainWindowFiles
 * fixture replaces the file dialogs and modal dialogs with handlers that answer from queues the
 * test fills before calling a window command. Those handlers also record every file-dialog request
 * and every message text shown, so a test can check what was asked and in which order.
 * Parameterised suites run one test body over a table of cases, each printed by its name. Every
 * fixture clears QSettings on construction and again on destruction, so recent files, formats and
 * colours never carry between tests.
 */
#include "ui/mainwindow.h"

#include "model/background.h"
#include "model/craftedimages.h"
#include "model/document.h"
#include "model/foreground.h"
#include "model/imagelayer.h"
#include "model/markeraction.h"
#include "model/markercolor.h"
#include "model/masklayer.h"
#include "model/matting.h"
#include "model/modaldialog.h"
#include "model/scribblecommands.h"
#include "model/scribblemarker.h"
#include "model/shadow.h"
#include "ui/filedialog.h"
#include "ui/messagedlg.h"
#include "ui/qualitydlg.h"
#include "ui/recttracker.h"
#include "ui/screendpi.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

namespace {

// Gives an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one; the replace tests compare these bytes before and after a save.
QByteArray fileBytes(const QString &fileName)
{
    QFile file(fileName);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Marks the window modified, as any undoable edit does.
void edit(MainWindow &window)
{
    // No undo command is pushed, so the document's undo stack is untouched and only the flag that
    // triggers the unsaved-changes question is raised.
    window.setWindowModified(true);
}

// A main window whose file dialogs and modal dialogs answer from queues that the test fills.
class MainWindowFiles : public ::testing::Test
{
protected:
    // Settings are cleared and both handlers installed before the window exists, so the window
    // starts from default settings and any dialog it opens is answered from the queues.
    MainWindowFiles()
    {
        QSettings().clear();
        // The result is preset to -2, a value none of the queued answers use (QDialog::Rejected
        // and Accepted, or the button roles, which start at -1), so a dialog that answerDialog
        // leaves unanswered after a failed assertion returns a result no caller takes as a choice.
        setModalDialogHandler([this](QDialog &dialog) {
            dialog.setResult(-2);
            answerDialog(dialog);
            return dialog.result();
        });
        // The request is stored before chosenFilter overwrites its selectedFilter, so requests
        // keeps what the window itself proposed and preselected. An empty queue fails the test and
        // returns an empty name, which the window treats as a cancelled dialog.
        setFileDialogHandler([this](FileDialogRequest &request) {
            requests.push_back(request);
            if (!chosenFilter.isEmpty())
                request.selectedFilter = chosenFilter;
            if (fileAnswers.empty()) {
                ADD_FAILURE() << "unexpected file dialog " << request.caption.toStdString();
                return QString();
            }
            const QString answer = fileAnswers.front();
            fileAnswers.pop_front();
            return answer;
        });
        // Created last, after the handlers and cleared settings are in place.
        window = new MainWindow;
    }

    // The modified flag is cleared first so that closeImage asks no unsaved-changes question,
    // which with empty queues would fail the test. Posted deferred deletes are then flushed so
    // documents released with deleteLater are destroyed before the handlers are removed and the
    // next test starts.
    ~MainWindowFiles() override
    {
        window->setWindowModified(false);
        window->closeImage();
        delete window;
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        setFileDialogHandler(nullptr);
        setModalDialogHandler(nullptr);
        QSettings().clear();
        QApplication::clipboard()->clear();
    }

    // Questions take the next queued role; a message with one button is acknowledged; the
    // quality dialog is accepted or rejected by the next queued answer.
    void answerDialog(QDialog &dialog)
    {
        // Accepted emits the quality dialog's accepted signal, so whatever the dialog connects to
        // it runs; any other queued answer ends the dialog with done(answer).
        if (auto *quality = qobject_cast<QualityDlg *>(&dialog)) {
            shown.append("quality");
            const int answer = takeAnswer();
            if (answer == QDialog::Accepted)
                quality->accepted();
            else
                quality->done(answer);
            return;
        }
        // Every other modal dialog must be a MessageDlg; a failed ASSERT_NE returns from this
        // method and leaves the preset -2 result. The label text goes into shown, and a dialog
        // with several buttons ends with the queued button role as its result.
        auto *message = qobject_cast<MessageDlg *>(&dialog);
        ASSERT_NE(message, nullptr);
        shown.append(message->label->text());
        if (message->buttonBox->buttons().size() == 1)
            message->done(QDialogButtonBox::AcceptRole);
        else
            message->done(takeAnswer());
    }

    // An empty queue fails the test and returns QDialog::Rejected, the same 0 that Escape gives,
    // so an unexpected question ends as if dismissed.
    int takeAnswer()
    {
        if (dialogAnswers.empty()) {
            ADD_FAILURE() << "unexpected dialog";
            return QDialog::Rejected;
        }
        const int answer = dialogAnswers.front();
        dialogAnswers.pop_front();
        return answer;
    }

    // A small photo written into the temporary folder.
    QString photo(const QString &name, QColor color = Qt::darkCyan)
    {
        // Each photo is 24 by 16 pixels, the size the copy test expects back. mkpath lets names
        // with folders, such as "sub/relative.png", be written, and QImage::save picks the format
        // from the suffix.
        QImage image(24, 16, QImage::Format_RGB32);
        image.fill(color);
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).path());
        image.save(path);
        return path;
    }

    // Reads the stored list in the order QSettings lists the keys, which is string order (File10
    // would fall between File1 and File2); with at most five entries this equals number order.
    QStringList recentFiles() const
    {
        QSettings settings;
        settings.beginGroup("RecentFileList");
        QStringList files;
        for (const QString &key : settings.childKeys())
            files.append(settings.value(key).toString());
        return files;
    }

    // Only visible actions among the five slots count, and each text keeps its "N " prefix, for
    // example "1 B.png".
    QStringList recentMenu() const
    {
        QStringList texts;
        for (int i = 0; i < 5; ++i)
            if (window->recentFileActions[i]->isVisible())
                texts.append(window->recentFileActions[i]->text());
        return texts;
    }

    // The temporary folder holds every photo and saved file and is removed with the fixture.
    QTemporaryDir dir;
    MainWindow *window = nullptr;
    // Names the file dialog returns, front first; an empty QString stands for a cancelled dialog.
    std::deque<QString> fileAnswers;
    // Results for message questions (button roles) and for the quality dialog (QDialog codes), in
    // the order the dialogs appear.
    std::deque<int> dialogAnswers;
    // Empty leaves the window's preselected filter as the user's choice.
    QString chosenFilter;
    std::vector<FileDialogRequest> requests;
    // Message texts in the order shown, with "quality" for each quality dialog.
    QStringList shown;
};

// One answer sequence to the question asked before a modified image is replaced. saveAnswer null
// means no Save As dialog is expected, an empty string cancels it, and any other text names the
// file in the temporary folder; replaced says whether the second image should end up open.
struct QuestionCase
{
    const char *name;
    std::vector<int> answers; // the question's role, then the quality dialog's result
    const char *saveAnswer; // the Save As dialog's answer, when Yes leads there
    const char *filter;
    bool replaced;
};

// GoogleTest calls PrintTo to show a parameter; printing the name keeps failure messages readable
// instead of dumping the struct's bytes.
void PrintTo(const QuestionCase &c, std::ostream *os)
{
    *os << c.name;
}

class UnsavedChangesQuestion : public MainWindowFiles,
                               public ::testing::WithParamInterface<QuestionCase>
{
};

// Replacing a modified image asks first; only No, or Yes with a completed save, gives it up.
TEST_P(UnsavedChangesQuestion, KeepsTheImageUnlessTheAnswerLetsItGo)
{
    // Opens one photo, marks it modified and keeps its Document pointer, so that after opening a
    // second photo the pointer shows whether the first document was given up.
    const QuestionCase &c = GetParam();
    const QString first = photo("first.png");
    const QString second = photo("second.png");
    window->openImageFile(first);
    ASSERT_NE(window->document, nullptr);
    Document *const kept = window->document;
    edit(*window);
    ASSERT_TRUE(window->isWindowModified());

    // Only the answers of this case are queued; the save answer is queued only when Yes is meant
    // to reach the Save As dialog.
    dialogAnswers.assign(c.answers.begin(), c.answers.end());
    if (c.saveAnswer)
        fileAnswers.push_back(*c.saveAnswer ? dir.filePath(c.saveAnswer) : QString());
    chosenFilter = c.filter;
    window->openImageFile(second);

    // Both queues empty shows the window asked for every queued answer, and the handlers'
    // ADD_FAILURE catches any extra dialog, so the window must ask exactly as often as the case
    // expects.
    EXPECT_TRUE(dialogAnswers.empty());
    EXPECT_TRUE(fileAnswers.empty());
    ASSERT_NE(window->document, nullptr);
    if (c.replaced) {
        EXPECT_NE(window->document, kept);
        // The window stores the canonical path, so the expected path is canonicalised too.
        EXPECT_EQ(window->windowFilePath(), QFileInfo(second).canonicalFilePath());
        EXPECT_FALSE(window->isWindowModified());
    } else {
        EXPECT_EQ(window->document, kept);
        EXPECT_EQ(window->windowFilePath(), QFileInfo(first).canonicalFilePath());
        EXPECT_TRUE(window->isWindowModified());
    }
}

// In YesThenCancelledQuality, Yes leads to Save As with JPEG, whose quality dialog is rejected, so
// nothing is saved and the first image stays; YesThenSaved picks PNG, which asks no quality, so
// one queued answer is enough and the image is replaced.
INSTANTIATE_TEST_SUITE_P(Answers, UnsavedChangesQuestion,
    ::testing::Values(
        QuestionCase { "Cancel", { QDialogButtonBox::RejectRole }, nullptr, "", false },
        // Escape and the title bar's close button end the question with 0.
        QuestionCase { "Escape", { QDialog::Rejected }, nullptr, "", false },
        QuestionCase { "YesThenCancelledSaveAs", { QDialogButtonBox::YesRole }, "", "", false },
        QuestionCase { "YesThenCancelledQuality", { QDialogButtonBox::YesRole, QDialog::Rejected },
            "cut", "JPEG (*.jpg *.jpeg)", false },
        QuestionCase { "YesThenSaved", { QDialogButtonBox::YesRole }, "cut", "PNG (*.png)", true },
        QuestionCase { "No", { QDialogButtonBox::NoRole }, nullptr, "", true }),
    [](const ::testing::TestParamInfo<QuestionCase> &info) { return info.param.name; });

// One way of reaching an existing file from the save dialog: answer is the name the user accepts,
// existing the name the window completes it to, before the questions answered first, and command
// the window action under test.
struct ReplaceCase
{
    const char *name;
    const char *answer; // what the user accepts in the save dialog: the proposed name
    const char *existing; // the file that name completes to
    std::vector<int> before; // questions answered before the save dialog
    std::function<void(MainWindow &)> command;
};

void PrintTo(const ReplaceCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReplaceQuestion : public MainWindowFiles, public ::testing::WithParamInterface<ReplaceCase>
{
};

// Whichever way a name's suffix is completed, an existing file is replaced only after the
// question; "No" goes back to the dialog and, once that is cancelled, saves nothing.
TEST_P(ReplaceQuestion, AsksBeforeReplacingAndNoKeepsTheFile)
{
    const ReplaceCase &c = GetParam();
    // When the completed name is the open photo itself, that photo is the file at risk; otherwise
    // a placeholder file is written under the completed name.
    const QString photoPath = photo("coffee.png");
    window->openImageFile(photoPath);
    ASSERT_NE(window->document, nullptr);
    // Gives the mask an outline, so the alpha-mask save is not refused for lack of one, which the
    // side-file test allows for.
    window->document->maskLayer->setContours(
        { MaskPolygon { QPolygon(QRect(4, 4, 12, 8)), false } });
    const QString existing = dir.filePath(c.existing);
    if (existing != photoPath) {
        QFile file(existing);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("the previous file") > 0);
    }
    const auto bytes = [&existing] { return fileBytes(existing); };
    const QByteArray previous = bytes();
    // The question must name the completed file: "coffee." becomes "coffee..png", so the suffix is
    // added even after a trailing dot.
    const QString question = QString(c.existing) + " already exists.\nDo you want to replace it?";
    chosenFilter = "PNG (*.png)";

    // No, then the dialog that comes back is cancelled.
    dialogAnswers.assign(c.before.begin(), c.before.end());
    dialogAnswers.push_back(QDialogButtonBox::NoRole);
    // Two file answers: the accepted name, then an empty one for the dialog that reopens after No.
    fileAnswers = { dir.filePath(c.answer), QString() };
    requests.clear();
    shown.clear();
    c.command(*window);
    EXPECT_TRUE(shown.contains(question)) << shown.join('\n').toStdString();
    EXPECT_TRUE(fileAnswers.empty());
    // Exactly two requests, and the second one proposes the full completed path, so the reopened
    // dialog starts from the name just refused.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests.back().dir, existing);
    // The file must still hold its previous bytes after No and the cancelled dialog.
    EXPECT_EQ(bytes(), previous);
    ASSERT_NE(window->document, nullptr);

    // Yes replaces it.
    dialogAnswers.assign(c.before.begin(), c.before.end());
    dialogAnswers.push_back(QDialogButtonBox::YesRole);
    // This round answers Yes, so one file answer is enough; the bytes must now differ from the
    // previous file.
    fileAnswers = { dir.filePath(c.answer) };
    shown.clear();
    c.command(*window);
    EXPECT_TRUE(dialogAnswers.empty());
    EXPECT_TRUE(shown.contains(question));
    EXPECT_NE(bytes(), previous);
}

// Each case goes through a different command and suffix: Save As over the open photo, a name
// ending in a dot, the alpha mask, the marks file, the project file, and Save As reached from Yes
// to the unsaved-changes question.
INSTANTIATE_TEST_SUITE_P(Saves, ReplaceQuestion,
    ::testing::Values(ReplaceCase { "SaveAsOverThePhoto", "coffee", "coffee.png", {},
                          [](MainWindow &w) { w.saveAs(); } },
        ReplaceCase { "SaveAsNameEndingInADot", "coffee.", "coffee..png", {},
            [](MainWindow &w) { w.saveAs(); } },
        ReplaceCase { "AlphaMask", "coffee-mask", "coffee-mask.png", {},
            [](MainWindow &w) { w.saveAlphaMask(); } },
        ReplaceCase { "Marks", "coffee", "coffee.tmk", {}, [](MainWindow &w) { w.saveMask(); } },
        ReplaceCase {
            "Project", "coffee", "coffee.tarvelo", {}, [](MainWindow &w) { w.saveProject(); } },
        ReplaceCase { "YesToUnsavedChanges", "coffee", "coffee.png", { QDialogButtonBox::YesRole },
            [](MainWindow &w) {
                // The flag is raised so that askToSaveChanges has changes to ask about and Yes
                // leads to the save dialog.
                w.setWindowModified(true);
                w.askToSaveChanges();
            } }),
    [](const ::testing::TestParamInfo<ReplaceCase> &info) { return info.param.name; });

// Replacing a file must be chosen: "No" is the question's default button, so that Return, or
// a second Return meant for the save dialog, keeps the file.
TEST_F(MainWindowFiles, ReturnOnTheReplaceQuestionKeepsTheFile)
{
    const QString path = photo("coffee.png");
    window->openImageFile(path);
    const QByteArray previous = fileBytes(path);
    QStringList defaults;
    // This handler records the text of every default button, then presses Return, which triggers
    // the default button, and returns the dialog's result.
    setModalDialogHandler([&defaults](QDialog &dialog) {
        for (QPushButton *button : dialog.findChildren<QPushButton *>())
            if (button->isDefault())
                defaults << button->text();
        dialog.show();
        QTest::keyClick(&dialog, Qt::Key_Return);
        dialog.hide();
        return dialog.result();
    });
    chosenFilter = "PNG (*.png)";
    // The first name completes to the open photo, so the replace question appears; the empty
    // second answer cancels the dialog that reopens after No.
    fileAnswers = { dir.filePath("coffee"), QString() };
    EXPECT_FALSE(window->saveAs());
    // Exactly one default button was seen, so only the replace question was shown (PNG asks no
    // quality) and its default was "No".
    EXPECT_EQ(defaults, QStringList("No"));
    EXPECT_TRUE(fileAnswers.empty());
    EXPECT_TRUE(fileBytes(path) == previous) << "the file was replaced";
}

TEST_F(MainWindowFiles, RecentFilesKeepFiveNewestFirstAndClearHidesThem)
{
    QStringList paths;
    for (const char *name : { "A.png", "B.png", "C.png", "D.png", "E.png", "F.png" })
        paths.append(photo(name));
    // Opening A to E fills the list; reopening B moves it to the front instead of adding it twice.
    for (int i = 0; i < 5; ++i)
        window->openImageFile(paths[i]);
    window->openImageFile(paths[1]);
    EXPECT_EQ(recentFiles(), QStringList({ paths[1], paths[4], paths[3], paths[2], paths[0] }));
    EXPECT_EQ(recentMenu(), QStringList({ "1 B.png", "2 E.png", "3 D.png", "4 C.png", "5 A.png" }));
    EXPECT_TRUE(window->clearRecentFilesAction->isEnabled());

    // F is the sixth distinct file, so the oldest entry, A, drops off the end.
    window->openImageFile(paths[5]);
    EXPECT_EQ(recentFiles(), QStringList({ paths[5], paths[1], paths[4], paths[3], paths[2] }));

    window->clearRecentFilesList();
    EXPECT_TRUE(recentFiles().isEmpty());
    EXPECT_TRUE(recentMenu().isEmpty());
    // With the list empty the clear action is disabled as well as every menu entry hidden.
    EXPECT_FALSE(window->clearRecentFilesAction->isEnabled());
}

TEST_F(MainWindowFiles, DeletedRecentFileIsReportedAndLeavesTheOpenImage)
{
    const QString kept = photo("kept.png");
    const QString gone = photo("gone.png");
    // Opening gone before kept puts gone at index 1 of the recent menu.
    window->openImageFile(gone);
    window->openImageFile(kept);
    ASSERT_TRUE(QFile::remove(gone));

    Document *const open = window->document;
    // The image is modified, yet no answer is queued, so any question asked before the file is
    // read would fail the test.
    edit(*window);

    // The file is read before anything is asked or closed: the open image stays as it was.
    window->recentFileActions[1]->trigger();

    EXPECT_EQ(shown, QStringList({ "Cannot read file " + gone + "." }));
    EXPECT_EQ(window->document, open);
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_EQ(window->windowFilePath(), QFileInfo(kept).canonicalFilePath());
    // The unreadable file stays in the list, behind the open one.
    EXPECT_EQ(recentFiles(), QStringList({ kept, gone }));
}

// A longer list, stored by hand: the settings list File10 between File1 and File2.
TEST_F(MainWindowFiles, LongerStoredRecentListShowsFiveDistinctInNumberOrder)
{
    QStringList paths;
    for (int i = 1; i <= 10; ++i)
        paths.append(photo(QString("%1.png").arg(i)));
    {
        // File3 repeats the first photo, so ten entries name nine distinct files, and 3.png is
        // never stored.
        QSettings settings;
        settings.beginGroup("RecentFileList");
        for (int i = 1; i <= 10; ++i)
            settings.setValue(QString("File%1").arg(i), paths[i == 3 ? 0 : i - 1]);
    }
    window->refreshRecentFileMenu();
    // The menu follows the numbers 1, 2, 4, 5, 6: the duplicate under File3 is skipped, and File10
    // does not come second even though it sorts there as a string.
    EXPECT_EQ(recentMenu(), QStringList({ "1 1.png", "2 2.png", "3 4.png", "4 5.png", "5 6.png" }));

    // Opening 7.png puts it first and rewrites the list as five keys, File1 to File5, dropping the
    // old File6 to File10.
    window->openImageFile(paths[6]);
    EXPECT_EQ(recentMenu(), QStringList({ "1 7.png", "2 1.png", "3 2.png", "4 4.png", "5 5.png" }));
    QSettings settings;
    settings.beginGroup("RecentFileList");
    EXPECT_EQ(settings.childKeys(), QStringList({ "File1", "File2", "File3", "File4", "File5" }));
    EXPECT_EQ(recentFiles(), QStringList({ paths[6], paths[0], paths[1], paths[3], paths[4] }));
}

// A name given relative to the folder the program started in still opens from elsewhere.
TEST_F(MainWindowFiles, RecentFileGivenRelativeIsStoredAbsolute)
{
    const QString path = photo("sub/relative.png");
    const QString before = QDir::currentPath();
    // The working folder is changed only around the relative open and restored before the checks,
    // so later tests do not inherit it.
    QDir::setCurrent(dir.path());
    window->openImageFile("sub/relative.png");
    QDir::setCurrent(before);
    EXPECT_EQ(recentFiles(), QStringList({ path }));
    EXPECT_EQ(window->recentFileActions[0]->text(), "1 relative.png");
}

// A "&" in a file name is shown, not taken for a shortcut mark.
TEST_F(MainWindowFiles, RecentFileNameKeepsItsAmpersand)
{
    window->openImageFile(photo("salt & pepper.png"));
    // The action text doubles the "&" so it is not read as a shortcut mark, while the icon text
    // shows the name as written.
    EXPECT_EQ(window->recentFileActions[0]->text(), "1 salt && pepper.png");
    EXPECT_EQ(window->recentFileActions[0]->iconText(), "1 salt & pepper.png");
}

TEST_F(MainWindowFiles, SaveAsAsksForTheQualityOnlyForJpegAndCompletesTheSuffix)
{
    // The base name is the part before the first dot, so the first save dialog proposes
    // "in/holiday", not "in/holiday.beach".
    window->openImageFile(photo("in/holiday.beach.jpg"));
    QSettings().setValue("Settings/DefaultQuality", 70);
    // Each row picks a filter and a typed name; a name without a suffix gets the filter's first
    // suffix, while "named.bmp" keeps its own suffix under the PNG filter. Only JPEG asks for the
    // quality, so only that row queues an answer.
    const struct
    {
        const char *filter;
        const char *answer;
        const char *written;
        bool asksQuality;
    } cases[] = {
        { "JPEG (*.jpg *.jpeg)", "cut", "cut.jpg", true },
        { "BMP (*.bmp)", "cut", "cut.bmp", false },
        { "PNG (*.png)", "cut", "cut.png", false },
        { "TIFF(*.tif *.tiff)", "cut", "cut.tif", false },
        { "PNG (*.png)", "named.bmp", "named.bmp", false },
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.written);
        shown.clear();
        chosenFilter = c.filter;
        fileAnswers.push_back(dir.filePath(QString("out/") + c.answer));
        if (c.asksQuality)
            dialogAnswers.push_back(QDialog::Accepted);
        QDir().mkpath(dir.filePath("out"));
        // Each save must succeed, become the current file and head the recent list.
        EXPECT_TRUE(window->saveAs());
        EXPECT_EQ(shown, c.asksQuality ? QStringList("quality") : QStringList());
        const QString written = dir.filePath(QString("out/") + c.written);
        EXPECT_TRUE(QFileInfo::exists(written));
        EXPECT_EQ(window->windowFilePath(), QFileInfo(written).canonicalFilePath());
        EXPECT_EQ(recentFiles().value(0), written);
    }
    // The stored quality was handed on; the filter chosen last is preselected next time, and
    // the save dialog proposes the saved file's name in its folder.
    EXPECT_EQ(QualityDlg::defaultQuality(), 70);
    fileAnswers.push_back(QString());
    EXPECT_FALSE(window->saveAs());
    // The last chosen filter, PNG, is preselected, and the proposed name is the saved file's base
    // name in its folder, "out/named".
    EXPECT_EQ(requests.back().selectedFilter, "PNG (*.png)");
    EXPECT_EQ(requests.back().dir, dir.filePath("out/named"));
    EXPECT_EQ(requests.front().dir, dir.filePath("in/holiday"));
    // The filters come in this order, which gives them the indices 0 to 3 that the stored default
    // format refers to.
    EXPECT_EQ(requests.front().filter,
        "JPEG (*.jpg *.jpeg);;BMP (*.bmp);;PNG (*.png);;TIFF(*.tif *.tiff)");
    // The default folder follows the last saved file.
    EXPECT_EQ(window->defaultFolder(), dir.filePath("out"));
}

TEST_F(MainWindowFiles, CancelledQualityStillPreselectsJpegNextTime)
{
    // The JPEG filter is chosen, then the quality dialog is rejected, so the save returns false
    // and writes nothing.
    window->openImageFile(photo("a.png"));
    chosenFilter = "JPEG (*.jpg *.jpeg)";
    fileAnswers.push_back(dir.filePath("cut"));
    dialogAnswers.push_back(QDialog::Rejected);
    EXPECT_FALSE(window->saveAs());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("cut.jpg")));

    // chosenFilter is cleared so the next request keeps the window's own preselection, which must
    // still be JPEG.
    chosenFilter.clear();
    fileAnswers.push_back(QString());
    window->saveAs();
    EXPECT_EQ(requests.back().selectedFilter, "JPEG (*.jpg *.jpeg)");
}

TEST_F(MainWindowFiles, StoredFormatOutsideTheFiltersPreselectsPng)
{
    window->openImageFile(photo("a.png"));
    // -1, 4 and 1000 all fall outside the filter indices 0 to 3, and each gives 2, the index of
    // PNG in the filter list.
    for (int stored : { -1, 4, 1000 }) {
        QSettings().setValue("Settings/DefaultFormat", stored);
        EXPECT_EQ(window->defaultFormat(), 2);
        fileAnswers.push_back(QString());
        window->saveAs();
        EXPECT_EQ(requests.back().selectedFilter, "PNG (*.png)");
    }
}

// Reading such a number as an int would wrap it around, often into the range of the control.
TEST_F(MainWindowFiles, StoredNumbersBeyondIntReadAsMissing)
{
    struct Row
    {
        const char *key;
        std::function<int()> read;
    };
    // One row for each stored number: its settings key and the call that reads it.
    const Row rows[] = {
        { "Settings/DefaultFormat", [this] { return window->defaultFormat(); } },
        { "Settings/DefaultMarkerSize", [this] { return window->defaultMarkerSize(); } },
        { "Settings/DefaultQuality", &QualityDlg::defaultQuality },
    };
    for (const Row &row : rows) {
        // The key is removed first to learn the value a missing setting gives; every oversize
        // string must then read as that same value.
        QSettings().remove(row.key);
        const int missing = row.read();
        // Read back as 1, -727379968 and 1 where the low 32 bits are kept.
        for (const char *stored : { "4294967297", "1000000000000", "-4294967295" }) {
            SCOPED_TRACE(std::string(row.key) + "=" + stored);
            QSettings().setValue(row.key, QString(stored));
            EXPECT_EQ(row.read(), missing);
        }
    }
}

TEST_F(MainWindowFiles, UnwritableResultIsReportedAndChangesNothing)
{
    const QString path = photo("a.png");
    window->openImageFile(path);
    edit(*window);
    // The folder does not exist and saveAs does not create it, so the write fails.
    const QString target = dir.filePath("missing-folder/cut.png");
    chosenFilter = "PNG (*.png)";
    fileAnswers.push_back(target);
    EXPECT_FALSE(window->saveAs());
    EXPECT_EQ(shown, QStringList("Cannot write file " + target + "."));
    // A failed save leaves the modified flag and the current file unchanged.
    EXPECT_TRUE(window->isWindowModified());
    EXPECT_EQ(window->windowFilePath(), QFileInfo(path).canonicalFilePath());
}

// Marks, projects and alpha masks are proposed under the photo's base name and completed with
// their own suffix; none of them changes the current file or the recent list.
TEST_F(MainWindowFiles, SideFilesAreProposedUnderTheBaseNameAndCompleted)
{
    const QString path = photo("holiday.beach.jpg");
    window->openImageFile(path);
    const QString base = dir.filePath("holiday");
    // Answers in call order: the alpha mask, marks, project, and a second marks file named
    // "marks.", which completes to "marks..tmk".
    fileAnswers = { base + "-mask", base, base, dir.filePath("marks.") };
    window->saveAlphaMask();
    window->saveMask();
    window->saveProject();
    window->saveMask();
    // The alpha mask of a photo without an outline yet may be refused, but under its full name.
    if (!QFileInfo::exists(base + "-mask.png")) {
        EXPECT_EQ(shown.takeFirst(), "Cannot write file " + base + "-mask.png.");
    }
    EXPECT_TRUE(shown.isEmpty()) << shown.join('\n').toStdString();
    EXPECT_EQ(requests.at(0).dir, base + "-mask");
    EXPECT_EQ(requests.at(0).filter, "PNG (*.png)");
    EXPECT_EQ(requests.at(1).dir, base);
    EXPECT_EQ(requests.at(1).filter, "Tarvelo Marks (*.tmk)");
    EXPECT_EQ(requests.at(2).dir, base);
    // Only the suffix pattern is checked, since the filter's text begins with a description.
    EXPECT_TRUE(requests.at(2).filter.endsWith("(*.tarvelo)"));
    for (const QString &written : { base + ".tmk", base + ".tarvelo", dir.filePath("marks..tmk") })
        EXPECT_TRUE(QFileInfo::exists(written)) << written.toStdString();
    EXPECT_EQ(window->windowFilePath(), QFileInfo(path).canonicalFilePath());
    // None of the side files becomes the current file or enters the recent list, which still holds
    // only the photo.
    EXPECT_EQ(recentFiles(), QStringList(path));

    // The marks come back as one undo step.
    shown.clear();
    fileAnswers.push_back(base + ".tmk");
    window->loadMask();
    EXPECT_TRUE(shown.isEmpty());
    // Loading the marks adds exactly one command to the undo stack.
    EXPECT_EQ(window->document->undoStack.count(), 1);
}

TEST_F(MainWindowFiles, UnreadableMarksAreReported)
{
    window->openImageFile(photo("a.png"));
    // A PNG image under a marks suffix, so reading it as marks fails.
    const QString notMarks = photo("b.tmk");
    fileAnswers = { notMarks };
    window->loadMask();
    EXPECT_EQ(shown, QStringList("Cannot read file " + notMarks + "."));
    EXPECT_NE(window->document, nullptr);
}

// The work of a window: a photo with a stroke that is not saved.
struct Work
{
    // A snapshot of what closing or replacing would lose: the document pointer, the undo stack
    // index, the number of scribble actions, the modified flag and the window's file path.
    Document *document;
    int undoSteps;
    int strokes;
    bool modified;
    QString file;
};

// Reads -1 for the undo index and stroke count when no document is open.
Work workOf(const MainWindow &window)
{
    const Document *document = window.document;
    return { window.document, document ? document->undoStack.index() : -1,
        document ? document->scribble->actions().size() : -1, window.isWindowModified(),
        window.windowFilePath() };
}

// Compares field by field, so a failure names which part of the work changed.
void expectSameWork(const Work &actual, const Work &expected)
{
    EXPECT_EQ(actual.document, expected.document);
    EXPECT_EQ(actual.undoSteps, expected.undoSteps);
    EXPECT_EQ(actual.strokes, expected.strokes);
    EXPECT_EQ(actual.modified, expected.modified);
    EXPECT_EQ(actual.file, expected.file);
}

struct ReplacementCase
{
    const char *name;
    // Puts what the command reads in place (a file or the clipboard's content) and returns the
    // file name the open dialog answers, if it asks.
    std::function<QString(const QTemporaryDir &dir, const QString &project)> offer;
    std::function<void(MainWindow &)> command;
    // Whether the open dialog is expected to ask; paste never asks for a file.
    bool asksForFile;
    const char *message; // with %1 for the file name; null when the read succeeds
    std::vector<int> answers; // to the unsaved-changes question
    bool replaced;
};

void PrintTo(const ReplacementCase &c, std::ostream *os)
{
    *os << c.name;
}

class ReplacingTheWork : public MainWindowFiles,
                         public ::testing::WithParamInterface<ReplacementCase>
{
};

// Load Project and Paste read what would replace the work before they ask about it or close it:
// what cannot be read is reported over the work, which stays as it was with its undo steps, its
// modified flag and its file; only what can be read leads to the unsaved-changes question.
TEST_P(ReplacingTheWork, KeepsTheWorkUnlessWhatWasReadReplacesIt)
{
    const ReplacementCase &c = GetParam();
    // A project is saved from a dark red photo first, so a readable project file exists to load or
    // damage.
    window->openImageFile(photo("project-photo.png", Qt::darkRed));
    const QString project = dir.filePath("work.tarvelo");
    fileAnswers = { project };
    window->saveProject();
    ASSERT_TRUE(QFileInfo::exists(project));

    window->openImageFile(photo("a.png"));
    ASSERT_NE(window->document, nullptr);
    // The stroke is pushed through the undo stack, so the undo index, the stroke count and the
    // modified flag all differ from a fresh document.
    auto *stroke = new MarkerAction(8, MarkerColor::Foreground);
    stroke->points << QPoint(2, 2) << QPoint(9, 9);
    window->document->undoStack.push(new ScribbleChangeCommand(window->document->scribble, stroke));
    ASSERT_TRUE(window->isWindowModified());
    const Work before = workOf(*window);

    const QString fileName = c.offer(dir, project);
    // The answer used by saveProject is already taken; the queue is cleared so only this case's
    // answer remains.
    fileAnswers.clear();
    if (c.asksForFile)
        fileAnswers.push_back(fileName);
    dialogAnswers.assign(c.answers.begin(), c.answers.end());
    shown.clear();
    c.command(*window);

    EXPECT_TRUE(fileAnswers.empty());
    EXPECT_TRUE(dialogAnswers.empty());
    const QString question = "The image has been modified.\nDo you want to save your changes?";
    QStringList expected;
    // A failed read shows only its message; a successful read shows the unsaved-changes question
    // only when an answer is queued for it, and a cancelled open dialog shows nothing.
    if (c.message)
        expected << QString(c.message).replace("%1", fileName);
    else if (!c.answers.empty())
        expected << question;
    EXPECT_EQ(shown, expected);
    if (!c.replaced) {
        expectSameWork(workOf(*window), before);
        return;
    }
    ASSERT_NE(window->document, nullptr);
    // A replacement is a new document that is not yet modified.
    EXPECT_NE(window->document, before.document);
    EXPECT_FALSE(window->isWindowModified());
}

QString writeFile(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    // EXPECT rather than ASSERT, because GoogleTest's ASSERT macros can only be used in functions
    // returning void; the full path is returned either way.
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return file.fileName();
}

void clipboardText(const char *text)
{
    QApplication::clipboard()->setText(text);
}

void clipboardPicture()
{
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    QApplication::clipboard()->setImage(image);
}

// Shared commands for the cases below.
const auto loadProject = [](MainWindow &w) { w.loadProject(); };
const auto paste = [](MainWindow &w) { w.openFromClipboard(); };

INSTANTIATE_TEST_SUITE_P(Commands, ReplacingTheWork,
    ::testing::Values(ReplacementCase { "TruncatedProject",
                          [](const QTemporaryDir &dir, const QString &project) {
                              const QByteArray bytes = fileBytes(project);
                              // Keeps the first half of the saved project, so the file exists but
                              // ends early.
                              return writeFile(dir, "cut.tarvelo", bytes.left(bytes.size() / 2));
                          },
                          loadProject, true, "Cannot read file %1.", {}, false },
        ReplacementCase { "ProjectWithADamagedPhoto",
            [](const QTemporaryDir &dir, const QString &project) {
                QByteArray bytes = fileBytes(project);
                // Overwrites eleven bytes at the first occurrence of this sequence with the same
                // number of 'A' characters, so the file keeps its length but its photo data is no
                // longer readable.
                const int at = bytes.indexOf("iVBORw0KGgo");
                bytes.replace(at, 11, "AAAAAAAAAAA");
                return writeFile(dir, "damaged.tarvelo", bytes);
            },
            loadProject, true, "Cannot read file %1.", {}, false },
        ReplacementCase { "ProjectThenCancel",
            [](const QTemporaryDir &, const QString &project) { return project; }, loadProject,
            true, nullptr, { QDialogButtonBox::RejectRole }, false },
        ReplacementCase { "ProjectThenNo",
            [](const QTemporaryDir &, const QString &project) { return project; }, loadProject,
            true, nullptr, { QDialogButtonBox::NoRole }, true },
        ReplacementCase { "CancelledProjectDialog",
            [](const QTemporaryDir &, const QString &) { return QString(); }, loadProject, true,
            nullptr, {}, false },
        ReplacementCase { "PasteOfText",
            [](const QTemporaryDir &, const QString &) {
                // Text only, so the clipboard holds no picture to read.
                clipboardText("hello\n");
                return QString();
            },
            paste, false, "Cannot read image from clipboard.", {}, false },
        ReplacementCase { "PasteOfNothing",
            [](const QTemporaryDir &, const QString &) {
                QApplication::clipboard()->clear();
                return QString();
            },
            paste, false, "Cannot read image from clipboard.", {}, false },
        ReplacementCase { "PasteThenCancel",
            [](const QTemporaryDir &, const QString &) {
                // A real picture, so the read succeeds and the unsaved-changes question decides.
                clipboardPicture();
                return QString();
            },
            paste, false, nullptr, { QDialogButtonBox::RejectRole }, false },
        ReplacementCase { "PasteThenNo",
            [](const QTemporaryDir &, const QString &) {
                clipboardPicture();
                return QString();
            },
            paste, false, nullptr, { QDialogButtonBox::NoRole }, true }),
    [](const ::testing::TestParamInfo<ReplacementCase> &info) { return info.param.name; });

TEST_F(MainWindowFiles, LoadedProjectIsTheCurrentFileButNotARecentOne)
{
    const QString path = photo("a.png");
    // The photo's folder, not "projects", is the default folder when the project is saved and
    // loaded.
    window->openImageFile(path);
    QDir().mkpath(dir.filePath("projects"));
    const QString project = dir.filePath("projects/work.tarvelo");
    fileAnswers = { project };
    window->saveProject();

    fileAnswers = { project };
    window->loadProject();
    ASSERT_NE(window->document, nullptr);
    // The load dialog proposes the default folder, which saving the project left at the photo's
    // folder.
    EXPECT_EQ(requests.back().dir, dir.path());
    EXPECT_EQ(window->windowFilePath(), QFileInfo(project).canonicalFilePath());
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_EQ(recentFiles(), QStringList(path));
    // Loading the project, not saving it, moves the default folder to the project's folder.
    EXPECT_EQ(window->defaultFolder(), dir.filePath("projects"));
}

TEST_F(MainWindowFiles, PastedPhotoIsUntitledAndLeavesTheRecentListAlone)
{
    const QString path = photo("a.png");
    window->openImageFile(path);
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::red);
    QApplication::clipboard()->setImage(image);
    window->openFromClipboard();
    ASSERT_NE(window->document, nullptr);
    EXPECT_EQ(window->windowFilePath(), "Untitled");
    EXPECT_FALSE(window->isWindowModified());
    EXPECT_EQ(recentFiles(), QStringList(path));
    // A pasted photo does not move the default folder away from the last opened file's folder.
    EXPECT_EQ(window->defaultFolder(), dir.path());
    fileAnswers.push_back(QString());
    window->saveAs();
    // Save As proposes "Untitled" in the working folder, since the pasted photo has no folder of
    // its own.
    EXPECT_EQ(requests.back().dir, "./Untitled");

    // Bytes another program put there are read like a file.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // QClipboard::setMimeData takes ownership of the data, so it is not deleted here.
    auto *data = new QMimeData;
    data->setData("image/png", buffer.data());
    QApplication::clipboard()->setMimeData(data);
    window->openFromClipboard();
    ASSERT_NE(window->document, nullptr);
    EXPECT_TRUE(shown.isEmpty());
}

// Encoded bytes on the clipboard are read only as a file would be: an icon offered as a PNG, a
// vector picture or a picture whose decoding would go far beyond its size is refused like bytes
// that are no picture at all.
TEST_F(MainWindowFiles, PastedIconsAndVectorPicturesAreRefused)
{
    const struct
    {
        const char *format;
        QByteArray bytes;
    } offers[] = {
        { "image/png", iconFile(monoPng(16, 16, 16), 16) },
        { "image/svg+xml", svgPicture(64, 48) },
        // Image data far beyond what one pixel needs, which the decoder would inflate in full.
        { "image/png", pngFile(1, 1, 8, 0, false, QByteArray(2, '\0'), 9, 4 << 20) },
    };
    for (const auto &offer : offers) {
        SCOPED_TRACE(offer.format);
        // A fresh photo is opened each round, so open is a readable document that the refused
        // paste must leave in place.
        window->openImageFile(photo("a.png"));
        Document *const open = window->document;
        shown.clear();
        auto *data = new QMimeData;
        data->setData(offer.format, offer.bytes);
        QApplication::clipboard()->setMimeData(data);
        window->openFromClipboard();
        EXPECT_EQ(window->document, open);
        EXPECT_EQ(shown, QStringList("Cannot read image from clipboard."));
    }
}

TEST_F(MainWindowFiles, CopyPutsTheResultOnTheClipboard)
{
    window->openImageFile(photo("a.png"));
    window->copyToClipboard();
    const QImage copied = QApplication::clipboard()->image();
    // The copy has the full 24 by 16 size of the photo.
    EXPECT_EQ(copied.size(), QSize(24, 16));
}

TEST_F(MainWindowFiles, DeletedDefaultFolderFallsBackToThePictureFolder)
{
    // The first standard picture folder is the default before any file has been opened.
    const QString pictures
        = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).value(0);
    EXPECT_EQ(window->defaultFolder(), pictures);
    QDir().mkpath(dir.filePath("photos"));
    window->openImageFile(photo("photos/a.png"));
    EXPECT_EQ(window->defaultFolder(), dir.filePath("photos"));
    window->closeImage();
    ASSERT_TRUE(QDir(dir.filePath("photos")).removeRecursively());
    // Once the folder is deleted, the default falls back to the picture folder, and the open
    // dialog proposes it.
    EXPECT_EQ(window->defaultFolder(), pictures);
    fileAnswers.push_back(QString());
    window->open();
    EXPECT_EQ(requests.back().dir, pictures);
    EXPECT_EQ(requests.back().caption, "Open Image");
}

TEST_F(MainWindowFiles, MarkerSizeDefaultFollowsTheScreenResolution)
{
    // The expected sizes match 30 scaled by dpi / 96 and rounded: 120 dpi gives 37.5, shown as 38,
    // and 144 dpi gives 45.
    for (const auto &c : { std::pair<int, int> { 96, 30 }, { 120, 38 }, { 144, 45 } }) {
        setScreenDpiOverride(c.first);
        EXPECT_EQ(window->defaultMarkerSize(), c.second) << c.first << " dpi";
    }
    // The override is set back to 0, so the last value does not reach later tests.
    setScreenDpiOverride(0);
}

TEST_F(MainWindowFiles, CloseStoresGeometryAndColoursEvenWhenCancelled)
{
    window->openImageFile(photo("a.png"));
    edit(*window);
    QColorDialog::setCustomColor(3, QColor("#123456"));
    // Cancelling the unsaved-changes question refuses the close event, so the document stays open.
    dialogAnswers.push_back(QDialogButtonBox::RejectRole);
    QCloseEvent event;
    QApplication::sendEvent(window, &event);
    EXPECT_FALSE(event.isAccepted());
    EXPECT_NE(window->document, nullptr);

    QSettings settings;
    EXPECT_FALSE(settings.value("Settings/MainWindowGeometry").toByteArray().isEmpty());
    // Colour keys are two-digit, "03" and "15", so their string order is also their number order.
    EXPECT_EQ(settings.value("CustomColors/03").toString(), "#123456");
    EXPECT_EQ(settings.value("CustomColors/15").toString(), QColorDialog::customColor(15).name());

    // The stored colours come back in the order of their keys.
    QColorDialog::setCustomColor(3, Qt::white);
    window->readCustomColors(settings);
    EXPECT_EQ(QColorDialog::customColor(3), QColor("#123456"));
}

// Until the event loop deletes a closed document, its layers may still finish work; nothing of
// the window (its views, tools, tabs and busy indicators) may still hear of them.
TEST_F(MainWindowFiles, ClosedDocumentNoLongerReachesTheWindow)
{
    window->openImageFile(photo("a.png"));
    // QPointer becomes null once the document is deleted, showing whether closeImage released it
    // for later deletion.
    QPointer<Document> old = window->document;
    ASSERT_TRUE(window->closeImage());
    ASSERT_FALSE(old.isNull());

    // Receivers are every child of the window, the window itself, the marker and the rectangle
    // tracker.
    QList<QObject *> receivers = window->findChildren<QObject *>();
    receivers << window << window->marker << window->rectTracker;
    const QList<QObject *> senders
        = { static_cast<QObject *>(old.data()), old->imageLayer, old->scribble, old->matting,
              old->maskLayer, old->background, old->foreground, old->shadow };
    // QObject::disconnect returns true if any connection from sender to receiver existed, and also
    // removes it.
    for (QObject *sender : senders)
        for (QObject *receiver : receivers)
            EXPECT_FALSE(QObject::disconnect(sender, nullptr, receiver, nullptr))
                << sender->metaObject()->className() << " still reaches "
                << receiver->metaObject()->className();

    // A new image is opened and the old document's signals are emitted while it still exists; they
    // must reach nothing of the window.
    window->openImageFile(photo("b.png"));
    emit old->scribble->imageChanged();
    emit old->maskChanged(false);
    // Flushing deferred deletes must destroy the old document.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(old.isNull());
}

} // namespace

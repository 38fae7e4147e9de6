// The file side of the main window: opening, saving, the clipboard, the recent files and the
// stored settings.
#include "ui/mainwindow.h"

#include "model/background.h"
#include "model/document.h"
#include "model/foreground.h"
#include "model/imageio.h"
#include "model/imagelayer.h"
#include "model/jobmessages.h"
#include "model/masklayer.h"
#include "model/matting.h"
#include "model/modaldialog.h"
#include "model/scribble.h"
#include "model/scribblemarker.h"
#include "model/shadow.h"
#include "model/storedint.h"
#include "ui/filedialog.h"
#include "ui/filenames.h"
#include "ui/messagedlg.h"
#include "ui/qualitydlg.h"
#include "ui/recttracker.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QColorDialog>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QLabel>
#include <QMap>
#include <QMimeData>
#include <QSettings>
#include <QStandardPaths>
#include <QStatusBar>

#include <functional>
#include <memory>
#include <new>

static const char defaultFolderKey[] = "Settings/DefaultFolder";
static const char defaultFormatKey[] = "Settings/DefaultFormat";
static const char recentFilesGroup[] = "RecentFileList";
static const char customColorsGroup[] = "CustomColors";
static const int pngFormat = 2;

// The save filters of a result image, in the order of the stored format index.
static QStringList resultFilters()
{
    return { "JPEG (*.jpg *.jpeg)", "BMP (*.bmp)", "PNG (*.png)", "TIFF(*.tif *.tiff)" };
}

static QString marksFilter()
{
    return MainWindow::tr("Tarvelo Marks (*.tmk)");
}

static QString projectFilter()
{
    return MainWindow::tr("Tarvelo Project (*.tarvelo)");
}

static QString cannotRead(const QString &fileName)
{
    return MainWindow::tr("Cannot read file %1.").arg(fileName);
}

static QString cannotWrite(const QString &fileName)
{
    return MainWindow::tr("Cannot write file %1.").arg(fileName);
}

// The first count distinct files stored under "File1", "File2"... (File1 the newest). The keys
// are taken in the order of their number, where the settings list them as text and File10 would
// come before File2; other keys and empty entries are passed over.
static QStringList readRecentFiles(QSettings &settings, int count)
{
    QMap<uint, QString> numbered;
    settings.beginGroup(recentFilesGroup);
    for (const QString &key : settings.childKeys()) {
        bool ok = false;
        const uint number = key.startsWith(QLatin1String("File")) ? key.midRef(4).toUInt(&ok) : 0;
        if (ok)
            numbered.insert(number, settings.value(key).toString());
    }
    settings.endGroup();
    QStringList files;
    for (const QString &file : qAsConst(numbered)) {
        if (files.size() == count)
            break;
        if (!file.isEmpty() && !files.contains(file))
            files.append(file);
    }
    return files;
}

// Saves one of the document's own files (alpha mask, marks, project) under the name the user
// chooses with the one filter. Neither the current file nor the recent list changes.
static void saveDocumentFile(MainWindow *window, const QString &caption, const QString &tail,
    const QString &filter, const std::function<bool(Document *, const QString &)> &write)
{
    if (!window->document)
        return;
    QString selected = filter;
    const QString fileName = getSaveFileName(
        window, caption, proposedFileName(window->windowFilePath(), tail), filter, &selected);
    if (!fileName.isEmpty() && !write(window->document, fileName))
        window->showMessage(cannotWrite(fileName));
}

// The clipboard's picture. Encoded bytes, which is how other programs offer pictures, are
// decoded through the bounded reader like any picture from outside; only a picture that this
// program put there is already decoded in memory and taken as it is.
static QImage clipboardImage()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data)
        return QImage();
    bool encoded = false;
    for (const QString &format : data->formats()) {
        if (!format.startsWith(QLatin1String("image/")))
            continue;
        encoded = true;
        QByteArray bytes = data->data(format);
        QBuffer buffer(&bytes);
        QImageReader reader(&buffer);
        const QImage image = readImageBounded(reader);
        if (!image.isNull())
            return image;
    }
    if (!encoded && data->hasImage())
        return qvariant_cast<QImage>(data->imageData());
    return QImage();
}

// The closed document is deleted only once control is back in the event loop; until then a
// render or a segmentation finishing in it must not reach the window, its views, tools or tabs,
// which have moved on.
static void disconnectFromWindow(Document *document, MainWindow *window)
{
    QList<QObject *> receivers = window->findChildren<QObject *>();
    receivers << window << window->marker << window->rectTracker << &window->undoGroup;
    const QList<QObject *> senders = { static_cast<QObject *>(document), document->imageLayer,
        document->scribble, document->matting, document->maskLayer, document->background,
        document->foreground, document->shadow };
    for (QObject *sender : senders)
        for (QObject *receiver : receivers)
            if (sender && receiver)
                QObject::disconnect(sender, nullptr, receiver, nullptr);
}

void MainWindow::openImageFile(const QString &fileName)
{
    // Read before the current image is closed, so that a file that cannot be read leaves it
    // open; the question about unsaved changes follows only for a photo that can replace it.
    const QImage image = loadImageWithOrientation(fileName);
    if (image.isNull()) {
        showMessage(cannotRead(fileName));
        return;
    }
    if (!closeImage())
        return;
    if (!setNewDocument(image)) {
        showMessage(cannotRead(fileName));
        return;
    }
    rememberCurrentFile(fileName, true);
}

bool MainWindow::setNewDocument(const QImage &image)
{
    try {
        document = new Document(image);
    } catch (...) {
        // Too large a photo for the memory left: the window stays without a document.
        document = nullptr;
        return false;
    }
    setDocument(document);
    return true;
}

void MainWindow::open()
{
    const QString fileName = getOpenFileName(
        this, tr("Open Image"), defaultFolder(), "*.jpg *.jpeg *.bmp *.png *.tif *.tiff");
    if (!fileName.isEmpty())
        openImageFile(fileName);
}

void MainWindow::openRecentFile()
{
    if (const auto *action = qobject_cast<const QAction *>(sender()))
        openImageFile(action->data().toString());
}

bool MainWindow::closeImage()
{
    if (!askToSaveChanges())
        return false;
    if (document) {
        undoGroup.removeStack(&document->undoStack);
        disconnectFromWindow(document, this);
        document->deleteLater();
        document = nullptr;
    }
    setDocument(nullptr);
    rememberCurrentFile(QString(), true);
    return true;
}

bool MainWindow::askToSaveChanges()
{
    if (!isWindowModified())
        return true;
    MessageDlg question(this);
    question.label->setText(tr("The image has been modified.\nDo you want to save your changes?"));
    question.addButton(tr("Yes"), QDialogButtonBox::YesRole);
    question.addButton(tr("No"), QDialogButtonBox::NoRole);
    question.addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    switch (execModal(question)) {
    case QDialogButtonBox::YesRole:
        return saveAs();
    case QDialogButtonBox::NoRole:
        return true;
    default:
        // Escape and the title bar's close button end the question without a button: keep the
        // image rather than throw the changes away.
        return false;
    }
}

bool MainWindow::saveAs()
{
    if (!document)
        return false;
    const QStringList filters = resultFilters();
    QString selected = filters.at(defaultFormat());
    const QString fileName = getSaveFileName(
        this, tr("Save As"), proposedFileName(windowFilePath()), filters.join(";;"), &selected);
    if (fileName.isEmpty())
        return false;
    const int format = filters.indexOf(selected);
    if (format >= 0)
        QSettings().setValue(defaultFormatKey, format);
    if (format == 0) {
        QualityDlg quality(this);
        if (execModal(quality) != QDialog::Accepted)
            return false;
    }
    return writeResultFile(fileName, QualityDlg::defaultQuality());
}

bool MainWindow::writeResultFile(const QString &fileName, int quality)
{
    if (!document || !document->saveImage(fileName, quality)) {
        showMessage(cannotWrite(fileName));
        return false;
    }
    rememberCurrentFile(fileName, true);
    statusBar()->showMessage(tr("File saved"), 2000);
    return true;
}

void MainWindow::saveAlphaMask()
{
    saveDocumentFile(
        this, tr("Save As"), "-mask", "PNG (*.png)", std::mem_fn(&Document::saveAlphaMask));
}

void MainWindow::saveMask()
{
    saveDocumentFile(
        this, tr("Save Marks As"), QString(), marksFilter(), std::mem_fn(&Document::saveMask));
}

void MainWindow::loadMask()
{
    if (!document)
        return;
    const QString fileName = getOpenFileName(
        this, tr("Open Marks"), proposedFileName(windowFilePath()), marksFilter());
    if (!fileName.isEmpty() && !document->loadMask(fileName))
        showMessage(cannotRead(fileName));
}

void MainWindow::saveProject()
{
    saveDocumentFile(
        this, tr("Save Project"), QString(), projectFilter(), std::mem_fn(&Document::saveProject));
}

void MainWindow::loadProject()
{
    // The project is read before the current image is closed, so that a file that cannot be
    // read leaves the work as it was; the question about unsaved changes follows only for a
    // project that can replace it.
    const QString fileName
        = getOpenFileName(this, tr("Open Project"), defaultFolder(), projectFilter());
    if (fileName.isEmpty())
        return;
    std::unique_ptr<Document> loaded(Document::loadProject(fileName));
    if (!loaded) {
        showMessage(cannotRead(fileName));
        return;
    }
    if (!closeImage())
        return;
    document = loaded.release();
    setDocument(document);
    rememberCurrentFile(fileName, false);
}

void MainWindow::openFromClipboard()
{
    // As with a file: a clipboard without a picture leaves the work as it was.
    QImage image;
    try {
        image = clipboardImage();
    } catch (...) {
        image = QImage();
    }
    if (image.isNull()) {
        showMessage(tr("Cannot read image from clipboard."));
        return;
    }
    if (!closeImage())
        return;
    if (!setNewDocument(image)) {
        showMessage(tr("Cannot read image from clipboard."));
        return;
    }
    setWindowFilePath("Untitled");
}

void MainWindow::copyToClipboard()
{
    if (!document)
        return;
    try {
        QGuiApplication::clipboard()->setImage(document->resultImage(), QClipboard::Clipboard);
    } catch (const std::bad_alloc &) {
        showMessage(outOfMemoryMessage());
    } catch (...) {
        showMessage(somethingWentWrongMessage());
    }
}

void MainWindow::rememberCurrentFile(const QString &fileName, bool addToRecent)
{
    setWindowModified(false);
    if (fileName.isEmpty()) {
        setWindowFilePath(QString());
        return;
    }
    const QFileInfo info(fileName);
    setWindowFilePath(info.canonicalFilePath());
    QSettings().setValue(defaultFolderKey, info.absoluteDir().absolutePath());
    if (addToRecent) {
        addFileToRecentFileList(fileName);
        refreshRecentFileMenu();
    }
}

void MainWindow::addFileToRecentFileList(const QString &fileName)
{
    // Absolute, so that a name given relative to the folder the program started in still finds
    // the file next time; not canonical, so that equal entries are equal strings.
    const QString path = QFileInfo(fileName).absoluteFilePath();
    QSettings settings;
    QStringList files = readRecentFiles(settings, recentFileCount);
    files.removeAll(path);
    files.prepend(path);
    while (files.size() > recentFileCount)
        files.removeLast();
    // The list is written anew: keys left over from a longer list would come back when read.
    settings.remove(recentFilesGroup);
    settings.beginGroup(recentFilesGroup);
    for (int i = 0; i < files.size(); ++i)
        settings.setValue(QString("File%1").arg(i + 1), files.at(i));
    settings.endGroup();
}

void MainWindow::refreshRecentFileMenu()
{
    QSettings settings;
    const QStringList files = readRecentFiles(settings, recentFileCount);
    const int n = files.size();
    for (int i = 0; i < recentFileCount; ++i) {
        QAction *action = recentFileActions[i];
        if (i < n) {
            // A "&" in a name would otherwise mark a shortcut and vanish from the menu.
            action->setText(QString("%1 %2").arg(i + 1).arg(
                displayFileName(files.at(i)).replace('&', QLatin1String("&&"))));
            action->setData(files.at(i));
        }
        action->setVisible(i < n);
    }
    clearRecentFilesAction->setEnabled(n > 0);
}

void MainWindow::clearRecentFilesList()
{
    QSettings().remove(recentFilesGroup);
    refreshRecentFileMenu();
}

QString MainWindow::displayFileName(const QString &path) const
{
    return QFileInfo(path).fileName();
}

QString MainWindow::defaultFolder() const
{
    const QString pictures
        = QStandardPaths::standardLocations(QStandardPaths::PicturesLocation).value(0);
    const QString folder = QSettings().value(defaultFolderKey, pictures).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : pictures;
}

int MainWindow::defaultFormat() const
{
    // Only an edit of the settings from outside can store another index; it preselects PNG.
    const int format = storedInt(QSettings().value(defaultFormatKey), pngFormat);
    return format >= 0 && format < resultFilters().size() ? format : pngFormat;
}

void MainWindow::readCustomColors(QSettings &settings)
{
    settings.beginGroup(customColorsGroup);
    const QStringList keys = settings.childKeys();
    const int count = std::min<int>(keys.size(), QColorDialog::customCount());
    for (int i = 0; i < count; ++i)
        QColorDialog::setCustomColor(i, QColor(settings.value(keys.at(i)).toString()));
    settings.endGroup();
}

void MainWindow::writeCustomColors(QSettings &settings)
{
    settings.beginGroup(customColorsGroup);
    for (int i = 0; i < QColorDialog::customCount(); ++i)
        settings.setValue(
            QString("%1").arg(i, 2, 10, QChar('0')), QColorDialog::customColor(i).name());
    settings.endGroup();
}

void MainWindow::readWindowGeometry(QSettings &settings)
{
    settings.beginGroup("Settings");
    restoreGeometry(settings.value("MainWindowGeometry").toByteArray());
    settings.endGroup();
}

void MainWindow::writeWindowGeometry(QSettings &settings)
{
    settings.beginGroup("Settings");
    settings.setValue("MainWindowGeometry", saveGeometry());
    settings.endGroup();
}

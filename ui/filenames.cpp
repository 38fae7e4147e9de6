/*
 * Builds save-dialog file names: the proposed name from the current file, and suffixes taken from
 * a filter's text.
 */
#include "ui/filenames.h"

#include <QFileInfo>
#include <QRegularExpression>

QString proposedFileName(const QString &currentFile, const QString &tail)
{
    const QFileInfo info(currentFile);
    return info.path() + '/' + info.baseName() + tail;
}

QString filterSuffix(const QString &filter)
{
    // Matches the first "*." and the characters after it up to whitespace or a closing
    // parenthesis; "Images (*.png *.jpg)" gives "png".
    static const QRegularExpression firstPattern(QStringLiteral("\\*\\.([^\\s)]+)"));
    const QRegularExpressionMatch match = firstPattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

QString withFilterSuffix(const QString &fileName, const QString &filter)
{
    const QString suffix = filterSuffix(filter);
    if (!QFileInfo(fileName).suffix().isEmpty() || suffix.isEmpty())
        return fileName;
    return fileName + '.' + suffix;
}

#include "ui/filenames.h"

#include <QFileInfo>
#include <QRegularExpression>

QString proposedFileName(const QString &currentFile, const QString &tail)
{
    const QFileInfo info(currentFile);
    return info.path() + '/' + info.baseName() + tail;
}

QString withFilterSuffix(const QString &fileName, const QString &filter)
{
    if (!QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    static const QRegularExpression firstPattern(QStringLiteral("\\*(\\.[^\\s)]+)"));
    const QRegularExpressionMatch match = firstPattern.match(filter);
    return match.hasMatch() ? fileName + match.captured(1) : fileName;
}

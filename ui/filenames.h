#pragma once

#include <QString>

// The name a save dialog proposes for currentFile: its folder, a slash, its base name (the file
// name up to its first dot) and tail, as in "out/holiday-mask" for "out/holiday.beach.jpg".
QString proposedFileName(const QString &currentFile, const QString &tail = QString());

// fileName with the first suffix of the dialog filter appended when it has none (no dot in the
// file name, or a dot at its end): "cut" with "PNG (*.png)" gives "cut.png". Qt's own save
// dialog adds no suffix on Linux, so without this a name typed without one could not be written.
QString withFilterSuffix(const QString &fileName, const QString &filter);

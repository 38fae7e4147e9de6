#pragma once

#include <QString>

// The name a save dialog proposes for currentFile: its folder, a slash, its base name (the file
// name up to its first dot) and tail, as in "out/holiday-mask" for "out/holiday.beach.jpg".
QString proposedFileName(const QString &currentFile, const QString &tail = QString());

// The first suffix of a dialog filter, without its dot: "png" for "PNG (*.png)"; empty when the
// filter names none.
QString filterSuffix(const QString &filter);

// fileName with the first suffix of the dialog filter appended when it has none (no dot in the
// file name, or a dot at its end): "cut" with "PNG (*.png)" gives "cut.png", "marks." with
// "Tarvelo Marks (*.tmk)" gives "marks..tmk".
QString withFilterSuffix(const QString &fileName, const QString &filter);

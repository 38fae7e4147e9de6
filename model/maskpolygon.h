#pragma once

#include <QMetaType>
#include <QPolygon>
#include <QVector>

// One outline of the object's mask in photo pixels; holes are cut out of the outer outlines.
struct MaskPolygon
{
    QPolygon polygon;
    bool hole = false;
};

// Lists of outlines travel from the segmentation worker to the GUI thread in queued signals.
Q_DECLARE_METATYPE(QVector<MaskPolygon>)

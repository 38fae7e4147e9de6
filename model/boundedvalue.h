#pragma once

#include <QVariant>

#include <cmath>

// A property value as an int no smaller than lowest and no larger than highest. Values inside
// the range convert exactly as QVariant::toInt does (a text that is no number counts 0); values
// beyond it, which no editor offers but a file may hold, are taken as the nearest bound, so that
// no computation sees a size it cannot handle.
inline int boundedInt(const QVariant &value, int lowest, int highest)
{
    bool ok = false;
    const double number = value.toDouble(&ok);
    if (!ok || std::isnan(number))
        return qBound(lowest, 0, highest);
    if (number < lowest)
        return lowest;
    if (number > highest)
        return highest;
    return qBound(lowest, value.toInt(), highest);
}

#include "model/storedint.h"

#include <climits>

bool isBeyondInt(const QVariant &value)
{
    // Through double, so that numbers beyond even qint64 count too; a double holds every int
    // and the bounds exactly.
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && (number < double(INT_MIN) || number > double(INT_MAX));
}

int storedInt(const QVariant &value, int fallback)
{
    if (!value.isValid() || isBeyondInt(value))
        return fallback;
    return value.toInt();
}

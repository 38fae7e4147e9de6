/*
 * Builds the texts reported when a job fails; both use the translation context "Layer", so they
 * are translated alongside the layer strings.
 */
#include "model/jobmessages.h"

#include <QCoreApplication>

QString outOfMemoryMessage()
{
    return QCoreApplication::translate(
        "Layer", "Couldn't allocate enough memory.\nTry to process in lower resolution.");
}

QString somethingWentWrongMessage()
{
    return QCoreApplication::translate("Layer",
        "Something gone wrong:(\nIt is recommended to save project and restart the app.\nIf "
        "problem will occur again, please contact to support.");
}

#pragma once

#include <QString>

// The texts that the drawing threads and the segmentation worker report when a job fails.
QString outOfMemoryMessage();
QString somethingWentWrongMessage();

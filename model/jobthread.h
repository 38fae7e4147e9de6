#pragma once

#include <QString>

class QThread;

// Starts thread unless it runs already. Returns an empty text when it runs, otherwise the text
// of a failed job: the system refuses a thread when it lacks memory for the thread's stack, so
// such a refusal reads as a lack of memory.
QString startJobThread(QThread *thread);

#pragma once

#include <QDialog>
#include <QTimer>

#include <functional>

// Runs dialog.exec() while action drives it from the event loop, and returns exec's result.
// Should the action fail to end the dialog, a fallback ends it with -2 instead of hanging.
inline int execDialog(QDialog &dialog, const std::function<void()> &action)
{
    QTimer::singleShot(0, &dialog, action);
    QTimer fallback;
    fallback.setSingleShot(true);
    QObject::connect(&fallback, &QTimer::timeout, &dialog, [&dialog] { dialog.done(-2); });
    fallback.start(30000);
    return dialog.exec();
}

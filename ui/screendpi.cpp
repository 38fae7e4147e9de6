/*
 * Supplies the screen's logical horizontal DPI, or a positive override, and scales sizes chosen
 * for 96 DPI by it.
 */
#include "ui/screendpi.h"

#include <QGuiApplication>
#include <QScreen>

#include <cmath>

static int dpiOverride = 0;

int screenDpi()
{
    if (dpiOverride > 0)
        return dpiOverride;
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? qRound(screen->logicalDotsPerInchX()) : 96;
}

void setScreenDpiOverride(int dpi)
{
    dpiOverride = dpi;
}

int scaledToScreen(int size)
{
    // At 120 DPI, 10 gives 12.5, rounded to 13.
    return static_cast<int>(std::lround(size * screenDpi() / 96.0));
}

// The ui test program registers the compiled-in resources (icons, chessboard) once, at start-up.
#include <QtGlobal>

static const int resourcesRegistered = [] {
    Q_INIT_RESOURCE(resources);
    return 0;
}();

/*
 * Converts widget lengths to image lengths by dividing by the view's zoom.
 */
#include "model/toolview.h"

#include <cmath>

int ToolView::viewToImage(int length) const
{
    return int(std::ceil(float(length / scale())));
}

#pragma once

#include <QRgb>

// The four stroke colours. Every reader of stroke pixels compares with these values exactly.
namespace MarkerColor {
// Keep: definite foreground; the mask layer's own pixels are this green too.
constexpr QRgb Foreground = 0xFF00FF00;
// Remove: definite background.
constexpr QRgb Background = 0xFFFF0000;
// Erases: painted by clearing, so it leaves transparent pixels, never white ones.
constexpr QRgb Erase = 0xFFFFFFFF;
// A fuzzy edge to be matted (matting layer only).
constexpr QRgb Matting = 0xFFFFFF00;
} // namespace MarkerColor

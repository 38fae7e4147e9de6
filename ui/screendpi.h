#pragma once

// The screen's horizontal logical resolution in dots per inch. Pixel sizes of the interface are
// chosen for 96 dots per inch and scaled by screenDpi() / 96.
int screenDpi();

// Makes screenDpi() answer dpi instead of the screen's resolution; 0 asks the screen again.
// Tests use it to check the sizes at 120 and 144 dots per inch.
void setScreenDpiOverride(int dpi);

// size, chosen for 96 dots per inch, at the screen's resolution, rounded to the nearest integer.
int scaledToScreen(int size);

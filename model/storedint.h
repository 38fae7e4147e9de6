#pragma once

#include <QVariant>

// Stored settings come back as text, and QVariant turns a number that int cannot hold into an
// int by keeping its low 32 bits: 1000000000000 reads as -727379968 and 4294967301 as 5, which
// would then be used and written back. Readers of a stored int treat such a number as missing.

// Whether value is a number, or the text of one, beyond the range of int.
bool isBeyondInt(const QVariant &value);

// The stored int value: fallback when value is missing or beyond int, otherwise value.toInt()
// (a text that is no number gives 0).
int storedInt(const QVariant &value, int fallback);

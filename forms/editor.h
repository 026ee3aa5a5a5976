#pragma once
// The key loop that runs every form.
#include <cstdint>

// Colour of the placeholder dot at position p of a field of width w.
uint8_t DotColor(int p, int w);

void EditForm();

#pragma once
// A form as its table says: the texts, and each field's prompt with its dots
// between brackets, or its role line.
#include <cstdint>

#include "questionnaire/fields.h"

// Colour of the placeholder dot at position p (1..w) of a field of width w:
// the ramp light cyan, cyan, dark grey ..., cyan, light cyan.
uint8_t DotColor(int p, int w);

void DrawForm(const FieldTable& table);

// A role line in its normal or highlighted colours, the cursor left at its
// start.
void DrawRoleLine(const Field& line, bool highlighted);

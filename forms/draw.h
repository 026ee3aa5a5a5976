#pragma once
// A form as its table says: the texts, and each field's prompt with its dots
// between brackets, or its role line.
#include "questionnaire/fields.h"

void DrawForm(const FieldTable& table);

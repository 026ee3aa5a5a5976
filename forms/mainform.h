#pragma once
// The first questionnaire: personal details, five lines of what the applicant
// can offer, and the six role lines.
#include <string_view>

// The board that receives the applications, fixed when the program is built.
extern const std::string_view BoardName;
extern const std::string_view BoardNumber;

void DrawMainForm();
void RunMainForm();

#pragma once
// The first questionnaire: personal details, five lines of what the applicant
// can offer, and the six role lines.

void RunMainForm();

#pragma once
// Text with inline colour codes: a backquote, a selector ("0" or "1" for the
// foreground, "B" for the background) and a digit, as in "`15A`11l`B3x".
#include <string_view>

void WriteColored(std::string_view text);
void WriteColoredLine(std::string_view text);

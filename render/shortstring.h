#pragma once
#include <string_view>

// Texts handed to the writers are short strings: at most 255 characters; a
// longer text keeps its first 255.
constexpr size_t ShortStringMax = 255;

inline std::string_view ShortString(std::string_view text) { return text.substr(0, ShortStringMax); }

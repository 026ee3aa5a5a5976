#pragma once
// What the applicant typed into a form: a text for each of its fields.
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "questionnaire/fields.h"

// A text of at most 40 characters held in place, so editing never allocates.
struct AnswerText {
  uint8_t length = 0;
  char chars[AnswerMax] = {};

  std::string_view View() const { return std::string_view(chars, length); }
  // Keeps the first 40 characters.
  void Assign(std::string_view text) {
    length = static_cast<uint8_t>(text.size() < AnswerMax ? text.size() : AnswerMax);
    std::memcpy(chars, text.data(), length);
  }
  // Ignored once 40 characters are held.
  void Append(char c) {
    if (length < AnswerMax) chars[length++] = c;
  }
  void DropLast() {
    if (length > 0) --length;
  }
};

// A form's answers, in the order of its table's fields (a role line's stays
// empty).
using Answers = std::array<AnswerText, MaxFields>;

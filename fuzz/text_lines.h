#pragma once
// How the text fuzz targets read their input: cut into lines at each LF. Each
// line goes to draw(text, true), what follows the last LF to draw(text,
// false), each text in a heap block of exactly its own length, so that
// AddressSanitizer stops any read past the end of the text.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

template <typename Draw>
void ForEachLine(const uint8_t* data, size_t size, Draw draw) {
  auto hand_on = [&](const uint8_t* piece, size_t length, bool line) {
    std::unique_ptr<char[]> exact(new char[length == 0 ? 1 : length]);
    if (length != 0) std::memcpy(exact.get(), piece, length);
    // A zero-length text must not be read at all: point it at the end of the block.
    draw(std::string_view(length == 0 ? exact.get() + 1 : exact.get(), length), line);
  };
  size_t start = 0;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      hand_on(data + start, i - start, true);
      start = i + 1;
    }
  }
  hand_on(data + start, size - start, false);
}

#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/format.h"

namespace ravel {

// Bytes at the given indexes of a buffer, each rendered with one format ("%0.2x " or " %0.2x").
template <class ByteAt>
std::string HexBytes(ByteAt byteAt, std::size_t first, std::size_t count, const char* format) {
  std::string s;
  s.reserve(count * 3);
  for (std::size_t i = 0; i < count; ++i) s += Format(format, byteAt(first + i));
  return s;
}

}  // namespace ravel

/*
 * Builds byte vectors for tests: the raw characters of a text, or n bytes drawn from std::mt19937
 * seeded with seed, so one seed always yields the same content.
 */
#pragma once
#include <cstdint>
#include <random>
#include <string_view>
#include <vector>

namespace ravel::testing {

using Bytes = std::vector<std::uint8_t>;

[[nodiscard]] inline Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Reproducible random content.
[[nodiscard]] inline Bytes RandomBytes(std::size_t n, std::uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  for (auto& x : b) x = static_cast<std::uint8_t>(rng());
  return b;
}

}  // namespace ravel::testing

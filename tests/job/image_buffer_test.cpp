#include <gtest/gtest.h>

#include <algorithm>

#include "job/job.h"

namespace ravel {
namespace {

// Sizes around the huge-page rounding: each buffer is blank and usable to its last byte.
TEST(ImageBuffer, BlankAndWritableOverItsWholeSize) {
  const std::size_t sizes[] = {1, 4095, (2u << 20) - 1, 2u << 20, (2u << 20) + 1, kMainBufferSize};
  for (const std::size_t size : sizes) {
    ImageBuffer buffer(size);
    ASSERT_EQ(buffer.size(), size);
    EXPECT_TRUE(std::all_of(buffer.span().begin(), buffer.span().end(), [](std::uint8_t b) { return b == kBlank; }))
        << size;
    buffer[size - 1] = 0x12;
    buffer.Fill(0x34);
    EXPECT_EQ(buffer[0], 0x34) << size;
    EXPECT_EQ(buffer[size - 1], 0x34) << size;
  }
}

}  // namespace
}  // namespace ravel

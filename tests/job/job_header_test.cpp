/*
 * Checks BuildJobHeader's byte layout: the magic, the operation parameters from offset 4, the
 * serial number fields, the limits and the names. It also checks the checksum pairs, the option
 * and block table copies and the mirrored second 512 bytes. The fixture fills a Job with distinct
 * values so that each field can be found. Build passes a unit index, a found count and a
 * FakeClock. The tests also check that the random area changes between builds and that the unit's
 * word XOR undoes MaskJobHeader.
 */
#include "job/job_header.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "fake_clock.h"
#include "job/job_keys.h"
#include "job/operation_params.h"

namespace ravel {
namespace {

// Reads `width` bytes at `at` as little-endian. For example, bytes EF CD give 0xCDEF.
std::uint32_t Le(const std::array<std::uint8_t, kJobHeaderSize>& h, std::size_t at, std::size_t width) {
  std::uint32_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v |= static_cast<std::uint32_t>(h[at + i]) << (8 * i);
  return v;
}

class JobHeaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    job.settings.ChipFamily = 0x02;
    job.settings.ChipIndex = 7;
    job.settings.SNCtrl = 0x41;
    job.settings.JobOptionByte = 0x5C;
    job.settings.SNLength = 4;
    job.settings.SNIncrement = 2;
    job.settings.SNValue = 0x00001000;
    job.settings.SNAddress = 0x000003F0;
    job.settings.CountLimit = 262000;
    job.chip.ChipName = "R7F701035";
    job.ObjectFileName = "firmware.hex";
    job.FileChecksum = 0x89ABCDEF;
    job.mainSums = {0x01020304, 0x1122, 0x3344};
    // Distinct patterns let the copies at 1024 and 2048 be compared byte for byte. The value i × 3
    // wraps modulo 256.
    for (std::size_t i = 0; i < kOptionBufferSize; ++i) job.option[i] = static_cast<std::uint8_t>(i * 3);
    for (std::size_t i = 0; i < job.blockTable.size(); ++i) job.blockTable[i] = static_cast<std::uint8_t>(i ^ 0x5A);
  }

  std::array<std::uint8_t, kJobHeaderSize> Build(std::size_t unit, std::uint8_t foundCount = 1) {
    std::array<std::uint8_t, kJobHeaderSize> h{};
    BuildJobHeader(job, UnitIndex(unit), foundCount, clock, h);
    return h;
  }

  Job job;
  testing::FakeClock clock;
};

TEST_F(JobHeaderTest, FixedFieldsAndTheUnitsSerialNumber) {
  // Unit 3 gets 0x1000 + 3 × 2 = 0x1006. Byte 103 is foundCount × SNIncrement = 10 × 2 = 20.
  const auto h = Build(3, 10);
  EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "HRZW");
  EXPECT_EQ(h[4 + 2], 0x02);  // TOperationParams from offset 4
  EXPECT_EQ(h[4 + 3], 7);
  EXPECT_EQ(h[100], 0x41);
  EXPECT_EQ(h[101], 0x5C);
  EXPECT_EQ(h[102], 4);
  EXPECT_EQ(h[103], 20);
  EXPECT_EQ(Le(h, 104, 4), 0x000003F0u);
  EXPECT_EQ(Le(h, 108, 4), 0x00001006u);  // SNValue + 3 x SNIncrement
  EXPECT_EQ(Le(h, 112, 4), 262000u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[256])), "R7F701035");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[272])), "firmware.hex");
  EXPECT_EQ(Le(h, 384, 2), 0x1122u);
  // This field holds the low 16 bits of FileChecksum 0x89ABCDEF.
  EXPECT_EQ(Le(h, 386, 2), 0xCDEFu);
  EXPECT_EQ(Le(h, 388, 4), 0x89ABCDEFu);
  EXPECT_EQ(Le(h, 392, 4), 0x01020304u);
  for (std::size_t i = 0; i < 1024; ++i) {
    ASSERT_EQ(h[1024 + i], job.option[i]) << i;
    ASSERT_EQ(h[2048 + i], job.blockTable[i]) << i;
  }
}

TEST_F(JobHeaderTest, SerialNumberStepWrapsAt256) {
  job.settings.SNIncrement = 0x30;
  // 0x30 × 10 = 0x1E0, and only the low byte, 0xE0, is stored.
  EXPECT_EQ(Build(0, 10)[103], 0xE0);  // 0x1E0 modulo 256
}

TEST_F(JobHeaderTest, ChecksumPairsAndTheCopyVerify) {
  const auto h = Build(0);
  EXPECT_TRUE(JobHeaderChecksumsValid(h));
  // Each pair covers its area twice: the CRC over bytes 0..251, then the byte sum over 0..253,
  // which includes the CRC itself. The pair at 508/510 does the same for the first 512 bytes.
  EXPECT_EQ(Le(h, 252, 2), PacketCrc16(h, 0, 251));
  EXPECT_EQ(Le(h, 254, 2), ByteSum16(h, 0, 253));
  EXPECT_EQ(Le(h, 508, 2), PacketCrc16(h, 0, 507));
  EXPECT_EQ(Le(h, 510, 2), ByteSum16(h, 0, 509));
  EXPECT_TRUE(std::equal(h.begin(), h.begin() + 512, h.begin() + 512));
  // The random fill in 116..251 never uses 0xFF.
  for (std::size_t i = 116; i < 252; ++i) EXPECT_LE(h[i], 254) << i;

  auto damaged = h;
  // Byte 300 lies only under the second checksum pair, so that pair alone must catch the flip.
  damaged[300] ^= 1;
  EXPECT_FALSE(JobHeaderChecksumsValid(damaged));
}

TEST_F(JobHeaderTest, TextFields) {
  job.chip.ChipName.clear();
  job.ObjectFileName = std::string(60, 'x');
  const auto h = Build(0);
  // An empty chip name becomes '?' and then zeros up to the name field's end at 272.
  EXPECT_EQ(h[256], '?');
  for (std::size_t i = 257; i < 272; ++i) EXPECT_EQ(h[i], 0) << i;
  // The 60-character file name is cut to the field's 48 bytes, 272..319.
  for (std::size_t i = 272; i < 320; ++i) EXPECT_EQ(h[i], 'x') << i;  // cut to 48
}

TEST_F(JobHeaderTest, RandomBytesAreFreshForEveryHeader) {
  // The job and the clock are identical for both builds, so any difference comes from fresh random
  // bytes.
  const auto a = Build(0);
  const auto b = Build(0);
  EXPECT_NE(std::vector<std::uint8_t>(a.begin() + 116, a.begin() + 252),
            std::vector<std::uint8_t>(b.begin() + 116, b.begin() + 252));
  EXPECT_TRUE(a[10] != b[10] || a[11] != b[11]);  // TOperationParams bytes 6 and 7
}

TEST_F(JobHeaderTest, UnmaskingASentHeaderRecoversIt) {
  const auto plain = Build(0);
  // R = 0 and 0xFFFE bracket the mask values, and 0x1234 is an ordinary one.
  for (const std::uint16_t r : {std::uint16_t{0}, std::uint16_t{0x1234}, std::uint16_t{0xFFFE}}) {
    auto sent = plain;
    MaskJobHeader(sent, r);
    // The unit's side: every little-endian word XOR (R XOR K), K = K1 << 8 | K0.
    const std::uint16_t key = static_cast<std::uint16_t>(r ^ ((kJobMaskK1 << 8) | kJobMaskK0));
    for (std::size_t i = 0; i < kJobHeaderSize; i += 2) {
      const std::uint16_t word = static_cast<std::uint16_t>((sent[i] | (sent[i + 1] << 8)) ^ key);
      sent[i] = static_cast<std::uint8_t>(word);
      sent[i + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    EXPECT_EQ(std::string(sent.begin(), sent.begin() + 4), "HRZW");
    EXPECT_TRUE(JobHeaderChecksumsValid(sent));
    EXPECT_EQ(sent, plain);
  }
  auto masked = plain;
  MaskJobHeader(masked, 0);
  // With R = 0, the key is K alone, and it still has to alter the header.
  EXPECT_NE(masked, plain) << "K0 and K1 must change the header even when R is 0";
}

}  // namespace
}  // namespace ravel

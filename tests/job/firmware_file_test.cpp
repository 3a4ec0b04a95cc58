/*
 * Checks that PackFirmware's files decode back through DecodeFirmware into a FirmwareState. The
 * decoded state is checked for the demasked image, the version text, the data length and the end
 * address. Refused files must report their own status and clear a state that already held a good
 * load. FirmwareBlockCount is pinned at its block edges. The tests also check that a version which
 * does not begin with 'V' decodes to empty text.
 */
#include "job/firmware_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "job/checksums.h"

namespace ravel {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The i >> 8 term shifts the pattern on each 256-byte page, so equal offsets in different pages
// differ. For example, i = 256 gives 3328 + 1, which is byte 0x01.
Bytes TestImage(std::size_t n) {
  Bytes image(n);
  for (std::size_t i = 0; i < n; ++i) image[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
  return image;
}

// The seed is fixed at 7, so each packed file is reproducible. An empty result makes the test fail
// and report packed.error.
Bytes Pack(const Bytes& image, const std::string& version, std::optional<std::uint16_t> end = std::nullopt) {
  FirmwarePackOptions options;
  options.version = version;
  options.seed = 7;
  options.endAddress = end;
  FirmwarePackResult packed = PackFirmware(image, options);
  EXPECT_FALSE(packed.bytes.empty()) << packed.error;
  return packed.bytes;
}

TEST(FirmwareFile, APackedFileLoadsAndDemasksToItsImage) {
  // Longer than 4 KB, so the key pair index wraps past the end of the key area.
  const Bytes image = TestImage(5000);
  FirmwareState fw;
  const FirmwareLoadResult r = DecodeFirmware(Pack(image, "V1.10"), fw);
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_TRUE(fw.FirmwareLoaded);
  EXPECT_EQ(fw.VersionText(), "V1.10");
  EXPECT_EQ(fw.DataLength, 5000);
  // 0x1000 + 5000 − 1 = 0x2387 is the last image address, with the image starting at 0x1000.
  EXPECT_EQ(fw.EndAddress, 0x1000 + 5000 - 1);
  EXPECT_EQ(fw.SecondValue, 0x1000);
  for (std::size_t i = 0; i < image.size(); ++i) ASSERT_EQ(fw.image[i], image[i]) << i;
  // Bytes past the data, up to the end of the image area, are left at 0xFF.
  EXPECT_EQ(fw.image[5000], 0xFF);
  EXPECT_EQ(fw.image[kFirmwareImageSize - 1], 0xFF);
}

TEST(FirmwareFile, RefusedFilesLeaveNoFirmware) {
  const Bytes good = Pack(TestImage(3000), "V2.00");
  struct Case {
    const char* what;
    Bytes file;
    FirmwareStatus expected;
  };
  std::vector<Case> cases;
  Bytes offByOne = good;
  // Changing the byte four from the end must be caught by the check value.
  offByOne[offByOne.size() - 4] += 1;
  cases.push_back({"check value off by one", offByOne, FirmwareStatus::BadCheckValue});
  Bytes tag = good;
  tag[3] ^= 0x80;
  cases.push_back({"tag", tag, FirmwareStatus::BadTag});
  // Each cut length, from empty to one byte short, must be refused as Truncated.
  for (const std::size_t size : {std::size_t{0}, std::size_t{7}, std::size_t{3314}, good.size() - 1})
    cases.push_back(
        {"cut", Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size)), FirmwareStatus::Truncated});
  // 0x0FFF lies one below the 0x1000 image start.
  cases.push_back({"E below the image start", Pack(TestImage(16), "V2.00", 0x0FFF), FirmwareStatus::BadEndAddress});
  // 0x9000 − 0x1000 = 0x8000, which is 32 blocks of 0x400. The end byte would open a 33rd block,
  // one more than the 32 that 0x8FFF needs.
  cases.push_back({"E needing 33 blocks", Pack(TestImage(16), "V2.00", 0x9000), FirmwareStatus::BadEndAddress});

  for (const Case& c : cases) {
    FirmwareState fw;
    // Each case loads the good file first, so the assertions below show that a refusal clears a
    // state that was already loaded.
    ASSERT_TRUE(DecodeFirmware(good, fw).ok());
    const FirmwareLoadResult r = DecodeFirmware(c.file, fw);
    EXPECT_EQ(r.status, c.expected) << c.what;
    EXPECT_FALSE(r.message.empty()) << c.what;
    EXPECT_FALSE(fw.FirmwareLoaded) << c.what;
    EXPECT_EQ(fw.VersionText(), "") << c.what;
  }

  FirmwareState fw;
  EXPECT_EQ(LoadFirmwareFile("/nonexistent/Ravel300RHX.FWR", fw).status, FirmwareStatus::CannotOpen);
}

TEST(FirmwareFile, EndAddressBoundaries) {
  // The counts fit (E − 0x1000) / 0x400 + 1. For example, 0x1400 gives 1 + 1 = 2.
  EXPECT_EQ(FirmwareBlockCount(0x1000), 1);
  EXPECT_EQ(FirmwareBlockCount(0x13FF), 1);
  EXPECT_EQ(FirmwareBlockCount(0x1400), 2);
  EXPECT_EQ(FirmwareBlockCount(0x8FFF), 32);
  for (const std::uint16_t end : {0x1000, 0x13FF, 0x1400, 0x8FFF}) {
    FirmwareState fw;
    EXPECT_TRUE(DecodeFirmware(Pack(TestImage(16), "V1.00", end), fw).ok()) << end;
    EXPECT_EQ(fw.EndAddress, end);
  }
}

// A lowercase 'v' still loads, but its version text comes out empty.
TEST(FirmwareFile, AVersionNotBeginningWithVIsEmpty) {
  FirmwareState fw;
  ASSERT_TRUE(DecodeFirmware(Pack(TestImage(64), "v1.05"), fw).ok());
  EXPECT_TRUE(fw.FirmwareLoaded);
  EXPECT_EQ(fw.VersionText(), "");
}

}  // namespace
}  // namespace ravel

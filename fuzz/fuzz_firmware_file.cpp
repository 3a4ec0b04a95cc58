// Firmware files: the decoder, then every block an upgrade would send from an accepted file.
#include <memory>
#include <vector>

#include "base/little_endian.h"

#include "fuzz_support.h"
#include "job/firmware_file.h"
#include "ops/firmware_requests.h"

using namespace ravel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const auto firmware = std::make_unique<FirmwareState>();
  static fuzz::FuzzClock clock;
  static std::array<std::uint8_t, kFirmwareBlockPacketSize> packet;
  std::vector<std::uint8_t> file(data, data + size);
  FirmwareLoadResult result = DecodeFirmware(file, *firmware);
  // A changed byte mostly breaks the check value alone; the packer writes it last, so a right
  // one there lets the change through to the decoding.
  if (result.status == FirmwareStatus::BadCheckValue) {
    StoreLe32(file.data() + size - 4, ByteSum32(file.data(), size - 4));
    result = DecodeFirmware(file, *firmware);
  }
  fuzz::Touch(result.message);
  fuzz::Touch(firmware->VersionText());
  if (!result.ok()) {
    fuzz::Require(!firmware->FirmwareLoaded && firmware->VersionText().empty(), "a refused file left a version");
    return 0;
  }
  fuzz::Require(firmware->EndAddress >= kFirmwareImageStart && firmware->EndAddress < kFirmwareEndLimit,
                "end address out of range");
  const std::uint16_t blocks = FirmwareBlockCount(firmware->EndAddress);
  for (std::uint16_t b = 0; b < blocks; ++b) BuildFirmwareBlockPacket(*firmware, b, clock, packet);
  fuzz::Touch(packet);
  return 0;
}

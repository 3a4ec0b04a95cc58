#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

namespace ravel {

// Command byte of a request packet (packet offset 0).
enum class Command : std::uint8_t {
  CmdJobHeader = 0x53,
  CmdLoadMainBlock = 0x55,  // main image, and data-flash image above MainKBToProcess
  CmdLoadExtBlock = 0x5A,
  CmdRunStandalone = 0x8A,
  CmdChipOperation = 0x93,
  CmdProgramMain = 0x95,
  CmdProgramExt = 0x96,
  CmdProgramData = 0x99,
  CmdReadMain = 0x9B,
  CmdReadExt = 0x9C,
  CmdReadData = 0x9D,
  CmdFirmwareBlock = 0xB7,
  CmdFirmwareDone = 0xBD,
};

// Parameter word of CmdChipOperation.
enum class ChipOperation : std::uint16_t {
  Erase = 0x0003,
  BlankCheck = 0x0005,
  VerifyMain = 0x0033,
  VerifyData = 0x0333,
  VerifyExt = 0x0533,
  ReadChecksum = 0x0063,
  WriteOption = 0x0035,
  ReadOption = 0x0055,
  ReadAddressRange = 0x0079,
};

// Payload lengths N of the requests.
inline constexpr std::uint16_t kPayloadJobHeader = 0x0C00;
inline constexpr std::uint16_t kPayloadImageBlock = 0x1000;
inline constexpr std::uint16_t kPayloadProgramBlock = 0x1060;
inline constexpr std::uint16_t kPayloadChipOperation = 0x00A0;
inline constexpr std::uint16_t kPayloadWriteOption = 0x0460;
inline constexpr std::uint16_t kPayloadReadAddressRange = 0x0060;
inline constexpr std::uint16_t kPayloadFirmwareBlock = 0x1020;
inline constexpr std::uint16_t kPayloadShort = 2;

// Packet layout.
inline constexpr std::size_t kPacketHeaderSize = 8;
inline constexpr std::size_t kPacketCrcSize = 2;
inline constexpr std::size_t kOffsetCommand = 0;
inline constexpr std::size_t kOffsetParameter = 1;
inline constexpr std::size_t kOffsetDeviceCode = 3;
inline constexpr std::size_t kOffsetChipFamily = 4;
inline constexpr std::size_t kOffsetChipIndex = 5;
inline constexpr std::size_t kOffsetPayloadLength = 6;
inline constexpr std::size_t kOffsetPayload = 8;
inline constexpr std::size_t kMaxRequestPacket = kPacketHeaderSize + kPayloadProgramBlock + kPacketCrcSize;  // 4202
inline constexpr std::size_t kMaxReplyData = 4096;
inline constexpr std::size_t kMaxReplyPacket = kPacketHeaderSize + kMaxReplyData + kPacketCrcSize;  // 4106

// Framing bytes.
inline constexpr std::uint8_t kFrameEnd = 0xC0;
inline constexpr std::uint8_t kFrameEsc = 0xDB;
inline constexpr std::uint8_t kFrameEscEnd = 0xDC;
inline constexpr std::uint8_t kFrameEscEsc = 0xDD;
inline constexpr std::uint8_t kFrameTrailerByte = 0xFF;
inline constexpr std::size_t kFrameTrailerLength = 5;

// Longest frame of an n-byte packet: every byte escaped, two delimiters, the trailer.
[[nodiscard]] constexpr std::size_t MaxRequestFrame(std::size_t n) { return 2 * n + 2 + kFrameTrailerLength; }
inline constexpr std::size_t kMaxSendFrame = MaxRequestFrame(kMaxRequestPacket);  // 8411
// Longest reply frame on the wire (no trailer).
inline constexpr std::size_t kMaxReplyFrame = 2 * kMaxReplyPacket + 2;  // 8214
// A port delivers at most this many bytes at once.
inline constexpr std::size_t kMaxDelivery = 2048;

// Reply status values: unit result codes plus the two the host produces itself.
inline constexpr std::uint8_t kStatusOk = 0x00;
inline constexpr std::uint8_t kStatusDone = 0x06;
inline constexpr std::uint8_t kStatusPacketError = 0x20;
inline constexpr std::uint8_t kStatusChecksumError = 0x23;
[[nodiscard]] constexpr bool IsSuccess(std::uint8_t status) {
  return status == kStatusOk || status == kStatusDone;
}

// First byte of unit frames that are not replies.
inline constexpr std::uint8_t kProgressReportCode = 0xFD;
inline constexpr std::uint8_t kSearchNoiseCode = 0xFA;
inline constexpr std::size_t kProgressReportLength = 8;

// Identification exchange.
inline constexpr std::array<std::uint8_t, 10> kIdentifyQuery = {0xC0, 0xA3, 0xA5, 0x35, 0xC0,
                                                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
inline constexpr std::array<std::uint8_t, 3> kIdentifyReplyTag = {0xA3, 0xA5, 0x35};
inline constexpr std::size_t kOffsetUnitNumber = 4;
inline constexpr std::size_t kOffsetIdentifyTextLength = 6;
inline constexpr std::size_t kOffsetIdentifyText = 28;

// The step whose reply a unit awaits (UnitStage); any other value takes the default route.
enum class Stage : std::uint8_t {
  JobHeader = 0,
  LoadMain = 5,
  LoadExt = 9,
  LoadData = 10,
  BlankCheck = 19,
  Erase = 21,
  ProgramMain = 22,
  VerifyMain = 26,
  VerifyExt = 27,
  VerifyData = 28,
  ReadMain = 32,
  ProgramExt = 35,
  ReadExt = 37,
  ReadChecksum = 42,
  ProgramData = 51,
  ReadData = 53,
  WriteOption = 57,
  ReadOption = 58,
  ReadRange = 61,
  ReadRangeBlocks = 63,
  FirmwareUpgrade = 160,
  Idle = 240,
};

// Watchdog values in 30 ms ticks.
inline constexpr std::int16_t kWatchdogOperation = 1500;
inline constexpr std::int16_t kWatchdogIdentified = 1000;
inline constexpr std::int16_t kWatchdogSearch = 300;

}  // namespace ravel

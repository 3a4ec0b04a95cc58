#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "link/protocol.h"
#include "job/checksums.h"

namespace ravel {

// Host-to-unit frame: C0, the escaped packet, C0, five FF. Returns the frame length, or 0
// (nothing written) when `frame` is shorter than MaxRequestFrame(packet.size()).
[[nodiscard]] std::size_t EncodeFrame(ByteView packet, std::span<std::uint8_t> frame);

struct DecodedFrame {
  std::uint8_t status = kStatusPacketError;  // kStatusOk or kStatusPacketError
  std::size_t length = 0;                    // packet bytes written
};

// Unescapes the packet between the first delimiter (or the second of a doubled one) and the
// next. Packet error on a bad escape, a missing closing delimiter, fewer than 8 bytes, or a
// packet longer than `packet`.
[[nodiscard]] DecodedFrame DecodeFrame(ByteView frame, std::span<std::uint8_t> packet);

// Payload length N from the header (the packet must hold at least 8 bytes).
[[nodiscard]] std::uint16_t PayloadLength(ByteView packet);

// Stores N at bytes 6..7 and PacketCrc16 of bytes 0..crcLast at 8+N; returns the packet length
// 10+N, or 0 when `packet` cannot hold it or crcLast is not below 8+N.
[[nodiscard]] std::size_t SealPacket(std::span<std::uint8_t> packet, std::uint16_t payloadLength,
                                     std::size_t crcLast);
[[nodiscard]] inline std::size_t SealPacket(std::span<std::uint8_t> packet, std::uint16_t payloadLength) {
  return SealPacket(packet, payloadLength, kPacketHeaderSize + payloadLength - 1);
}

// Status of a decoded reply: checksum error when the last two bytes are not PacketCrc16 of
// the rest; else, for N of 1 or 2, the unit's result code at offset 8; else 0 (data reply).
// A packet too short to carry a result code (fewer than 9 bytes before the checksum, or N = 0)
// is a packet error.
[[nodiscard]] std::uint8_t ReplyStatus(ByteView packet);

struct ProgressReport {
  std::uint8_t stage = 0;
  std::uint8_t result = 0;
  std::uint16_t count = 0;
  std::uint16_t total = 0;
};

// The stage report in a decoded packet starting with 0xFD whose first eight bytes sum to 0.
[[nodiscard]] std::optional<ProgressReport> ParseProgressReport(ByteView packet);

}  // namespace ravel

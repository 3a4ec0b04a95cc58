/*
 * Converts request packets to byte-stuffed wire frames and received frames back to packets, and
 * reads the length, status and stage fields of packets. A request is sealed with SealPacket
 * (length and checksum) before EncodeFrame wraps it. A received frame goes through DecodeFrame
 * into a caller buffer, and the result is then classified by ReplyStatus. Stage reports are read
 * by ParseProgressReport, which checks a byte sum instead of PacketCrc16.
 */
#include "link/frame_codec.h"

#include <cstring>

namespace ravel {

std::size_t EncodeFrame(ByteView packet, std::span<std::uint8_t> frame) {
  // The size is checked against the worst case, so the loop needs no bounds checks; a 3-byte
  // packet needs 2*3+2+5 = 13 bytes even if nothing is escaped.
  if (frame.size() < MaxRequestFrame(packet.size())) return 0;
  std::uint8_t* out = frame.data();
  *out++ = kFrameEnd;
  for (const std::uint8_t b : packet) {
    if (b == kFrameEnd) {
      *out++ = kFrameEsc;
      *out++ = kFrameEscEnd;
    } else if (b == kFrameEsc) {
      *out++ = kFrameEsc;
      *out++ = kFrameEscEsc;
    } else {
      *out++ = b;
    }
  }
  *out++ = kFrameEnd;
  // The trailer goes after the closing delimiter and is not escaped.
  std::memset(out, kFrameTrailerByte, kFrameTrailerLength);
  out += kFrameTrailerLength;
  return static_cast<std::size_t>(out - frame.data());
}

DecodedFrame DecodeFrame(ByteView frame, std::span<std::uint8_t> packet) {
  const std::uint8_t* p = frame.data();
  const std::uint8_t* const end = p + frame.size();
  // Bytes before the first delimiter are skipped; an empty frame is treated as having no
  // delimiter.
  const void* open = frame.empty() ? nullptr : std::memchr(p, kFrameEnd, frame.size());
  if (open == nullptr) return {kStatusPacketError, 0};
  p = static_cast<const std::uint8_t*>(open) + 1;
  // A doubled delimiter counts as one opening.
  if (p < end && *p == kFrameEnd) ++p;

  std::uint8_t* out = packet.data();
  std::uint8_t* const outEnd = out + packet.size();
  while (p < end) {
    std::uint8_t b = *p++;
    if (b == kFrameEnd) {
      const auto n = static_cast<std::size_t>(out - packet.data());
      // The length is reported even when a packet shorter than the header turns it into a packet
      // error.
      return {n < kPacketHeaderSize ? kStatusPacketError : kStatusOk, n};
    }
    if (b == kFrameEsc) {
      // An escape as the last byte leaves the loop and ends as a packet error with length 0.
      if (p == end) break;
      const std::uint8_t e = *p++;
      if (e == kFrameEscEnd) {
        b = kFrameEnd;
      } else if (e == kFrameEscEsc) {
        b = kFrameEsc;
      } else {
        return {kStatusPacketError, static_cast<std::size_t>(out - packet.data())};
      }
    }
    // Checked before each write, so `packet` is never overrun; the full buffer size is reported.
    if (out == outEnd) return {kStatusPacketError, packet.size()};
    *out++ = b;
  }
  // Reached when no closing delimiter follows.
  return {kStatusPacketError, 0};
}

std::uint16_t PayloadLength(ByteView packet) {
  // Little-endian at bytes 6..7: 0x60, 0x10 gives 0x1060.
  return static_cast<std::uint16_t>(packet[kOffsetPayloadLength] | (packet[kOffsetPayloadLength + 1] << 8));
}

std::size_t SealPacket(std::span<std::uint8_t> packet, std::uint16_t payloadLength, std::size_t crcLast) {
  const std::size_t crcAt = kPacketHeaderSize + payloadLength;
  // Requires that the checksum range end before the place it is stored; for N = 2 the checksum
  // sits at 10..11 and the call returns 12.
  if (packet.size() < crcAt + kPacketCrcSize || crcLast >= crcAt) return 0;
  packet[kOffsetPayloadLength] = static_cast<std::uint8_t>(payloadLength);
  packet[kOffsetPayloadLength + 1] = static_cast<std::uint8_t>(payloadLength >> 8);
  const std::uint16_t crc = PacketCrc16(packet, 0, static_cast<std::uint32_t>(crcLast));
  packet[crcAt] = static_cast<std::uint8_t>(crc);
  packet[crcAt + 1] = static_cast<std::uint8_t>(crc >> 8);
  return crcAt + kPacketCrcSize;
}

std::uint8_t ReplyStatus(ByteView packet) {
  const std::size_t n = packet.size();
  if (n < kPacketHeaderSize) return kStatusPacketError;
  // The checksum is always taken from the packet's last two bytes, little-endian, whatever N says.
  const auto sent = static_cast<std::uint16_t>(packet[n - 2] | (packet[n - 1] << 8));
  if (PacketCrc16(packet, 0, static_cast<std::uint32_t>(n - 3)) != sent) return kStatusChecksumError;
  const std::uint16_t payload = PayloadLength(packet);
  if (payload >= 3) return kStatusOk;
  // A result code needs offset 8 plus the two checksum bytes, so at least 11 bytes.
  if (payload == 0 || n < kOffsetPayload + 1 + kPacketCrcSize) return kStatusPacketError;
  return packet[kOffsetPayload];
}

std::optional<ProgressReport> ParseProgressReport(ByteView packet) {
  if (packet.size() < kProgressReportLength || packet[0] != kProgressReportCode) return std::nullopt;
  std::uint8_t sum = 0;
  // The sum wraps modulo 256; bytes 0..7 must add to zero, and byte 7 takes part only in this sum.
  for (std::size_t i = 0; i < kProgressReportLength; ++i) sum = static_cast<std::uint8_t>(sum + packet[i]);
  if (sum != 0) return std::nullopt;
  ProgressReport r;
  r.stage = packet[1];
  r.result = packet[2];
  r.count = static_cast<std::uint16_t>(packet[3] | (packet[4] << 8));
  r.total = static_cast<std::uint16_t>(packet[5] | (packet[6] << 8));
  return r;
}

}  // namespace ravel

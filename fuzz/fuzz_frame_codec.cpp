// Bytes from a unit at the frame level: frames cut out of a stream however it is split, frames
// decoded into packet buffers of any size, the readers of a decoded reply (status, stage
// reports, identification replies); and a packet framed and unframed again comes back unchanged.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "fuzz_support.h"
#include "link/frame_codec.h"
#include "link/identification.h"

using namespace ravel;

namespace {

void ReadReply(ByteView packet) {
  if (packet.size() >= kPacketHeaderSize) (void)PayloadLength(packet);
  (void)ReplyStatus(packet);
  if (const auto report = ParseProgressReport(packet)) fuzz::Require(packet.size() >= kProgressReportLength, "report");
  if (const auto reply = ReadIdentifyReply(packet)) {
    fuzz::Require(reply->text.size() < kIdentTextSize && reply->version.size() <= kMaxUnitVersion, "ident text");
    FirmwareVersion required{};
    std::copy_n(reply->version.begin(), reply->version.size(), required.begin());
    (void)JudgeIdentification(reply, required);
  }
}

}  // namespace

// The frames a channel cuts out of what it receives, in order (an overlong frame as nothing).
struct FrameLog final : FrameSink {
  explicit FrameLog(TUnitChannel& ch) : ch(ch) {}
  void OnFrame(std::size_t n) override {
    fuzz::Require(n <= ch.FrameBuffer.size(), "frame longer than FrameBuffer");
    frames.emplace_back(ch.FrameBuffer.begin(), ch.FrameBuffer.begin() + static_cast<std::ptrdiff_t>(n));
  }
  void OnOverlongFrame() override { frames.emplace_back(); }
  TUnitChannel& ch;
  std::vector<std::vector<std::uint8_t>> frames;
};

// However a port splits the bytes, the same frames come out and the same partial frame stays.
void CheckSplitsAgree(const std::vector<std::uint8_t>& bytes, std::uint32_t splitSeed) {
  static const auto whole = std::make_unique<TUnitChannel>();
  static const auto pieces = std::make_unique<TUnitChannel>();
  whole->RxLength = pieces->RxLength = 0;
  FrameLog wholeLog(*whole), piecesLog(*pieces);
  ReceiveBytes(*whole, bytes.data(), bytes.size(), wholeLog);
  std::minstd_rand split(splitSeed | 1);
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = std::min<std::size_t>(bytes.size() - at, split() % (2 * kMaxDelivery) + 1);
    ReceiveBytes(*pieces, bytes.data() + at, n, piecesLog);
    at += n;
  }
  fuzz::Require(wholeLog.frames == piecesLog.frames, "frames depend on how the bytes were split");
  fuzz::Require(std::equal(whole->RxBuffer.begin(), whole->RxBuffer.begin() + whole->RxLength, pieces->RxBuffer.begin(),
                           pieces->RxBuffer.begin() + pieces->RxLength),
                "the kept partial frame depends on how the bytes were split");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const std::size_t room = in.ConsumeIntegralInRange<std::size_t>(0, kPacketBlockSize);
  const std::uint32_t splitSeed = in.ConsumeIntegral<std::uint32_t>();
  const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();
  CheckSplitsAgree(bytes, splitSeed);

  // The unit's bytes as a frame, into a packet buffer of exactly `room` bytes.
  std::vector<std::uint8_t> packet(room);
  const DecodedFrame decoded = DecodeFrame(bytes, packet);
  fuzz::Require(decoded.length <= room, "decoded past the packet buffer");
  if (decoded.status == kStatusOk) ReadReply(ByteView(packet.data(), decoded.length));

  // The same bytes as a packet: as a reply of exactly their length, framed and unframed.
  ReadReply(bytes);
  std::vector<std::uint8_t> frame(MaxRequestFrame(bytes.size()));
  const std::size_t framed = EncodeFrame(bytes, frame);
  fuzz::Require(framed >= bytes.size() + 2 + kFrameTrailerLength && framed <= frame.size(), "frame length");
  std::vector<std::uint8_t> back(bytes.size());
  const DecodedFrame again = DecodeFrame(ByteView(frame.data(), framed), back);
  if (bytes.size() >= kPacketHeaderSize) {
    fuzz::Require(again.status == kStatusOk && again.length == bytes.size() && back == bytes, "frame round trip");
  } else {
    fuzz::Require(again.status == kStatusPacketError, "a short packet decoded");
  }
  std::vector<std::uint8_t> tooSmall(frame.size() - 1);
  fuzz::Require(EncodeFrame(bytes, tooSmall) == 0, "framed into a buffer that may be too small");

  // Sealing into a buffer of the bytes' own size writes inside it or refuses.
  if (bytes.size() >= kPacketHeaderSize) {
    std::vector<std::uint8_t> sealed = bytes;
    const auto payload = static_cast<std::uint16_t>(room);
    const std::size_t n = SealPacket(sealed, payload);
    fuzz::Require(n == 0 || (n == kPacketHeaderSize + payload + kPacketCrcSize && n <= sealed.size()), "seal length");
    if (n != 0) {
      const auto sent = static_cast<std::uint16_t>(sealed[n - 2] | sealed[n - 1] << 8);
      fuzz::Require(sent == PacketCrc16(sealed, 0, static_cast<std::uint32_t>(n - 3)), "sealed checksum");
    }
  }
  return 0;
}

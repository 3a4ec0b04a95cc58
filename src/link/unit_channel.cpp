/*
 * Rebuilds frames bounded by kFrameEnd from bytes that arrive in pieces. ReceiveBytes appends to
 * RxBuffer and, after each append, ScanRxBuffer calls ExtractFrame until nothing more is found,
 * passing complete frames (copied into FrameBuffer) and overlong ones to the sink. Only an
 * unfinished frame is kept, moved to the front.
 */
#include "link/unit_channel.h"

#include <algorithm>
#include <cstring>

namespace ravel {
namespace {

const std::uint8_t* FindDelimiter(const std::uint8_t* from, const std::uint8_t* to) {
  if (from >= to) return nullptr;
  return static_cast<const std::uint8_t*>(std::memchr(from, kFrameEnd, static_cast<std::size_t>(to - from)));
}

// Cuts every complete frame out of RxBuffer and moves the partial frame, if any, to the front.
void ScanRxBuffer(TUnitChannel& channel, FrameSink& sink) {
  std::size_t pos = 0;
  std::size_t keepFrom = 0;
  for (;;) {
    const ExtractResult r = ExtractFrame(channel, pos);
    if (r.scan == FrameScan::Found) {
      sink.OnFrame(r.length);
    } else if (r.scan == FrameScan::Overlong) {
      sink.OnOverlongFrame();
    } else {
      // None has pos at the end, so bytes outside any frame are dropped.
      keepFrom = r.scan == FrameScan::Partial ? r.start : pos;
      break;
    }
  }
  const std::size_t held = channel.RxLength;
  if (keepFrom >= held) {
    channel.RxLength = 0;
    return;
  }
  if (keepFrom > 0) std::memmove(channel.RxBuffer.data(), channel.RxBuffer.data() + keepFrom, held - keepFrom);
  channel.RxLength = static_cast<std::uint16_t>(held - keepFrom);
}

}  // namespace

// Ends at the first NUL, or covers the whole array when it has none.
std::string_view IdentificationText(const TUnitChannel& channel) {
  const auto& t = channel.IdentText;
  return {t.data(), static_cast<std::size_t>(std::find(t.begin(), t.end(), '\0') - t.begin())};
}

// Where delimiters D come in a row, the last one opens: D D x D yields a 3-byte frame at offset 1.
// A found length, delimiters included, is at most kFrameBufferSize. Overlong leaves pos just past
// the opening delimiter.
ExtractResult ExtractFrame(TUnitChannel& channel, std::size_t& pos) {
  const std::uint8_t* const buf = channel.RxBuffer.data();
  const std::size_t end = std::min<std::size_t>(channel.RxLength, channel.RxBuffer.size());
  std::size_t open = 0;
  for (;;) {
    const std::uint8_t* c = pos < end ? FindDelimiter(buf + pos, buf + end) : nullptr;
    if (c == nullptr) {
      pos = end;
      return {FrameScan::None, 0, end};
    }
    open = static_cast<std::size_t>(c - buf);
    pos = open + 1;
    if (pos < end && buf[pos] == kFrameEnd) continue;
    break;
  }
  const std::size_t limit = std::min(end, open + kFrameBufferSize);
  if (const std::uint8_t* close = FindDelimiter(buf + pos, buf + limit)) {
    const auto length = static_cast<std::size_t>(close - buf) + 1 - open;
    std::memcpy(channel.FrameBuffer.data(), buf + open, length);
    pos = open + length;
    return {FrameScan::Found, length, open};
  }
  if (end - open >= kFrameBufferSize) return {FrameScan::Overlong, 0, open};
  pos = end;
  return {FrameScan::Partial, 0, open};
}

// Input longer than the free room is taken in several passes, with a scan after each.
void ReceiveBytes(TUnitChannel& channel, const std::uint8_t* data, std::size_t length, FrameSink& sink) {
  while (length > 0) {
    const std::size_t room = channel.RxBuffer.size() - channel.RxLength;
    const std::size_t take = std::min(room, length);
    std::memcpy(channel.RxBuffer.data() + channel.RxLength, data, take);
    channel.RxLength = static_cast<std::uint16_t>(channel.RxLength + take);
    data += take;
    length -= take;
    ScanRxBuffer(channel, sink);
  }
}

}  // namespace ravel

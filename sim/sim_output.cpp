/*
 * Models a unit's outgoing line as a deque of deliveries, each ready at its own time. Push inserts
 * by time. Take hands out the front delivery's bytes as they would have reached the line, one
 * byteTime_ apart, from its start. A delivery starts at its ready time or when the previous one
 * left the line (lineFreeAt_). Byte buffers of finished deliveries wait in spare_ for reuse.
 */
#include "sim/sim_output.h"

#include <algorithm>
#include <cstring>

namespace ravel {

bool SimOutput::Push(ByteView bytes, SimTime at) {
  if (bytes.empty()) return true;
  // A delivery that does not fit is dropped whole and counted; it is never cut.
  if (queued_ + bytes.size() > kCapacity) {
    dropped_ += bytes.size();
    return false;
  }
  Chunk c;
  if (!spare_.empty()) {
    c.bytes = std::move(spare_.back());
    spare_.pop_back();
  }
  c.bytes.assign(bytes.begin(), bytes.end());
  c.readyAt = at;
  // Keep time order, but never ahead of a delivery that is already going out, and in sending
  // order among deliveries due at the same time.
  auto pos = chunks_.end();
  // Walk back past later, unstarted deliveries. Given queued ready times 5 and 20, a push at 10
  // lands between them; "<=" keeps equal times in sending order.
  while (pos != chunks_.begin()) {
    const Chunk& prev = *std::prev(pos);
    if (prev.started || prev.readyAt <= at) break;
    --pos;
  }
  chunks_.insert(pos, std::move(c));
  queued_ += bytes.size();
  return true;
}

SimTime SimOutput::StartOf(const Chunk& c) const {
  return c.started ? c.startAt : std::max(c.readyAt, lineFreeAt_);
}

std::size_t SimOutput::Take(std::span<std::uint8_t> out, SimTime now) {
  if (chunks_.empty() || out.empty()) return 0;
  Chunk& c = chunks_.front();
  const SimTime start = StartOf(c);
  if (now < start) return 0;
  if (!c.started) {
    c.started = true;
    c.startAt = start;
  }
  std::size_t onLine = c.bytes.size();
  if (byteTime_.count() > 0)
    onLine = std::min<std::size_t>(onLine, static_cast<std::size_t>((now - start) / byteTime_));
  const std::size_t n = std::min(onLine - std::min(onLine, c.taken), out.size());
  std::memcpy(out.data(), c.bytes.data() + c.taken, n);
  c.taken += n;
  queued_ -= n;
  if (c.taken == c.bytes.size()) {
    // Counted from the start, not from `now`, so a late taker does not delay the next delivery.
    lineFreeAt_ = start + byteTime_ * static_cast<std::int64_t>(c.bytes.size());
    Recycle(c);
    chunks_.pop_front();
  }
  return n;
}

std::optional<SimTime> SimOutput::NextByteTime(SimTime gather) const {
  if (chunks_.empty()) return std::nullopt;
  const Chunk& c = chunks_.front();
  const SimTime start = StartOf(c);
  const SimTime next = start + byteTime_ * static_cast<std::int64_t>(c.taken + 1);
  const SimTime last = start + byteTime_ * static_cast<std::int64_t>(c.bytes.size());
  // Example: start 0, 11 us a byte, 100 bytes, nothing taken, gather 1 ms: next is 11 us and last
  // is 1100 us, so this returns 1011 us.
  return std::min(last, next + gather);
}

void SimOutput::Recycle(Chunk& c) {
  c.bytes.clear();
  spare_.push_back(std::move(c.bytes));
}

void SimOutput::Clear() {
  for (Chunk& c : chunks_) Recycle(c);
  chunks_.clear();
  queued_ = 0;
}

}  // namespace ravel

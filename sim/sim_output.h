#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "job/checksums.h"

namespace ravel {

// The simulator's time: microseconds from the start of a run.
using SimTime = std::chrono::microseconds;

// 1,000,000 baud with 8N2 framing: 11 bit times a byte.
inline constexpr SimTime kLineByteTime{11};

// What a unit sends, as a queue of deliveries, each ready at its own time. A delivery already on
// the line is never overtaken; with a line limit its bytes come out one byte time apart.
class SimOutput {
 public:
  // Bytes queued and not yet taken beyond this are lost, as on a line nobody reads.
  static constexpr std::size_t kCapacity = 256 * 1024;

  void SetByteTime(SimTime perByte) { byteTime_ = perByte; }

  // Queues one delivery, ready at `at`. False when it did not fit.
  bool Push(ByteView bytes, SimTime at);
  // Copies the bytes of the next delivery that are on the line by `now` (at most out.size())
  // and returns their number; one delivery per call.
  [[nodiscard]] std::size_t Take(std::span<std::uint8_t> out, SimTime now);
  // When the next byte will be there to take; nothing when the queue is empty. With `gather`,
  // when to take it so that a taker wakes at most `gather` apart in the middle of a delivery
  // and just when its last byte is on the line.
  [[nodiscard]] std::optional<SimTime> NextByteTime(SimTime gather = SimTime{0}) const;
  [[nodiscard]] bool Empty() const { return chunks_.empty(); }
  [[nodiscard]] std::size_t QueuedBytes() const { return queued_; }
  [[nodiscard]] std::size_t DroppedBytes() const { return dropped_; }
  void Clear();

 private:
  struct Chunk {
    std::vector<std::uint8_t> bytes;
    std::size_t taken = 0;
    SimTime readyAt{0};
    SimTime startAt{0};
    bool started = false;
  };
  [[nodiscard]] SimTime StartOf(const Chunk& c) const;
  void Recycle(Chunk& c);

  std::deque<Chunk> chunks_;
  std::vector<std::vector<std::uint8_t>> spare_;
  SimTime byteTime_{0};
  SimTime lineFreeAt_{0};
  std::size_t queued_ = 0;
  std::size_t dropped_ = 0;
};

}  // namespace ravel

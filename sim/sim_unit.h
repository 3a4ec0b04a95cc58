#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "sim/sim_chip.h"
#include "sim/sim_firmware.h"
#include "sim/sim_layout.h"
#include "sim/sim_output.h"
#include "job/checksums.h"

namespace ravel {

// Result codes the simulated unit answers with (the unit's side of the result table).
enum class UnitCode : std::uint8_t {
  Done = 0x06,
  CommandFailed = 0x15,
  VerifyError = 0x31,
  UnknownChip = 0x36,
  NoResponse = 0x60,
  UnsupportedCommand = 0xC0,
  PacketError = 0xC1,
  PacketChecksumError = 0xC2,
  FlowError = 0xC3,
  AddressError = 0xD0,
  EraseError = 0xE1,
  ProgramError = 0xE2,
};

// A fixed answer to one kind of request: the command and, when given, its parameter word.
struct ForcedStatus {
  std::uint8_t command = 0;
  std::optional<std::uint16_t> parameter;
  std::uint8_t status = 0;
};

// The request that opens one stage of an operation: its command and, when given, its
// parameter word (a block number, a chip operation).
struct RequestMatch {
  std::uint8_t command = 0;
  std::optional<std::uint16_t> parameter;

  [[nodiscard]] bool Matches(std::uint8_t c, std::uint16_t p) const {
    return c == command && (!parameter || *parameter == p);
  }
};

inline constexpr std::uint32_t kEveryRequest = 0xFFFFFFFF;
// Stray bytes in a garbage burst, none of them a frame delimiter.
inline constexpr std::size_t kGarbageBurstBytes = 200;

// Misbehaviour on demand. Requests are counted from 1 since power-up, identification queries
// and malformed frames included.
struct SimFaults {
  std::uint32_t silentRequest = 0;       // the n-th request is lost: no effect, no reply
  std::uint32_t badChecksumRequest = 0;  // the reply to the n-th request (or every reply) has a wrong checksum
  std::vector<ForcedStatus> forcedStatus;  // matching requests get this status and do nothing
  bool garbage = false;                  // stray bytes (never 0xC0) before every frame
  bool fragments = false;                // every frame leaves in random pieces, kFragmentGap apart
  SimTime replyDelay{0};                 // added to every reply
  std::uint32_t hangUpAfter = 0;         // the line drops once the n-th request is answered
  bool chipNotBlank = false;             // every chip arrives with old data
  bool verifyMismatch = false;           // a weak cell makes every verify after programming fail
  // At one stage, the first request that matches since the line came up:
  std::optional<RequestMatch> silentAt;   // is lost: no effect, no reply
  std::optional<RequestMatch> hangUpAt;   // drops the line as it arrives, unanswered
  std::optional<RequestMatch> garbageAt;  // is answered after a burst of stray bytes
};

struct SimTiming {
  bool lineLimit = false;  // bytes no faster than 1,000,000 baud 8N2, in each direction
  SimTime perProgrammedKB{0};
  SimTime perErasedKB{0};
};

struct SimUnitConfig {
  std::uint8_t unitNumber = 1;             // byte 4 of the identification reply
  std::string model{kSimModelName};
  std::string version{kShippedFirmwareVersion};
  bool loader = false;                     // answers as the boot loader, asking for firmware
  SimTiming timing;
  SimTime autoInsertEvery{0};              // stand-alone: a new chip every so often (0 = on command only)
  std::uint32_t autoInsertChips = 0;       // automatic insertion stops once this many chips ran (0 = never)
  double failureRate = 0.0;                // stand-alone: share of chips that fail (0..1)
  std::uint32_t seed = 1;
  SimFaults faults;
};

enum class SimMode : std::uint8_t {
  Host,        // answers the host's requests
  Standalone,  // runs the stored job on every inserted chip
  Restarting,  // after a firmware upgrade: silent until the next identification query
};

// The job a download left in the unit.
struct SimJob {
  bool valid = false;
  std::array<std::uint8_t, simlayout::job::kSize> header{};  // unmasked
  std::array<std::vector<std::uint8_t>, 3> images;  // indexed by SimArea, sized to whole 4 KB blocks
  std::array<std::uint32_t, 3> blocksReceived{};
  std::array<std::uint32_t, 3> imageBytes{};       // the area sizes the header names

  [[nodiscard]] ByteView Params() const { return ByteView(header).subspan(simlayout::job::kParams, simlayout::op::kSize); }
  [[nodiscard]] ByteView Image(SimArea a) const {
    const auto& v = images[static_cast<std::size_t>(a)];
    return ByteView(v.data(), std::min<std::size_t>(v.size(), imageBytes[static_cast<std::size_t>(a)]));
  }
};

// Gap between the pieces of a fragmented frame: longer than the host port's 3 ms read gap,
// so each piece arrives as a delivery of its own.
inline constexpr SimTime kFragmentGap{4000};
// Time each reported step of a stand-alone run takes besides its per-KB time.
inline constexpr SimTime kStandaloneStepTime{10000};

// One programmer unit as a pure state machine: bytes in, bytes out, and a clock moved by the
// caller. No threads and no I/O, so a host can be run against it deterministically.
class SimUnit {
 public:
  explicit SimUnit(SimUnitConfig config = {});
  SimUnit(const SimUnit&) = delete;
  SimUnit& operator=(const SimUnit&) = delete;

  // Bytes from the host, arriving at the unit's current time (with the line limit, one byte
  // time apart after whatever is still arriving).
  void Receive(ByteView bytes);
  // Moves the unit's clock forward to `now`, doing everything that falls due on the way.
  void AdvanceTo(SimTime now);
  // The next delivery's bytes that are on the line by now (at most out.size()).
  [[nodiscard]] std::size_t TakeOutput(std::span<std::uint8_t> out);
  // When something next happens by itself (a byte to take, a request complete, a chip due).
  // With `gather`, bytes in the middle of a reply are taken together up to that long apart
  // (SimOutput::NextByteTime); its last byte and everything else stay on time.
  [[nodiscard]] std::optional<SimTime> NextEventTime(SimTime gather = SimTime{0}) const;
  [[nodiscard]] SimTime Now() const { return now_; }

  // A new chip in the socket; in stand-alone mode the stored job runs on it.
  void InsertChip();
  // Cable pulled: everything in flight is lost. Plugging back is a power-up: host mode, fault
  // counters from zero, the stored job and the chip kept.
  void Unplug();
  void Plug();
  [[nodiscard]] bool Plugged() const { return plugged_; }
  // The cable is pulled as the next request other than an identification query arrives: that
  // request is lost, so the operation it belongs to fails. Once only.
  void UnplugAtNextOperation() { unplugAtOperation_ = true; }
  // The unit dropped its line (hang-up fault) once its last reply went out.
  [[nodiscard]] bool HungUp() const { return hangUpArmed_ && output_.Empty(); }

  [[nodiscard]] SimMode Mode() const { return mode_; }
  [[nodiscard]] const SimUnitConfig& Config() const { return config_; }
  [[nodiscard]] std::string IdentificationText() const;
  [[nodiscard]] const SimJob& Job() const { return job_; }
  [[nodiscard]] SimChip& Chip() { return chip_; }
  [[nodiscard]] const SimChip& Chip() const { return chip_; }
  [[nodiscard]] std::uint32_t RequestCount() const { return requestCount_; }
  [[nodiscard]] std::uint32_t OkCount() const { return okCount_; }
  [[nodiscard]] std::uint32_t NgCount() const { return ngCount_; }

 private:
  struct Request {
    ByteView packet;
    std::uint8_t command = 0;
    std::uint16_t parameter = 0;
    ByteView payload;
  };
  // What a handler decided: a short status reply, a data reply already written at payload
  // offset 0 of the reply packet, or nothing.
  struct Outcome {
    enum class Kind : std::uint8_t { Status, Data, Silent } kind = Kind::Status;
    std::uint8_t status = static_cast<std::uint8_t>(UnitCode::Done);
    std::uint8_t flags = 0;
    std::uint16_t dataLength = 0;
    SimTime work{0};
  };
  using Handler = Outcome (SimUnit::*)(const Request&);
  struct CommandEntry {
    std::uint8_t command;
    std::uint16_t payloadLength;
    Handler handler;
  };
  struct ChipOperationEntry {
    std::uint16_t parameter;
    std::uint16_t payloadLength;
    Handler handler;
  };
  static const CommandEntry kCommands[];
  static const ChipOperationEntry kChipOperations[];

  void Feed(std::uint8_t b);
  void OnFrame();
  void HandleIdentify();
  void HandlePacket(std::size_t length);
  [[nodiscard]] std::optional<Outcome> Forced(const Request& r) const;
  // True for the first request since the line came up that the stage fault matches.
  [[nodiscard]] static bool AtStage(const std::optional<RequestMatch>& fault, bool& met, const Request& r);
  void SendReply(const Request& r, const Outcome& o);
  void SendFrame(ByteView packet, SimTime at);

  static Outcome Status(UnitCode code, SimTime work = SimTime{0});
  static Outcome Data(std::uint16_t length);
  [[nodiscard]] std::span<std::uint8_t> ReplyData();

  // Sizes the socket's chip from a request's operation parameters; false for a part no socket takes.
  [[nodiscard]] bool FitChip(ByteView params);
  [[nodiscard]] std::uint32_t AreaChecksum(SimArea a, ByteView params) const;

  Outcome OnJobHeader(const Request& r);
  Outcome OnLoadMainOrData(const Request& r);
  Outcome OnLoadExt(const Request& r);
  Outcome OnRunStandalone(const Request& r);
  Outcome OnProgram(const Request& r);
  Outcome OnRead(const Request& r);
  Outcome OnFirmwareBlock(const Request& r);
  Outcome OnFirmwareDone(const Request& r);
  Outcome OnErase(const Request& r);
  Outcome OnBlankCheck(const Request& r);
  Outcome OnVerify(const Request& r);
  Outcome OnReadChecksum(const Request& r);
  Outcome OnWriteOption(const Request& r);
  Outcome OnReadOption(const Request& r);
  Outcome OnReadAddress(const Request& r);
  Outcome StoreJobBlock(SimArea a, std::size_t offset, ByteView data);

  void RunStoredJob();
  void Report(std::uint8_t stage, std::uint8_t result, std::uint16_t count, std::uint16_t total, SimTime at);
  void ScheduleAutoInsert();
  [[nodiscard]] std::uint32_t NextRandom() { return static_cast<std::uint32_t>(rng_()); }

  SimUnitConfig config_;
  SimMode mode_ = SimMode::Host;
  bool plugged_ = true;
  bool hangUpArmed_ = false;
  SimTime now_{0};
  SimTime busyUntil_{0};
  SimTime standaloneUntil_{0};
  std::optional<SimTime> nextAutoInsert_;
  std::uint32_t requestCount_ = 0;
  bool unplugAtOperation_ = false;
  // The stage faults that have struck since the line came up, and a burst still to send.
  bool silentAtMet_ = false;
  bool hangUpAtMet_ = false;
  bool garbageAtMet_ = false;
  bool burstPending_ = false;
  std::uint32_t okCount_ = 0;
  std::uint32_t ngCount_ = 0;
  std::uint32_t serial_ = 0;
  std::mt19937 rng_;

  // Frame collection: the raw bytes between an opening and a closing delimiter.
  bool inFrame_ = false;
  bool overlong_ = false;
  std::size_t rawLength_ = 0;
  std::vector<std::uint8_t> raw_;
  std::vector<std::uint8_t> packet_;
  std::vector<std::uint8_t> reply_;
  std::vector<std::uint8_t> frame_;

  // Bytes still on their way in over a limited line: segments received together.
  struct Arrival {
    SimTime first;  // arrival of the segment's first byte
    std::size_t count;
  };
  std::deque<Arrival> arrivals_;
  std::deque<std::uint8_t> inbound_;
  SimTime inLineFreeAt_{0};

  SimOutput output_;
  SimChip chip_;
  SimJob job_;
  std::vector<std::uint8_t> firmware_;  // the image as received, 64 KB
  bool firmwareReceived_ = false;
};

}  // namespace ravel

/*
 * Emulates a programming unit on the far side of a serial link, in simulated time. Receive takes
 * bytes, either at once or paced at line speed through AdvanceTo, and Feed assembles them into
 * delimited frames. OnFrame sends identify requests to HandleIdentify and everything else to
 * HandlePacket, which checks length and CRC, applies configured faults, and dispatches through two
 * tables to handlers that return an Outcome. SendReply and SendFrame queue the encoded replies in
 * output_ with due times, and TakeOutput releases them against now_. A downloaded job header and
 * its image blocks, after RunStandalone, let InsertChip run the job against the simulated chip and
 * queue progress reports. Firmware blocks build an image, and OnFirmwareDone changes the identity
 * and waits for an identify.
 */
#include "sim/sim_unit.h"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "link/frame_codec.h"
#include "link/protocol.h"
#include "job/job_keys.h"

namespace ravel {
namespace {

using namespace simlayout;

// Table keys are kept as raw bytes and words so they compare directly with fields read from a
// packet.
constexpr std::uint8_t Cmd(Command c) { return static_cast<std::uint8_t>(c); }
constexpr std::uint16_t Op(ChipOperation o) { return static_cast<std::uint16_t>(o); }

// The write-option request is checked over its first 1127 bytes, as the host computes it.
constexpr std::size_t kWriteOptionCrcLast = 1126;
// Size of one program or read block; job images are stored rounded up to whole blocks.
constexpr std::size_t kBlockBytes = 4096;
constexpr std::size_t kKB = 1024;

// Expected in the raw packet starting at the parameter offset of a run-standalone request; any
// mismatch is a packet error.
constexpr std::array<std::uint8_t, 5> kRunStandaloneTag = {'R', 'E', 'S', 'T', 0xA8};
// Checked the same way for the firmware-done request.
constexpr std::array<std::uint8_t, 5> kFirmwareDoneTag = {0x00, 'R', 'S', 0x00, 0x00};
// Checked at job::kMagic after the job header has been unmasked.
constexpr std::array<std::uint8_t, 4> kJobMagic = {'H', 'R', 'Z', 'W'};

// Stage codes of the stand-alone run's reports.
constexpr std::uint8_t kStageInit = 0x10;
constexpr std::uint8_t kStageBlank = 0x20;
constexpr std::uint8_t kStageErase = 0x30;
constexpr std::uint8_t kStageProgramMain = 0x40;
constexpr std::uint8_t kStageProgramData = 0x50;
constexpr std::uint8_t kStageProgramExt = 0x56;
constexpr std::uint8_t kStageVerifyMain = 0x70;
constexpr std::uint8_t kStageVerifyExt = 0x75;
constexpr std::uint8_t kStageVerifyData = 0x80;
constexpr std::uint8_t kStageOption = 0xA0;
// Every stand-alone run ends with this report, which carries the result code and the ok and total
// counts.
constexpr std::uint8_t kStageDone = 0xF0;

// Where a stand-alone run fails when the failure rate picks a chip, and with what.
struct StandaloneFailure {
  std::uint8_t stage;
  UnitCode code;
};
// When a chip is picked to fail, one of these rows is chosen by a second random draw. It fires
// only at the report with count 0 of its stage.
constexpr std::array<StandaloneFailure, 4> kStandaloneFailures = {{
    {kStageInit, UnitCode::NoResponse},
    {kStageErase, UnitCode::EraseError},
    {kStageProgramMain, UnitCode::ProgramError},
    {kStageVerifyMain, UnitCode::VerifyError},
}};

// Programming and verify stages of the three areas in a stand-alone run.
struct AreaStages {
  SimArea area;
  std::uint8_t program;
  std::uint8_t verify;
  std::uint8_t needs;  // AreaCtrl bit that puts the area into the job (0: always)
};
// The row order is the order of programming and of verifying: main, then ext, then data.
constexpr std::array<AreaStages, 3> kAreaStages = {{
    {SimArea::Main, kStageProgramMain, kStageVerifyMain, 0},
    {SimArea::Ext, kStageProgramExt, kStageVerifyExt, op::kAreaProgramExt},
    {SimArea::Data, kStageProgramData, kStageVerifyData, op::kAreaProgramData},
}};

// Area of each block command.
struct BlockCommand {
  std::uint8_t command;
  SimArea area;
};
// Maps the program and read commands to their area; chip operations are not listed here.
constexpr std::array<BlockCommand, 6> kBlockCommands = {{
    {Cmd(Command::CmdProgramMain), SimArea::Main},
    {Cmd(Command::CmdProgramExt), SimArea::Ext},
    {Cmd(Command::CmdProgramData), SimArea::Data},
    {Cmd(Command::CmdReadMain), SimArea::Main},
    {Cmd(Command::CmdReadExt), SimArea::Ext},
    {Cmd(Command::CmdReadData), SimArea::Data},
}};

SimArea AreaOf(std::uint8_t command) {
  for (const BlockCommand& b : kBlockCommands) {
    if (b.command == command) return b.area;
  }
  // This fallback is never reached by the handlers that call AreaOf, since all their commands are
  // listed above.
  return SimArea::Main;
}

// Rounds up to whole blocks: 5000 gives 8192, and 0 stays 0.
constexpr std::size_t RoundUpBlock(std::size_t n) { return (n + kBlockBytes - 1) / kBlockBytes * kBlockBytes; }

// Returns false when the tag would run past the end, so a short packet is never read out of range.
bool Matches(ByteView bytes, std::size_t at, std::span<const std::uint8_t> tag) {
  return bytes.size() >= at + tag.size() && std::equal(tag.begin(), tag.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
}

// Whether an area takes part in blank checks and erases, by the job's AreaCtrl.
bool AreaInJob(SimArea a, std::uint8_t areaCtrl) {
  // Main always takes part; ext and data take part when either their erase bit or their program
  // bit is set.
  switch (a) {
    case SimArea::Main:
      return true;
    case SimArea::Ext:
      return (areaCtrl & (op::kAreaEraseExt | op::kAreaProgramExt)) != 0;
    case SimArea::Data:
      return (areaCtrl & (op::kAreaEraseData | op::kAreaProgramData)) != 0;
  }
  // Reached only for a value outside the three enumerators.
  return false;
}

// Narrower than AreaInJob: only the erase bits count here. An area that is programmed but not
// marked for erase keeps its contents when the chip is erased.
bool AreaErased(SimArea a, std::uint8_t areaCtrl) {
  switch (a) {
    case SimArea::Main:
      return true;
    case SimArea::Ext:
      return (areaCtrl & op::kAreaEraseExt) != 0;
    case SimArea::Data:
      return (areaCtrl & op::kAreaEraseData) != 0;
  }
  return false;
}

}  // namespace

// HandlePacket takes the last row whose command matches. It checks the payload size against the
// listed length before calling the handler. The chip-operation row only makes that command known;
// its handler and length come from kChipOperations.
const SimUnit::CommandEntry SimUnit::kCommands[] = {
    {Cmd(Command::CmdJobHeader), kPayloadJobHeader, &SimUnit::OnJobHeader},
    {Cmd(Command::CmdLoadMainBlock), kPayloadImageBlock, &SimUnit::OnLoadMainOrData},
    {Cmd(Command::CmdLoadExtBlock), kPayloadImageBlock, &SimUnit::OnLoadExt},
    {Cmd(Command::CmdRunStandalone), kPayloadShort, &SimUnit::OnRunStandalone},
    {Cmd(Command::CmdChipOperation), 0, nullptr},  // by sub-operation, below
    {Cmd(Command::CmdProgramMain), kPayloadProgramBlock, &SimUnit::OnProgram},
    {Cmd(Command::CmdProgramExt), kPayloadProgramBlock, &SimUnit::OnProgram},
    {Cmd(Command::CmdProgramData), kPayloadProgramBlock, &SimUnit::OnProgram},
    {Cmd(Command::CmdReadMain), kPayloadChipOperation, &SimUnit::OnRead},
    {Cmd(Command::CmdReadExt), kPayloadChipOperation, &SimUnit::OnRead},
    {Cmd(Command::CmdReadData), kPayloadChipOperation, &SimUnit::OnRead},
    {Cmd(Command::CmdFirmwareBlock), kPayloadFirmwareBlock, &SimUnit::OnFirmwareBlock},
    {Cmd(Command::CmdFirmwareDone), kPayloadShort, &SimUnit::OnFirmwareDone},
};

// Keyed by the request's 16-bit parameter. The three verify operations share OnVerify, which
// branches on the parameter itself.
const SimUnit::ChipOperationEntry SimUnit::kChipOperations[] = {
    {Op(ChipOperation::Erase), kPayloadChipOperation, &SimUnit::OnErase},
    {Op(ChipOperation::BlankCheck), kPayloadChipOperation, &SimUnit::OnBlankCheck},
    {Op(ChipOperation::VerifyMain), kPayloadChipOperation, &SimUnit::OnVerify},
    {Op(ChipOperation::VerifyData), kPayloadChipOperation, &SimUnit::OnVerify},
    {Op(ChipOperation::VerifyExt), kPayloadChipOperation, &SimUnit::OnVerify},
    {Op(ChipOperation::ReadChecksum), kPayloadChipOperation, &SimUnit::OnReadChecksum},
    {Op(ChipOperation::WriteOption), kPayloadWriteOption, &SimUnit::OnWriteOption},
    {Op(ChipOperation::ReadOption), kPayloadChipOperation, &SimUnit::OnReadOption},
    {Op(ChipOperation::ReadAddressRange), kPayloadReadAddressRange, &SimUnit::OnReadAddress},
};

// config_ must be declared before rng_ and chip_, because they read it here. raw_ is sized for
// twice the largest request packet plus two delimiter bytes.
SimUnit::SimUnit(SimUnitConfig config)
    : config_(std::move(config)),
      rng_(config_.seed),
      raw_(2 * kMaxRequestPacket + 2),
      packet_(kMaxRequestPacket),
      reply_(kMaxReplyPacket),
      frame_(MaxRequestFrame(kMaxReplyPacket)),
      chip_(config_.faults.chipNotBlank),
      firmware_(fw::kImageSize, 0xFF) {
  // The chip-related fault settings are passed to the chip once, at construction.
  chip_.SetWeakCell(config_.faults.verifyMismatch);
  // With lineLimit off, output bytes get no per-byte time.
  output_.SetByteTime(config_.timing.lineLimit ? kLineByteTime : SimTime{0});
}

// In loader mode the unit identifies with the fixed loader name only. Otherwise it sends the model
// and the normalised version, joined by a space.
std::string SimUnit::IdentificationText() const {
  if (config_.loader) return std::string(kSimLoaderName);
  return config_.model + " " + NormalVersion(config_.version);
}

// ---------------------------------------------------------------------------------------------
// Time and bytes

void SimUnit::Receive(ByteView bytes) {
  // Input is dropped while unplugged or once a hang-up is armed, so nothing past the hang-up point
  // is processed.
  if (!plugged_ || hangUpArmed_ || bytes.empty()) return;
  // Without pacing, each byte is handled at once. The loop stops midway if a byte arms a hang-up,
  // or if OnFrame unplugs the unit.
  if (!config_.timing.lineLimit) {
    for (const std::uint8_t b : bytes) {
      if (hangUpArmed_ || !plugged_) return;
      Feed(b);
    }
    return;
  }
  // With pacing, a write starts at the later of the clock and the end of the previous write.
  // Example: now_ 10, inLineFreeAt_ 14 and 3 bytes give a first byte due at 14+T and a free line
  // at 14+3T, where T is kLineByteTime.
  const SimTime start = std::max(now_, inLineFreeAt_);
  // Each arrival holds the due time of its next byte and how many of its bytes remain; inbound_
  // holds all their bytes in order.
  arrivals_.push_back({start + kLineByteTime, bytes.size()});
  inbound_.insert(inbound_.end(), bytes.begin(), bytes.end());
  inLineFreeAt_ = start + kLineByteTime * static_cast<std::int64_t>(bytes.size());
}

// Handles every event due by now, in time order. An auto-insert goes first only when it is
// strictly earlier than the next byte, so on a tie the byte is handled first.
void SimUnit::AdvanceTo(SimTime now) {
  while (plugged_) {
    const std::optional<SimTime> byteAt =
        arrivals_.empty() ? std::nullopt : std::optional<SimTime>(arrivals_.front().first);
    const bool insertFirst = nextAutoInsert_ && (!byteAt || *nextAutoInsert_ < *byteAt);
    const std::optional<SimTime> next = insertFirst ? nextAutoInsert_ : byteAt;
    if (!next || *next > now) break;
    // now_ never moves backwards, even for an event scheduled before the current clock.
    now_ = std::max(now_, *next);
    if (insertFirst) {
      // The next insert is scheduled from the planned time, not from now_, so one late AdvanceTo
      // catches up on several inserts.
      nextAutoInsert_ = *nextAutoInsert_ + config_.autoInsertEvery;
      InsertChip();
      // With a chip limit, inserts stop once the ok and ng counts reach it; a limit of 0 means no
      // limit.
      if (config_.autoInsertChips != 0 && okCount_ + ngCount_ >= config_.autoInsertChips) nextAutoInsert_.reset();
      continue;
    }
    Arrival& a = arrivals_.front();
    const std::uint8_t b = inbound_.front();
    inbound_.pop_front();
    // The front arrival's next byte is due one byte time later, and the arrival is removed after
    // its last byte.
    a.first += kLineByteTime;
    if (--a.count == 0) arrivals_.pop_front();
    Feed(b);
    // Once a hang-up is armed, the rest of the queued input is discarded.
    if (hangUpArmed_) {
      arrivals_.clear();
      inbound_.clear();
    }
  }
  // The clock moves up to the requested time even when no event was due, so output due by then can
  // be taken.
  now_ = std::max(now_, now);
}

// Output is taken against now_, so a caller advances the clock with AdvanceTo before taking.
std::size_t SimUnit::TakeOutput(std::span<std::uint8_t> out) {
  if (!plugged_) return 0;
  return output_.Take(out, now_);
}

// Returns the earliest of three times: the next output byte (gather is passed on to the output
// queue), the time the queued input ends, and the next auto-insert. Returns nothing when the unit
// is unplugged or nothing is pending.
std::optional<SimTime> SimUnit::NextEventTime(SimTime gather) const {
  if (!plugged_) return std::nullopt;
  std::optional<SimTime> next = output_.NextByteTime(gather);
  auto consider = [&](SimTime t) {
    if (!next || t < *next) next = t;
  };
  if (!arrivals_.empty()) consider(inLineFreeAt_);
  if (nextAutoInsert_) consider(*nextAutoInsert_);
  return next;
}

// A new chip starts the stored job only in stand-alone mode with a valid job; RunStoredJob itself
// returns early while the previous run is still reporting.
void SimUnit::InsertChip() {
  if (!plugged_) return;
  chip_.Replace();
  if (mode_ == SimMode::Standalone && job_.valid) RunStoredJob();
}

// Drops everything in flight and the armed hang-up; the job, the chip, the counts and the request
// number are kept.
void SimUnit::Unplug() {
  plugged_ = false;
  hangUpArmed_ = false;
  unplugAtOperation_ = false;
  output_.Clear();
  arrivals_.clear();
  inbound_.clear();
  inFrame_ = false;
  nextAutoInsert_.reset();
}

// Begins with a full Unplug, then returns to host mode with request numbering restarted.
// Request-numbered and stage faults therefore count from this connection, and all busy and line
// timers restart at now_.
void SimUnit::Plug() {
  Unplug();
  plugged_ = true;
  mode_ = SimMode::Host;
  requestCount_ = 0;
  silentAtMet_ = hangUpAtMet_ = garbageAtMet_ = burstPending_ = false;
  busyUntil_ = now_;
  standaloneUntil_ = now_;
  inLineFreeAt_ = now_;
}

// ---------------------------------------------------------------------------------------------
// Frames in

void SimUnit::Feed(std::uint8_t b) {
  if (!inFrame_) {
    // Only a delimiter can start a frame; any other byte between frames is ignored.
    if (b != kFrameEnd) return;  // between frames: the host's trailer, line noise
    inFrame_ = true;
    overlong_ = false;
    raw_[0] = b;
    rawLength_ = 1;
    return;
  }
  if (b == kFrameEnd) {
    if (rawLength_ == 1 && !overlong_) return;  // of a run of delimiters the last one opens
    raw_[rawLength_++] = b;
    inFrame_ = false;
    OnFrame();
    return;
  }
  // One slot stays free for the closing delimiter. Extra bytes are dropped and the frame is marked
  // overlong, which HandlePacket receives as length 0.
  if (rawLength_ + 1 < raw_.size())
    raw_[rawLength_++] = b;
  else
    overlong_ = true;
}

void SimUnit::OnFrame() {
  // Requests are numbered from 1 after Plug. Identify and overlong frames are counted too, and
  // every request-numbered fault compares against this count.
  const std::uint32_t n = ++requestCount_;
  const SimFaults& f = config_.faults;
  // A silenced request gets no reply and cannot arm hangUpAfter either.
  if (f.silentRequest == n) return;
  // An identify is exactly the unescaped tag between two delimiters.
  const bool identify = !overlong_ && rawLength_ == kIdentifyReplyTag.size() + 2 &&
                        std::equal(kIdentifyReplyTag.begin(), kIdentifyReplyTag.end(), raw_.begin() + 1);
  // With unplugAtOperation_ set, the first frame that is not an identify unplugs the unit without
  // a reply.
  if (unplugAtOperation_ && !identify) {
    Unplug();
    return;
  }
  if (identify) {
    HandleIdentify();
  } else if (mode_ != SimMode::Restarting) {
    HandlePacket(overlong_ ? 0 : rawLength_);
  }
  // The hang-up is armed after the reply has been queued, so this request still gets its answer.
  if (f.hangUpAfter == n) hangUpArmed_ = true;
}

void SimUnit::HandleIdentify() {
  // An identify also ends the restart mode entered by OnFirmwareDone.
  if (mode_ == SimMode::Restarting) mode_ = SimMode::Host;
  const std::string text = IdentificationText();
  // The reply holds the header fields up to ident::kText, then the text, then one zero byte that
  // comes from the fill.
  const std::size_t length = ident::kText + text.size() + 1;
  std::fill(reply_.begin(), reply_.begin() + static_cast<std::ptrdiff_t>(length), 0);
  std::copy(kIdentifyReplyTag.begin(), kIdentifyReplyTag.end(), reply_.begin());
  reply_[ident::kUnitNumber] = config_.unitNumber;
  PutLe16(&reply_[ident::kTextLength], static_cast<std::uint16_t>(text.size()));
  std::memcpy(&reply_[ident::kText], text.data(), text.size());
  // Identify replies go straight to SendFrame and ignore busyUntil_, so they arrive after
  // replyDelay even during long work.
  SendFrame(ByteView(reply_.data(), length), now_ + config_.faults.replyDelay);
}

void SimUnit::HandlePacket(std::size_t frameLength) {
  // An overlong frame arrives here as length 0. It becomes an empty DecodedFrame and ends as a
  // packet error.
  const DecodedFrame d = frameLength == 0 ? DecodedFrame{} : DecodeFrame(ByteView(raw_.data(), frameLength), packet_);
  Request r;
  r.packet = ByteView(packet_.data(), std::min(d.length, packet_.size()));
  // The command and parameter are read even from a bad packet, so that the error reply can echo
  // the request header.
  if (r.packet.size() > kOffsetCommand) r.command = r.packet[kOffsetCommand];
  if (r.packet.size() > kOffsetParameter + 1) r.parameter = Le16(r.packet, kOffsetParameter);

  const std::size_t n = r.packet.size();
  // The size must match exactly: header, plus the payload length the packet declares, plus the
  // CRC.
  if (d.status != kStatusOk || frameLength == 0 || n < kPacketHeaderSize + kPacketCrcSize ||
      n != kPacketHeaderSize + PayloadLength(r.packet) + kPacketCrcSize) {
    SendReply(r, Status(UnitCode::PacketError));
    return;
  }
  r.payload = r.packet.subspan(kOffsetPayload, n - kPacketHeaderSize - kPacketCrcSize);

  // The write-option CRC covers a fixed span ending at index 1126 instead of the whole packet. A
  // packet too short for that span is a packet error.
  const bool writeOption = r.command == Cmd(Command::CmdChipOperation) && r.parameter == Op(ChipOperation::WriteOption);
  const std::size_t crcLast = writeOption ? kWriteOptionCrcLast : n - kPacketCrcSize - 1;
  if (crcLast > n - kPacketCrcSize - 1) {
    SendReply(r, Status(UnitCode::PacketError));
    return;
  }
  if (PacketCrc16(r.packet, 0, static_cast<std::uint32_t>(crcLast)) != Le16(r.packet, n - kPacketCrcSize)) {
    SendReply(r, Status(UnitCode::PacketChecksumError));
    return;
  }
  const SimFaults& f = config_.faults;
  // Each stage fault fires only on the first matching request until Plug resets it. A hang-up
  // suppresses the reply, silence suppresses it too, and garbage only queues a burst ahead of it.
  if (AtStage(f.hangUpAt, hangUpAtMet_, r)) {
    hangUpArmed_ = true;
    return;
  }
  if (AtStage(f.silentAt, silentAtMet_, r)) return;
  if (AtStage(f.garbageAt, garbageAtMet_, r)) burstPending_ = true;

  const CommandEntry* entry = nullptr;
  for (const CommandEntry& e : kCommands) {
    if (e.command == r.command) entry = &e;
  }
  Handler handler = entry ? entry->handler : nullptr;
  std::uint16_t expected = entry ? entry->payloadLength : 0;
  // For chip operations, the handler and the payload length come from the sub-table by parameter;
  // an unknown parameter leaves no handler and gives UnsupportedCommand.
  if (entry && r.command == Cmd(Command::CmdChipOperation)) {
    handler = nullptr;
    for (const ChipOperationEntry& e : kChipOperations) {
      if (e.parameter == r.parameter) {
        handler = e.handler;
        expected = e.payloadLength;
      }
    }
  }
  if (handler == nullptr) {
    SendReply(r, Status(UnitCode::UnsupportedCommand));
    return;
  }
  // Size is checked after routing, so a known command with the wrong size is a packet error rather
  // than unsupported.
  if (r.payload.size() != expected) {
    SendReply(r, Status(UnitCode::PacketError));
    return;
  }
  // A forced status replaces the handler entirely: the handler does not run and the mode stays as
  // it is.
  if (const std::optional<Outcome> forced = Forced(r)) {
    SendReply(r, *forced);
    return;
  }
  // Any handled host request leaves stand-alone mode and stops auto-insertion.
  if (mode_ == SimMode::Standalone) {
    mode_ = SimMode::Host;
    nextAutoInsert_.reset();
  }
  SendReply(r, (this->*handler)(r));
}

bool SimUnit::AtStage(const std::optional<RequestMatch>& fault, bool& met, const Request& r) {
  // Returns true only the first time the fault matches; met stays set until Plug clears it.
  if (!fault || met || !fault->Matches(r.command, r.parameter)) return false;
  met = true;
  return true;
}

std::optional<SimUnit::Outcome> SimUnit::Forced(const Request& r) const {
  // The first matching rule wins; a rule without a parameter matches every parameter of its
  // command.
  for (const ForcedStatus& f : config_.faults.forcedStatus) {
    if (f.command == r.command && (!f.parameter || *f.parameter == r.parameter)) {
      Outcome o;
      o.status = f.status;
      return o;
    }
  }
  return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Frames out

SimUnit::Outcome SimUnit::Status(UnitCode code, SimTime work) {
  Outcome o;
  o.status = static_cast<std::uint8_t>(code);
  // work is simulated processing time; SendReply adds it to busyUntil_.
  o.work = work;
  return o;
}

SimUnit::Outcome SimUnit::Data(std::uint16_t length) {
  Outcome o;
  o.kind = Outcome::Kind::Data;
  o.dataLength = length;
  return o;
}

// Handlers write reply data in place after the header, up to kMaxReplyData bytes; SendReply then
// seals it.
std::span<std::uint8_t> SimUnit::ReplyData() { return std::span(reply_).subspan(kOffsetPayload, kMaxReplyData); }

void SimUnit::SendReply(const Request& r, const Outcome& o) {
  // Silent outcomes send nothing and leave busyUntil_ unchanged.
  if (o.kind == Outcome::Kind::Silent) return;
  std::uint16_t length = o.dataLength;
  if (o.kind == Outcome::Kind::Status) {
    // A status reply carries two payload bytes: the status code, then the flags.
    reply_[kOffsetPayload] = o.status;
    reply_[kOffsetPayload + 1] = o.flags;
    length = kPayloadShort;
  }
  std::fill(reply_.begin(), reply_.begin() + kPacketHeaderSize, 0);
  // The header starts zeroed and takes the request's header bytes up to the payload-length field.
  // SealPacket receives the payload length and returns the sealed size.
  std::copy_n(r.packet.begin(), std::min(r.packet.size(), kOffsetPayloadLength), reply_.begin());
  const std::size_t n = SealPacket(reply_, length);
  const std::uint32_t bad = config_.faults.badChecksumRequest;
  // The bad-checksum fault flips every bit of the last byte, either for one request number or for
  // every request.
  if (bad == kEveryRequest || bad == requestCount_) reply_[n - 1] ^= 0xFF;
  // Replies queue behind earlier work. Example: now_ 100, busyUntil_ 150 and work 20 give done
  // 170, so the frame is due at 170 plus replyDelay.
  const SimTime done = std::max(now_, busyUntil_) + o.work;
  busyUntil_ = done;
  SendFrame(ByteView(reply_.data(), n), done + config_.faults.replyDelay);
}

void SimUnit::SendFrame(ByteView packet, SimTime at) {
  const std::size_t encoded = EncodeFrame(packet, frame_);
  // A packet that cannot be encoded is dropped without any output.
  if (encoded == 0) return;
  std::size_t n = encoded - kFrameTrailerLength;  // the unit sends no trailer
  std::uint8_t* start = frame_.data();
  std::uint8_t garbage[8];
  std::size_t garbageLength = 0;
  if (config_.faults.garbage) {
    // Garbage is 1 to 8 random bytes with the delimiter replaced by 0, so it can never open or
    // close a frame. It goes out just before the frame, at the same due time.
    garbageLength = 1 + NextRandom() % sizeof garbage;
    for (std::size_t i = 0; i < garbageLength; ++i) {
      const auto g = static_cast<std::uint8_t>(NextRandom());
      garbage[i] = g == kFrameEnd ? 0x00 : g;
    }
  }
  // A burst armed by garbageAt goes out once, ahead of this frame.
  if (burstPending_) {
    burstPending_ = false;
    std::array<std::uint8_t, kGarbageBurstBytes> burst;
    for (std::uint8_t& b : burst) {
      b = static_cast<std::uint8_t>(NextRandom());
      if (b == kFrameEnd) b = 0x00;
    }
    output_.Push(burst, at);
  }
  // Without fragmentation, the garbage and the whole frame share one due time.
  if (!config_.faults.fragments) {
    output_.Push(ByteView(garbage, garbageLength), at);
    output_.Push(ByteView(start, n), at);
    return;
  }
  output_.Push(ByteView(garbage, garbageLength), at);
  // Fragmentation cuts the frame into random pieces of 1 to 64 bytes, each due kFragmentGap after
  // the one before.
  while (n > 0) {
    const std::size_t piece = std::min<std::size_t>(n, 1 + NextRandom() % 64);
    output_.Push(ByteView(start, piece), at);
    start += piece;
    n -= piece;
    at += kFragmentGap;
  }
}

// ---------------------------------------------------------------------------------------------
// Download and stand-alone mode

SimUnit::Outcome SimUnit::OnJobHeader(const Request& r) {
  // The payload size already matched kPayloadJobHeader in dispatch. The loop unmasks byte pairs
  // and relies on job::kSize being even.
  std::array<std::uint8_t, job::kSize> h;
  std::copy(r.payload.begin(), r.payload.end(), h.begin());
  // Even bytes are XORed with one mask byte and odd bytes with another, each taken from the
  // parameter and a fixed key byte.
  const auto lo = static_cast<std::uint8_t>((r.parameter & 0xFF) ^ kJobMaskK0);
  const auto hi = static_cast<std::uint8_t>((r.parameter >> 8) ^ kJobMaskK1);
  for (std::size_t i = 0; i < h.size(); i += 2) {
    h[i] ^= lo;
    h[i + 1] ^= hi;
  }
  const ByteView hv(h);
  // The magic must be present, and the first kCopy bytes must repeat immediately after themselves.
  if (!Matches(hv, job::kMagic, kJobMagic) || !std::equal(h.begin(), h.begin() + job::kCopy, h.begin() + job::kCopy))
    return Status(UnitCode::PacketError);
  // All four checks must hold. Each is a CRC or a byte sum over every byte before its check
  // position.
  const bool pairsHold = PacketCrc16(hv, 0, job::kCrcFirst - 1) == Le16(hv, job::kCrcFirst) &&
                         ByteSum16(hv, 0, job::kSumFirst - 1) == Le16(hv, job::kSumFirst) &&
                         PacketCrc16(hv, 0, job::kCrcSecond - 1) == Le16(hv, job::kCrcSecond) &&
                         ByteSum16(hv, 0, job::kSumSecond - 1) == Le16(hv, job::kSumSecond);
  if (!pairsHold) return Status(UnitCode::PacketChecksumError);

  const ByteView params = hv.subspan(job::kParams, op::kSize);
  // Ordered main, ext, data, matching the SimArea index of job_.images. Main counts in KB, ext and
  // data in 256-byte units, so 3 ext units give 768 bytes.
  const std::array<std::uint32_t, 3> bytes = {
      std::uint32_t{Le16(params, op::kMainKBToProcess)} * 1024u,
      std::uint32_t{Le16(params, op::kExtFlashUnits)} * 256u,
      std::uint32_t{Le16(params, op::kDataFlashUnits)} * 256u,
  };
  // Sizes beyond the simulator's limits are refused before any state changes.
  if (bytes[0] > kSimMaxMainBytes || bytes[1] > kSimMaxExtBytes || bytes[2] > kSimMaxDataBytes)
    return Status(UnitCode::UnknownChip);

  // A new header replaces the job wholesale, with 0xFF-filled images rounded up to whole blocks,
  // and restarts serial numbering and the ok and ng counts.
  job_.header = h;
  for (std::size_t i = 0; i < job_.images.size(); ++i) {
    job_.images[i].assign(RoundUpBlock(bytes[i]), 0xFF);
    job_.imageBytes[i] = bytes[i];
    job_.blocksReceived[i] = 0;
  }
  job_.valid = true;
  serial_ = Le32(hv, job::kFirstSerial);
  okCount_ = 0;
  ngCount_ = 0;
  return Status(UnitCode::Done);
}

// A block starting past the image end is an address error, and a block running over the end is cut
// to fit. blocksReceived counts calls, so a block sent twice counts twice.
SimUnit::Outcome SimUnit::StoreJobBlock(SimArea a, std::size_t offset, ByteView data) {
  auto& image = job_.images[static_cast<std::size_t>(a)];
  if (offset >= image.size()) return Status(UnitCode::AddressError);
  std::copy_n(data.begin(), std::min(data.size(), image.size() - offset), image.begin() + static_cast<std::ptrdiff_t>(offset));
  ++job_.blocksReceived[static_cast<std::size_t>(a)];
  return Status(UnitCode::Done);
}

// Main and data share one command, with the parameter as a KB index: main first, then data.
// Example: mainKB 64 and parameter 66 give data offset 2 × 1024 = 2048.
SimUnit::Outcome SimUnit::OnLoadMainOrData(const Request& r) {
  if (!job_.valid) return Status(UnitCode::FlowError);
  const std::uint16_t mainKB = Le16(job_.Params(), op::kMainKBToProcess);
  if (r.parameter < mainKB) return StoreJobBlock(SimArea::Main, std::size_t{r.parameter} * kKB, r.payload);
  return StoreJobBlock(SimArea::Data, std::size_t{static_cast<std::uint16_t>(r.parameter - mainKB)} * kKB, r.payload);
}

SimUnit::Outcome SimUnit::OnLoadExt(const Request& r) {
  if (!job_.valid) return Status(UnitCode::FlowError);
  return StoreJobBlock(SimArea::Ext, std::size_t{r.parameter} * kKB, r.payload);
}

SimUnit::Outcome SimUnit::OnRunStandalone(const Request& r) {
  // The tag is compared in the raw packet, starting at the parameter offset.
  if (!Matches(r.packet, kOffsetParameter, kRunStandaloneTag)) return Status(UnitCode::PacketError);
  Outcome o;
  o.kind = Outcome::Kind::Silent;
  // There is never a reply. Without a valid job the unit stays in host mode.
  if (!job_.valid) return o;
  mode_ = SimMode::Standalone;
  // Auto-insertion starts one interval after the command, and only when an interval is configured.
  if (config_.autoInsertEvery.count() > 0) nextAutoInsert_ = now_ + config_.autoInsertEvery;
  return o;
}

// Reports are raw frames sent through SendFrame, so they skip busyUntil_ and the bad-checksum
// fault but still get garbage and fragmentation.
void SimUnit::Report(std::uint8_t stage, std::uint8_t result, std::uint16_t count, std::uint16_t total, SimTime at) {
  std::array<std::uint8_t, kProgressReportLength> r{kProgressReportCode, stage, result};
  PutLe16(&r[3], count);
  PutLe16(&r[5], total);
  // The check byte makes the eight bytes sum to 0.
  r.back() = static_cast<std::uint8_t>(-std::accumulate(r.begin(), r.end() - 1, 0u));
  SendFrame(r, at);
}

// Runs one chip through the job and queues a report per stage. t starts at now_, and each stage
// adds kStandaloneStepTime plus its work.
void SimUnit::RunStoredJob() {
  if (now_ < standaloneUntil_) return;  // still on the previous chip
  const ByteView h(job_.header);
  const ByteView params = job_.Params();
  const std::uint8_t areaCtrl = params[op::kAreaCtrl];
  SimTime t = now_;
  std::optional<UnitCode> result;
  std::uint8_t failAt = 0;
  UnitCode failCode = UnitCode::Done;
  // A chip fails when a random draw falls below failureRate × 2^32; a second draw then picks one
  // of the four listed failures.
  if (config_.failureRate > 0 && NextRandom() < config_.failureRate * 4294967296.0) {
    const StandaloneFailure& f = kStandaloneFailures[NextRandom() % kStandaloneFailures.size()];
    failAt = f.stage;
    failCode = f.code;
  }
  // Reports the stage; true when the run ends there.
  auto stage = [&](std::uint8_t code, std::uint16_t count, std::uint16_t total, SimTime work) {
    t += kStandaloneStepTime + work;
    Report(code, 0, count, total, t);
    // A drawn failure ends the run only at its stage's report with count 0, which for programming
    // is the first block. That report still shows result 0; the final report carries the code.
    if (failAt != code || count != 0) return false;
    result = failCode;
    return true;
  };

  // With the limit bit set, once okCount_ reaches kCountLimit every run ends as CommandFailed
  // right after the init report.
  const bool limited = (h[job::kSNCtrl] & job::kSNLimit) != 0;
  const std::uint32_t limit = Le32(h, job::kCountLimit);
  // The serial number as this chip gets it, little-endian at SNAddress of main flash.
  std::array<std::uint8_t, 4> sn{};
  PutLe32(sn.data(), serial_);
  // Serial bytes are placed only when the add bit is set, and at most four of them even if
  // SNLength is larger.
  const std::size_t snLength = (h[job::kSNCtrl] & job::kSNAdd) ? std::min<std::size_t>(h[job::kSNLength], sn.size()) : 0;
  const std::uint32_t mainStart = std::uint32_t{Le16(params, op::kMainStartMid)} << 8;
  // snAt is an offset into the main image. Example: mainStart 0x1000 and SNAddress 0x1010 give
  // offset 16.
  const std::uint32_t snAt = Le32(h, job::kSNAddress) - mainStart;
  // The block of the job's image that goes to the chip, serial number included.
  std::array<std::uint8_t, kBlockBytes> block;
  // Copies one block, shorter at the image end, and overlays any serial-number bytes inside it, so
  // programming and verify both see the same data.
  auto jobBlock = [&](SimArea a, std::size_t offset) {
    const ByteView image = job_.Image(a);
    const std::size_t n = std::min(kBlockBytes, image.size() - offset);
    std::copy_n(image.begin() + static_cast<std::ptrdiff_t>(offset), n, block.begin());
    for (std::size_t i = 0; a == SimArea::Main && i < snLength; ++i) {
      if (snAt + i >= offset && snAt + i < offset + n) block[snAt + i - offset] = sn[i];
    }
    return ByteView(block.data(), n);
  };
  // Cost is per whole KB, rounded up: 1500 bytes count as 2.
  auto perKB = [](SimTime per, std::size_t bytes) { return per * static_cast<std::int64_t>((bytes + kKB - 1) / kKB); };

  // Init comes first. Then the count limit, the chip fit, blank check, erase if needed,
  // programming per area, verify per area, and the option. Whatever ends the run skips everything
  // after it.
  if (stage(kStageInit, 0, 0, SimTime{0})) {
  } else if (limited && okCount_ >= limit) {
    result = UnitCode::CommandFailed;
  } else if (!FitChip(params)) {
    result = UnitCode::UnknownChip;
  } else {
    bool blank = true;
    // The chip is blank when every area in the job is blank; other areas are not looked at.
    for (const SimArea a : kSimAreas) blank = blank && (!AreaInJob(a, areaCtrl) || chip_.IsBlank(a));
    bool ended = stage(kStageBlank, 0, 0, SimTime{0});
    // Erase runs when the chip is not blank, or when an erase failure was drawn, so that this
    // stage exists to fail.
    if (!ended && (!blank || failAt == kStageErase)) {
      std::size_t erased = 0;
      for (const SimArea a : kSimAreas) {
        if (!AreaErased(a, areaCtrl)) continue;
        chip_.Erase(a);
        erased += chip_.Area(a).size();
      }
      ended = stage(kStageErase, 0, 0, perKB(config_.timing.perErasedKB, erased));
    }
    for (const AreaStages& s : kAreaStages) {
      const std::size_t bytes = job_.Image(s.area).size();
      // An area is skipped when its program bit is clear or its image is empty. Main has no bit
      // and is skipped only when empty.
      if (ended || (s.needs != 0 && (areaCtrl & s.needs) == 0) || bytes == 0) continue;
      // total is the block count shown in the reports; a 12288-byte image gives 3.
      const auto total = static_cast<std::uint16_t>((bytes + kBlockBytes - 1) / kBlockBytes);
      for (std::uint16_t i = 0; i < total && !ended; ++i) {
        const ByteView data = jobBlock(s.area, std::size_t{i} * kBlockBytes);
        (void)chip_.Program(s.area, std::size_t{i} * kBlockBytes, data);
        // Each block report carries its index and the area's total.
        ended = stage(s.program, i, total, perKB(config_.timing.perProgrammedKB, data.size()));
      }
    }
    for (const AreaStages& s : kAreaStages) {
      const std::size_t bytes = job_.Image(s.area).size();
      if (ended || (s.needs != 0 && (areaCtrl & s.needs) == 0) || bytes == 0) continue;
      // The verify report goes out before the comparison. A mismatch ends the run with
      // VerifyError, while the report itself showed result 0.
      ended = stage(s.verify, 0, 0, SimTime{0});
      const auto chip = chip_.Area(s.area);
      for (std::size_t off = 0; off < bytes && !ended; off += kBlockBytes) {
        const ByteView expected = jobBlock(s.area, off);
        // A chip area shorter than the expected data also counts as a mismatch.
        if (chip.size() < off + expected.size() || !std::equal(expected.begin(), expected.end(), chip.begin() + static_cast<std::ptrdiff_t>(off))) {
          result = UnitCode::VerifyError;
          ended = true;
        }
      }
    }
    if (!ended && (areaCtrl & op::kAreaWriteOption) != 0) {
      // The option bytes are copied from the header's option buffer, and no comparison follows.
      std::copy_n(h.begin() + job::kOptionBuffer, kSimOptionSize, chip_.Option().begin());
      ended = stage(kStageOption, 0, 0, SimTime{0});
    }
  }
  // Only a passing chip raises the ok count and advances the serial number by SNStride. The final
  // report truncates count and total to 16 bits.
  const UnitCode code = result.value_or(UnitCode::Done);
  if (code == UnitCode::Done) {
    ++okCount_;
    serial_ += h[job::kSNStride];
  } else {
    ++ngCount_;
  }
  t += kStandaloneStepTime;
  Report(kStageDone, static_cast<std::uint8_t>(code), static_cast<std::uint16_t>(okCount_),
         static_cast<std::uint16_t>(okCount_ + ngCount_), t);
  // The next chip cannot start before this run's final report time.
  standaloneUntil_ = t;
}

// ---------------------------------------------------------------------------------------------
// Chip operations

bool SimUnit::FitChip(ByteView params) {
  // Main is given in KB, ext and data in 256-byte units. Start addresses are a middle word shifted
  // by 8, plus a top byte for ext and data. Example: ExtStartTop 0x01 and ExtStartMid 0x0020 give
  // 0x01002000.
  ChipGeometry g;
  g.mainBytes = std::uint32_t{Le16(params, op::kMainFlashKB)} * kKB;
  g.extBytes = std::uint32_t{Le16(params, op::kExtFlashUnits)} * 256;
  g.dataBytes = std::uint32_t{Le16(params, op::kDataFlashUnits)} * 256;
  g.mainStart = std::uint32_t{Le16(params, op::kMainStartMid)} << 8;
  g.extStart = (std::uint32_t{params[op::kExtStartTop]} << 24) | (std::uint32_t{Le16(params, op::kExtStartMid)} << 8);
  g.dataStart = (std::uint32_t{params[op::kDataStartTop]} << 24) | (std::uint32_t{Le16(params, op::kDataStartMid)} << 8);
  g.optionStart = Le32(params, op::kOptionStart);
  // When the geometry does not fit, chip_.Fit is not called and the caller replies UnknownChip.
  if (!g.Fits()) return false;
  chip_.Fit(g);
  return true;
}

std::uint32_t SimUnit::AreaChecksum(SimArea a, ByteView params) const {
  // The interface flag picks an additive sum over the other checksum kind.
  const bool additive = (params[op::kInterfaceCtrl] & op::kInterfaceAdditiveSum) != 0;
  std::size_t count = chip_.Area(a).size();
  // Ext and data are summed over the whole area; main only from MainStartMid to MainEndMid scaled
  // by 256, with the end's low byte 0xFF included. Example: start 0 and end mid 0x00FF give 65536
  // bytes, and an end below the start gives 0.
  if (a == SimArea::Main) {
    const std::uint32_t start = std::uint32_t{Le16(params, op::kMainStartMid)} << 8;
    const std::uint32_t end = (std::uint32_t{Le16(params, op::kMainEndMid)} << 8) | 0xFF;
    count = end >= start ? std::size_t{end - start} + 1 : 0;
  }
  return chip_.Checksum(a, count, additive);
}

SimUnit::Outcome SimUnit::OnProgram(const Request& r) {
  // The payload is the operation parameters followed by one block, and the parameter is the
  // block's offset in KB.
  if (!FitChip(r.payload)) return Status(UnitCode::UnknownChip);
  const ByteView data = r.payload.subspan(op::kSize, kBlockBytes);
  if (!chip_.Program(AreaOf(r.command), std::size_t{r.parameter} * kKB, data)) return Status(UnitCode::AddressError);
  // Work is always four KB of programming time, however much of the block lands.
  return Status(UnitCode::Done, config_.timing.perProgrammedKB * static_cast<std::int64_t>(kBlockBytes / kKB));
}

// A read always returns a full block, padded with 0xFF past the area end; an offset at or past the
// end is an address error.
SimUnit::Outcome SimUnit::OnRead(const Request& r) {
  if (!FitChip(r.payload)) return Status(UnitCode::UnknownChip);
  const auto area = chip_.Area(AreaOf(r.command));
  const std::size_t offset = std::size_t{r.parameter} * kKB;
  if (offset >= area.size()) return Status(UnitCode::AddressError);
  const auto out = ReplyData();
  const std::size_t n = std::min(kBlockBytes, area.size() - offset);
  std::copy_n(area.begin() + static_cast<std::ptrdiff_t>(offset), n, out.begin());
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(n), out.begin() + kBlockBytes, 0xFF);
  return Data(kBlockBytes);
}

SimUnit::Outcome SimUnit::OnErase(const Request& r) {
  if (!FitChip(r.payload)) return Status(UnitCode::UnknownChip);
  // Only areas whose erase bits are set are erased, plus main always. The option area is erased
  // when the protect byte asks, but it adds no work.
  const std::uint8_t areaCtrl = r.payload[op::kAreaCtrl];
  std::size_t erased = 0;
  for (const SimArea a : kSimAreas) {
    if (!AreaErased(a, areaCtrl)) continue;
    chip_.Erase(a);
    erased += chip_.Area(a).size();
  }
  if (r.payload[op::kProtectCtrl] & op::kProtectClearConfig) chip_.EraseOption();
  return Status(UnitCode::Done, config_.timing.perErasedKB * static_cast<std::int64_t>((erased + kKB - 1) / kKB));
}

SimUnit::Outcome SimUnit::OnBlankCheck(const Request& r) {
  if (!FitChip(r.payload)) return Status(UnitCode::UnknownChip);
  const std::uint8_t areaCtrl = r.payload[op::kAreaCtrl];
  Outcome o = Status(UnitCode::Done);
  for (const SimArea a : kSimAreas) {
    // Done, with one flag bit per in-job area found not blank.
    if (AreaInJob(a, areaCtrl) && !chip_.IsBlank(a)) o.flags |= AreaFlag(a);
  }
  return o;
}

SimUnit::Outcome SimUnit::OnVerify(const Request& r) {
  if (!FitChip(r.payload)) return Status(UnitCode::UnknownChip);
  const ByteView params = r.payload.first(op::kSize);
  const std::uint8_t areaCtrl = params[op::kAreaCtrl];
  struct Compared {
    SimArea area;
    std::size_t expectedAt;
    std::size_t replyAt;
  };
  static constexpr std::array<Compared, 3> kCompared = {{
      {SimArea::Main, op::kMainSum32, check::kMain},
      {SimArea::Ext, op::kExtSum32, check::kExt},
      {SimArea::Data, op::kDataSum32, check::kData},
  }};
  const auto out = ReplyData();
  std::fill_n(out.begin(), check::kSize, 0);
  std::uint8_t flags = 0;
  // Every compared area writes its checksum to its slot and sets its flag when the sum differs
  // from the expected value in the parameters.
  auto compare = [&](const Compared& c, std::size_t replyAt) {
    const std::uint32_t sum = AreaChecksum(c.area, params);
    PutLe32(&out[replyAt], sum);
    if (sum != Le32(params, c.expectedAt)) flags |= AreaFlag(c.area);
  };
  // VerifyMain always compares main, and compares ext and data only when present and marked for
  // programming. Slots not compared still get their checksum.
  if (r.parameter == Op(ChipOperation::VerifyMain)) {
    for (const Compared& c : kCompared) {
      const bool inJob = c.area == SimArea::Main || (chip_.Area(c.area).size() > 0 &&
                                                      (areaCtrl & (c.area == SimArea::Ext ? op::kAreaProgramExt : op::kAreaProgramData)) != 0);
      if (inJob) {
        compare(c, c.replyAt);
      } else {
        PutLe32(&out[c.replyAt], AreaChecksum(c.area, params));
      }
    }
  } else {
    // VerifyExt and VerifyData compare one area and put its checksum in the main slot; the other
    // slots stay zero.
    compare(kCompared[r.parameter == Op(ChipOperation::VerifyExt) ? 1 : 2], check::kMain);
  }
  // Done when nothing differs, VerifyError otherwise; the reply is data, not a status.
  out[check::kResult] = static_cast<std::uint8_t>(flags == 0 ? UnitCode::Done : UnitCode::VerifyError);
  out[check::kFlags] = flags;
  return Data(check::kSize);
}

SimUnit::Outcome SimUnit::OnReadChecksum(const Request& r) {
  if (!FitChip(r.payload)) return Status(UnitCode::UnknownChip);
  const ByteView params = r.payload.first(op::kSize);
  const auto out = ReplyData();
  // All three checksums are reported unconditionally, with a Done result and no flags.
  out[check::kResult] = static_cast<std::uint8_t>(UnitCode::Done);
  out[check::kFlags] = 0;
  PutLe32(&out[check::kMain], AreaChecksum(SimArea::Main, params));
  PutLe32(&out[check::kExt], AreaChecksum(SimArea::Ext, params));
  PutLe32(&out[check::kData], AreaChecksum(SimArea::Data, params));
  return Data(check::kSize);
}

SimUnit::Outcome SimUnit::OnWriteOption(const Request& r) {
  if (!FitChip(r.payload)) return Status(UnitCode::UnknownChip);
  // The option image follows the operation parameters in the payload.
  std::copy_n(r.payload.begin() + op::kSize, kSimOptionSize, chip_.Option().begin());
  return Status(UnitCode::Done);
}

SimUnit::Outcome SimUnit::OnReadOption(const Request& r) {
  if (!FitChip(r.payload)) return Status(UnitCode::UnknownChip);
  const ByteView params = r.payload.first(op::kSize);
  const std::uint8_t family = params[op::kChipFamily];
  const std::uint8_t chipCtrl = params[op::kChipCtrl];
  const auto& option = chip_.Option();
  const auto out = ReplyData();

  // The layout depends on the family byte: below 0x80, 0x80 to 0x9F, and 0xA0 and up.
  if (family < 0x80) {  // RH850: the option area as written
    constexpr std::uint16_t kLength = 256;
    std::copy_n(option.begin(), kLength, out.begin());
    return Data(kLength);
  }
  if (family >= 0xA0) {  // RA6M4 class: 32 bytes of configuration, then the option-setting image
    constexpr std::size_t kConfigAt = 0x200;
    constexpr std::size_t kConfigBytes = 32;
    constexpr std::size_t kImageAt = 64;
    constexpr std::size_t kImageBytes = 512;
    // The 32 configuration bytes go at the start of a 64-byte 0xFF-filled head, and the 512-byte
    // option image follows, 576 bytes in all.
    std::fill_n(out.begin(), kImageAt, 0xFF);
    std::copy_n(option.begin() + kConfigAt, kConfigBytes, out.begin());
    std::copy_n(option.begin(), kImageBytes, out.begin() + kImageAt);
    return Data(static_cast<std::uint16_t>(kImageAt + kImageBytes));
  }
  // Other RA: the ID code gathered from its four groups and the access-window words, placed
  // where the family's printout reads them.
  constexpr std::uint16_t kLength = 64;
  // ChipCtrl bit 1 picks the ID groups at 0, 8, 16, 24 instead of 24, 32, 40, 48, and the access
  // window at 20 instead of 16.
  const bool variantB = (chipCtrl & 0x02) != 0;
  static constexpr std::array<std::size_t, 4> kIdGroupsA = {24, 32, 40, 48};
  static constexpr std::array<std::size_t, 4> kIdGroupsB = {0, 8, 16, 24};
  const auto& groups = variantB ? kIdGroupsB : kIdGroupsA;
  std::array<std::uint8_t, 16> id;
  for (std::size_t g = 0; g < groups.size(); ++g) std::copy_n(option.begin() + groups[g], 4, id.begin() + g * 4);
  const std::size_t windowAt = variantB ? 20 : 16;
  std::fill_n(out.begin(), kLength, 0xFF);
  // Within 64 bytes of 0xFF there are four layouts. Family 0x88 and up puts the ID at 0 and the
  // window at 20. Interface bit 0 copies the option area raw. ChipCtrl bit 0 puts 14 ID bytes at 0
  // and the window at 16. Otherwise the window goes at 0 and the ID at 8.
  if (family >= 0x88) {
    std::copy(id.begin(), id.end(), out.begin());
    std::copy_n(option.begin() + windowAt, 4, out.begin() + 20);
  } else if (params[op::kInterfaceCtrl] & 0x01) {
    std::copy_n(option.begin(), kLength, out.begin());
  } else if (chipCtrl & 0x01) {
    std::copy_n(id.begin(), 14, out.begin());
    std::copy_n(option.begin() + windowAt, 4, out.begin() + 16);
  } else {
    std::copy_n(option.begin() + windowAt, 4, out.begin());
    std::copy(id.begin(), id.end(), out.begin() + 8);
  }
  return Data(kLength);
}

SimUnit::Outcome SimUnit::OnReadAddress(const Request& r) {
  if (!FitChip(r.payload)) return Status(UnitCode::UnknownChip);
  const std::uint32_t start = Le32(r.payload, op::kAddressStart);
  const std::uint16_t count = Le16(r.payload, op::kAddressCount);
  std::uint8_t first = 0;
  // Only the start address must map to the chip; later addresses that do not map read as 0xFF.
  if (!chip_.ReadAddress(start, first)) return Status(UnitCode::AddressError);
  // Whole 16-byte lines, at least the 16 lines a short dump shows, at most one block.
  const std::size_t length = std::clamp<std::size_t>((std::size_t{count} + 15) / 16 * 16, 256, kBlockBytes);
  // Example: a count of 40 rounds to 48 and is raised to 256, while 5000 rounds to 5008 and is cut
  // to 4096.
  const auto out = ReplyData();
  for (std::size_t i = 0; i < length; ++i) {
    std::uint8_t b = 0xFF;
    (void)chip_.ReadAddress(start + static_cast<std::uint32_t>(i), b);
    out[i] = b;
  }
  return Data(static_cast<std::uint16_t>(length));
}

// ---------------------------------------------------------------------------------------------
// Firmware upgrade

SimUnit::Outcome SimUnit::OnFirmwareBlock(const Request& r) {
  // The fourth byte of every group is 0 in the data and in the fill, so 0 on the wire.
  for (std::size_t i = 3; i < r.payload.size(); i += 4) {
    // A nonzero byte in any group's fourth position rejects the whole block before anything is
    // stored.
    if (r.payload[i] != 0) return Status(UnitCode::PacketError);
  }
  const std::size_t block = r.packet[fw::kBlockByte] / 4;
  const std::uint16_t mask = Le16(r.packet, fw::kMaskWord);
  const std::array<std::uint8_t, 3> maskBytes = {static_cast<std::uint8_t>(mask), static_cast<std::uint8_t>(mask >> 8),
                                                  static_cast<std::uint8_t>(mask)};
  for (std::size_t i = 0; i < fw::kDataBytes; i += 4) {
    // Each 4-byte group yields three image bytes. Each is the XOR of the payload byte, its partner
    // kDataBytes later and a mask byte (low, high, low), and positions wrap at the image size.
    const std::size_t s = (block * fw::kDataBytes + i) % fw::kImageSize;
    for (std::size_t k = 0; k < maskBytes.size(); ++k)
      firmware_[s + k] = r.payload[i + k] ^ r.payload[fw::kDataBytes + i + k] ^ maskBytes[k];
  }
  // Blocks are not counted, so even a partial upload goes on to the version check when done
  // arrives.
  firmwareReceived_ = true;
  return Status(UnitCode::Done);
}

SimUnit::Outcome SimUnit::OnFirmwareDone(const Request& r) {
  if (!Matches(r.packet, kOffsetParameter, kFirmwareDoneTag)) return Status(UnitCode::PacketError);
  // A version is looked for only if some block arrived; with no version the unit restarts as the
  // loader.
  const std::optional<std::string> version = firmwareReceived_ ? FirmwareImageVersion(firmware_) : std::nullopt;
  // A restart without a usable image comes up in the boot loader.
  config_.loader = !version.has_value();
  if (version) config_.version = *version;
  // The buffer is reset for the next upgrade. No reply is sent, and from now on only identify is
  // answered.
  std::fill(firmware_.begin(), firmware_.end(), 0xFF);
  firmwareReceived_ = false;
  mode_ = SimMode::Restarting;
  Outcome o;
  o.kind = Outcome::Kind::Silent;
  return o;
}

}  // namespace ravel

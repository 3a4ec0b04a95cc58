/*
 * Decides what to do with a unit that answers the identification query. IdentifyUnit decodes the
 * frame from the unit's buffer, passes progress reports on and ignores search noise.
 * ReadIdentifyReply pulls out the unit number, the printable text and a version token, and
 * JudgeIdentification weighs the model prefix and version against link.RequiredVersion. Accept and
 * Reject then update the channel, the log and the info panel. An upgrade verdict goes to
 * link.StartFirmwareUpgrade when that is set.
 */
#include "link/identification.h"

#include <algorithm>
#include <cstring>

#include "base/format.h"
#include "link/frame_codec.h"
#include "link/unit_log.h"

namespace ravel {
namespace {

// Printable means 0x20..0x7F.
bool Printable(std::uint8_t b) { return b >= 0x20 && b < 0x80; }

void KeepIdentificationText(TUnitChannel& ch, std::string_view text) {
  // The whole buffer is zeroed and at most size-1 bytes are copied, so the stored text always ends
  // in a zero byte.
  ch.IdentText.fill('\0');
  const std::size_t n = std::min(text.size(), ch.IdentText.size() - 1);
  std::memcpy(ch.IdentText.data(), text.data(), n);
}

void Accept(UnitLink& link, UnitIndex unit, const IdentifyReply& reply) {
  TUnitChannel& ch = link.channel(unit);
  // Counts every accepted reply; SendJobHeader passes this count into the job header.
  ++link.FoundCount;
  ch.UnitNumber = reply.unitNumber;
  link.UnitNumbers.entries[unit.value()] = reply.unitNumber;
  ch.UnitConnected = true;
  ch.UnitStage = Stage::Idle;
  // Resets the watchdog to 1000 ticks of 30 ms, or 30 s.
  ch.Watchdog = kWatchdogIdentified;
  KeepIdentificationText(ch, reply.text);
  link.LogUnitLine(Format("找到设备：%s!", IdentificationText(ch)), unit);
  // The info panel shows the text only for unit profiles that ask for it.
  if (kUnitProfiles[unit.value()].ShowsIdentInInfoPanel) link.console().SetInfoPanel(IdentificationText(ch));
}

void Reject(UnitLink& link, UnitIndex unit) {
  link.channel(unit).UnitConnected = false;
  link.LogUnitLine("未找到设备!", unit);
  link.console().SetInfoPanel("未找到设备！");
}

}  // namespace

std::optional<IdentifyReply> ReadIdentifyReply(ByteView packet) {
  // A packet of exactly 28 bytes passes here but yields empty text and version.
  if (packet.size() < kOffsetIdentifyText) return std::nullopt;
  if (!std::equal(kIdentifyReplyTag.begin(), kIdentifyReplyTag.end(), packet.begin())) return std::nullopt;
  // L is little-endian at bytes 6..7.
  const std::size_t declared = packet[kOffsetIdentifyTextLength] | (packet[kOffsetIdentifyTextLength + 1] << 8);
  if (declared == 0) return std::nullopt;

  // One byte more than L is taken, clipped to the bytes present: with L = 10 and a 34-byte packet,
  // 6 bytes are read.
  const ByteView raw = packet.subspan(kOffsetIdentifyText, std::min(declared + 1, packet.size() - kOffsetIdentifyText));
  IdentifyReply reply;
  reply.unitNumber = packet[kOffsetUnitNumber];
  // The text stops at the first unprintable byte or at kIdentTextSize-1 characters.
  for (std::size_t i = 0; i < raw.size() && Printable(raw[i]) && reply.text.size() < kIdentTextSize - 1; ++i)
    reply.text.push_back(static_cast<char>(raw[i]));

  // The version search runs over all the bytes, unprintable ones read as zero.
  auto at = [&](std::size_t i) { return Printable(raw[i]) ? static_cast<char>(raw[i]) : '\0'; };
  // Only a 'V' after a blank starts the version, so a 'V' at byte 0 never does, and only the first
  // match is used; "Ravel300R V1.05,x" gives "V1.05". Unprintable bytes in the version become zero
  // bytes, because only a blank or a comma stops it.
  for (std::size_t i = 1; i < raw.size(); ++i) {
    if (at(i) != 'V' || at(i - 1) != ' ') continue;
    for (std::size_t k = i; k < raw.size() && reply.version.size() < kMaxUnitVersion; ++k) {
      const char c = at(k);
      if (c == ' ' || c == ',') break;
      reply.version.push_back(c);
    }
    break;
  }
  return reply;
}

bool VersionIsLower(std::string_view unitVersion, const FirmwareVersion& required) {
  // The version read may carry the zero byte that ended the text; it ends the version too.
  unitVersion = unitVersion.substr(0, unitVersion.find('\0'));
  if (unitVersion.empty()) return false;  // no version to compare: the unit is taken as it is
  const std::string_view wanted(required.begin(), std::find(required.begin(), required.end(), '\0'));
  const std::size_t n = std::min(unitVersion.size(), wanted.size());
  for (std::size_t i = 0; i < n; ++i) {
    const auto u = static_cast<unsigned char>(unitVersion[i]);
    const auto r = static_cast<unsigned char>(wanted[i]);
    // Bytes are compared unsigned: "V1.04" against "V1.05" differs at '4' < '5', so the unit
    // version is lower.
    if (u != r) return u < r;
  }
  // "V1.0" is older than "V1.05" however the unit ended it: blank, comma or zero byte.
  return unitVersion.size() < wanted.size();
}

IdentifyVerdict JudgeIdentification(const std::optional<IdentifyReply>& reply, const FirmwareVersion& required) {
  if (!reply) return IdentifyVerdict::Reject;
  const std::string_view text = reply->text;
  // The expected model is upgraded only when its version is lower. The loader model is always sent
  // to the upgrade.
  if (text.starts_with(kExpectedModel))
    return VersionIsLower(reply->version, required) ? IdentifyVerdict::Upgrade : IdentifyVerdict::Accept;
  if (text.starts_with(kLoaderModel)) return IdentifyVerdict::Upgrade;
  return IdentifyVerdict::Reject;
}

bool SendIdentifyQuery(UnitLink& link, UnitIndex unit) {
  SerialPort* port = link.channel(unit).comm;
  // The && chain means nothing is written when there is no port or it is closed.
  return port != nullptr && port->IsOpen() && port->WriteData(kIdentifyQuery.data(), kIdentifyQuery.size());
}

void IdentifyUnit(UnitLink& link, UnitIndex unit, std::size_t frameLength) {
  // If DecodeReply reports failure, nothing changes here.
  if (!link.DecodeReply(unit, frameLength)) return;
  const ByteView packet = link.ReplyPacket(unit);
  // Progress reports can arrive before identification and are handled as usual.
  if (packet[0] == kProgressReportCode) {
    HandleProgressReport(link, packet, unit);
    return;
  }
  if (packet[0] == kSearchNoiseCode) return;

  const std::optional<IdentifyReply> reply = ReadIdentifyReply(packet);
  switch (JudgeIdentification(reply, link.RequiredVersion)) {
    case IdentifyVerdict::Accept:
      // Accept is returned only for a reply that is present, so *reply holds a value.
      Accept(link, unit, *reply);
      break;
    case IdentifyVerdict::Upgrade:
      // With no callback set, an outdated unit is left unchanged.
      if (link.StartFirmwareUpgrade) link.StartFirmwareUpgrade(unit);
      break;
    case IdentifyVerdict::Reject:
      Reject(link, unit);
      break;
  }
}

}  // namespace ravel

/*
 * Builds each kind of request in the unit's single PacketBlock and sends it. WriteHeader writes
 * the command, the 16-bit parameter and the job's device, family and index codes. Each builder
 * then adds its payload: operation parameters, 4096 image bytes, option bytes or caller bytes.
 * Seal stores the length and checksum through SealPacket and hands the length to link.SendPacket.
 * kRegionRequests connects each ImageRegion to its program and read commands and to the Job buffer
 * its bytes come from.
 */
#include "link/request_builders.h"

#include <algorithm>
#include <cstring>

#include "link/frame_codec.h"
#include "job/job_header.h"
#include "job/operation_params.h"

namespace ravel {
namespace {

// Equals kPayloadImageBlock; each block carries 4096 bytes, while block numbers step in 1024-byte
// units.
constexpr std::size_t kImageBlockBytes = 4096;
constexpr std::size_t kOptionSliceBytes = 64;
// The option write's checksum covers bytes 0..1126, one short of the payload's end, as the
// unit firmware checks it.
constexpr std::size_t kWriteOptionCrcLast = 1126;

struct RegionRequest {
  Command program;
  Command read;
  ImageBuffer Job::*buffer;
};
// RequestOf indexes this by the enum's value, so the rows must stay in the order Main, Data, Ext.
constexpr RegionRequest kRegionRequests[] = {
    {Command::CmdProgramMain, Command::CmdReadMain, &Job::mainFlash},
    {Command::CmdProgramData, Command::CmdReadData, &Job::dataFlash},
    {Command::CmdProgramExt, Command::CmdReadExt, &Job::extFlash},
};
const RegionRequest& RequestOf(ImageRegion r) { return kRegionRequests[static_cast<std::size_t>(r)]; }

std::span<std::uint8_t> PacketOf(UnitLink& link, UnitIndex unit) { return link.channel(unit).PacketBlock; }

// The parameter is little-endian at bytes 1..2; Erase 0x0003 goes out as 03 00.
void WriteHeader(std::span<std::uint8_t> p, const Job& job, Command command, std::uint16_t parameter) {
  p[kOffsetCommand] = static_cast<std::uint8_t>(command);
  p[kOffsetParameter] = static_cast<std::uint8_t>(parameter);
  p[kOffsetParameter + 1] = static_cast<std::uint8_t>(parameter >> 8);
  p[kOffsetDeviceCode] = job.settings.DeviceCode;
  p[kOffsetChipFamily] = job.settings.ChipFamily;
  p[kOffsetChipIndex] = job.settings.ChipIndex;
}

// When SealPacket returns 0 the buffer was too small, and nothing is sent.
bool Seal(UnitLink& link, UnitIndex unit, std::uint16_t payload, std::size_t crcLast) {
  const std::size_t length = SealPacket(PacketOf(link, unit), payload, crcLast);
  return length != 0 && link.SendPacket(unit, length);
}
bool Seal(UnitLink& link, UnitIndex unit, std::uint16_t payload) {
  // By default the checksum covers the header and the whole payload; for N = 0x00A0 it covers
  // bytes 0..167, sits at 168..169, and the packet is 170 bytes.
  return Seal(link, unit, payload, kPacketHeaderSize + payload - 1);
}

// 4096 bytes of an image from `offset`; bytes past the buffer go out blank.
void CopyImage(std::uint8_t* into, const ImageBuffer& image, std::size_t offset) {
  // With a 10000-byte image and offset 8192, 1808 bytes are copied and 2288 are blank; an offset
  // past the end gives an all-blank block.
  const std::size_t available = offset < image.size() ? std::min(kImageBlockBytes, image.size() - offset) : 0;
  if (available) std::memcpy(into, image.data() + offset, available);
  std::memset(into + available, kBlank, kImageBlockBytes - available);
}

void WriteParams(std::span<std::uint8_t> p, const Job& job, Clock& clock) {
  // The parameter block fills the start of the payload; the other payloads follow it.
  PackOperationParams(OperationParamsOf(job, clock),
                      OperationParamsBytes(p.subspan(kOffsetPayload, kOperationParamsSize).data(), kOperationParamsSize));
}

void WriteOptionSlice(std::span<std::uint8_t> p, const Job& job) {
  // A family byte of 0x80 or above takes the slice from option offset 128, otherwise from 256.
  const std::size_t from = job.settings.ChipFamily >= 0x80 ? 128 : 256;
  std::memcpy(p.data() + kOffsetPayload + kOperationParamsSize, job.option.data() + from, kOptionSliceBytes);
}

bool SendImageBlock(UnitLink& link, UnitIndex unit, const Job& job, Command command, std::uint16_t parameter,
                    ImageRegion region, std::uint16_t block) {
  auto p = PacketOf(link, unit);
  WriteHeader(p, job, command, parameter);
  // Load blocks carry image bytes directly after the header, with no parameter block.
  CopyImage(p.data() + kOffsetPayload, job.*RequestOf(region).buffer, ImageBlockOffset(job, region, block));
  return Seal(link, unit, kPayloadImageBlock);
}

}  // namespace

bool SealAndSend(UnitLink& link, UnitIndex unit, std::uint16_t payloadLength) {
  return Seal(link, unit, payloadLength);
}

std::size_t ImageBlockOffset(const Job& job, ImageRegion region, std::uint16_t block) {
  // Block 3 with MainBase 0x1007 starts at 3072 + 0x1000 = 7168; other regions have no base.
  const std::size_t offset = static_cast<std::size_t>(block) * 1024;
  return region == ImageRegion::Main ? offset + (job.chip.MainBase & ~0xFu) : offset;
}

bool SendJobHeader(UnitLink& link, UnitIndex unit, const Job& job, Clock& clock) {
  auto p = PacketOf(link, unit);
  // The mask word is both the header parameter and the key that masks the payload once it is
  // built, so the masking must follow BuildJobHeader.
  const std::uint16_t r = DrawJobHeaderMaskWord(clock);
  WriteHeader(p, job, Command::CmdJobHeader, r);
  JobHeaderBytes payload(p.subspan(kOffsetPayload, kJobHeaderSize).data(), kJobHeaderSize);
  BuildJobHeader(job, unit, link.FoundCount, clock, payload);
  MaskJobHeader(payload, r);
  return Seal(link, unit, kPayloadJobHeader);
}

bool SendMainImageBlock(UnitLink& link, UnitIndex unit, const Job& job, std::uint16_t block) {
  return SendImageBlock(link, unit, job, Command::CmdLoadMainBlock, block, ImageRegion::Main, block);
}

bool SendDataImageBlock(UnitLink& link, UnitIndex unit, const Job& job, std::uint16_t block) {
  // Data blocks share the main load command, with the parameter shifted past the main image:
  // MainKBToProcess 64 and block 2 give 66.
  const auto parameter = static_cast<std::uint16_t>(job.chip.MainKBToProcess + block);
  return SendImageBlock(link, unit, job, Command::CmdLoadMainBlock, parameter, ImageRegion::Data, block);
}

bool SendExtImageBlock(UnitLink& link, UnitIndex unit, const Job& job, std::uint16_t block) {
  return SendImageBlock(link, unit, job, Command::CmdLoadExtBlock, block, ImageRegion::Ext, block);
}

bool SendRunStandalone(UnitLink& link, UnitIndex unit) {
  // The two payload bytes are zero, and fixed bytes take the place of the parameter and the job
  // codes.
  static constexpr std::uint8_t kPayload[2] = {0, 0};
  return SendFixedRequest(link, unit, Command::CmdRunStandalone, {'R', 'E', 'S', 'T', 0xA8}, kPayload);
}

bool SendChipOperation(UnitLink& link, UnitIndex unit, const Job& job, Clock& clock, ChipOperation operation) {
  auto p = PacketOf(link, unit);
  WriteHeader(p, job, Command::CmdChipOperation, static_cast<std::uint16_t>(operation));
  WriteParams(p, job, clock);
  // The whole option buffer follows the parameters, and the checksum stops at kWriteOptionCrcLast.
  if (operation == ChipOperation::WriteOption) {
    std::memcpy(p.data() + kOffsetPayload + kOperationParamsSize, job.option.data(), kOptionBufferSize);
    return Seal(link, unit, kPayloadWriteOption, kWriteOptionCrcLast);
  }
  // This request carries only the parameter block, with no option slice.
  if (operation == ChipOperation::ReadAddressRange) return Seal(link, unit, kPayloadReadAddressRange);
  WriteOptionSlice(p, job);
  return Seal(link, unit, kPayloadChipOperation);
}

bool SendReadAddressRange(UnitLink& link, UnitIndex unit, const Job& job, Clock& clock, std::uint32_t start,
                          std::uint16_t count) {
  auto p = PacketOf(link, unit);
  WriteHeader(p, job, Command::CmdChipOperation, static_cast<std::uint16_t>(ChipOperation::ReadAddressRange));
  WriteParams(p, job, clock);
  // The window is written into the parameter block after it is packed.
  WriteAddressWindow(OperationParamsBytes(p.subspan(kOffsetPayload, kOperationParamsSize).data(), kOperationParamsSize),
                     start, count);
  return Seal(link, unit, kPayloadReadAddressRange);
}

bool SendProgramBlock(UnitLink& link, UnitIndex unit, const Job& job, Clock& clock, ImageRegion region,
                      std::uint16_t block) {
  auto p = PacketOf(link, unit);
  WriteHeader(p, job, RequestOf(region).program, block);
  WriteParams(p, job, clock);
  CopyImage(p.data() + kOffsetPayload + kOperationParamsSize, job.*RequestOf(region).buffer,
            ImageBlockOffset(job, region, block));
  return Seal(link, unit, kPayloadProgramBlock);
}

bool SendReadBlock(UnitLink& link, UnitIndex unit, const Job& job, Clock& clock, ImageRegion region,
                   std::uint16_t block) {
  auto p = PacketOf(link, unit);
  WriteHeader(p, job, RequestOf(region).read, block);
  WriteParams(p, job, clock);
  // Read requests send no image bytes; they carry the same payload as a chip operation.
  WriteOptionSlice(p, job);
  return Seal(link, unit, kPayloadChipOperation);
}

bool SendFixedRequest(UnitLink& link, UnitIndex unit, Command command, const FixedHeaderBytes& header,
                      std::span<const std::uint8_t> payload) {
  auto p = PacketOf(link, unit);
  // A payload that does not fit between the header and the checksum returns false before anything
  // is written.
  if (payload.size() > p.size() - kPacketHeaderSize - kPacketCrcSize) return false;
  p[kOffsetCommand] = static_cast<std::uint8_t>(command);
  // Bytes 1..5 come from `header`, so no parameter word or job codes are written; Seal fills bytes
  // 6..7 with the length.
  std::copy(header.begin(), header.end(), p.begin() + kOffsetParameter);
  std::copy(payload.begin(), payload.end(), p.begin() + kOffsetPayload);
  return Seal(link, unit, static_cast<std::uint16_t>(payload.size()));
}

}  // namespace ravel

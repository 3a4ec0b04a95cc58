#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/operator_console.h"
#include "job/checksums.h"
#include "job/job.h"
#include "job/job_header.h"

namespace ravel {

// Masks of the project file's masked strings and tags (high bit set, so no ASCII character
// masks to zero; S is also a byte that UTF-8 text never holds).
inline constexpr std::uint8_t kProjectMaskS = 0xF7;  // model name, ChipName, ObjectFileName
inline constexpr std::uint8_t kProjectMaskC = 0xC3;  // "CFG"
inline constexpr std::uint8_t kProjectMaskM = 0xAD;  // "MFM"
inline constexpr std::uint8_t kProjectMaskE = 0x9E;  // "EEP", "EXT", "INDX"

inline constexpr std::uint8_t kProjectFormatVersion = 4;
// The model code this program writes: 80 decimal.
inline constexpr std::uint8_t kRavelModelCode = 80;

// The programmer model name a model code stands for ("Selkor200XXX" for unknown codes).
[[nodiscard]] std::string_view ProgrammerModelName(std::uint8_t modelCode);

// Job flags byte.
inline constexpr std::uint8_t kJobFlagOptionDataPresent = 0x01;
inline constexpr std::uint8_t kJobFlagRaClassA = 0x02;
inline constexpr std::uint8_t kJobFlagUserBootArea = 0x08;  // also OnlineSN on load

[[nodiscard]] std::uint8_t PackJobFlags(const Job& job);
// OptionDataPresent, RaClassAFlag and UserBootAreaFlag from a stored flags byte.
void RestoreJobFlags(Job& job, std::uint8_t flags);

enum class ProjectResult : std::uint8_t {
  Ok = 0,
  CannotOpen = 1,
  BadMagic = 5,
  BadConfigTag = 10,
  BadMainTag = 13,
  BadAreaTag = 15,  // "EEP" or "EXT"
  BadSum = 16,
  Truncated = 17,     // the file ends before its sum field
  SizeTooLarge = 18,  // an area size or block count does not fit its buffer
};

struct [[nodiscard]] ProjectReadResult {
  ProjectResult code = ProjectResult::Ok;
  std::string message;
  [[nodiscard]] bool ok() const { return code == ProjectResult::Ok; }
};

// What a project file holds besides the job fields it sets directly.
struct ProjectFileInfo {
  std::uint8_t version = 0;
  std::uint8_t modelCode = 0;
  std::string modelName;  // for display only
  std::uint32_t reserved = 0;
  std::uint8_t jobFlags = 0;
  std::uint8_t jobFlagsNext = 0;
  // Bytes 0..2047 of the job header as saved; RestoreJobFields takes the job fields from it.
  std::array<std::uint8_t, kJobHeaderStoredSize> jobHeader{};
};

struct ProjectWriteOptions {
  std::uint8_t modelCode = kRavelModelCode;
  std::uint8_t foundCount = 0;  // goes into the stored job header like any other
};

// The whole file as bytes: random keys, R bytes and the 256 trailing bytes come from the clock.
// Empty when an area size of the job does not fit its buffer.
[[nodiscard]] std::vector<std::uint8_t> EncodeProject(const Job& job, const ProjectWriteOptions& options, Clock& clock);

// Reads a whole file image. Nothing in job or info changes unless the result is Ok.
[[nodiscard]] ProjectReadResult DecodeProject(ByteView file, Job& job, ProjectFileInfo& info);

struct ProjectIo {
  OperatorConsole& console;
  Clock& clock;
  bool batchMode = false;  // no message box after a read
};

// Writes beside the target and renames over it, so a failed save keeps the old file. Reports
// "Created Project File : " + path, or the failure, as a memo line and a message box.
[[nodiscard]] bool WriteProjectFile(const std::filesystem::path& path, const Job& job,
                                    const ProjectWriteOptions& options, ProjectIo io);

// Reads the file and reports the result message as a memo line and, outside batch mode, a
// message box. A refused file (missing, a folder, damaged) changes nothing in job or info.
[[nodiscard]] ProjectReadResult ReadProjectFile(const std::filesystem::path& path, Job& job, ProjectFileInfo& info,
                                                ProjectIo io);

// The end of the option range for the restored part, from the catalogue; empty keeps the
// job's present end (RH850 parts keep their option range).
using OptionRangeEndRule = std::function<std::optional<std::uint32_t>(const Job& job, std::uint32_t optionStart)>;

// Takes the job fields back from a stored job header and copies its option bytes into the
// option buffer.
void RestoreJobFields(Job& job, StoredJobHeader header, const OptionRangeEndRule& optionRangeEnd);

}  // namespace ravel

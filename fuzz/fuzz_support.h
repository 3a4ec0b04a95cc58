#pragma once
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/operator_console.h"

namespace ravel::fuzz {

// Reads every byte of a view handed out by the code under test, so AddressSanitizer sees a
// view that points past its buffer or into freed memory.
inline std::uint32_t Touch(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  for (const std::uint8_t b : bytes) sum += b;
  return sum;
}
inline std::uint32_t Touch(std::string_view text) {
  return Touch(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A broken invariant is a finding like a sanitizer report.
inline void Require(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::abort();
}

// Reads every text it is given, and answers message boxes as told. With RAVEL_FUZZ_VERBOSE set
// (when replaying one input) the memo lines and message boxes go to standard error.
class FuzzConsole final : public OperatorConsole {
 public:
  MessageAnswer answer = MessageAnswer::Ok;
  std::uint32_t seen = 0;

  void AppendMemoLine(std::string_view text) override { Show("memo", text); }
  void ClearMemo() override {}
  void SetGaugeMax(UnitIndex unit, int) override { Require(unit.value() < kMaxUnits, "gauge unit"); }
  void SetGaugePosition(UnitIndex unit, int) override { Require(unit.value() < kMaxUnits, "gauge unit"); }
  void SetGaugeColour(UnitIndex unit, GaugeColour) override { Require(unit.value() < kMaxUnits, "gauge unit"); }
  void SetGaugeVisible(UnitIndex unit, bool) override { Require(unit.value() < kMaxUnits, "gauge unit"); }
  void SetInfoPanel(std::string_view text) override { Show("info", text); }
  void SetStatusPanel(int, std::string_view text) override { Show("status", text); }
  MessageAnswer ShowMessageBox(MessageKind, std::string_view text, MessageButtons buttons) override {
    Show("box", text);
    return buttons == MessageButtons::OkAbort ? answer : MessageAnswer::Ok;
  }

 private:
  void Show(const char* where, std::string_view text) {
    seen += Touch(text);
    static const bool verbose = std::getenv("RAVEL_FUZZ_VERBOSE") != nullptr;
    if (verbose) std::fprintf(stderr, "%s: %.*s\n", where, static_cast<int>(text.size()), text.data());
  }
};

// Fixed texts, a generator seeded per run, deferrals dropped (no harness runs them).
class FuzzClock final : public Clock {
 public:
  std::string ShortDate() const override { return "2026-01-01"; }
  std::string LongTime() const override { return "12:00:00"; }
  std::string IsoTime() const override { return "2026-01-01T12:00:00+00:00"; }
  void Seed(std::uint32_t seed) override { rng_.seed(seed); }
  std::uint32_t Random(std::uint32_t range) override { return range == 0 ? 0 : rng_() % range; }
  void after(int, std::function<void()>) override {}
  std::int64_t NowMs() const override { return 0; }

 private:
  std::minstd_rand rng_{1};
};

// Where the scratch files go, one name per fuzzing process: tmpfs where there is one, since a
// harness writes a file for every input (and a journal append flushes it to the disk).
inline std::filesystem::path ScratchPath(std::string_view name) {
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::is_directory("/dev/shm", ec)
                                         ? std::filesystem::path("/dev/shm")
                                         : std::filesystem::temp_directory_path();
  return base / ("ravel-fuzz-" + std::string(name) + "-" + std::to_string(::getpid()));
}

// One file per fuzzing process for the readers that only take a path.
class ScratchFile {
 public:
  explicit ScratchFile(std::string_view name) : path_(ScratchPath(name)) {}
  ~ScratchFile() {
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  ScratchFile(const ScratchFile&) = delete;
  ScratchFile& operator=(const ScratchFile&) = delete;

  const std::filesystem::path& Write(std::span<const std::uint8_t> bytes) {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path_;
  }

 private:
  std::filesystem::path path_;
};

// One folder per fuzzing process for the code that takes a folder.
class ScratchFolder {
 public:
  explicit ScratchFolder(std::string_view name) : path_(ScratchPath(name)) { std::filesystem::create_directories(path_); }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The file of that name in the folder, holding bytes and nothing else.
  std::filesystem::path Write(std::string_view file, std::string_view bytes) const {
    const std::filesystem::path at = path_ / file;
    std::ofstream out(at, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return at;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace ravel::fuzz

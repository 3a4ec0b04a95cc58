// Loading an 8 MB main flash image as the window does after a first load: clear the buffers,
// read and route the records, the file CRC-32, the three main flash checksums and the block
// listing; side by side with srec_cat converting the same file to binary. Plus CRC-32 over 10 MB.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/recording_console.h"
#include "job/checksums.h"
#include "job/conversion_library.h"
#include "job/job.h"
#include "job/load_listing.h"
#include "job/object_reader.h"

namespace ravel {
namespace {

constexpr std::uint32_t kImageBytes = 8u << 20;

// An 8 MB image with a few holes, written by srec_cat as Intel HEX (04 records) and as
// S-records with 24-bit addresses, plus a 10 MB file for the file CRC.
class Files {
 public:
  // Names the folder after the process id, so two runs at once get separate folders; the fixed
  // seed 11 gives the same segments, gaps and bytes on every run.
  Files() : folder_(std::filesystem::temp_directory_path() / ("ravel-bench-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
    std::mt19937 rng(11);
    std::string command = "srec_cat";
    std::uint32_t at = 0;
    // Lays segments until fewer than 0x10000 bytes of the image are left; each is 0x40000 to
    // 0xBFFFF bytes long, e.g. the first starts at 0.
    for (int i = 0; at < kImageBytes - 0x10000; ++i) {
      // The cap keeps a segment ending at least 0x1000 bytes before the image end; the loop
      // condition leaves more than 0xF000 there, so the subtraction cannot wrap.
      const std::uint32_t length = std::min<std::uint32_t>(0x40000 + rng() % 0x80000, kImageBytes - at - 0x1000);
      std::vector<char> bytes(length);
      for (auto& b : bytes) b = static_cast<char>(rng());
      const auto bin = folder_ / ("seg" + std::to_string(i) + ".bin");
      std::ofstream(bin, std::ios::binary).write(bytes.data(), length);
      command += " " + bin.string() + " -binary -offset " + std::to_string(at);
      // A gap of 0x100 to 0x8FF bytes after each segment makes the holes the loader and block
      // listing must handle.
      at += length + 0x100 + rng() % 0x800;
    }
    Run(command + " -o " + hex().string() + " -intel");
    // The same inputs go to both outputs, so the two formats carry identical data;
    // -address-length=3 asks srec_cat for 24-bit S-records.
    Run(command + " -o " + mot().string() + " -motorola -address-length=3");
    // The 10 MB CRC file continues the same generator, so it differs from the image bytes.
    std::vector<char> ten(10u << 20);
    for (auto& b : ten) b = static_cast<char>(rng());
    std::ofstream(crc(), std::ios::binary).write(ten.data(), static_cast<std::streamsize>(ten.size()));
  }
  ~Files() { std::filesystem::remove_all(folder_); }

  [[nodiscard]] std::filesystem::path hex() const { return folder_ / "image.hex"; }
  [[nodiscard]] std::filesystem::path mot() const { return folder_ / "image.mot"; }
  [[nodiscard]] std::filesystem::path crc() const { return folder_ / "ten.bin"; }
  [[nodiscard]] std::filesystem::path out() const { return folder_ / "out.bin"; }

  // Any nonzero exit aborts the whole program rather than letting a benchmark time a missing or
  // partial file.
  static void Run(const std::string& command) {
    if (std::system(command.c_str()) != 0) std::abort();
  }

 private:
  std::filesystem::path folder_;
};

// Built on first call, before any timing loop starts, so generating and converting the files is
// never timed.
const Files& TheFiles() {
  static const Files files;
  return files;
}

// Sets the same chip fields on every call; the main range 0 to kImageBytes - 1 covers exactly the
// generated image.
Job& EightMegabyteChip() {
  static Job job;
  job.chip.MainFlashKB = 8192;
  job.chip.MainRange = {0, kImageBytes - 1};
  job.chip.DataFlashKB = 64;
  job.chip.DataRange = {0xFF200000, 0xFF20FFFF};
  job.chip.ExtFlashUnits = 128;
  job.chip.ExtRange = {0x01000000, 0x01007FFF};
  return job;
}

// Each iteration starts from blank buffers and empty block lists, so every load does the full work
// of routing the records, never a reload over earlier data.
void LoadAsTheWindowDoes(benchmark::State& state, const std::filesystem::path& file, bool hex) {
  Job& job = EightMegabyteChip();
  testing::RecordingConsole console;
  for (auto _ : state) {
    console.memo.clear();
    job.mainFlash.Fill(kBlank);
    job.dataFlash.Fill(kBlank);
    job.extFlash.Fill(kBlank);
    job.mainBlocks.Clear();
    job.dataBlocks.Clear();
    job.extBlocks.Clear();
    LoadTotals totals{0, job.chip.MainRange.end, 0};
    // Both loaders share one signature, so one call site serves either format.
    const auto load = hex ? &LoadHexFile : &LoadMotFile;
    const LoadResult result = load(job, console, file, job.chip.MainBase, job.mainFlash.span(), totals);
    if (result.status != LoadStatus::Loaded || result.lineErrors != 0) state.SkipWithError("load failed");
    job.FileChecksum = result.fileCrc32;
    ListLoadedBlocks(job, console);
    const ByteView main(job.mainFlash.data(), job.mainFlash.size());
    // DoNotOptimize keeps each checksum from being dropped as unused; all three run over the whole
    // main range.
    benchmark::DoNotOptimize(CalcCrc32Range(main, 0, job.chip.MainRange.end));
    benchmark::DoNotOptimize(GetBinaryCheckSumRT(main, 0, job.chip.MainRange.end));
    benchmark::DoNotOptimize(GetOrvaneCheckSumRT(main, 0, job.chip.MainRange.end));
  }
  // Counts bytes of the file, not of the image, so the rate compares directly with the srec_cat
  // rows for the same file.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(file)));
}

void SrecCatToBinary(benchmark::State& state, const std::filesystem::path& file, const char* format) {
  const std::string command =
      "srec_cat " + file.string() + " " + format + " -o " + TheFiles().out().string() + " -binary 2>/dev/null";
  for (auto _ : state) Files::Run(command);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * std::filesystem::file_size(file)));
}

void BM_LoadIntelHex(benchmark::State& state) { LoadAsTheWindowDoes(state, TheFiles().hex(), true); }
void BM_SrecCatIntelHex(benchmark::State& state) { SrecCatToBinary(state, TheFiles().hex(), "-intel"); }
void BM_LoadSRecord24(benchmark::State& state) { LoadAsTheWindowDoes(state, TheFiles().mot(), false); }
void BM_SrecCatSRecord24(benchmark::State& state) { SrecCatToBinary(state, TheFiles().mot(), "-motorola"); }

void BM_FileCrc32_10MB(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(FileCrc32(TheFiles().crc()));
  // 10 << 20 is 10,485,760, which fits an int.
  state.SetBytesProcessed(state.iterations() * (10 << 20));
}

void BM_CalcCrc32Range_10MB(benchmark::State& state) {
  // Built once and kept across runs; the inclusive end (10u << 20) - 1 makes the range cover all
  // 10 MB.
  static const std::vector<std::uint8_t> buffer(10u << 20, 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(CalcCrc32Range(buffer, 0, (10u << 20) - 1));
  state.SetBytesProcessed(state.iterations() * (10 << 20));
}

// Real time, because srec_cat does its work in a child process that this process's CPU time would
// not count; the other rows use it too for comparison.
BENCHMARK(BM_LoadIntelHex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SrecCatIntelHex)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadSRecord24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SrecCatSRecord24)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FileCrc32_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CalcCrc32Range_10MB)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace ravel

BENCHMARK_MAIN();

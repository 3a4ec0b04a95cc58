// Raw binary files: the copy into a buffer, the block it adds, the RA main flash trim.
#include "fuzz_support.h"
#include "record_bench.h"
#include "job/address_rules.h"
#include "job/object_reader.h"

using namespace ravel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::RecordBench bench;
  static fuzz::FuzzConsole console;
  static fuzz::ScratchFile file("bin");
  FuzzedDataProvider in(data, size);
  Job& job = bench.SetUp(in);

  // The main load copies from the BIN offset; an area load fills its buffer from the area start.
  std::span<std::uint8_t> dest;
  BlockRegion region = BlockRegion::Main;
  std::uint32_t start = 0;
  const int kind = in.ConsumeIntegralInRange<int>(0, 3);
  const std::uint32_t binOffset = in.ConsumeIntegral<std::uint32_t>();
  switch (kind) {
    case 0: {
      const std::uint32_t index = BinBufferIndex(binOffset);
      dest = index < job.mainFlash.size() ? job.mainFlash.span().subspan(index) : std::span<std::uint8_t>{};
      break;
    }
    case 1:
      dest = job.dataFlash.span();
      region = BlockRegion::Data;
      start = job.chip.DataRange.start;
      break;
    case 2:
      dest = job.extFlash.span();
      region = BlockRegion::Ext;
      start = job.chip.ExtRange.start;
      break;
    default:
      dest = job.option.span();
      region = BlockRegion::None;
      start = job.chip.OptionRange.start;
      break;
  }
  const std::vector<std::uint8_t> bytes = in.ConsumeRemainingBytes<std::uint8_t>();
  std::uint32_t last = 0;
  std::uint32_t sum = 0;
  const LoadResult result = LoadBinFile(console, file.Write(bytes), dest, last, sum);
  fuzz::Require(result.status == LoadStatus::Loaded, "a written file did not load");
  fuzz::Require(last == static_cast<std::uint32_t>(std::min(bytes.size(), dest.size())) - 1, "BIN length");
  // An empty file adds no block, so the lists stay as the job brought them.
  if (last == kNoAddress) return 0;
  if (kind == 0) start = BinMainBlock(binOffset, last).start;
  AddBinBlock(job, console, region, start, last);
  if (kind == 0 && IsRaFamily(job.settings.ChipFamily)) TrimMainFlashEnd(job, console);
  bench.CheckLists();
  return 0;
}

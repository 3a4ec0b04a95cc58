// Intel HEX records, line by line, routed into a job as a main or area load routes them.
#include "record_bench.h"

using namespace ravel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HexBases bases;
  return fuzz::FuzzRecordLines(data, size, [&](TRegionTable& regions, std::string_view line, LoadTotals& totals) {
    return ParseHexRecord(regions, line, bases, totals);
  });
}

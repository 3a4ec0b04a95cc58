// Intel HEX: records line by line into a job as a main or area load routes them, or whole files
// through the loader with the operator's answers.
#include "record_bench.h"

using namespace ravel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  HexBases bases;
  const auto parse = [&](TRegionTable& regions, std::string_view line, LoadTotals& totals,
                         fuzz::RecordBench::Record& record) {
    const HexBases before = bases;
    const LineError error = ParseHexRecord(regions, line, bases, totals);
    // A data record: its start from the bases it was read with, its byte count.
    if (error == LineError::None && line.size() >= 9 && HexPairValue(line[7], line[8]) == 0) {
      const std::uint32_t offset = std::uint32_t{HexPairValue(line[3], line[4])} << 8 | HexPairValue(line[5], line[6]);
      record = {before.linear + before.segment + offset, HexPairValue(line[1], line[2])};
    }
    return error;
  };
  return fuzz::FuzzRecords(data, size, parse, LoadHexFile);
}

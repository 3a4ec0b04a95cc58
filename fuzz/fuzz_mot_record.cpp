// Motorola S-records: records line by line into a job as a main or area load routes them, or
// whole files through the loader with the operator's answers.
#include "record_bench.h"

using namespace ravel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::uint32_t recordAddress = 0;
  const auto parse = [&](TRegionTable& regions, std::string_view line, LoadTotals& totals,
                         fuzz::RecordBench::Record& record) {
    const LineError error = ParseMotRecord(regions, line, recordAddress, totals);
    // A data record: the address the reader took, the bytes after address and before checksum.
    if (error == LineError::None && line.size() >= 4 && line[1] >= '1' && line[1] <= '3') {
      const auto overhead = static_cast<std::uint32_t>(line[1] - '0' + 2);
      record = {recordAddress, HexPairValue(line[2], line[3]) - overhead};
    }
    return error;
  };
  return fuzz::FuzzRecords(data, size, parse, LoadMotFile);
}

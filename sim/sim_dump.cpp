/*
 * Writes a unit's last received job into a folder as a text summary plus the raw header and area
 * images. WriteJobDump reads header and parameter fields through the simlayout offsets and formats
 * them as name=value lines. Every file goes through WriteFileAtomically, and job.txt is always
 * written last. An invalid job leaves only job.txt with valid=0, and the earlier image and header
 * files are removed.
 */
#include "sim/sim_dump.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

#include "base/format.h"

namespace ravel {
namespace {

using namespace simlayout;

// The temp name is the target plus ".tmp" in the same folder. A failed write and a failed rename
// both throw.
void WriteFileAtomically(const std::filesystem::path& path, ByteView bytes) {
  const std::filesystem::path temp = path.string() + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // The flush is checked while the stream is still open, because the close at the end of scope
    // reports nothing.
    if (!out.flush()) throw std::runtime_error("cannot write " + temp.string());
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) throw std::runtime_error("cannot rename " + temp.string() + ": " + ec.message());
}

// Reads at most width bytes starting at `at` and stops early at a zero. A 16-byte chip name with
// no zero comes back as all 16 characters.
std::string TextField(ByteView header, std::size_t at, std::size_t width) {
  std::string s;
  for (std::size_t i = at; i < at + width && header[i] != 0; ++i) s.push_back(static_cast<char>(header[i]));
  return s;
}

struct AreaFile {
  SimArea area;
  const char* name;
};
constexpr AreaFile kAreaFiles[] = {{SimArea::Main, "main"}, {SimArea::Ext, "ext"}, {SimArea::Data, "data"}};

}  // namespace

void WriteJobDump(const SimUnit& unit, const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw std::runtime_error("cannot create " + folder.string() + ": " + ec.message());
  const SimJob& job = unit.Job();
  std::ostringstream text;
  text << "valid=" << (job.valid ? 1 : 0) << "\n";
  if (!job.valid) {
    // Removal errors go into ec and are not checked, so files that are already missing cause no
    // failure.
    for (const AreaFile& f : kAreaFiles) std::filesystem::remove(folder / (std::string(f.name) + ".bin"), ec);
    std::filesystem::remove(folder / "header.bin", ec);
    const std::string s = text.str();
    WriteFileAtomically(folder / "job.txt", ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
    return;
  }
  const ByteView h(job.header);
  const ByteView p = job.Params();
  text << "chip_name=" << TextField(h, job::kChipName, job::kChipNameSize) << "\n"
       << "object_file=" << TextField(h, job::kObjectFileName, job::kObjectFileNameSize) << "\n"
       << Format("device_code=0x%0.2x\nchip_family=0x%0.2x\nchip_index=%d\n", p[op::kDeviceCode], p[op::kChipFamily],
                 p[op::kChipIndex])
       << Format("area_ctrl=0x%0.2x\ninterface_ctrl=0x%0.2x\n", p[op::kAreaCtrl], p[op::kInterfaceCtrl])
       << Format("main_kb_to_process=%d\nmain_flash_kb=%d\n", Le16(p, op::kMainKBToProcess), Le16(p, op::kMainFlashKB))
       << Format("data_flash_units=%d\next_flash_units=%d\n", Le16(p, op::kDataFlashUnits), Le16(p, op::kExtFlashUnits))
       << Format("main_sum32=0x%0.8x\next_sum32=0x%0.8x\ndata_sum32=0x%0.8x\n", Le32(p, op::kMainSum32),
                 Le32(p, op::kExtSum32), Le32(p, op::kDataSum32))
       << Format("sn_ctrl=0x%0.2x\nsn_length=%d\nsn_stride=%d\n", h[job::kSNCtrl], h[job::kSNLength], h[job::kSNStride])
       << Format("sn_address=0x%0.8x\nfirst_serial=0x%0.8x\ncount_limit=%d\n", Le32(h, job::kSNAddress),
                 Le32(h, job::kFirstSerial), Le32(h, job::kCountLimit));
  // The index is the SimArea value, 0 to 2, which also selects the imageBytes and blocksReceived
  // entries for that area.
  for (const AreaFile& f : kAreaFiles) {
    const auto i = static_cast<std::size_t>(f.area);
    text << f.name << "_bytes=" << job.imageBytes[i] << "\n" << f.name << "_blocks=" << job.blocksReceived[i] << "\n";
    WriteFileAtomically(folder / (std::string(f.name) + ".bin"), job.Image(f.area));
  }
  WriteFileAtomically(folder / "header.bin", h);
  const std::string s = text.str();
  // job.txt is renamed into place only after every image file and header.bin have been written.
  WriteFileAtomically(folder / "job.txt", ByteView(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

}  // namespace ravel

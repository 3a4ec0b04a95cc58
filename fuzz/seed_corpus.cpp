// Writes the seed corpus of every harness: small valid inputs made by the program's own writers
// (project files, the firmware packer, the request builders) and hand-built records and replies,
// laid out as each harness reads its input. Run by hand after a harness changes how it reads:
//   ravel_fuzz_seeds fuzz/corpus
#include <algorithm>
#include <iterator>
#include <limits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "line/flat_json.h"
#include "link/frame_codec.h"
#include "link/identification.h"
#include "link/request_builders.h"
#include "link/unit_link.h"
#include "job/firmware_file.h"
#include "ops/firmware_requests.h"
#include "sim/demo_firmware.h"
#include "sim/sim_firmware.h"
#include "job/chip_catalogue.h"
#include "job/chip_selection.h"
#include "job/project_file.h"
#include "line/journal.h"
#include "line/line_config.h"
#include "settings/log_config.h"

using namespace ravel;

namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// Builds an input as FuzzedDataProvider hands it back: byte strings from the front, integers
// from the back (the first one taken is the last byte, most significant byte first).
class Seed {
 public:
  // Maps the value to its offset above min and writes only as many bytes as the range needs, most
  // significant first, onto the back list. For Int<int>(3, 0, 3) the range is 3, so one byte,
  // 0x03, is written. For Full<std::uint16_t>(128) the range is 0xFFFF, so 0x00 then 0x80 are
  // pushed. Done reverses them, so the file ends 0x80 0x00, and the provider reads 0x00 first as
  // the high byte, giving 128.
  template <class T>
  Seed& Int(T value, T min, T max) {
    // Both bounds are widened to 64 bits before subtracting, so a signed type's negative minimum
    // still gives the right span modulo 2^64.
    const auto range = static_cast<std::uint64_t>(max) - static_cast<std::uint64_t>(min);
    // The value is expected to lie within [min, max]; only its distance from min is stored.
    const auto result = static_cast<std::uint64_t>(value) - static_cast<std::uint64_t>(min);
    std::size_t count = 0;
    while (count < sizeof(T) && (range >> (8 * count)) > 0) ++count;
    // A zero range (min equal to max) leaves count at 0 and writes no byte at all.
    for (std::size_t i = count; i-- > 0;) back_.push_back(static_cast<std::uint8_t>(result >> (8 * i)));
    return *this;
  }
  template <class T>
  Seed& Full(T value) {
    // Spans the whole type, so every byte of T is written: one for uint8, four for uint32, eight
    // for uint64.
    return Int<T>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max());
  }
  // One full byte, 1 or 0, so the harness's boolean reads the value from its lowest bit.
  Seed& Bool(bool b) { return Full<std::uint8_t>(b ? 1 : 0); }
  // Byte strings go to the front in call order, while integers go to the back, so chained calls
  // can mix both freely.
  Seed& Raw(const Bytes& bytes) {
    front_.insert(front_.end(), bytes.begin(), bytes.end());
    return *this;
  }
  Seed& Text(std::string_view text) { return Raw(Bytes(text.begin(), text.end())); }
  // ConsumeRandomLengthString(max): backslashes doubled, a backslash pair ends a shorter text.
  Seed& String(std::string_view text, std::size_t max) {
    // A single backslash would be read as the start of a terminator, so each one is written twice
    // to stay literal.
    for (const char c : text) {
      front_.push_back(static_cast<std::uint8_t>(c));
      if (c == '\\') front_.push_back('\\');
    }
    // At exactly max characters the provider stops by itself, so the terminator is added only for
    // shorter texts.
    if (text.size() < max) Text("\\;");
    return *this;
  }
  // Front bytes come first, then the back list reversed, so the first integer asked for ends up as
  // the file's last bytes.
  [[nodiscard]] Bytes Done() const {
    Bytes all = front_;
    all.insert(all.end(), back_.rbegin(), back_.rend());
    return all;
  }

 private:
  // Byte strings in the order the harness consumes them.
  Bytes front_;
  // Integer bytes in call order; they are reversed only when Done builds the input.
  Bytes back_;
};

// Creates the directory on every call, overwrites any earlier seed with the same name, and prints
// the path and size.
void Write(const fs::path& dir, std::string_view name, const Bytes& bytes) {
  fs::create_directories(dir);
  std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // string_view has no terminating zero, so the name is printed with an explicit length.
  std::printf("%s/%.*s: %zu bytes\n", dir.string().c_str(), static_cast<int>(name.size()), name.data(), bytes.size());
}

std::string HexByte(std::uint8_t b) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Upper-case digits, high nibble first: 0x2A gives "2A".
  return {kDigits[b >> 4], kDigits[b & 15]};
}

// Builds one Intel HEX line: length, big-endian address, type, data, then a two's-complement
// checksum. For the end record (no data, address 0, type 1) the sum is 1 and the checksum is 0xFF,
// giving ":00000001FF".
std::string HexRecord(std::uint8_t type, std::uint16_t address, const Bytes& data) {
  Bytes all = {static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(address >> 8),
               static_cast<std::uint8_t>(address), type};
  all.insert(all.end(), data.begin(), data.end());
  std::uint8_t sum = 0;
  std::string line = ":";
  for (const std::uint8_t b : all) {
    sum = static_cast<std::uint8_t>(sum + b);
    line += HexByte(b);
  }
  // When the sum is 0, 0x100 is truncated to 0x00, which is still the correct checksum.
  return line + HexByte(static_cast<std::uint8_t>(0x100 - sum)) + "\r\n";
}

// Builds one Motorola S-record. Its count byte covers the address, the data and the checksum. The
// checksum is the ones' complement of the byte sum. SRecord('9', 0, 2, {}) has count 3 and sum 3,
// so it gives "S9030000FC".
std::string SRecord(char type, std::uint32_t address, std::size_t addressBytes, const Bytes& data) {
  Bytes all = {static_cast<std::uint8_t>(addressBytes + data.size() + 1)};
  for (std::size_t i = addressBytes; i-- > 0;) all.push_back(static_cast<std::uint8_t>(address >> (8 * i)));
  all.insert(all.end(), data.begin(), data.end());
  std::uint8_t sum = 0;
  std::string line = {'S', type};
  for (const std::uint8_t b : all) {
    sum = static_cast<std::uint8_t>(sum + b);
    line += HexByte(b);
  }
  return line + HexByte(static_cast<std::uint8_t>(~sum)) + "\n";
}

// Values wrap after 0xFF, so Counting(300, 1) repeats from 0x00 after its 255th byte.
Bytes Counting(std::size_t n, std::uint8_t from) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(from + i);
  return b;
}

// The record harnesses' job set-up: a catalogue part by its position in catalogue order,
// its ranges as the chip dialog leaves them, empty lists, a destination.
std::size_t PartPosition(std::string_view part) {
  // Counts parts across all series in ChipSeriesList order, giving the flat index the harness
  // picks by.
  std::size_t n = 0;
  for (const ChipSeries& series : ChipSeriesList()) {
    for (const std::string_view p : series.parts) {
      if (p == part) return n;
      ++n;
    }
  }
  // An unknown part stops the program, so no seed is written with a wrong index.
  std::fprintf(stderr, "no part %.*s\n", static_cast<int>(part.size()), part.data());
  std::exit(1);
}
Seed& CatalogueJob(Seed& s, std::string_view part) {
  // The part index spans [0, kPartCount - 1] so that it matches the harness's range byte for byte;
  // the two booleans follow it in the harness's read order.
  return s.Int<std::size_t>(PartPosition(part), 0, kPartCount - 1).Bool(false).Bool(true);
}
// The record harnesses' reading: line by line, or the whole file answering OK.
Seed& ByLine(Seed& s) { return s.Bool(false); }
// Two booleans where ByLine writes one; they select the whole-file reading described above.
Seed& WholeFile(Seed& s) { return s.Bool(true).Bool(false); }
constexpr std::string_view kRaPart = "R7FA2E2A32DNK";     // 128 KB, 2 KB data flash, option rows
constexpr std::string_view kRh850Part = "R7F7010023xxx";  // data flash and user boot area

// Every Int, Bool and Raw call below must match the order and ranges of the harness's reads, or
// the seed decodes as different choices.
void RecordSeeds(const fs::path& root) {
  {
    // Record types: 02 is an extended segment address and 04 an extended linear address, both zero
    // here. The data follows at 0x0000, 0x0010 and 0x0100, and type 05 is a start address of
    // 0x00000100.
    std::string hex = HexRecord(0x02, 0, {0x00, 0x00});
    hex += HexRecord(0x04, 0, {0x00, 0x00});
    hex += HexRecord(0x00, 0x0000, Counting(16, 0));
    hex += HexRecord(0x00, 0x0010, Counting(16, 16));
    hex += HexRecord(0x00, 0x0100, Counting(8, 0x80));
    hex += HexRecord(0x05, 0, {0x00, 0x00, 0x01, 0x00});
    hex += ":00000001FF\r\n";
    Seed s;
    Write(root / "hex_record", "ra_main", ByLine(CatalogueJob(s, kRaPart).Int<int>(0, 0, 3)).Text(hex).Done());
  }
  {
    // The upper address word 0xFF20 places the next data at 0xFF200000; the word 0x0100 places the
    // one after at 0x01000000.
    std::string hex = HexRecord(0x04, 0, {0xFF, 0x20});
    hex += HexRecord(0x00, 0x0000, Counting(32, 0x40));
    hex += HexRecord(0x04, 0, {0x01, 0x00});
    hex += HexRecord(0x00, 0x0000, Counting(16, 0x60));
    hex += HexRecord(0x04, 0, {0x00, 0x00});
    // 32 bytes from 0xFFF0 run to 0x1000F, past the end of the 64 KB window set by the zero upper
    // word.
    hex += HexRecord(0x00, 0xFFF0, Counting(32, 0xA0));
    hex += ":00000001FF\r\n";
    Seed s;
    // The same text is written twice, once read line by line and once as a whole file, so both
    // reading paths start from valid input.
    Write(root / "hex_record", "rh850_areas", ByLine(CatalogueJob(s, kRh850Part).Int<int>(0, 0, 3)).Text(hex).Done());
    Seed w;
    Write(root / "hex_record", "rh850_areas_file",
          WholeFile(CatalogueJob(w, kRh850Part).Int<int>(0, 0, 3)).Text(hex).Done());
  }
  {
    // Upper word 0x0101 puts the 16 data bytes at 0x01010010. The destination choice is 3, the top
    // of its range, and the end record uses a bare LF.
    std::string hex = HexRecord(0x04, 0, {0x01, 0x01});
    hex += HexRecord(0x00, 0x0010, Counting(16, 0xC0));
    hex += ":00000001FF\n";
    Seed s;
    Write(root / "hex_record", "ra_option_area", WholeFile(CatalogueJob(s, kRaPart).Int<int>(3, 0, 3)).Text(hex).Done());
  }
  {
    // S0 is a header carrying "fuzz". S1, S2 and S3 carry 2-, 3- and 4-byte addresses. S5 gives
    // the count 3 of data records, and S9 ends the file.
    std::string mot = SRecord('0', 0, 2, {'f', 'u', 'z', 'z'});
    mot += SRecord('1', 0x0000, 2, Counting(16, 0));
    mot += SRecord('2', 0x000100, 3, Counting(16, 0x20));
    mot += SRecord('3', 0x40100000, 4, Counting(16, 0x50));
    mot += SRecord('5', 3, 2, {});
    mot += SRecord('9', 0, 2, {});
    Seed s;
    Write(root / "mot_record", "ra_main_and_data", ByLine(CatalogueJob(s, kRaPart).Int<int>(0, 0, 3)).Text(mot).Done());
    Seed w;
    Write(root / "mot_record", "ra_main_and_data_file",
          WholeFile(CatalogueJob(w, kRaPart).Int<int>(0, 0, 3)).Text(mot).Done());
  }
  {
    // All data uses S3 with 4-byte addresses; S6 is a 3-byte record count and S7 a 4-byte end
    // record.
    std::string mot = SRecord('3', 0xFF200000, 4, Counting(32, 0x10));
    mot += SRecord('3', 0x01000000, 4, Counting(16, 0x30));
    mot += SRecord('3', 0x00007FF0, 4, Counting(32, 0x70));
    mot += SRecord('6', 3, 3, {});
    mot += SRecord('7', 0, 4, {});
    Seed s;
    Write(root / "mot_record", "rh850_areas", ByLine(CatalogueJob(s, kRh850Part).Int<int>(0, 0, 3)).Text(mot).Done());
  }
  {
    // The Raw data sits at the front of the file and the integers at the back, whatever their
    // order in the chain.
    Seed s;
    Write(root / "bin_file", "ra_main",
          CatalogueJob(s, kRaPart).Int<int>(0, 0, 3).Full<std::uint32_t>(0).Raw(Counting(300, 1)).Done());
  }
  {
    Seed s;
    // Destination choice 1 with the same zero 32-bit value as above.
    Write(root / "bin_file", "rh850_data_area",
          CatalogueJob(s, kRh850Part).Int<int>(1, 0, 3).Full<std::uint32_t>(0).Raw(Counting(64, 7)).Done());
  }
  {
    Seed s;
    // The same shape as the first binary seed, but the full 32-bit value is 0x1008.
    Write(root / "bin_file", "rh850_main_at_offset",
          CatalogueJob(s, kRh850Part).Int<int>(0, 0, 3).Full<std::uint32_t>(0x1008).Raw(Counting(40, 3)).Done());
  }
}

// ---- project files ----

void SelectPart(Job& job, std::string_view part) {
  // A part that the chip dialog cannot find stops the program.
  const std::optional<ChipDialogChoice> choice = FindChipChoice(part);
  if (!choice) std::exit(1);
  // Resets the job first, because ProjectSeeds reuses one job for two parts and nothing from the
  // first may remain.
  job.ResetToStartup();
  BitBtnOKClick(job, *choice);
  ApplyOptionDefaults(job, part);
  // Both flags are set by hand after the dialog steps; they are not derived.
  job.ChipSelected = true;
  job.FileLoaded = true;
}

// The stored file without its last section (INDX for version 3, the block lists for 2).
Bytes OlderVersion(Bytes file, std::uint8_t version) {
  // The file ends with a 256-byte tail after a 4-byte sum; just before that sits the index
  // section, 4 + 1 + 1024 bytes.
  constexpr std::size_t kTrailer = 256 + 4;
  constexpr std::size_t kIndex = 4 + 1 + 1024;
  // Drops the sum and the tail together, the last 260 bytes.
  Bytes body(file.begin(), file.end() - kTrailer);
  body.resize(body.size() - kIndex);
  if (version == 2) {
    // The offset is 354 + 2049 + 3 + 1 + 2048 = 4455. The lists removed there are 1 + 3 + 4 × 512
    // = 2052 bytes.
    constexpr std::size_t kListsAt = 354 + 2049 + 3 + 1 + 2048;  // fixed part, keys, "CFG", R, job header
    constexpr std::size_t kLists = 1 + 3 + 4 * (128 + 128 + 256);
    body.erase(body.begin() + kListsAt, body.begin() + kListsAt + kLists);
  }
  // Byte 6 holds the version number.
  body[6] = version;
  std::uint32_t sum = 0;
  // The 32-bit sum of every remaining byte wraps on overflow. It is stored low byte first, then
  // the original 256-byte tail is put back unchanged.
  for (const std::uint8_t b : body) sum += b;
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(sum >> (8 * i)));
  body.insert(body.end(), file.end() - 256, file.end());
  return body;
}

// Both version-4 files come from WriteProjectFile. The older versions are cut down from the RA
// file and must decode before they are written.
void ProjectSeeds(const fs::path& root) {
  fuzz::FuzzConsole console;
  fuzz::FuzzClock clock;
  auto job = std::make_unique<Job>();
  const fs::path dir = root / "project_file";
  fs::create_directories(dir);

  SelectPart(*job, kRaPart);
  // 4 KB of main flash, ending at 0xFFF, filled with 0x00..0xFF repeated, in two block entries of
  // 2 KB each: 0–0x7FF and 0x800–0xFFF.
  job->chip.MainKBToProcess = 4;
  job->chip.MainRange.end = 0xFFF;
  std::copy_n(Counting(4096, 0).begin(), 4096, job->mainFlash.data());
  job->mainBlocks.entries = {0, 0x7FF, 0x800, 0xFFF};
  job->mainBlocks.count = 4;
  job->ObjectFileName = "ra_small.hex";
  if (!WriteProjectFile(dir / "ra_v4", *job, {}, {console, clock})) std::exit(1);

  // The same job is reused; SelectPart resets it before the RH850 values are set.
  SelectPart(*job, kRh850Part);
  // 8 KB of main flash filled from 9 upward, with one main range, a 1 KB data range at 0xFF200000
  // and a 1 KB extended range at 0x01000000.
  job->chip.MainKBToProcess = 8;
  job->chip.MainRange.end = 0x1FFF;
  job->chip.DataFlashKB = 1;
  job->chip.ExtFlashUnits = 4;
  job->settings.DataFlashUsed = true;
  job->settings.ExtAreaUsed = true;
  std::copy_n(Counting(8192, 9).begin(), 8192, job->mainFlash.data());
  job->mainBlocks.entries = {0, 0x1FFF};
  job->mainBlocks.count = 2;
  job->dataBlocks.entries = {0xFF200000, 0xFF2003FF};
  job->dataBlocks.count = 2;
  job->extBlocks.entries = {0x01000000, 0x010003FF};
  job->extBlocks.count = 2;
  job->ObjectFileName = "rh850_small.mot";
  if (!WriteProjectFile(dir / "rh850_v4", *job, {}, {console, clock})) std::exit(1);

  // The RA file is read back from disk, so the older versions are cut from exactly the bytes that
  // WriteProjectFile stored.
  std::ifstream in(dir / "ra_v4", std::ios::binary);
  const Bytes v4((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (const std::uint8_t version : {std::uint8_t{3}, std::uint8_t{2}}) {
    const Bytes older = OlderVersion(v4, version);
    ProjectFileInfo info;
    // Each cut-down file is decoded into the job before it is saved; one that fails to open stops
    // the program, and no seed is written for it.
    if (!DecodeProject(older, *job, info).ok()) {
      std::fprintf(stderr, "version %d seed does not open\n", version);
      std::exit(1);
    }
    Write(dir, version == 3 ? "ra_v3" : "ra_v2", older);
  }
}

// ---- firmware files ----

void FirmwareSeeds(const fs::path& root) {
  // Every image goes through PackFirmware; an empty packed result stops the program before any
  // file is written.
  const Bytes demo = sim::MakeDemoFirmwareImage(kShippedFirmwareVersion);
  const auto pack = [&](const Bytes& image, FirmwarePackOptions options) {
    const FirmwarePackResult packed = PackFirmware(image, options);
    if (packed.bytes.empty()) std::exit(1);
    return packed.bytes;
  };
  // The real demo image is packed with the shipped version; the other two pack counting bytes with
  // other option values.
  Write(root / "firmware_file", "Ravel300RHX.FWR", pack(demo, {std::string(kShippedFirmwareVersion), 1, {}}));
  Write(root / "firmware_file", "short_image", pack(Counting(100, 0), {"V9.99", 7, {}}));
  Write(root / "firmware_file", "no_version", pack(Counting(2048, 5), {"1.00", 3, std::uint16_t{0x1FFF}}));
}

// ---- device configuration ----

void ConfigSeeds(const fs::path& root) {
  const fs::path dir = root / "device_config";
  const auto text = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  // Plain LF lines. The port names mix case ("com7"), and the last one has a two-digit suffix.
  Write(dir, "four_units", text("[Connection]\nTOTDEV=4\nDEV1=COM3\nDEV2=com7\nDEV3=/dev/ttyUSB2\nDEV4=/dev/ttyUSB10\n"));
  // Starts with a comment and a section holding its own TOTDEV. The count is written "+10", and
  // DEV11 is beyond it. DEV5 has spaces around the '=' and after the value, and every line ends in
  // CRLF.
  Write(dir, "crlf_ten_units",
        text("; gang\r\n[Other]\r\nTOTDEV=2\r\n[Connection]\r\nTOTDEV=+10\r\nDEV1=COM1\r\nDEV10=COM10\r\nDEV11=COM11\r\n"
             "DEV5 = /dev/ttyACM0 \r\n"));
  // Text comes before any section, a DEV line comes before the count, and the count is not a
  // number.
  Write(dir, "bad_count", text("first line\n[Connection]\nDEV1=COM4\nTOTDEV=x1\n"));
}

// ---- commands from the line ----

void CommandSeeds(const fs::path& root) {
  const fs::path dir = root / "mqtt_command";
  const auto text = [](const std::string& t) { return Bytes(t.begin(), t.end()); };
  // "id" is written as a string here and as a number in the next seed, so both forms are covered.
  Write(dir, "auto", text(FlatJsonWriter().Add("id", "42").Add("command", "auto").Text()));
  Write(dir, "read_address",
        text(FlatJsonWriter().Number("id", 7).Add("command", "read-address").Add("start", "0x100").Number("length", 256).Text()));
  // The id holds a non-ASCII character as multi-byte UTF-8.
  Write(dir, "dynamic_code", text(FlatJsonWriter()
                                      .Add("id", "d\u00e9")
                                      .Add("command", "dynamic-code")
                                      .Add("address", "0x3FC")
                                      .Add("code", "12345678")
                                      .Text()));
  // Written by hand to cover what the writer never produces: a surrogate-pair escape, spaces
  // around ':' and ',', and an array with true, null and an exponent.
  Write(dir, "escapes", text(R"({ "id" : "\ud83d\ude00\n" , "command" : "stop", "x": [true, null, -1.5e-3] })"));
  Write(dir, "no_id", text(FlatJsonWriter().Add("command", "read-main").Add("file", "out.bin").Text()));
}

// ---- log configuration, journal, command line ----

void LogConfigSeeds(const fs::path& root) {
  const fs::path dir = root / "log_config";
  const auto bytes = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  // One seed from a default LogConfig and one with every field set, including a path with
  // non-ASCII characters.
  Write(dir, "program_named", bytes(LogConfigText(LogConfig{})));
  Write(dir, "operator_append", bytes(LogConfigText(LogConfig{true, 1, 2, "line 4/日志.log"})));
  // Written by hand with LF endings and keys that have no values.
  Write(dir, "lf_switched_off", bytes("[ConfigLog]\nDnLog\nCustomer\nCusDef1\nSpcFile=\n[EndCfg]\nEnLog\n"));
  // A file whose only section is not the log section.
  Write(dir, "not_a_log_config", bytes("[Connection]\r\nEnLog\r\n"));
}

void JournalSeeds(const fs::path& root) {
  const fs::path dir = root / "journal";
  const auto bytes = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  // Every field of the record is filled.
  const JournalRecord ok = {"2026-12-12T10:00:00+08:00", "ST-1", "3", "/dev/ttyUSB2", "program", "OK",
                            "Programming Success!", "0x0000002A", "0x1234ABCD", "job.opj", "1.250"};
  JournalRecord quoted = ok;
  quoted.result = "NG";
  // The message holds a newline, a comma and quotes, so the writer has to quote and escape it.
  quoted.message = "two\nlines, \"quoted\"";
  const std::string line = JournalLine(ok);
  // Cuts the final two characters of the line, so the file ends without them.
  Write(dir, "one_line", bytes(std::string_view(line).substr(0, line.size() - 2)));
  Write(dir, "day_file", bytes(JournalHeader() + line + JournalLine(quoted)));
  // A record a crash cut short inside its quoted field.
  const std::string torn = JournalLine(quoted);
  // No field before the message holds a newline, so the first '\n' falls inside the quoted
  // message.
  Write(dir, "torn_last_line", bytes(JournalHeader() + line + torn.substr(0, torn.find('\n'))));
}

void LineConfigSeeds(const fs::path& root) {
  const fs::path dir = root / "line_config";
  const auto bytes = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  // CRLF lines, spaces around '=', mixed-case keys and a relative folder.
  Write(dir, "station_and_folder", bytes("[Line]\r\nStation = Line 4 east\r\njournal=results/daily\r\n"));
  // An "Off" value in upper case and an empty station.
  Write(dir, "journal_off", bytes("; no journal here\nJOURNAL=Off\nstation=\n"));
  // An absolute folder, an unknown key and a line starting with '#'.
  Write(dir, "absolute_folder", bytes("journal=/var/lib/ravel/journal\nunknown=1\n#station=x\n"));
}

void CommandLineSeeds(const fs::path& root) {
  const fs::path dir = root / "command_line";
  const auto args = [](std::string_view t) { return Bytes(t.begin(), t.end()); };
  // The arguments are separated by NUL bytes. The lengths are given explicitly because a literal
  // holding '\0' would otherwise end at it: 18 + 1 + 3 = 22.
  Write(dir, "batch_auto_exit", args(std::string_view("/home/line/job.opj\0off", 22)));
  Write(dir, "batch", args("job.opj"));
  // "--open" (6) + NUL + "job.opj" (7) = 14.
  Write(dir, "open", args(std::string_view("--open\0job.opj", 14)));
}

// ---- frames ----

// What the request builders write to a port.
class CapturePort final : public SerialPort {
 public:
  // Holds only the latest write; each WriteData replaces the bytes.
  Bytes written;
  void OpenPort() override {}
  void ClosePort() override {}
  bool IsOpen() const override { return true; }
  bool WriteData(const std::uint8_t* data, std::size_t length) override {
    // Only the last write is kept, so a request sent in more than one write leaves only its final
    // part here.
    written.assign(data, data + length);
    return true;
  }
  bool Drain(int) override { return true; }
  const std::string& CommName() const override { return name_; }
  void SetCommName(const std::string& name) override { name_ = name; }

 private:
  std::string name_ = "seed";
};

// A small RA job and a link whose first unit writes to a capture port.
struct Host {
  fuzz::FuzzConsole console;
  fuzz::FuzzClock clock;
  // The job is declared before the link, so it already exists when the link is given a reference
  // to its chip.
  std::unique_ptr<Job> job = std::make_unique<Job>();
  std::unique_ptr<UnitLink> link = std::make_unique<UnitLink>(console, clock, job->chip);
  CapturePort port;
  UnitIndex unit{0};

  // An RA part with 8 KB of main flash and data flash on. SimSeeds relies on these values for its
  // block loop and its data block.
  Host() {
    SelectPart(*job, kRaPart);
    job->chip.MainKBToProcess = 8;
    job->settings.DataFlashUsed = true;
    link->AttachPort(unit, port);
  }
  template <class Send>
  Bytes Frame(Send send) {
    // Cleared first, so an empty result cannot carry bytes from the previous request.
    port.written.clear();
    // A builder that reports failure stops the program.
    if (!send()) std::exit(1);
    return port.written;
  }
};

// A zeroed packet with the command in byte 0, the device code and the payload. SealPacket is given
// the payload length to fill the rest; its result is ignored.
Bytes Packet(std::uint8_t command, const Bytes& payload) {
  Bytes p(kPacketHeaderSize + payload.size() + kPacketCrcSize, 0);
  p[0] = command;
  p[kOffsetDeviceCode] = kDefaultDeviceCode;
  std::copy(payload.begin(), payload.end(), p.begin() + kOffsetPayload);
  (void)SealPacket(p, static_cast<std::uint16_t>(payload.size()));
  return p;
}

// Encodes into a buffer sized for the worst case, then keeps what EncodeFrame wrote minus the
// trailer length.
Bytes UnitFrame(const Bytes& packet) {
  Bytes f(MaxRequestFrame(packet.size()));
  f.resize(EncodeFrame(packet, f) - kFrameTrailerLength);
  return f;
}

// Eight bytes: code, stage, result, then count and total low byte first, and a last byte that
// brings the sum of all eight to 0 modulo 256.
Bytes Report(std::uint8_t stage, std::uint8_t result, std::uint16_t count, std::uint16_t total) {
  Bytes r = {kProgressReportCode, stage, result, static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
             static_cast<std::uint8_t>(total), static_cast<std::uint8_t>(total >> 8), 0};
  std::uint8_t sum = 0;
  for (std::size_t i = 0; i < 7; ++i) sum = static_cast<std::uint8_t>(sum + r[i]);
  r[7] = static_cast<std::uint8_t>(0x100 - sum);
  return r;
}

// A zeroed header with the reply tag, the unit number and the text length, then the text and a
// zero byte. The length is truncated to 8 bits.
Bytes IdentifyPacket(std::uint8_t number, std::string_view text) {
  Bytes p(kOffsetIdentifyText, 0);
  std::copy(kIdentifyReplyTag.begin(), kIdentifyReplyTag.end(), p.begin());
  p[kOffsetUnitNumber] = number;
  p[kOffsetIdentifyTextLength] = static_cast<std::uint8_t>(text.size());
  p.insert(p.end(), text.begin(), text.end());
  p.push_back(0);
  return p;
}

void FrameSeeds(const fs::path& root, Host& host) {
  const fs::path dir = root / "frame_codec";
  // Each seed is a room size in [0, kPacketBlockSize], a full 32-bit value of 7 and the frame
  // bytes.
  const auto seed = [&](std::string_view name, const Bytes& frame, std::size_t room) {
    Write(dir, name, Seed().Int<std::size_t>(room, 0, kPacketBlockSize).Full<std::uint32_t>(7).Raw(frame).Done());
  };
  Job& job = *host.job;
  UnitLink& link = *host.link;
  // The first three seeds are requests written by the real builders; the rest are hand-built
  // replies.
  seed("job_header", host.Frame([&] { return SendJobHeader(link, host.unit, job, host.clock); }), kPacketBlockSize);
  seed("erase", host.Frame([&] { return SendChipOperation(link, host.unit, job, host.clock, ChipOperation::Erase); }),
       kPacketBlockSize);
  seed("standalone", host.Frame([&] { return SendRunStandalone(link, host.unit); }), 16);
  seed("status_reply", UnitFrame(Packet(0x93, {0x06, 0x00})), 64);
  seed("stage_report", UnitFrame(Report(0x40, 0, 3, 32)), 64);
  seed("identify_reply", UnitFrame(IdentifyPacket(3, "Ravel300RX V1.05")), 256);
  // 64 payload bytes equal to the frame-end value force escaping throughout, and one escape byte
  // at index 20 mixes both escaped kinds.
  Bytes escaped = Packet(0x9B, Bytes(64, kFrameEnd));
  escaped[20] = kFrameEsc;
  seed("escaped_data_reply", UnitFrame(escaped), kPacketBlockSize);
  // A frame one byte over the largest reply packet, followed in the same input by an ordinary
  // status reply.
  Bytes overlong = UnitFrame(Bytes(kMaxReplyPacket + 1, kFrameEnd));
  const Bytes next = UnitFrame(Packet(0x93, {0x06, 0x00}));
  overlong.insert(overlong.end(), next.begin(), next.end());
  seed("overlong_then_reply", overlong, kPacketBlockSize);
}

// ---- the receive path ----

// FuzzedDataProvider calls of fuzz_unit_link, one helper per operation.
class LinkSeed {
 public:
  // Reads in constructor order: unit index, the required-version string of at most 8 characters, a
  // 16-bit 128, five part bytes, and then the starting state with no operation selector before it.
  LinkSeed(std::size_t unit, std::string_view required, bool connected, bool busy, Stage stage) {
    s_.Int<std::size_t>(unit, 0, kMaxUnits - 1).String(required, 8).Full<std::uint16_t>(128);
    // An RA part of group 1: family, ChipCtrl, InterfaceCtrl, option rows, ID code length.
    s_.Full<std::uint8_t>(0x82).Full<std::uint8_t>(0).Full<std::uint8_t>(0).Full<std::uint8_t>(4).Full<std::uint8_t>(16);
    State(connected, busy, stage, false);
  }
  LinkSeed& Raw(const Bytes& bytes) {
    // Selector 0 of 0..7: the length and the bytes are delivered as they stand.
    s_.Int<int>(0, 0, 7).Int<std::size_t>(bytes.size(), 0, 2 * kMaxDelivery).Raw(bytes);
    return Whole(bytes.size());
  }
  LinkSeed& Reply(const Bytes& header, const Bytes& payload) {
    // Selector 1: the payload length, then the header and payload bytes, and a false flag.
    s_.Int<int>(1, 0, 7).Int<std::uint16_t>(static_cast<std::uint16_t>(payload.size()), 0, kMaxReplyData + 16);
    s_.Raw(header).Raw(payload).Bool(false);
    // The packet is sealed and framed here only to learn the framed length, so the single piece
    // size covers the whole frame.
    Bytes packet = header;
    packet.resize(kPacketHeaderSize + payload.size() + kPacketCrcSize);
    std::copy(payload.begin(), payload.end(), packet.begin() + kOffsetPayload);
    (void)SealPacket(packet, static_cast<std::uint16_t>(payload.size()));
    return Whole(UnitFrame(packet).size());
  }
  LinkSeed& StageReport(std::uint8_t stage, std::uint8_t result, std::uint16_t count, std::uint16_t total) {
    // Selector 2: only report bytes 1 to 6 are written. The code and checksum are not, yet the
    // piece size still comes from the full framed report.
    s_.Int<int>(2, 0, 7);
    const Bytes r = Report(stage, result, count, total);
    for (std::size_t i = 1; i < 7; ++i) s_.Full<std::uint8_t>(r[i]);
    return Whole(UnitFrame(r).size());
  }
  LinkSeed& Identify(std::uint8_t number, int prefix, std::string_view text) {
    // Selector 3: the unit number, a prefix choice in 0..2, text of at most 200 characters and a
    // true flag. The frame length counts the chosen prefix plus the text.
    s_.Int<int>(3, 0, 7).Full<std::uint8_t>(number).Int<int>(prefix, 0, 2).String(text, 200).Bool(true);
    static constexpr std::string_view kPrefixes[] = {kExpectedModel, kLoaderModel, ""};
    const std::string all = std::string(kPrefixes[prefix]) + std::string(text);
    Bytes p(kOffsetIdentifyText, 0);
    p.insert(p.end(), all.begin(), all.end());
    return Whole(UnitFrame(p).size());
  }
  LinkSeed& Run(std::size_t n, std::uint8_t b) {
    // Selector 6: n bytes all equal to b, with n up to three frame buffers.
    s_.Int<int>(6, 0, 7).Int<std::size_t>(n, 0, 3 * kFrameBufferSize).Full<std::uint8_t>(b);
    return Whole(n);
  }
  LinkSeed& LineError() {
    // Selector 4 reads nothing further.
    s_.Int<int>(4, 0, 7);
    return *this;
  }
  LinkSeed& State(bool connected, bool busy, Stage stage, bool asOperation = true) {
    // Selector 5, except in the constructor, where the first state is read without one.
    if (asOperation) s_.Int<int>(5, 0, 7);
    s_.Bool(connected).Bool(busy).Full<std::uint8_t>(static_cast<std::uint8_t>(stage));
    return *this;
  }
  LinkSeed& Begin(std::uint16_t total, bool blockCounted) {
    // Selector 7: a full 16-bit total and a flag.
    s_.Int<int>(7, 0, 7).Full<std::uint16_t>(total).Bool(blockCounted);
    return *this;
  }
  [[nodiscard]] Bytes Done() const { return s_.Done(); }

 private:
  // The harness delivers in one piece when the first piece takes it all.
  LinkSeed& Whole(std::size_t n) {
    // Since the size equals the range's maximum, the first piece takes everything; a zero length
    // reads no piece size.
    if (n > 0) s_.Int<std::size_t>(n, 0, n);
    return *this;
  }
  Seed s_;
};

void LinkSeeds(const fs::path& root) {
  const fs::path dir = root / "unit_link";
  // An 8-byte header with command 0x93 and the device code; Reply copies it and seals the rest.
  const Bytes header = {0x93, 0, 0, kDefaultDeviceCode, 0, 0, 0, 0};
  Write(dir, "identify_then_operation",
        LinkSeed(0, "V1.05", false, false, Stage::Idle)
            .Identify(1, 0, "X V1.05, 2026")
            .Begin(100, false)
            .State(true, true, Stage::Erase)
            .StageReport(0x10, 0, 0, 0)
            .StageReport(0x30, 0, 0, 0)
            .Reply(header, {0x06, 0x00})
            .Done());
  Write(dir, "download_and_standalone",
        LinkSeed(4, "V1.05", true, true, Stage::LoadMain)
            .Reply({0x55, 0, 0, kDefaultDeviceCode, 0, 0, 0, 0}, {0x06, 0x00})
            .StageReport(0x40, 0, 0, 8)
            .StageReport(0x40, 0, 7, 8)
            .StageReport(0x70, 0, 0, 0)
            .StageReport(0xF0, 0x06, 1, 1)
            .Done());
  Bytes verify(10, 0);
  verify[0] = 0x06;
  // A 10-byte payload beginning 0x06, followed by a line error after the reply.
  Write(dir, "verify_data_reply",
        LinkSeed(2, "", true, true, Stage::VerifyMain).Reply(header, verify).LineError().Done());
  Write(dir, "option_read_reply",
        LinkSeed(0, "", true, true, Stage::ReadOption).Reply(header, Counting(64, 0x30)).Done());
  // Required version V2.00: a loader-prefixed identify with empty text, then one with the expected
  // prefix, then a raw frame with other text.
  Write(dir, "loader_and_old_firmware",
        LinkSeed(1, "V2.00", false, false, Stage::Idle)
            .Identify(2, 1, "")
            .Identify(2, 0, "X V1.05")
            .Raw(UnitFrame(IdentifyPacket(5, "Other V1.00")))
            .Done());
  // Leading bytes before the first frame, two frames in one delivery, and trailing bytes that
  // carry on into the next delivery.
  Bytes frames = {0xFF, 0xC0, 0xC0};
  const Bytes a = UnitFrame(Packet(0x93, {0x06, 0x00}));
  const Bytes b = UnitFrame(Report(0x50, 0, 0, 4));
  frames.insert(frames.end(), a.begin(), a.end());
  frames.insert(frames.end(), b.begin(), b.end());
  frames.insert(frames.end(), {0xC0, 0x01, 0xDB});
  Write(dir, "frames_in_one_delivery",
        LinkSeed(9, "V1.05", true, true, Stage::ReadChecksum).Raw(frames).Raw({0xDC, 0x02, 0xC0}).Done());
  // A lone end byte, then a run as long as the frame buffer, then an ordinary reply.
  Write(dir, "overlong_frame",
        LinkSeed(3, "", true, true, Stage::ReadMain).Raw({kFrameEnd}).Run(kFrameBufferSize, 0x55).Reply(header, {0x06, 0}).Done());
}

// ---- the simulated unit ----

class SimSeed {
 public:
  // A unit without faults, host mode, no line limit.
  SimSeed() {
    // The fixed set-up reads come in this order and must match the harness exactly.
    s_.Full<std::uint8_t>(1).Bool(false).Bool(false).Bool(false);
    s_.Int<int>(0, 0, 1000).Int<int>(0, 0, 1000).Bool(false).Full<std::uint64_t>(0).Full<std::uint32_t>(1);
    s_.Int<std::uint32_t>(0, 0, 8).Bool(false).Int<std::uint32_t>(0, 0, 8).Bool(false);
    s_.Bool(false).Bool(false).Int<int>(0, 0, 100000).Int<std::uint32_t>(0, 0, 8).Bool(false).Bool(false);
  }
  SimSeed& Raw(const Bytes& bytes) {
    // Selector 0 of 0..8, a length of at most 4600, the bytes, then a wait of 20000.
    s_.Int<int>(0, 0, 8).Int<std::size_t>(bytes.size(), 0, 4600).Raw(bytes);
    // Longer input stops the program before any seed is written, since the length would not fit
    // its range.
    if (bytes.size() > 4600) std::exit(1);
    return Wait(20000);
  }
  SimSeed& IdentifyQuery() {
    // Selector 3, then a wait of 1000.
    s_.Int<int>(3, 0, 8);
    return Wait(1000);
  }
  SimSeed& InsertChip() {
    // Selector 5, then a wait of 1000000.
    s_.Int<int>(5, 0, 8);
    return Wait(1000000);
  }
  SimSeed& Wait(int us) {
    // Selector 8 with a value in 0..5000000.
    s_.Int<int>(8, 0, 8).Int<int>(us, 0, 5000000);
    return *this;
  }
  [[nodiscard]] Bytes Done() const { return s_.Done(); }

 private:
  Seed s_;
};

void SimSeeds(const fs::path& root, Host& host) {
  const fs::path dir = root / "sim_unit";
  Job& job = *host.job;
  UnitLink& link = *host.link;
  const UnitIndex u = host.unit;
  Clock& clock = host.clock;
  // Frames a chip operation through the shared host, so each one captures only that request's
  // bytes.
  const auto op = [&](ChipOperation o) { return host.Frame([&] { return SendChipOperation(link, u, job, clock, o); }); };

  SimSeed download;
  download.IdentifyQuery().Raw(host.Frame([&] { return SendJobHeader(link, u, job, clock); }));
  // With MainKBToProcess set to 8 in Host, b takes 0 and 4, giving two main blocks.
  for (std::uint16_t b = 0; b < job.chip.MainKBToProcess; b += 4)
    download.Raw(host.Frame([&] { return SendMainImageBlock(link, u, job, b); }));
  // Data block 0 is sent because Host turned data flash on.
  download.Raw(host.Frame([&] { return SendDataImageBlock(link, u, job, 0); }));
  download.Raw(host.Frame([&] { return SendRunStandalone(link, u); })).InsertChip();
  Write(dir, "download_and_standalone", download.Done());

  SimSeed chip;
  chip.Raw(op(ChipOperation::BlankCheck)).Raw(op(ChipOperation::Erase));
  chip.Raw(host.Frame([&] { return SendProgramBlock(link, u, job, clock, ImageRegion::Main, 0); }));
  chip.Raw(op(ChipOperation::VerifyMain)).Raw(op(ChipOperation::ReadChecksum));
  chip.Raw(host.Frame([&] { return SendReadBlock(link, u, job, clock, ImageRegion::Main, 0); }));
  chip.Raw(host.Frame([&] { return SendReadAddressRange(link, u, job, clock, 0x100, 64); }));
  chip.Raw(op(ChipOperation::WriteOption)).Raw(op(ChipOperation::ReadOption));
  Write(dir, "chip_operations", chip.Done());

  FirmwareState firmware;
  // A demo image packed as V2.00 is decoded back into a FirmwareState, so the block count and
  // blocks come from the same path the program uses; a failed decode stops the program.
  const FirmwarePackResult packed =
      PackFirmware(sim::MakeDemoFirmwareImage("V2.00"), {"V2.00", 5, {}});
  if (!DecodeFirmware(packed.bytes, firmware).ok()) std::exit(1);
  SimSeed upgrade;
  // One block for each number up to FirmwareBlockCount of the decoded end address, then the done
  // request and an identify query.
  for (std::uint16_t b = 0; b < FirmwareBlockCount(firmware.EndAddress); ++b)
    upgrade.Raw(host.Frame([&] { return SendFirmwareBlock(link, u, firmware, b, clock); }));
  upgrade.Raw(host.Frame([&] { return SendFirmwareDone(link, u); })).IdentifyQuery();
  Write(dir, "firmware_upgrade", upgrade.Done());
}

}  // namespace

int main(int argc, char** argv) {
  // Exactly one argument, the corpus root, is accepted; anything else returns 2.
  if (argc != 2) {
    std::fprintf(stderr, "usage: ravel_fuzz_seeds CORPUS_DIR\n");
    return 2;
  }
  const fs::path root = argv[1];
  RecordSeeds(root);
  ProjectSeeds(root);
  FirmwareSeeds(root);
  ConfigSeeds(root);
  CommandSeeds(root);
  LogConfigSeeds(root);
  JournalSeeds(root);
  CommandLineSeeds(root);
  LineConfigSeeds(root);
  // The host is built only after the file seeds. FrameSeeds and SimSeeds share it, while LinkSeeds
  // builds its inputs by hand and needs none.
  Host host;
  FrameSeeds(root, host);
  LinkSeeds(root);
  SimSeeds(root, host);
  return 0;
}

// ravel300rx-fwpack: builds a unit firmware file from an image and a version text.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "job/firmware_file.h"
#include "sim/demo_firmware.h"

namespace {

constexpr const char* kUsage =
    "usage: ravel300rx-fwpack IMAGE VERSION OUT.FWR\n"
    "       ravel300rx-fwpack --demo-image VERSION OUT.BIN\n";

// Gives false for a path that is missing or is not a regular file, and on a stream read error. An
// empty regular file gives true with no bytes.
bool ReadAll(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// Writes beside the target and renames, so a failed run leaves an earlier file whole.
bool WriteAll(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::filesystem::path temp = path;
  temp += ".part";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The stream is checked after close, so a failed flush of the last bytes also counts as a
    // failure. The partial temp file is then removed.
    if (!out) {
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return false;
    }
  }
  std::error_code ec;
  // The rename replaces any existing target file.
  std::filesystem::rename(temp, path, ec);
  return !ec;
}

// The same inputs give the same file, so builds are reproducible.
std::uint32_t SeedOf(const std::vector<std::uint8_t>& image, std::string_view version) {
  // This is 32-bit FNV-1a over the image bytes and then the version characters, so a change to
  // either one gives another seed.
  std::uint32_t h = 2166136261u;
  const auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 16777619u; };
  for (const std::uint8_t b : image) mix(b);
  for (const char c : version) mix(static_cast<std::uint8_t>(c));
  return h;
}

int Fail(const std::string& what) {
  std::fprintf(stderr, "ravel300rx-fwpack: %s\n", what.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The demo form is tested before the usage check, because its first argument begins with a dash.
  if (argc == 4 && std::strcmp(argv[1], "--demo-image") == 0) {
    if (!WriteAll(argv[3], ravel::sim::MakeDemoFirmwareImage(argv[2])))
      return Fail(std::string("cannot write ") + argv[3]);
    return 0;
  }
  // Any other first argument that begins with '-' is treated as a mistyped option, not as an image
  // path.
  if (argc != 4 || argv[1][0] == '-') {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::vector<std::uint8_t> image;
  if (!ReadAll(argv[1], image)) return Fail(std::string("cannot read ") + argv[1]);
  ravel::FirmwarePackOptions options;
  options.version = argv[2];
  options.seed = SeedOf(image, options.version);
  const ravel::FirmwarePackResult packed = ravel::PackFirmware(image, options);
  // An empty byte vector is taken as a refusal, and its error text is printed.
  if (packed.bytes.empty()) return Fail(packed.error);
  if (!WriteAll(argv[3], packed.bytes)) return Fail(std::string("cannot write ") + argv[3]);
  return 0;
}

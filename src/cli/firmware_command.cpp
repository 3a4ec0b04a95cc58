/*
 * Runs the firmware command's two forms. show loads a file with LoadFirmwareFile into a
 * FirmwareState and prints its version, end address, length and block count. pack reads a raw
 * image, passes it to PackFirmware with the version text and writes the result through
 * AtomicFileWriter. RunFirmware picks the form only by exact argument count and first word.
 */
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

#include "base/file_io.h"
#include "base/format.h"
#include "cli/cli_commands.h"
#include "job/firmware_file.h"

namespace ravel::cli {
namespace {

void Usage(std::ostream& out) {
  out << "usage: ravel300rx-cli firmware show FILE.FWR\n"
         "       ravel300rx-cli firmware pack IMAGE VERSION OUT.FWR\n"
         "show: checks a unit firmware file as the program does at start-up and prints its version,\n"
         "end address E, length L and the number of blocks an upgrade sends.\n"
         "pack: builds a firmware file from a raw image (at most 0x8000 bytes, placed at 0x1000)\n"
         "and a version text such as V1.06. Exit status: 0 done, 1 refused, 2 bad usage.\n";
}

// Show reports an invalid file on stdout, since that verdict is its answer, but returns status 1.
int Show(const std::string& file) {
  auto firmware = std::make_unique<FirmwareState>();
  const FirmwareLoadResult r = LoadFirmwareFile(file, *firmware);
  if (!r.ok()) {
    std::cout << "invalid: " << r.message << '\n';
    return 1;
  }
  std::cout << "valid\n"
            << "Version: " << firmware->VersionText() << '\n'
            << Format("E:       0x%0.4x\n", firmware->EndAddress)
            << Format("L:       %d bytes\n", firmware->DataLength)
            << Format("Blocks:  %d\n", FirmwareBlockCount(firmware->EndAddress));
  return 0;
}

int Pack(const std::string& image, const std::string& version, const std::string& out) {
  std::ifstream in(image, std::ios::binary);
  if (!in) {
    std::cerr << "firmware pack: cannot read \"" << image << "\"\n";
    return 1;
  }
  // The whole image is read as bytes; PackFirmware signals a refusal with empty bytes and puts the
  // reason in error.
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  FirmwarePackOptions options;
  options.version = version;
  const FirmwarePackResult packed = PackFirmware(bytes, options);
  if (packed.bytes.empty()) {
    std::cerr << "firmware pack: " << packed.error << '\n';
    return 1;
  }
  AtomicFileWriter writer(out);
  // Open, Write and Commit run in that order and the chain stops at the first failure, whose
  // message error() then gives.
  if (!writer.Open() || !writer.Write(packed.bytes.data(), packed.bytes.size()) || !writer.Commit()) {
    std::cerr << "firmware pack: " << writer.error() << '\n';
    return 1;
  }
  // The count printed is the size of the raw image, not of the packed file.
  std::cout << Format("packed %d image bytes as %s into %s\n", bytes.size(), version, out);
  return 0;
}

}  // namespace

int RunFirmware(const std::vector<std::string>& args) {
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    Usage(std::cout);
    return 0;
  }
  // "show" needs exactly one more argument and "pack" exactly three; anything else prints usage
  // with status 2.
  if (args.size() == 2 && args[0] == "show") return Show(args[1]);
  if (args.size() == 4 && args[0] == "pack") return Pack(args[1], args[2], args[3]);
  Usage(std::cerr);
  return 2;
}

}  // namespace ravel::cli

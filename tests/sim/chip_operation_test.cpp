#include <gtest/gtest.h>

#include "sim_test_util.h"

namespace ravel::testing {
namespace {

class SimChipOperations : public ::testing::Test {
 protected:
  Bytes Ask(const Bytes& request) { return wire.Ask(request); }
  Bytes Op(ChipOperation op) { return Ask(host.ChipOperation(op)); }
  std::uint8_t BlankFlags() {
    const Bytes r = Op(ChipOperation::BlankCheck);
    EXPECT_EQ(StatusOf(r), 0x06);
    EXPECT_EQ(PayloadLength(r), 2) << "status replies carry the flags byte";
    return r.size() > 9 ? r[9] : 0xFF;
  }
  // Programs every block of the three areas as the host's program steps send them.
  void ProgramAll() {
    for (std::uint16_t b = 0; b < job->chip.MainKBToProcess; b += 4)
      ASSERT_EQ(StatusOf(Ask(host.Program(ImageRegion::Main, b))), 0x06) << b;
    for (std::uint16_t b = 0; b < job->chip.DataFlashKB; b += 4)
      ASSERT_EQ(StatusOf(Ask(host.Program(ImageRegion::Data, b))), 0x06) << b;
    for (std::uint16_t b = 0; b < job->chip.ExtFlashUnits / 4; b += 4)
      ASSERT_EQ(StatusOf(Ask(host.Program(ImageRegion::Ext, b))), 0x06) << b;
  }
  Bytes ReadArea(ImageRegion cmd, std::uint16_t kb) {
    Bytes all;
    for (std::uint16_t b = 0; b < kb; b += 4) {
      const Bytes r = Ask(host.Read(cmd, b));
      EXPECT_EQ(StatusOf(r), 0x00);
      EXPECT_EQ(PayloadLength(r), 4096);
      all.insert(all.end(), r.begin() + 8, r.end() - 2);
    }
    all.resize(kb * 1024u);
    return all;
  }

  std::unique_ptr<Job> job = MakeJob();
  FakeClock clock;
  HostRequests host{*job, clock};
  UnitWire wire;
};

TEST_F(SimChipOperations, ProgrammedChipVerifiesReadsBackAndErases) {
  EXPECT_EQ(BlankFlags(), 0);
  ProgramAll();

  const Bytes verify = Op(ChipOperation::VerifyMain);
  ASSERT_EQ(StatusOf(verify), 0x00) << "verify is a data reply";
  EXPECT_EQ(verify[9], 0);
  EXPECT_EQ(ReplyWord(verify, 10), job->mainSums.chip32);
  EXPECT_EQ(ReplyWord(verify, 14), job->extSums.chip32);
  EXPECT_EQ(ReplyWord(verify, 18), job->dataSums.chip32);
  const Bytes sums = Op(ChipOperation::ReadChecksum);
  EXPECT_EQ(StatusOf(sums), 0x00);
  EXPECT_EQ(ReplyWord(sums, 10), job->mainSums.chip32);
  EXPECT_EQ(ReplyWord(sums, 14), job->extSums.chip32);
  EXPECT_EQ(ReplyWord(sums, 18), job->dataSums.chip32);
  for (const auto& [op, sum] : {std::pair{ChipOperation::VerifyExt, job->extSums.chip32},
                               std::pair{ChipOperation::VerifyData, job->dataSums.chip32}}) {
    const Bytes single = Op(op);
    EXPECT_EQ(single[8], 0x06);
    EXPECT_EQ(ReplyWord(single, 10), sum);
  }

  EXPECT_EQ(ReadArea(ImageRegion::Main, job->chip.MainFlashKB), Bytes(job->mainFlash.data(), job->mainFlash.data() + 64 * 1024));
  EXPECT_EQ(ReadArea(ImageRegion::Data, job->chip.DataFlashKB), Bytes(job->dataFlash.data(), job->dataFlash.data() + 16 * 1024));
  EXPECT_EQ(ReadArea(ImageRegion::Ext, 4), Bytes(job->extFlash.data(), job->extFlash.data() + 4096));

  EXPECT_EQ(BlankFlags(), 0x07);
  EXPECT_EQ(StatusOf(Op(ChipOperation::Erase)), 0x06);
  EXPECT_EQ(BlankFlags(), 0);
}

TEST_F(SimChipOperations, VerifyComparesWithTheSumTheJobAsks) {
  ProgramAll();
  // "Use CRC Sum" off: the 32-bit additive sum of each area.
  job->settings.InterfaceCtrl = 0x10;
  job->mainSums.chip32 = ByteSum32(job->mainFlash.data(), 64 * 1024);
  job->dataSums.chip32 = ByteSum32(job->dataFlash.data(), 16 * 1024);
  job->extSums.chip32 = ByteSum32(job->extFlash.data(), 4096);
  Bytes verify = Op(ChipOperation::VerifyMain);
  EXPECT_EQ(verify[9], 0);
  EXPECT_EQ(ReplyWord(verify, 10), job->mainSums.chip32);

  // A job whose main and data images differ from the chip: the unit flags both areas and
  // reports its own sums.
  const std::uint32_t chipMain = job->mainSums.chip32;
  job->mainSums.chip32 += 1;
  job->dataSums.chip32 += 1;
  verify = Op(ChipOperation::VerifyMain);
  EXPECT_EQ(verify[9], 0x05);
  EXPECT_NE(verify[8], 0x06);
  EXPECT_EQ(ReplyWord(verify, 10), chipMain);
  EXPECT_NE(Op(ChipOperation::VerifyData)[8], 0x06);
  EXPECT_EQ(Op(ChipOperation::VerifyExt)[8], 0x06);

  // Areas the job does not program are not compared.
  job->settings.AreaCtrl = 0;
  EXPECT_EQ(Op(ChipOperation::VerifyMain)[9], 0x01);
}

TEST_F(SimChipOperations, EraseAndBlankCheckCoverTheAreasTheJobNames) {
  ProgramAll();
  job->settings.AreaCtrl = 0;  // main flash only
  EXPECT_EQ(BlankFlags(), 0x01);
  EXPECT_EQ(StatusOf(Op(ChipOperation::Erase)), 0x06);
  EXPECT_EQ(BlankFlags(), 0);
  job->settings.AreaCtrl = 0x0F;
  EXPECT_EQ(BlankFlags(), 0x06) << "data flash and ext. area kept their data";
}

TEST_F(SimChipOperations, ProgrammingOverDataOnlyClearsBits) {
  ASSERT_EQ(StatusOf(Ask(host.Program(ImageRegion::Main, 0))), 0x06);
  const std::uint8_t first = job->mainFlash[0];
  job->mainFlash[0] = static_cast<std::uint8_t>(~first);
  ASSERT_EQ(StatusOf(Ask(host.Program(ImageRegion::Main, 0))), 0x06);
  EXPECT_EQ(wire.unit.Chip().Area(SimArea::Main)[0], 0x00) << "flash is AND-ed, as without an erase";
}

TEST_F(SimChipOperations, AddressReadReturnsWholeLinesOfTheAreaAddressed) {
  ProgramAll();
  struct Window {
    std::uint32_t start;
    std::uint16_t count;
    std::size_t replyBytes;
    const std::uint8_t* expected;
  };
  const Window windows[] = {
      {kDataStart + 0x10, 8, 256, job->dataFlash.data() + 0x10},  // a short dump still shows 16 lines
      {0x2000, 0x1000, 4096, job->mainFlash.data() + 0x2000},
      {kExtStart + 0x100, 0x30, 256, job->extFlash.data() + 0x100},
  };
  for (const Window& w : windows) {
    const Bytes r = Ask(host.AddressRead(w.start, w.count));
    ASSERT_EQ(PayloadLength(r), w.replyBytes) << std::hex << w.start;
    EXPECT_TRUE(std::equal(r.begin() + 8, r.begin() + 8 + static_cast<std::ptrdiff_t>(w.count), w.expected)) << std::hex << w.start;
  }
}

// Where the option read puts the option data, per family, as the host's printouts read it.
struct OptionReadCase {
  const char* name;
  std::uint8_t family;
  std::uint8_t chipCtrl;
  std::uint8_t interfaceCtrl;
  std::uint16_t length;
  std::vector<std::pair<std::size_t, std::size_t>> placed;  // (option buffer offset, reply payload offset) of 4-byte runs
};

class SimOptionRead : public ::testing::TestWithParam<OptionReadCase> {};

TEST_P(SimOptionRead, PlacesTheWrittenOptionDataWhereThePrintoutReadsIt) {
  const OptionReadCase& c = GetParam();
  auto job = MakeJob();
  job->settings.ChipFamily = c.family;
  job->settings.ChipCtrl = c.chipCtrl;
  job->settings.InterfaceCtrl = c.interfaceCtrl;
  const Bytes content = RandomBytes(kOptionBufferSize, 99);
  std::copy(content.begin(), content.end(), job->option.data());
  FakeClock clock;
  HostRequests host(*job, clock);
  UnitWire wire;
  ASSERT_EQ(StatusOf(wire.Ask(host.ChipOperation(ChipOperation::WriteOption))), 0x06);
  const Bytes r = wire.Ask(host.ChipOperation(ChipOperation::ReadOption));
  ASSERT_EQ(StatusOf(r), 0x00);
  ASSERT_EQ(PayloadLength(r), c.length);
  for (const auto& [from, to] : c.placed) {
    EXPECT_EQ(Bytes(r.begin() + 8 + static_cast<std::ptrdiff_t>(to), r.begin() + 12 + static_cast<std::ptrdiff_t>(to)),
              Bytes(content.begin() + static_cast<std::ptrdiff_t>(from), content.begin() + static_cast<std::ptrdiff_t>(from) + 4))
        << "option bytes " << from << " at P" << to;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Families, SimOptionRead,
    ::testing::Values(
        // RH850: security byte P0, option words from P32, ID code from P128.
        OptionReadCase{"RH850", 0x12, 0, 0, 256, {{0, 0}, {32, 32}, {60, 60}, {128, 128}, {140, 140}}},
        // RA group 1, interface bit 0 set: AWSC P8, AWS P16, ID groups at 24, 32, 40, 48.
        OptionReadCase{"RaGroup1Swd", 0x81, 1, 1, 64, {{8, 8}, {16, 16}, {24, 24}, {48, 48}}},
        // RA group 1, interface bit 0 clear, no AWSC: AWS P0, the 16 ID bytes from P8.
        OptionReadCase{"RaGroup1Uart", 0x81, 0, 0, 64, {{16, 0}, {24, 8}, {32, 12}, {40, 16}, {48, 20}}},
        // RA group 2 (variant B layout): ID P0..P15 from groups 0, 8, 16, 24; FAWS/FAWE at P20.
        OptionReadCase{"RaGroup2", 0x90, 2, 0, 64, {{0, 0}, {8, 4}, {16, 8}, {24, 12}, {20, 20}}},
        // RA6M4 class: the option-setting image from P64.
        OptionReadCase{"Ra6M4Class", 0xA1, 6, 0, 576, {{0, 64}, {0x80, 0xC0}, {0x1C0, 0x200}, {0x200, 0}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ravel::testing

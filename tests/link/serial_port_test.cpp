/*
 * Tests TComm directly against a pseudo terminal whose master end stands in for the device. The
 * checks cover default and unit settings, how settings become termios flags read back through a
 * second slave descriptor, and setting changes while open. They also cover where received blocks
 * end (read interval, 0xC0 delimiter, 2048-byte cap), megabyte transfers in both directions,
 * refused opens with their messages and advice, exclusive access, hangup requests, closing under
 * load and draining. The TCommOnPty fixture names the port and registers callbacks but does not
 * open it, and deliveries only run while a test drives the event loop.
 */
#include "link/serial_port.h"

#include <fcntl.h>

#include <cerrno>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/event_loop.h"
#include "line_speed_probe.h"
#include "pseudo_terminal.h"
#include "test_bytes.h"

namespace ravel {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::PseudoTerminal;
using testing::RandomBytes;
using namespace std::chrono_literals;

// Used to compare the descriptor count before and after a failed open, so any descriptor left
// behind shows as a difference.
int OpenFdCount() {
  int n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A plain descriptor of the slave, opened before the port takes it, to read the line back.
class SlaveProbe {
 public:
  // fd_ stays negative if the open fails, and the destructor closes only a valid descriptor.
  explicit SlaveProbe(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) {}
  ~SlaveProbe() {
    if (fd_ >= 0) ::close(fd_);
  }
  [[nodiscard]] int fd() const { return fd_; }
  // Reads the slave's current settings. A failing tcgetattr is recorded as a test failure, and a
  // zeroed struct is returned.
  [[nodiscard]] termios Line() const {
    termios t{};
    EXPECT_EQ(::tcgetattr(fd_, &t), 0);
    return t;
  }

 private:
  int fd_;
};

class TCommOnPty : public ::testing::Test {
 protected:
  TCommOnPty() {
    comm.SetCommName(pty.path());
    comm.SetProperties(UnitPortProperties());
    // Each delivery is stored as its own block, so tests can check where blocks end as well as the
    // joined bytes.
    comm.OnReceiveData([this](const std::uint8_t* d, std::size_t n) { blocks.emplace_back(d, d + n); });
    comm.OnRequestHangup([this] { ++hangups; });
  }

  [[nodiscard]] Bytes Received() const {
    Bytes all;
    for (const auto& b : blocks) all.insert(all.end(), b.begin(), b.end());
    return all;
  }
  bool RunUntilReceived(std::size_t n, std::chrono::milliseconds limit = 10s) {
    return loop.RunUntil([&] { return Received().size() >= n; }, limit);
  }

  EventLoop loop;
  PseudoTerminal pty;
  TComm comm{loop};
  std::vector<Bytes> blocks;
  int hangups = 0;
};

// The component's defaults come first. UnitPortProperties must then equal those defaults with
// exactly the fields set below changed, because any other difference fails the final equality.
TEST(TCommDefaults, ComponentAndUnitPortSettings) {
  EventLoop loop;
  TComm comm(loop);
  EXPECT_EQ(comm.CommName(), "COM2");
  EXPECT_FALSE(comm.IsOpen());
  const TCommProperties& d = comm.Properties();
  EXPECT_EQ(d.BaudRate, 9600u);
  EXPECT_EQ(d.DtrControl, TDtrControl::DtrEnable);
  EXPECT_EQ(d.RtsControl, TRtsControl::RtsEnable);
  EXPECT_TRUE(d.TxContinueOnXoff && d.Outx_XonXoffFlow && d.Inx_XonXoffFlow);
  EXPECT_EQ(d.StopBits, TStopBits::_1);
  EXPECT_EQ(d.ReadIntervalTimeout, 100u);

  TCommProperties unit = d;
  unit.BaudRate = 1000000;
  unit.DtrControl = TDtrControl::DtrDisable;
  unit.RtsControl = TRtsControl::RtsDisable;
  unit.TxContinueOnXoff = unit.Outx_XonXoffFlow = unit.Inx_XonXoffFlow = false;
  unit.StopBits = TStopBits::_2;
  unit.ReadIntervalTimeout = 3;
  EXPECT_FALSE(d.BlockEndChar);
  unit.BlockEndChar = 0xC0;
  EXPECT_EQ(UnitPortProperties(), unit);
}

TEST(TCommLine, EverySettingReachesTheTerminal) {
  // Only these bits are compared, since the port sets them from its properties and the rest depend
  // on the driver.
  constexpr tcflag_t kCflagMask = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS;
  constexpr tcflag_t kIflagMask = IXON | IXOFF | IXANY | INPCK | IGNPAR | PARMRK | ISTRIP | ICRNL | BRKINT;
  struct Case {
    const char* name;
    TCommProperties props;
    testing::LineSpeed speed;
    tcflag_t cflag;
    tcflag_t iflag;
    cc_t start, stop;
  };
  // Each case pairs settings with the expected speed, flags and flow characters. For example, the
  // component defaults turn on all three XON/XOFF options and so expect IXON|IXOFF|IXANY, while
  // 250000 has no B-constant and must be set as a custom speed. The 1.5 stop bits are expected as
  // CSTOPB, and mark parity as PARENB|PARODD|CMSPAR.
  const Case cases[] = {
      {"unit ports", UnitPortProperties(), {false, 1000000}, CS8 | CSTOPB, 0, 0x11, 0x13},
      {"component defaults", TCommProperties{}, {false, 9600}, CS8, IXON | IXOFF | IXANY, 0x11, 0x13},
      {"7E1, CTS flow, a rate without a constant",
       {.BaudRate = 250000, .ParityCheck = true, .Outx_CtsFlow = true, .TxContinueOnXoff = false,
        .Outx_XonXoffFlow = false, .Inx_XonXoffFlow = false, .ReplaceWhenParityError = true,
        .ByteSize = TByteSize::_7, .Parity = TParity::Even, .XonChar = 0x01, .XoffChar = 0x02},
       {true, 250000}, CS7 | PARENB | CRTSCTS, INPCK, 0x01, 0x02},
      {"5 bits, mark parity, 1.5 stop bits, RTS handshake",
       {.BaudRate = 115200, .ParityCheck = true, .RtsControl = TRtsControl::RtsHandshake,
        .ByteSize = TByteSize::_5, .Parity = TParity::Mark, .StopBits = TStopBits::_1_5},
       {false, 115200}, CS5 | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS, IXON | IXOFF | IXANY, 0x11, 0x13},
      {"6 bits, space parity, XON/XOFF input only",
       {.BaudRate = 57600, .TxContinueOnXoff = false, .Outx_XonXoffFlow = false, .ByteSize = TByteSize::_6,
        .Parity = TParity::Space},
       {false, 57600}, CS6 | PARENB | CMSPAR, IXOFF, 0x11, 0x13},
      {"odd parity", {.BaudRate = 2400, .Parity = TParity::Odd}, {false, 2400}, CS8 | PARENB | PARODD,
       IXON | IXOFF | IXANY, 0x11, 0x13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventLoop loop;
    PseudoTerminal pty;
    // The probe opens the slave before the port does, because ordinary users are refused while the
    // port holds it open.
    SlaveProbe probe(pty.path());
    TComm comm(loop);
    comm.SetCommName(pty.path());
    comm.SetProperties(c.props);
    comm.OpenPort();
    const termios t = probe.Line();
    const testing::LineSpeed speed = testing::ReadLineSpeed(probe.fd());
    EXPECT_EQ(speed.custom, c.speed.custom);
    EXPECT_EQ(speed.ospeed, c.speed.ospeed);
    // The pseudo-terminal driver forces 8 bits without parity; the composed words show those.
    EXPECT_EQ(t.c_cflag & kCflagMask & ~(CSIZE | PARENB), c.cflag & ~(CSIZE | PARENB));
    // LineFlagsFor builds the flags without a terminal, so size and parity are checked in full
    // here.
    EXPECT_EQ(LineFlagsFor(c.props, {}).cflag & kCflagMask, c.cflag);
    EXPECT_EQ(t.c_iflag & kIflagMask, c.iflag);
    EXPECT_EQ(t.c_cc[VSTART], c.start);
    EXPECT_EQ(t.c_cc[VSTOP], c.stop);
    // Raw mode: the receiver is on, modem lines are ignored, there is no line editing, echo,
    // signals or output processing, and a read returns as soon as one byte is in.
    EXPECT_EQ(t.c_cflag & (CREAD | CLOCAL), tcflag_t{CREAD | CLOCAL});
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(t.c_oflag & OPOST, 0u);
    EXPECT_EQ(t.c_cc[VMIN], 1);
    EXPECT_EQ(t.c_cc[VTIME], 0);
    comm.ClosePort();
  }
}

TEST_F(TCommOnPty, ASettingChangedWhileOpenIsAppliedAtOnceAndAnUnchangedOneIsNot) {
  SlaveProbe probe(pty.path());
  comm.SetStopBits(TStopBits::_1);
  comm.OpenPort();
  EXPECT_EQ(probe.Line().c_cflag & CSTOPB, 0u);

  comm.SetStopBits(TStopBits::_2);
  EXPECT_EQ(probe.Line().c_cflag & CSTOPB, tcflag_t{CSTOPB});

  // VSTOP is changed by hand, and re-applying the same stop bits must leave it alone. That shows
  // an unchanged setting does not rewrite the terminal.
  termios t = probe.Line();
  t.c_cc[VSTOP] = 0x07;
  ASSERT_EQ(::tcsetattr(probe.fd(), TCSANOW, &t), 0);
  comm.SetStopBits(TStopBits::_2);
  EXPECT_EQ(probe.Line().c_cc[VSTOP], 0x07);
  // A real change rewrites the whole line, so VSTOP goes back to the property's 0x13 beside the
  // new VSTART.
  comm.SetXonChar(0x05);
  EXPECT_EQ(probe.Line().c_cc[VSTOP], 0x13);
  EXPECT_EQ(probe.Line().c_cc[VSTART], 0x05);

  TCommProperties fast = UnitPortProperties();
  fast.BaudRate = 3000000;
  comm.SetProperties(fast);
  EXPECT_EQ(testing::ReadLineSpeed(probe.fd()).ospeed, 3000000u);

  comm.ClosePort();
  // On a closed port the value is only stored, and the terminal keeps the last speed applied while
  // open.
  comm.SetBaudRate(19200);
  EXPECT_EQ(comm.Properties().BaudRate, 19200u);
  EXPECT_EQ(testing::ReadLineSpeed(probe.fd()).ospeed, 3000000u);
}

TEST_F(TCommOnPty, AReadIntervalChangedWhileOpenEndsTheHeldBlock) {
  // Without an interval a block ends only when 2048 bytes are in.
  comm.SetReadIntervalTimeout(0);
  comm.OpenPort();
  ASSERT_TRUE(pty.Write(Bytes(100, 0x5A)));
  // 100 bytes stay under the 2048 cap, so nothing is delivered.
  loop.RunFor(300ms);
  EXPECT_TRUE(blocks.empty());

  // Setting the interval while open lets the held 100 bytes and the next byte leave together as
  // one 101-byte block.
  comm.SetReadIntervalTimeout(3);
  ASSERT_TRUE(pty.Write(Bytes(1, 0xA5)));
  ASSERT_TRUE(RunUntilReceived(101));
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(blocks[0].size(), 101u);
  EXPECT_EQ(blocks[0].back(), 0xA5);
}

// With a read gap of weeks only a frame delimiter can end a block early: bytes that arrive at
// all came without waiting for the gap, and a piece that stops inside a frame stays held until
// the piece with the frame's end comes. The pieces are written apart, so mostly read apart.
TEST_F(TCommOnPty, AReadEndingWithAFrameDelimiterIsDeliveredWithoutWaitingTheGap) {
  // One frame, opened and closed by 0xC0.
  const Bytes reply = {0xC0, 0x95, 0x04, 0x00, 0x80, 0x10, 0x05, 0x02, 0x00, 0x06, 0x00, 0x3B, 0x71, 0xC0};
  const auto part = [&](std::size_t from, std::size_t to) { return Bytes(reply.begin() + from, reply.begin() + to); };
  Bytes twoReplies = reply;
  // 14 bytes of the reply followed by the first 6 of a second one; the next piece supplies the
  // rest.
  twoReplies.insert(twoReplies.end(), reply.begin(), reply.begin() + 6);
  Bytes stray = {0xFF, 0xFF};
  // Two 0xFF bytes, then the reply's first 3 bytes. The block may end only when the reply's
  // closing 0xC0 arrives.
  stray.insert(stray.end(), reply.begin(), reply.begin() + 3);
  struct Case {
    const char* name;
    std::vector<Bytes> pieces;
  };
  const Case cases[] = {
      {"a whole reply", {reply}},
      {"a reply cut inside", {part(0, 5), part(5, 9), part(9, reply.size())}},
      {"a reply cut after its opening delimiter", {part(0, 1), part(1, reply.size())}},
      {"a reply and the start of the next", {twoReplies, part(6, reply.size())}},
      {"stray bytes before a reply", {stray, part(3, reply.size())}},
  };
  // The interval is far longer than the 10-second wait below, so only a delimiter can end a block
  // in time.
  comm.SetReadIntervalTimeout(0xFFFFFFFE);
  comm.OpenPort();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    blocks.clear();
    Bytes sent;
    for (const Bytes& piece : c.pieces) {
      ASSERT_TRUE(pty.Write(piece));
      sent.insert(sent.end(), piece.begin(), piece.end());
      std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(RunUntilReceived(sent.size())) << "the last bytes wait for the gap";
    EXPECT_EQ(Received(), sent);
    // Every block must end on 0xC0. A block cut at a piece boundary inside a frame fails here.
    for (const Bytes& b : blocks) EXPECT_EQ(b.back(), 0xC0) << "a block ended inside a frame";
  }
}

TEST_F(TCommOnPty, AMegabyteEachWayArrivesInOrderInBlocksOfAtMost2048Bytes) {
  constexpr std::size_t kSize = 1 << 20;
  const Bytes toPort = RandomBytes(kSize, 11);
  const Bytes fromPort = RandomBytes(kSize, 12);
  comm.OpenPort();

  Bytes farGot;
  // The far side writes random chunks of 1 to 5000 bytes and reads whatever arrives, until both
  // megabytes are done or 60 seconds pass.
  std::thread far([&] {
    std::mt19937 rng(13);
    Bytes got;
    std::size_t written = 0;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while ((written < kSize || got.size() < kSize) && std::chrono::steady_clock::now() < end) {
      // POLLOUT is asked for only while bytes remain to write; otherwise poll would wake at once
      // on every pass.
      pollfd p{pty.master(), static_cast<short>(POLLIN | (written < kSize ? POLLOUT : 0)), 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      if ((p.revents & POLLIN) != 0) pty.ReadAvailable(got);
      if ((p.revents & POLLOUT) != 0 && written < kSize) {
        const std::size_t chunk = std::min<std::size_t>(rng() % 5000 + 1, kSize - written);
        const ssize_t n = ::write(pty.master(), toPort.data() + written, chunk);
        if (n > 0) written += static_cast<std::size_t>(n);
      }
    }
    farGot = std::move(got);
  });

  std::mt19937 rng(14);
  for (std::size_t off = 0; off < kSize;) {
    // Writes are 1 to 4106 bytes long, so many exceed the 2048-byte receive cap.
    const std::size_t n = std::min<std::size_t>(rng() % 4106 + 1, kSize - off);
    ASSERT_TRUE(comm.WriteData(fromPort.data() + off, n));
    off += n;
  }
  EXPECT_TRUE(RunUntilReceived(kSize, 60s));
  far.join();

  EXPECT_TRUE(Received() == toPort);
  EXPECT_TRUE(farGot == fromPort);
  // Whatever the write sizes, no delivered block may exceed 2048 bytes.
  for (const auto& b : blocks) EXPECT_LE(b.size(), 2048u);
}

TEST_F(TCommOnPty, BytesArrivingWhileTheOwnerIsBusyAreDeliveredLaterInOrderOnce) {
  comm.OpenPort();
  // The loop does not run during these writes, 150 ms apart, so the port must hold the bytes and
  // deliver each one exactly once, in order, when the loop runs.
  ASSERT_TRUE(pty.Write("first,"));
  std::this_thread::sleep_for(150ms);
  ASSERT_TRUE(pty.Write("second,"));
  std::this_thread::sleep_for(150ms);
  ASSERT_TRUE(pty.Write("third"));
  ASSERT_TRUE(RunUntilReceived(18));
  loop.RunFor(50ms);
  EXPECT_EQ(Received(), BytesOf("first,second,third"));
}

TEST_F(TCommOnPty, IgnoreNullCharDropsNulBytes) {
  comm.OpenPort();
  // Set after opening, so the change must reach the running port. The six bytes hold three NULs,
  // leaving "abc".
  comm.SetIgnoreNullChar(true);
  ASSERT_TRUE(pty.Write(std::string_view("a\0b\0\0c", 6)));
  ASSERT_TRUE(RunUntilReceived(3));
  loop.RunFor(50ms);
  EXPECT_EQ(Received(), BytesOf("abc"));
}

TEST_F(TCommOnPty, OpensAPortByItsByIdLink) {
  // As udev lays them out: serial/by-id/NAME -> ../../ttyUSB0, here a link to the terminal.
  const auto dev = std::filesystem::temp_directory_path() / ("ravel_byid_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dev / "serial/by-id");
  std::filesystem::create_symlink(pty.path(), dev / "ttyUSB0");
  const std::string link = (dev / "serial/by-id/usb-FTDI_FT232R_USB_UART_A10K3XYZ-if00-port0").string();
  std::filesystem::create_symlink("../../ttyUSB0", link);

  comm.SetCommName(link);
  comm.OpenPort();
  // The name stays the link as given, not its resolved target.
  EXPECT_EQ(comm.CommName(), link);
  ASSERT_TRUE(pty.Write("ping"));
  ASSERT_TRUE(RunUntilReceived(4));
  EXPECT_EQ(Received(), BytesOf("ping"));
  const Bytes pong = BytesOf("pong");
  ASSERT_TRUE(comm.WriteData(pong.data(), pong.size()));
  Bytes echoed;
  ASSERT_TRUE(loop.RunUntil(
      [&] {
        pty.ReadAvailable(echoed);
        return echoed.size() >= pong.size();
      },
      10s));
  EXPECT_EQ(echoed, pong);
  comm.ClosePort();
  std::filesystem::remove_all(dev);
}

TEST(TCommOpen, RefusesWhatItCannotHoldAndLeavesNothingOpen) {
  const auto dir = std::filesystem::temp_directory_path() / ("ravel_serial_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "plain.txt";
  std::ofstream(file) << "not a port";
  PseudoTerminal locked;
  const int holder = ::open(locked.path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(holder, 0);
  // The exclusive flock makes the port's own lock attempt fail, as it would against another
  // program.
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);

  const std::string notComm = "File handle is not a comm handle ";
  const std::string cannot = "Error opening serial port:";
  // As the kernel refuses a user outside the port's group (CI runs as root, which it never refuses).
  const TtyOpenFunction refused = [](const char*, int) {
    errno = EACCES;
    return -1;
  };
  // The expected advice names the user the tests run as.
  const std::string user = CurrentUserName();
  struct Case {
    std::string path;
    std::string message;
    std::string advice;
    // nullptr leaves the port's normal open in place; the last case injects the EACCES failure
    // instead.
    TtyOpenFunction openFn = nullptr;
  } cases[] = {
      {dir / "missing", cannot + (dir / "missing").string(), ""},
      {dir, cannot + dir.string(), ""},
      {file, notComm, ""},
      {"/dev/null", notComm, ""},
      {locked.path(), cannot + locked.path(),
       locked.path() + " is held by another program; close that program and search again."},
      {locked.path(), cannot + locked.path(),
       "No permission to open " + locked.path() + ": user " + user + " is not in group dialout. Run: sudo usermod -aG dialout " +
           user + ", then log in again.",
       refused},
  };
  EventLoop loop;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    TComm comm(loop);
    comm.SetCommName(c.path);
    comm.SetOpenFunction(c.openFn);
    const int fds = OpenFdCount();
    try {
      comm.OpenPort();
      ADD_FAILURE() << "opened";
    } catch (const ECommsError& e) {
      EXPECT_EQ(e.what(), c.message);
      EXPECT_EQ(e.advice(), c.advice);
    }
    EXPECT_FALSE(comm.IsOpen());
    // An unchanged count shows that a refused open closes whatever it had opened.
    EXPECT_EQ(OpenFdCount(), fds);
  }
  ::close(holder);
  std::filesystem::remove_all(dir);
}

TEST_F(TCommOnPty, APortHeldByAnotherPortIsRefusedUntilThatOneIsGone) {
  {
    // The holder is destroyed at the end of this scope, which must release the terminal for the
    // next open.
    TComm holder(loop);
    holder.SetCommName(pty.path());
    holder.OpenPort();
    try {
      comm.OpenPort();
      ADD_FAILURE() << "opened";
    } catch (const ECommsError& e) {
      EXPECT_EQ(e.what(), "Error opening serial port:" + pty.path());
    }
    EXPECT_FALSE(comm.IsOpen());
    EXPECT_TRUE(holder.IsOpen());
  }
  comm.OpenPort();
  EXPECT_TRUE(comm.IsOpen());
  loop.RunFor(50ms);
}

TEST_F(TCommOnPty, AHangupIsRequestedOncePerFailingThread) {
  comm.OpenPort();
  pty.CloseMaster();
  ASSERT_TRUE(loop.RunUntil([&] { return hangups > 0; }, 10s));
  loop.RunFor(200ms);
  // The port stays open, since this handler only counts requests.
  EXPECT_EQ(hangups, 1);  // the receive thread; the idle transmit thread has not failed yet
  EXPECT_TRUE(comm.IsOpen());

  const Bytes frame = BytesOf("frame");
  ASSERT_TRUE(comm.WriteData(frame.data(), frame.size()));
  ASSERT_TRUE(loop.RunUntil([&] { return hangups > 1; }, 10s));
  loop.RunFor(200ms);
  EXPECT_EQ(hangups, 2);
  // Once both threads have failed, writes are refused even before ClosePort.
  EXPECT_FALSE(comm.WriteData(frame.data(), frame.size()));

  comm.ClosePort();
  EXPECT_FALSE(comm.IsOpen());
}

// 0 when an ordinary user (uid 65534) can open the path read-write, else the errno.
int OpenAsOrdinaryUser(const std::string& path) {
  const char* p = path.c_str();
  // Without root, the current user is already ordinary, so it tries the open directly.
  if (::geteuid() != 0) {
    const int fd = ::open(p, O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return errno;
    ::close(fd);
    return 0;
  }
  // As root, a child drops its supplementary groups and every group and user id to 65534, then
  // reports the open's errno as its exit code.
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) {
      ::_exit(120);
    }
    const int fd = ::open(p, O_RDWR | O_NOCTTY | O_NONBLOCK);
    ::_exit(fd < 0 ? (errno & 0x7F) : 0);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // -1 when the child did not exit normally.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(TCommOnPty, AnOrdinaryUserCanOpenThePortAfterItWasClosed) {
  // Permission bits are opened to everyone so that only exclusive access can refuse uid 65534.
  ASSERT_EQ(::chmod(pty.path().c_str(), 0666), 0);
  {
    // The exclusive flag outlives a close on a pseudo terminal and refuses ordinary users.
    SlaveProbe probe(pty.path());
    ASSERT_EQ(::ioctl(probe.fd(), TIOCEXCL), 0);
    EXPECT_EQ(OpenAsOrdinaryUser(pty.path()), EBUSY);
    // The flag is cleared again so the checks below start from a terminal without it.
    ASSERT_EQ(::ioctl(probe.fd(), TIOCNXCL), 0);
  }
  comm.OpenPort();
  EXPECT_EQ(OpenAsOrdinaryUser(pty.path()), EBUSY);
  comm.ClosePort();
  // After ClosePort the exclusive flag must be gone, since it would otherwise outlive the close.
  EXPECT_EQ(OpenAsOrdinaryUser(pty.path()), 0);
}

TEST_F(TCommOnPty, ClosePortWhileDataFlowsBothWaysStopsEverything) {
  comm.OpenPort();
  std::atomic<bool> stop{false};
  std::thread far([&] {
    const Bytes chunk = RandomBytes(512, 21);
    while (!stop) {
      if (::write(pty.master(), chunk.data(), chunk.size()) < 0) std::this_thread::sleep_for(1ms);
    }
  });
  // The far side reads nothing, so the transmit thread ends up waiting for room.
  const Bytes big = RandomBytes(1 << 20, 22);
  // 1 MiB is queued in 4096-byte writes, more than the terminal can take while nobody reads.
  for (std::size_t off = 0; off < big.size(); off += 4096) ASSERT_TRUE(comm.WriteData(big.data() + off, 4096));
  ASSERT_TRUE(RunUntilReceived(8192));

  comm.ClosePort();
  // The far side keeps writing until after the close, so ClosePort runs while data still arrives.
  stop = true;
  far.join();
  EXPECT_FALSE(comm.IsOpen());
  const std::size_t atClose = blocks.size();
  loop.RunFor(200ms);
  // No block may be delivered after the close, even from reads that were under way.
  EXPECT_EQ(blocks.size(), atClose);

  blocks.clear();
  comm.OpenPort();
  ASSERT_TRUE(pty.Write("after"));
  ASSERT_TRUE(RunUntilReceived(5));
  loop.RunFor(50ms);
  EXPECT_EQ(Received(), BytesOf("after"));
}

TEST_F(TCommOnPty, DrainWaitsForTheFarSideAndThenNothingQueuedIsLostByClosing) {
  comm.OpenPort();
  const Bytes big = RandomBytes(256 * 1024, 31);
  for (std::size_t off = 0; off < big.size(); off += 4096) ASSERT_TRUE(comm.WriteData(big.data() + off, 4096));
  // The far side reads nothing yet: the terminal fills up and the drain gives up.
  EXPECT_FALSE(comm.Drain(50));

  std::atomic<bool> stop{false};
  Bytes farGot;
  std::thread far([&] {
    while (!stop && farGot.size() < big.size()) {
      pollfd p{pty.master(), POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) pty.ReadAvailable(farGot);
    }
  });
  // With a reader on the master, everything queued drains within the limit.
  EXPECT_TRUE(comm.Drain(30000));
  comm.ClosePort();
  // Bytes left in the terminal after the close still reach the far thread; this waits up to 10
  // seconds for them.
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (farGot.size() < big.size() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
  stop = true;
  far.join();
  EXPECT_TRUE(farGot == big) << farGot.size() << " of " << big.size();
}

TEST(TCommDrain, AClosedPortHasNothingToDrain) {
  EventLoop loop;
  TComm comm(loop);
  // A closed port drains at once, even with no time allowed.
  EXPECT_TRUE(comm.Drain(0));
}

}  // namespace
}  // namespace ravel

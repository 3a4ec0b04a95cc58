// One suite for the SerialPort seam, run against the real port on a pseudo terminal and
// against the in-process fake, so the fake cannot drift from what the program meets.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "counting_dispatcher.h"
#include "fake_serial_port.h"
#include "link/serial_port.h"
#include "pseudo_terminal.h"
#include "test_bytes.h"

namespace ravel {
namespace {

using testing::Bytes;
using testing::BytesOf;
using testing::CountingDispatcher;
using testing::RandomBytes;
using namespace std::chrono_literals;

// A port and its far side.
class PortRig {
 public:
  virtual ~PortRig() = default;
  // port() hands out the port under test; the rig owns it, so the reference lives only as long as
  // the rig.
  virtual SerialPort& port() = 0;
  // Send plays the far side: the bytes are written toward the port and should reach its receive
  // callback.
  virtual void Send(const Bytes& bytes) = 0;
  // Appends what the port has sent since the last call.
  virtual void TakeSent(Bytes& out) = 0;
  // HangUp ends the far side, after which the port is expected to request a hangup.
  virtual void HangUp() = 0;
};

// The real port is a TComm opened on the slave path of a pseudo terminal with the unit port
// settings, and the test drives the master end.
class PtyRig final : public PortRig {
 public:
  explicit PtyRig(Dispatcher& d) : comm_(d) {
    comm_.SetProperties(UnitPortProperties());
    comm_.SetCommName(pty_.path());
  }
  SerialPort& port() override { return comm_; }
  void Send(const Bytes& bytes) override { ASSERT_TRUE(pty_.Write(bytes)); }
  void TakeSent(Bytes& out) override { pty_.ReadAvailable(out); }
  void HangUp() override { pty_.CloseMaster(); }

 private:
  testing::PseudoTerminal pty_;
  TComm comm_;
};

class FakeRig final : public PortRig {
 public:
  explicit FakeRig(Dispatcher& d) : fake_(d) {}
  SerialPort& port() override { return fake_; }
  void Send(const Bytes& bytes) override { fake_.Send(bytes); }
  // WrittenBytes returns everything written so far, and taken_ marks how much earlier calls
  // already handed out, so only the new tail is appended. For example, if 3 bytes and then 5 in
  // total were written, the first call appends 3 bytes and the second appends the last 2.
  void TakeSent(Bytes& out) override {
    const Bytes all = fake_.WrittenBytes();
    out.insert(out.end(), all.begin() + static_cast<std::ptrdiff_t>(taken_), all.end());
    taken_ = all.size();
  }
  void HangUp() override { fake_.HangUp(); }

 private:
  testing::FakeSerialPort fake_;
  std::size_t taken_ = 0;
};

// Names a rig for test output and builds it on the fixture's dispatcher.
struct RigKind {
  const char* name;
  std::function<std::unique_ptr<PortRig>(Dispatcher&)> make;
};

// Lets googletest print the parameter by its name instead of raw bytes.
void PrintTo(const RigKind& kind, std::ostream* os) { *os << kind.name; }

class SerialPortContract : public ::testing::TestWithParam<RigKind> {
 protected:
  SerialPortContract() {
    // Every delivered block is appended to one buffer, so these checks see the byte stream and not
    // where blocks were cut.
    port.OnReceiveData([this](const std::uint8_t* d, std::size_t n) { received.insert(received.end(), d, d + n); });
    port.OnRequestHangup([this] { ++hangups; });
    port.OnSendDataEmpty([this] { ++sendEmpty; });
  }

  // Returns false when the predicate is still unmet after 10 seconds.
  bool RunUntil(const std::function<bool()>& done) { return loop.RunUntil(done, 10s); }
  // Runs the loop until the far side has at least n bytes; returns what it has.
  Bytes SentAtLeast(std::size_t n) {
    RunUntil([&] {
      // sent is a member and keeps growing across calls, so n counts every byte taken since the
      // test began, not just those taken in this call.
      rig->TakeSent(sent);
      return sent.size() >= n;
    });
    return sent;
  }
  void ExpectOpenRefused(const std::string& message) {
    try {
      port.OpenPort();
      ADD_FAILURE() << "opened";
    } catch (const ECommsError& e) {
      EXPECT_EQ(e.what(), message);
    }
  }

  // Members are built in declaration order: the dispatcher wraps the loop, the rig is built on the
  // dispatcher, and port refers into the rig. Reordering them would use members before they exist.
  EventLoop loop;
  CountingDispatcher dispatcher{loop};
  std::unique_ptr<PortRig> rig = GetParam().make(dispatcher);
  SerialPort& port = rig->port();
  Bytes received;
  Bytes sent;
  int hangups = 0;
  int sendEmpty = 0;
};

TEST_P(SerialPortContract, OpensOnceClosesAndOpensAgain) {
  EXPECT_FALSE(port.IsOpen());
  port.OpenPort();
  EXPECT_TRUE(port.IsOpen());
  ExpectOpenRefused("This serial port already opened");
  EXPECT_TRUE(port.IsOpen());

  rig->Send(BytesOf("ping"));
  ASSERT_TRUE(RunUntil([&] { return received.size() >= 4; }));
  EXPECT_EQ(received, BytesOf("ping"));

  port.ClosePort();
  EXPECT_FALSE(port.IsOpen());
  // Closing an already closed port must do nothing and must not throw.
  port.ClosePort();
  EXPECT_FALSE(port.IsOpen());

  port.OpenPort();
  ASSERT_TRUE(port.IsOpen());
  ASSERT_TRUE(port.WriteData(BytesOf("pong").data(), 4));
  EXPECT_EQ(SentAtLeast(4), BytesOf("pong"));
}

TEST_P(SerialPortContract, WriteDataRefusesAClosedPortAndAnEmptyBlock) {
  const Bytes b = BytesOf("xyz");
  EXPECT_FALSE(port.WriteData(b.data(), b.size()));
  port.OpenPort();
  EXPECT_FALSE(port.WriteData(b.data(), 0));
  ASSERT_TRUE(port.WriteData(b.data() + 1, 2));
  SentAtLeast(2);
  // After the two bytes arrive, the loop runs a little longer and the far side is read again, so a
  // stray 'x' or a byte from the empty write would show up.
  loop.RunFor(50ms);
  rig->TakeSent(sent);
  EXPECT_EQ(sent, BytesOf("yz"));
}

TEST_P(SerialPortContract, BytesTravelBothWaysInOrder) {
  port.OpenPort();
  // Opening produces one send-empty notice. It is awaited and cleared here so that the later wait
  // sees only the notice that follows these writes.
  ASSERT_TRUE(RunUntil([&] { return sendEmpty > 0; }));
  sendEmpty = 0;

  // The frames are 300, 1 and 5000 bytes, each from its own seed. The far side must get them
  // joined in write order.
  const Bytes a = RandomBytes(300, 1), b = RandomBytes(1, 2), c = RandomBytes(5000, 3);
  Bytes out;
  for (const Bytes* frame : {&a, &b, &c}) {
    ASSERT_TRUE(port.WriteData(frame->data(), frame->size()));
    out.insert(out.end(), frame->begin(), frame->end());
  }
  EXPECT_EQ(SentAtLeast(out.size()), out);
  EXPECT_TRUE(RunUntil([&] { return sendEmpty > 0; }));

  const Bytes x = RandomBytes(100, 4), y = RandomBytes(3000, 5);
  rig->Send(x);
  rig->Send(y);
  ASSERT_TRUE(RunUntil([&] { return received.size() >= x.size() + y.size(); }));
  Bytes in = x;
  in.insert(in.end(), y.begin(), y.end());
  EXPECT_EQ(received, in);
}

TEST_P(SerialPortContract, HangupOfTheFarSideIsRequestedOnce) {
  // This handler replaces the one from the fixture and closes the port from inside the callback.
  // No second request may follow within the next 200 ms.
  port.OnRequestHangup([this] {
    ++hangups;
    port.ClosePort();
  });
  port.OpenPort();
  rig->HangUp();
  ASSERT_TRUE(RunUntil([&] { return hangups > 0; }));
  loop.RunFor(200ms);
  EXPECT_EQ(hangups, 1);
  EXPECT_FALSE(port.IsOpen());
}

TEST_P(SerialPortContract, EventsQueuedBeforeCloseAreDroppedAfterReopening) {
  port.OpenPort();
  ASSERT_TRUE(RunUntil([&] { return sendEmpty > 0; }));
  // posts() counts what the port has posted to the loop. Waiting for a new post makes sure the
  // "stale" delivery is queued but not yet run, because the loop is not running at that point.
  const int seen = dispatcher.posts();
  rig->Send(BytesOf("stale"));
  ASSERT_TRUE(dispatcher.WaitForPostsAbove(seen));
  port.ClosePort();
  // The delivery queued before the close must be dropped even though the port is open again when
  // the loop finally runs it.
  port.OpenPort();
  loop.RunFor(100ms);
  EXPECT_TRUE(received.empty());

  rig->Send(BytesOf("fresh"));
  ASSERT_TRUE(RunUntil([&] { return received.size() >= 5; }));
  // The loop keeps running a little after the fresh bytes arrive, so a late stale delivery would
  // still be caught.
  loop.RunFor(20ms);
  EXPECT_EQ(received, BytesOf("fresh"));
}

// Each test runs once per rig, and the test names take the rig's name.
INSTANTIATE_TEST_SUITE_P(
    Ports, SerialPortContract,
    ::testing::Values(RigKind{"TCommOnPty", [](Dispatcher& d) -> std::unique_ptr<PortRig> { return std::make_unique<PtyRig>(d); }},
                      RigKind{"Fake", [](Dispatcher& d) -> std::unique_ptr<PortRig> { return std::make_unique<FakeRig>(d); }}),
    [](const ::testing::TestParamInfo<RigKind>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ravel

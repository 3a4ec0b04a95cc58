/*
 * Drives a Linux serial terminal with one receive thread and one transmit thread for each open,
 * and hands everything they see to the owner through the dispatcher. OpenPort builds a Session,
 * applies the line settings through termios2 and the read rules through atomics, then starts both
 * threads. WriteData queues copied blocks that WriteLoop writes in order, while ReadLoop groups
 * received bytes into blocks by gap, total time, size or end character. Every posted event carries
 * its session's generation, and ClosePort raises the shared generation before stopping the
 * threads, so events of a closed session are dropped on the owner thread.
 */
#include "link/serial_port.h"

// The kernel's own termios (termios2) reaches any baud rate; glibc's <termios.h> cannot be
// included beside it.
#include <asm/termbits.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/format.h"
#include "base/tty_handle.h"

namespace ravel {
namespace {

using SteadyClock = std::chrono::steady_clock;
using Ms = std::chrono::milliseconds;

// Size of the receive buffer: a block is delivered once it holds this many bytes, and the total
// read time-out counts its multiplier per this many bytes.
constexpr std::size_t kReadBlock = 2048;
// How long Stop waits for a thread to end before it detaches the thread.
constexpr auto kThreadStopLimit = Ms(10000);
// How often an idle receive thread reads the driver's error and modem-line counters.
constexpr int kLineStatePollMs = 100;
// ReadIntervalTimeout value that makes the gap rule due at the last byte itself, so held bytes go
// out on the next turn of the loop.
constexpr std::uint32_t kDeliverAtOnce = 0xFFFFFFFF;
// A byte compared as int is 0 to 255, so this value never matches one.
constexpr int kNoBlockEnd = -1;

struct BaudCode {
  std::uint32_t rate;
  unsigned int code;
};
// Rates the kernel has a fixed speed code for; SetSpeed falls back to BOTHER for any other rate.
constexpr BaudCode kBaudCodes[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
    {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
    {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
    {3500000, B3500000}, {4000000, B4000000},
};

// These tables are indexed by Ordinal of TByteSize, TParity and TStopBits, so their entries follow
// the enums' declaration order: TParity::Even, ordinal 2, gives PARENB alone.
constexpr unsigned int kByteSizeBits[] = {CS5, CS6, CS7, CS8};
// Mark and Space are CMSPAR with PARODD set or clear.
constexpr unsigned int kParityBits[] = {0, PARENB | PARODD, PARENB, PARENB | PARODD | CMSPAR, PARENB | CMSPAR};
// _1_5 and _2 both set CSTOPB.
constexpr unsigned int kStopBits[] = {0, CSTOPB, CSTOPB};

template <class E>
constexpr std::size_t Ordinal(E e) {
  return static_cast<std::size_t>(e);
}

// Clears the output and input speed fields, then sets the fixed code when the rate is listed and
// BOTHER otherwise, with the exact rate in c_ispeed and c_ospeed: 115200 gives B115200, while
// 250000 gives BOTHER.
void SetSpeed(termios2& t, std::uint32_t baud) {
  t.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
  const auto* known = std::find_if(std::begin(kBaudCodes), std::end(kBaudCodes),
                                   [baud](const BaudCode& b) { return b.rate == baud; });
  t.c_cflag |= known != std::end(kBaudCodes) ? known->code : BOTHER;
  t.c_ispeed = baud;
  t.c_ospeed = baud;
}

// Raises or drops one modem line; a failure is ignored.
void SetModemLine(int fd, int line, bool on) {
  (void)::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &line);
}

// A non-blocking eventfd used as a wake-up that poll() can watch beside the device; -1 on failure.
int CreateEvent() { return ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); }

// Adds 1 to the counter, which makes the event readable until it is reset.
void SignalEvent(int fd) {
  const std::uint64_t one = 1;
  (void)!::write(fd, &one, sizeof one);
}

// A read returns the counter and sets it to zero, so poll() blocks again until the next
// SignalEvent; on a counter already at zero the non-blocking read just fails.
void ResetEvent(int fd) {
  std::uint64_t value = 0;
  (void)!::read(fd, &value, sizeof value);
}

// The driver's line counters; errors and modem changes are the differences between readings.
class LineCounters {
 public:
  // A first reading is taken here, so the first Read reports only what changed since construction;
  // where TIOCGICOUNT fails, supported_ stays false and Read reports nothing.
  explicit LineCounters(int fd) : fd_(fd) { supported_ = ::ioctl(fd_, TIOCGICOUNT, &last_) == 0; }
  [[nodiscard]] bool supported() const { return supported_; }

  struct Changes {
    std::uint32_t errors = 0;
    std::uint32_t modem = 0;
  };
  // Sets one bit for each counter that moved, however far it moved: three new framing errors give
  // only kCommErrorFrame. The new reading becomes the baseline even when a parity change was not
  // reported; a failed ioctl reports nothing and keeps the old baseline.
  Changes Read(bool reportParity) {
    Changes c;
    serial_icounter_struct now{};
    if (!supported_ || ::ioctl(fd_, TIOCGICOUNT, &now) != 0) return c;
    if (now.buf_overrun != last_.buf_overrun) c.errors |= kCommErrorRxOver;
    if (now.overrun != last_.overrun) c.errors |= kCommErrorOverrun;
    if (reportParity && now.parity != last_.parity) c.errors |= kCommErrorParity;
    if (now.frame != last_.frame) c.errors |= kCommErrorFrame;
    if (now.brk != last_.brk) c.errors |= kCommErrorBreak;
    if (now.dcd != last_.dcd) c.modem |= kModemCarrierDetect;
    if (now.rng != last_.rng) c.modem |= kModemRing;
    last_ = now;
    return c;
  }

 private:
  int fd_;
  bool supported_ = false;
  serial_icounter_struct last_{};
};

}  // namespace

// Clears every processing flag the port owns, so the line is raw apart from what the properties
// turn on; INPCK needs both ParityCheck and ReplaceWhenParityError. CREAD enables the receiver and
// CLOCAL ignores the carrier line. The defaults give CS8 with no parity bits and no CSTOPB.
LineFlags LineFlagsFor(const TCommProperties& p, LineFlags current) {
  LineFlags f = current;
  f.iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IUCLC | IXON | IXOFF | IXANY | INPCK |
               IGNPAR | IMAXBEL);
  if (p.ParityCheck && p.ReplaceWhenParityError) f.iflag |= INPCK;
  if (p.Outx_XonXoffFlow) f.iflag |= IXON;
  if (p.Inx_XonXoffFlow) f.iflag |= IXOFF;
  if (p.TxContinueOnXoff) f.iflag |= IXANY;
  f.oflag &= ~OPOST;
  f.lflag &= ~(ECHO | ECHOE | ECHOK | ECHONL | ICANON | ISIG | IEXTEN);
  f.cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
  f.cflag |= CREAD | CLOCAL | kByteSizeBits[Ordinal(p.ByteSize)] | kParityBits[Ordinal(p.Parity)] |
             kStopBits[Ordinal(p.StopBits)];
  if (p.Outx_CtsFlow || p.RtsControl == TRtsControl::RtsHandshake) f.cflag |= CRTSCTS;
  return f;
}

// Shared by the port and every event it posted: events of an older open are dropped.
struct TComm::Link {
  // Null once the TComm is destroyed; queued tasks hold the Link and then do nothing.
  TComm* owner = nullptr;
  // Raised by each OpenPort and ClosePort; only events stamped with the current value reach the
  // handlers.
  std::uint64_t generation = 0;
};

// One open of the port, shared by the owner and both threads, so a thread that outlives
// ClosePort's wait still finds its state.
struct TComm::Session {
  // A thread plus a future that is set when its loop returns, since a std::thread cannot be joined
  // with a time limit.
  struct Worker {
    std::thread thread;
    std::future<void> ended;
  };

  Session(Dispatcher& d, std::shared_ptr<Link> l, std::uint64_t gen)
      : dispatcher(d), link(std::move(l)), generation(gen) {}
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Dispatcher& dispatcher;
  const std::shared_ptr<Link> link;
  const std::uint64_t generation;
  TtyHandle tty;
  int closeEvent = -1;  // set once when ClosePort begins
  int queueEvent = -1;  // set whenever a block joins the transmit queue
  // Set before the close event is signalled; WriteLoop checks it after taking a block, so no block
  // is started once closing is set.
  std::atomic<bool> closing{false};

  // Guards queue only; the atomics that follow are read without it.
  std::mutex queueMutex;
  std::deque<std::vector<std::uint8_t>> queue;
  // Cleared by WriteData and set by the transmit thread when it finds the queue empty and when it
  // ends.
  std::atomic<bool> sendDataEmpty{true};
  // Blocks queued or being written; Drain waits for 0.
  std::atomic<std::size_t> unwritten{0};
  // Set once the transmit thread has left its loop; WriteData then refuses blocks and Drain stops
  // waiting.
  std::atomic<bool> writerEnded{false};

  // Stored by ApplyTimeouts on the owner thread and loaded relaxed by the receive thread on each
  // turn.
  std::atomic<std::uint32_t> readInterval{0};
  std::atomic<std::uint32_t> readTotalMultiplier{0};
  std::atomic<std::uint32_t> readTotalConstant{0};
  std::atomic<int> blockEnd{kNoBlockEnd};
  std::atomic<bool> reportParity{false};
  std::atomic<bool> dropNul{false};

  // True only when this session turned low latency on, so the destructor clears only a flag it
  // set.
  bool lowLatencySet = false;
  Worker reader;
  Worker writer;

  void SetLowLatency();
  static Worker Start(const std::shared_ptr<Session>& self, void (Session::*loop)());
  static void Stop(Worker& w);

  void ReadLoop();
  void WriteLoop();
  enum class WriteResult { Written, Closed, Failed };
  [[nodiscard]] WriteResult WriteBlock(const std::vector<std::uint8_t>& block);
  [[nodiscard]] std::optional<SteadyClock::time_point> ReadDeadline(std::size_t held,
                                                                    SteadyClock::time_point readStart,
                                                                    SteadyClock::time_point lastByte) const;

  // The task holds its own share of the link, so it can run after the session or the port is gone;
  // it calls the handler only while the port exists and the generation still matches this
  // session's.
  template <class F>
  void Post(F&& deliver) {
    dispatcher.post([link = link, gen = generation, deliver = std::forward<F>(deliver)]() mutable {
      if (link->owner != nullptr && link->generation == gen) deliver(*link->owner);
    });
  }
  // The bytes are copied, since the receive buffer is reused as soon as this returns.
  void PostData(const std::uint8_t* data, std::size_t length) {
    Post([block = std::vector<std::uint8_t>(data, data + length)](TComm& port) {
      if (port.onReceive_) port.onReceive_(block.data(), block.size());
    });
  }
  void PostError(std::uint32_t mask) {
    Post([mask](TComm& port) {
      if (port.onError_) port.onError_(mask);
    });
  }
  void PostModem(std::uint32_t value) {
    Post([value](TComm& port) {
      if (port.onModem_) port.onModem_(value);
    });
  }
  void PostHangup() {
    Post([](TComm& port) {
      if (port.onHangup_) port.onHangup_();
    });
  }
  void PostSendEmpty() {
    Post([](TComm& port) {
      if (port.onSendEmpty_) port.onSendEmpty_();
    });
  }
};

// Runs when the last holder lets go, which may be a detached thread after ClosePort returned.
TComm::Session::~Session() {
  if (lowLatencySet) {
    serial_struct info{};
    if (::ioctl(tty.fd(), TIOCGSERIAL, &info) == 0) {
      info.flags &= ~ASYNC_LOW_LATENCY;
      (void)::ioctl(tty.fd(), TIOCSSERIAL, &info);
    }
  }
  if (closeEvent >= 0) ::close(closeEvent);
  if (queueEvent >= 0) ::close(queueEvent);
}

// Leaves a flag that was already on untouched, so the close does not clear what this session did
// not set.
void TComm::Session::SetLowLatency() {
  serial_struct info{};
  if (::ioctl(tty.fd(), TIOCGSERIAL, &info) != 0 || (info.flags & ASYNC_LOW_LATENCY) != 0) return;
  info.flags |= ASYNC_LOW_LATENCY;
  lowLatencySet = ::ioctl(tty.fd(), TIOCSSERIAL, &info) == 0;
}

// The thread holds a share of the session, so its state outlives ClosePort and the owner. The
// promise is fulfilled after the loop returns, which lets Stop wait with a limit; if no thread can
// be made, std::thread throws std::system_error, which OpenPort catches.
TComm::Session::Worker TComm::Session::Start(const std::shared_ptr<Session>& self, void (Session::*loop)()) {
  std::promise<void> ended;
  Worker w;
  w.ended = ended.get_future();
  w.thread = std::thread([self, loop, ended = std::move(ended)]() mutable {
    ((*self).*loop)();
    ended.set_value();
  });
  return w;
}

// Threads only ever block in poll() together with the close event, so they end promptly;
// one that does not is left to finish on its own (it owns a share of the session).
void TComm::Session::Stop(Worker& w) {
  if (!w.thread.joinable()) return;
  if (w.ended.wait_for(kThreadStopLimit) == std::future_status::ready) {
    w.thread.join();
  } else {
    // The detached thread keeps its share, so the session is freed when that thread finishes.
    w.thread.detach();
  }
}

// Returns the earlier of two deadlines, or none. The gap rule, due ReadIntervalTimeout ms after
// the last kept byte, applies only while bytes are held; the total rule, multiplier * kReadBlock +
// constant ms after readStart, applies when non-zero. For example, a multiplier of 1 with a
// constant of 50 gives readStart + 2098 ms.
std::optional<SteadyClock::time_point> TComm::Session::ReadDeadline(std::size_t held,
                                                                    SteadyClock::time_point readStart,
                                                                    SteadyClock::time_point lastByte) const {
  std::optional<SteadyClock::time_point> due;
  const std::uint32_t interval = readInterval.load(std::memory_order_relaxed);
  if (held > 0 && interval != 0) due = lastByte + Ms(interval == kDeliverAtOnce ? 0 : interval);
  // Computed in 64 bits so that a large multiplier times 2048 cannot wrap.
  const std::uint64_t total =
      std::uint64_t{readTotalMultiplier.load(std::memory_order_relaxed)} * kReadBlock +
      readTotalConstant.load(std::memory_order_relaxed);
  if (total != 0) {
    const auto end = readStart + Ms(total);
    if (!due || end < *due) due = end;
  }
  return due;
}

// Blocks only in poll() on the device and the close event, waking at the deadline, and at least
// every kLineStatePollMs where line counters exist. Ends on the close event without a hang-up, or
// on a failed poll or read with one.
void TComm::Session::ReadLoop() {
  const int fd = tty.fd();
  std::array<std::uint8_t, kReadBlock> buffer;
  std::size_t held = 0;
  LineCounters counters(fd);
  auto readStart = SteadyClock::now();
  auto lastByte = readStart;

  // Restarts the total time-out even when nothing was held, so with only a total time-out set the
  // loop just wakes once per period.
  auto deliver = [&] {
    if (held > 0) PostData(buffer.data(), held);
    held = 0;
    readStart = SteadyClock::now();
  };
  // Held bytes are posted before the error, so the handler sees what arrived before the error
  // first.
  auto checkLine = [&] {
    const auto changes = counters.Read(reportParity.load(std::memory_order_relaxed));
    if (changes.errors != 0) {
      deliver();
      PostError(changes.errors);
    }
    if (changes.modem != 0) PostModem(changes.modem);
  };

  for (;;) {
    const auto now = SteadyClock::now();
    const auto due = ReadDeadline(held, readStart, lastByte);
    // After a delivery held is 0 and readStart is new, so the recomputed deadline moves on and
    // this does not spin.
    if (due && now >= *due) {
      deliver();
      continue;
    }
    int timeout = -1;
    // Rounded up so poll() does not wake just short of the deadline and loop, and capped at 60 s
    // to fit an int.
    if (due) timeout = static_cast<int>(std::min<long long>(std::chrono::ceil<Ms>(*due - now).count(), 60000));
    // A timeout of -1 means no deadline, yet the line counters still need a reading every
    // kLineStatePollMs.
    if (counters.supported() && (timeout < 0 || timeout > kLineStatePollMs)) timeout = kLineStatePollMs;

    pollfd fds[2] = {{fd, POLLIN, 0}, {closeEvent, POLLIN, 0}};
    if (::poll(fds, 2, timeout) < 0) {
      if (errno == EINTR) continue;
      deliver();
      PostHangup();
      break;
    }
    // Ends the loop without delivering held bytes and without a hang-up.
    if (fds[1].revents != 0 || (fds[0].revents & POLLNVAL) != 0) break;
    if (fds[0].revents != 0) {
      // Reads only into the free tail, so held never passes kReadBlock.
      const ssize_t n = ::read(fd, buffer.data() + held, kReadBlock - held);
      if (n > 0) {
        auto* begin = buffer.data() + held;
        auto* end = begin + n;
        // A read of only NULs keeps nothing and leaves lastByte alone, so it neither extends the
        // gap nor matches the end character.
        if (dropNul.load(std::memory_order_relaxed)) end = std::remove(begin, end, std::uint8_t{0});
        if (end != begin) lastByte = SteadyClock::now();
        held += static_cast<std::size_t>(end - begin);
        // One compare a read: a block that ends with the end character need not wait out the gap.
        if (held == kReadBlock || (end != begin && end[-1] == blockEnd.load(std::memory_order_relaxed))) deliver();
      } else if (n < 0 && (errno == EAGAIN || errno == EINTR) && (fds[0].revents & (POLLHUP | POLLERR)) == 0) {
        // A spurious wake: poll again, skipping the line check for this turn.
        continue;
      } else {
        // A hung-up terminal reads 0 bytes (the reads are set to wait for one byte), a
        // pseudo terminal whose other side closed reads EIO.
        deliver();
        PostHangup();
        break;
      }
    }
    // Runs after each poll, whether it woke for data or timed out.
    checkLine();
  }
  (void)::ioctl(fd, TCFLSH, TCIFLUSH);
}

// Continues after partial writes and, on EAGAIN, waits in poll() for room or the close event.
// Closed means the close event or an invalid descriptor stopped it with bytes left; Failed covers
// other write errors, a write of 0, or a hang-up or error with no room.
TComm::Session::WriteResult TComm::Session::WriteBlock(const std::vector<std::uint8_t>& block) {
  const int fd = tty.fd();
  std::size_t offset = 0;
  while (offset < block.size()) {
    const ssize_t n = ::write(fd, block.data() + offset, block.size() - offset);
    if (n > 0) {
      offset += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd fds[2] = {{fd, POLLOUT, 0}, {closeEvent, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return WriteResult::Failed;
      }
      if (fds[1].revents != 0 || (fds[0].revents & POLLNVAL) != 0) return WriteResult::Closed;
      // A hang-up or error that still allows output is left for the next write to report.
      if ((fds[0].revents & (POLLHUP | POLLERR)) != 0 && (fds[0].revents & POLLOUT) == 0) return WriteResult::Failed;
      continue;
    }
    return WriteResult::Failed;
  }
  return WriteResult::Written;
}

// Writes blocks in queue order, posting send-empty once at start and again each time the queue
// runs dry after a write. Only a failure posts a hang-up; the close event, closing or a Closed
// write end quietly.
void TComm::Session::WriteLoop() {
  bool notifyWhenEmpty = true;
  bool failed = false;
  std::vector<std::uint8_t> block;
  for (;;) {
    bool got = false;
    {
      std::lock_guard lock(queueMutex);
      if (!queue.empty()) {
        // Moved out under the lock, so WriteData can queue more while this block is written.
        block = std::move(queue.front());
        queue.pop_front();
        got = true;
      }
    }
    if (!got) {
      sendDataEmpty = true;
      if (notifyWhenEmpty) PostSendEmpty();
      // An idle wake with nothing queued does not post send-empty again until another block has
      // been written.
      notifyWhenEmpty = false;
      pollfd fds[2] = {{closeEvent, POLLIN, 0}, {queueEvent, POLLIN, 0}};
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        failed = true;
        break;
      }
      if (fds[0].revents != 0) break;
      // The counter is reset before the queue is checked again, so a block queued after this point
      // signals anew.
      if (fds[1].revents != 0) ResetEvent(queueEvent);
      continue;
    }
    // A block taken after ClosePort began is dropped unwritten.
    if (closing) break;
    const WriteResult result = WriteBlock(block);
    if (result != WriteResult::Written) {
      failed = result == WriteResult::Failed;
      break;
    }
    // Counted down only after its last byte reached the driver, so Drain keeps waiting while the
    // block is being written.
    --unwritten;
    notifyWhenEmpty = true;
  }
  // Marked before the hang-up is posted, so the owner's handler already sees writes refused.
  writerEnded = true;
  // Only bytes stuck in the driver are thrown away, so the close does not wait for them. On a
  // pseudo terminal the flush would also drop what the far side has not read yet.
  int driverQueue = 0;
  // A failed query counts as a non-empty driver queue.
  if (::ioctl(tty.fd(), TIOCOUTQ, &driverQueue) != 0 || driverQueue > 0) (void)::ioctl(tty.fd(), TCFLSH, TCOFLUSH);
  sendDataEmpty = true;
  if (failed) PostHangup();
}

// The link is shared with queued events and points back at this port until the destructor.
TComm::TComm(Dispatcher& owner) : owner_(owner), link_(std::make_shared<Link>()) { link_->owner = this; }

// Clearing owner after the close drops any event still queued, since tasks holding the link may
// run after this object is gone.
TComm::~TComm() {
  ClosePort();
  link_->owner = nullptr;
}

bool TComm::IsOpen() const { return session_ != nullptr; }

bool TComm::SendDataEmpty() const { return session_ == nullptr || session_->sendDataEmpty; }

// The generation is raised for each attempt, so nothing from an older session matches. session_ is
// set before the settings are applied because both Apply methods do nothing without it; each later
// failure resets it, and the Session destructor closes whichever events were made.
void TComm::OpenPort() {
  if (session_) throw ECommsError("This serial port already opened");
  auto s = std::make_shared<Session>(owner_, link_, ++link_->generation);
  const TtyOpenError opened = s->tty.Open(commName_, openFn_);
  switch (opened) {
    case TtyOpenError::None:
      break;
    case TtyOpenError::NotTerminal:
      throw ECommsError("File handle is not a comm handle ");
    case TtyOpenError::CannotOpen:
    case TtyOpenError::NoPermission:
    case TtyOpenError::InUse:
      throw ECommsError(Format("Error opening serial port:%s", commName_),
                        TtyOpenAdvice(opened, commName_, CurrentUserName()));
  }
  session_ = s;
  ApplyTimeouts();
  ApplyCommState();
  // Purged after the line is raw, so nothing received in between is echoed or cooked.
  (void)::ioctl(s->tty.fd(), TCFLSH, TCIOFLUSH);
  s->SetLowLatency();

  s->closeEvent = CreateEvent();
  s->queueEvent = CreateEvent();
  if (s->closeEvent < 0 || s->queueEvent < 0) {
    session_.reset();
    throw ECommsError("Unable to create event");
  }
  try {
    s->reader = Session::Start(s, &Session::ReadLoop);
  } catch (const std::system_error&) {
    session_.reset();
    throw ECommsError("Unable to create read thread");
  }
  try {
    s->writer = Session::Start(s, &Session::WriteLoop);
  } catch (const std::system_error&) {
    // The reader is already running, so it is told to close and stopped before the session is
    // dropped.
    s->closing = true;
    SignalEvent(s->closeEvent);
    Session::Stop(s->reader);
    session_.reset();
    throw ECommsError("Unable to create write thread");
  }
}

// Raising the generation first drops events this session already queued. Moving session_ out makes
// IsOpen false at once while the local share keeps the session alive during the stop.
void TComm::ClosePort() {
  if (!session_) return;
  ++link_->generation;
  const std::shared_ptr<Session> s = std::move(session_);
  s->closing = true;
  SignalEvent(s->closeEvent);
  Session::Stop(s->reader);
  Session::Stop(s->writer);
}

// unwritten rises before the block is queued, so Drain never sees 0 while a block waits.
bool TComm::WriteData(const std::uint8_t* data, std::size_t length) {
  if (!session_ || length == 0 || data == nullptr || session_->writerEnded) return false;
  session_->sendDataEmpty = false;
  ++session_->unwritten;
  {
    std::lock_guard lock(session_->queueMutex);
    session_->queue.emplace_back(data, data + length);
  }
  SignalEvent(session_->queueEvent);
  return true;
}

// Checks once each millisecond; a negative maxMs counts as 0, so only one check is made. An
// unreadable driver queue size counts as empty.
bool TComm::Drain(int maxMs) {
  if (!session_) return true;
  const auto deadline = SteadyClock::now() + Ms(std::max(maxMs, 0));
  for (;;) {
    // A transmit thread that ended writes nothing more.
    if (session_->writerEnded) return session_->unwritten == 0;
    int driverQueue = 0;
    if (session_->unwritten == 0 && (::ioctl(session_->tty.fd(), TIOCOUTQ, &driverQueue) != 0 || driverQueue == 0))
      return true;
    if (SteadyClock::now() >= deadline) return false;
    std::this_thread::sleep_for(Ms(1));
  }
}

// oldLineNewTimeouts is the old settings with the new time-out fields, so it differs from old only
// when a time-out changed and from p only when a line setting changed; changing only BaudRate
// calls ApplyCommState alone.
void TComm::SetProperties(const TCommProperties& p) {
  const TCommProperties old = props_;
  props_ = p;
  if (!IsOpen()) return;
  TCommProperties oldLineNewTimeouts = old;
  oldLineNewTimeouts.ReadIntervalTimeout = p.ReadIntervalTimeout;
  oldLineNewTimeouts.ReadTotalTimeoutMultiplier = p.ReadTotalTimeoutMultiplier;
  oldLineNewTimeouts.ReadTotalTimeoutConstant = p.ReadTotalTimeoutConstant;
  oldLineNewTimeouts.WriteTotalTimeoutMultiplier = p.WriteTotalTimeoutMultiplier;
  oldLineNewTimeouts.WriteTotalTimeoutConstant = p.WriteTotalTimeoutConstant;
  oldLineNewTimeouts.BlockEndChar = p.BlockEndChar;
  if (oldLineNewTimeouts != old) ApplyTimeouts();
  if (oldLineNewTimeouts != p) ApplyCommState();
}

// The receive thread picks these up on its next turn; the write time-outs are never used.
void TComm::ApplyTimeouts() {
  if (!session_) return;
  session_->readInterval = props_.ReadIntervalTimeout;
  session_->readTotalMultiplier = props_.ReadTotalTimeoutMultiplier;
  session_->readTotalConstant = props_.ReadTotalTimeoutConstant;
  session_->blockEnd = props_.BlockEndChar ? int{*props_.BlockEndChar} : kNoBlockEnd;
}

// The terminal is read first so that bits the port does not own are kept; if the read fails,
// nothing on the terminal changes, the modem lines included. VMIN 1 with VTIME 0 is why ReadLoop
// treats a read of 0 as a hang-up.
void TComm::ApplyCommState() {
  if (!session_) return;
  const int fd = session_->tty.fd();
  const TCommProperties& p = props_;
  session_->reportParity = p.ParityCheck;
  session_->dropNul = p.IgnoreNullChar;

  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return;
  const LineFlags flags = LineFlagsFor(p, {t.c_iflag, t.c_oflag, t.c_cflag, t.c_lflag});
  t.c_iflag = flags.iflag;
  t.c_oflag = flags.oflag;
  t.c_cflag = flags.cflag;
  t.c_lflag = flags.lflag;
  SetSpeed(t, p.BaudRate);
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  t.c_cc[VSTART] = p.XonChar;
  t.c_cc[VSTOP] = p.XoffChar;
  (void)::ioctl(fd, TCSETS2, &t);

  // DTR stays on for DtrEnable and DtrHandshake. Under RtsHandshake RTS is left alone, since
  // CRTSCTS drives it.
  SetModemLine(fd, TIOCM_DTR, p.DtrControl != TDtrControl::DtrDisable);
  if (p.RtsControl != TRtsControl::RtsHandshake) SetModemLine(fd, TIOCM_RTS, p.RtsControl != TRtsControl::RtsDisable);
}

}  // namespace ravel

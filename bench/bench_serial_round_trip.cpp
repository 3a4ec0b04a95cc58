// Round trip through TComm over a pseudo terminal: the owner thread queues a 10-byte request,
// a peer thread on the master side answers with a 4106-byte reply as soon as the request is in,
// and the time ends when the owner thread has received the whole reply. The pseudo terminal
// has no baud rate, so this is the cost of the component (threads, the read gap, the hand-over to
// the owner loop), not of the wire: at 1,000,000 baud with 2 stop bits the reply alone takes
// 45 ms on a real line. Reported: median and 99th percentile in microseconds.
#include <benchmark/benchmark.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "base/event_loop.h"
#include "link/serial_port.h"
#include "../tests/support/pseudo_terminal.h"

namespace ravel {
namespace {

constexpr std::size_t kRequest = 10;
constexpr std::size_t kReply = 4106;

// `framed`: the reply is a frame, so it ends with the delimiter that ends a unit port's read.
void RoundTrip(benchmark::State& state, std::uint32_t readInterval, bool framed) {
  testing::PseudoTerminal pty;
  EventLoop loop;
  TComm comm(loop);
  TCommProperties props = UnitPortProperties();
  props.ReadIntervalTimeout = readInterval;
  comm.SetProperties(props);
  comm.SetCommName(pty.path());
  std::size_t received = 0;
  comm.OnReceiveData([&](const std::uint8_t*, std::size_t n) { received += n; });
  comm.OpenPort();

  std::atomic<bool> stop{false};
  std::thread peer([&] {
    std::vector<std::uint8_t> reply(kReply, 0x5A);
    if (framed) reply.front() = reply.back() = kFrameEnd;
    std::vector<std::uint8_t> in;
    while (!stop) {
      pollfd p{pty.master(), POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      pty.ReadAvailable(in);
      if (in.size() >= kRequest) {
        in.erase(in.begin(), in.begin() + kRequest);
        if (!pty.Write(reply)) return;
      }
    }
  });

  const std::vector<std::uint8_t> request(kRequest, 0xA5);
  std::vector<double> micros;
  micros.reserve(static_cast<std::size_t>(state.max_iterations));
  for (auto _ : state) {
    received = 0;
    const auto start = std::chrono::steady_clock::now();
    if (!comm.WriteData(request.data(), request.size()) ||
        !loop.RunUntil([&] { return received >= kReply; }, std::chrono::seconds(10))) {
      state.SkipWithError("no reply");
      break;
    }
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
  }
  stop = true;
  peer.join();
  comm.ClosePort();

  if (micros.empty()) return;
  std::sort(micros.begin(), micros.end());
  const auto at = [&](double q) {
    const auto i = static_cast<std::size_t>(std::ceil(q * static_cast<double>(micros.size()))) - 1;
    return micros[std::min(i, micros.size() - 1)];
  };
  state.counters["median_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
}

BENCHMARK_CAPTURE(RoundTrip, unit_settings_gap_3ms, 3u, false)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RoundTrip, unit_settings_frame, 3u, true)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RoundTrip, deliver_at_once, 0xFFFFFFFFu, false)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace ravel

BENCHMARK_MAIN();

#include <algorithm>

#include "app/engine.h"
#include "base/format.h"
#include "link/identification.h"

namespace ravel {
namespace {

// The port settles before the first query, then the queries go out one by one.
constexpr int kSearchSettleMs = 50;
constexpr int kQueryGapMs = 10;

constexpr std::string_view kSearchingText = "Searching Devices............";
constexpr std::string_view kPlugOutText = "Device has been Plug Out!";
constexpr std::string_view kNoPortText = "请连接设备......";

// The first unit writes its plug-out line raw, without time and unit tag.
constexpr std::array<bool, kMaxUnits> kRawPlugOutLine = {true, false, false, false, false,
                                                         false, false, false, false, false};

}  // namespace

void Engine::AttachPort(UnitIndex unit) {
  SerialPort& port = *ports_[unit.value()];
  link_.channel(unit).comm = &port;
  port.OnReceiveData([this, unit](const std::uint8_t* data, std::size_t length) {
    EntryScope scope(*this);
    link_.ReceiveData(unit, data, length);
  });
  port.OnReceiveError([this, unit](std::uint32_t) {
    EntryScope scope(*this);
    link_.ReceiveError(unit);
  });
  port.OnRequestHangup([this, unit] { RequestHangup(unit); });
}

// Units 0..UnitCount-1 that have a listed port.
std::size_t Engine::ListedUnits() const {
  const std::size_t count = static_cast<std::size_t>(std::clamp(state_.UnitCount, 0, static_cast<int>(kMaxUnits)));
  return std::min(count, devices_.ComboBoxCOM.Items.size());
}

// A unit whose port is opened afresh: its operation fails, it is not connected, its gauge is
// empty and it takes its listed port.
void Engine::ResetUnitForOpening(UnitIndex unit, std::string_view abandonLine) {
  FailOperation(unit, abandonLine);
  TUnitChannel& ch = link_.channel(unit);
  ch.RxLength = 0;
  ch.Watchdog = kWatchdogSearch;
  ch.UnitConnected = false;
  ch.UnitBusy = false;
  link_.SetGaugePosition(unit, 0);
  ch.UnitPort = devices_.ComboBoxCOM.Items[unit.value()];
}

// A port that cannot be opened is reported and left closed; the other units go on.
bool Engine::OpenUnitPort(UnitIndex unit) {
  SerialPort& port = *ports_[unit.value()];
  if (port.IsOpen()) port.ClosePort();
  port.SetCommName(link_.channel(unit).UnitPort);
  try {
    port.OpenPort();
    return true;
  } catch (const ECommsError& e) {
    ShowLine(e.what());
    if (!e.advice().empty()) ShowLine(e.advice());
    return false;
  }
}

void Engine::BitBtnFindDevClick() {
  EntryScope scope(*this);
  ++searchGeneration_;
  for (std::size_t i = 0; i < kMaxUnits; ++i) {
    const UnitIndex u(i);
    FailOperation(u, kStoppedBySearch);
    if (ports_[i]->IsOpen()) ports_[i]->ClosePort();
    TUnitChannel& ch = link_.channel(u);
    ch.UnitConnected = false;
    ch.UnitBusy = false;
    if (static_cast<int>(i) < state_.UnitCount) {
      link_.SetGaugePosition(u, 0);
      link_.SetGaugeColour(u, GaugeColour::Blue);
    }
  }
  devices_.ComboBoxCOM.Items.clear();
  devices_.UnitCount = state_.UnitCount;
  ListPorts();
  ArrangeGauges();
  SearchDevices();
}

void Engine::SearchDevices() {
  EntryScope scope(*this);
  const std::uint64_t search = ++searchGeneration_;
  // Whatever the list holds, nothing counts as found from here on.
  link_.ResetSearch();
  if (state_.UnitCount <= 0) state_.UnitCount = 1;
  const std::size_t count = ListedUnits();
  if (count == 0) return;
  for (std::size_t i = 0; i < count; ++i) {
    const UnitIndex u(i);
    ResetUnitForOpening(u, kStoppedBySearch);
    console_.SetInfoPanel(kSearchingText);
    ShowLine(Format("Checking Device %d In %s............", u.number(), link_.channel(u).UnitPort));
    (void)OpenUnitPort(u);
  }
  Defer(kSearchSettleMs, [this, search, count] { IdentifyNext(search, 0, count); });
}

// One query per unit, kQueryGapMs apart; a newer search or a close drops the rest.
void Engine::IdentifyNext(std::uint64_t search, std::size_t unit, std::size_t count) {
  Defer(kQueryGapMs, [this, search, unit, count] {
    if (search != searchGeneration_) return;
    (void)SendIdentifyQuery(link_, UnitIndex(unit));
    if (unit + 1 < count) IdentifyNext(search, unit + 1, count);
  });
}

// The port's thread failed (a pulled cable): the unit is dropped, its operation fails.
void Engine::RequestHangup(UnitIndex unit) {
  EntryScope scope(*this);
  ports_[unit.value()]->ClosePort();
  AbandonOperation(unit);
  LogPlugOut(unit);
  TUnitChannel& ch = link_.channel(unit);
  ch.UnitConnected = false;
  ch.UnitBusy = false;
  RemoveListedPort(ch.UnitPort);
}

void Engine::LogPlugOut(UnitIndex unit) {
  if (!kRawPlugOutLine[unit.value()]) {
    link_.LogUnitLine(kPlugOutText, unit);
    return;
  }
  console_.AppendMemoLine("> " + std::string(kPlugOutText));
  link_.channel(unit).LastMessage = kPlugOutText;
}

void Engine::RemoveListedPort(const std::string& name) {
  PortList& list = devices_.ComboBoxCOM;
  const auto it = std::find(list.Items.begin(), list.Items.end(), name);
  if (it == list.Items.end()) return;
  list.Items.erase(it);
  if (list.Items.empty()) list.Text = kNoPortText;
  if (notices.PortListChanged) notices.PortListChanged(list);
}

}  // namespace ravel

// ravel300rx-cli watch: every station and unit on a broker, as a live table.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/program_folder.h"
#include "base/edit_integer.h"
#include "base/event_loop.h"
#include "base/format.h"
#include "base/unit_index.h"
#include "cli/cli_commands.h"
#include "line/flat_json.h"
#include "line/line_config.h"
#include "line/mqtt_client.h"
#include "line/mqtt_station.h"

namespace ravel::cli {
namespace {

// Goes to stdout for --help and to stderr after every usage error.
constexpr const char* kUsage =
    "usage: ravel300rx-cli watch [--broker HOST:PORT] [--seconds N]\n"
    "Prints every station and unit on an MQTT broker as they report: on a terminal a table redrawn\n"
    "in place, on a pipe or a file one line per change. The broker is RavelLine.ini's broker= in\n"
    "the program folder (RAVEL300RX_HOME or the program's folder), else 127.0.0.1:1883; user,\n"
    "password file and TLS files come from there too. --seconds ends it after N seconds; else\n"
    "Ctrl-C does. A record whose number skips or repeats one seen before is pointed out.\n"
    "Exit status: 0, or 1 when the broker was never reached; 2 bad usage.\n";

// One year in seconds: the top of --seconds and the run length when --seconds is not given.
constexpr int kSecondsMax = 86400 * 365;
// Draw repaints at most once per gap unless forced, so a burst of messages gives one redraw.
constexpr std::chrono::milliseconds kRedrawGap{250};

// Written from the signal handler and read by the main loop, hence atomic.
std::atomic<bool> stopped{false};
extern "C" void OnStop(int sig) {
  stopped = true;
  // Restoring the default action means a second SIGINT or SIGTERM ends the process at once instead
  // of waiting for the loop.
  std::signal(sig, SIG_DFL);
}

// Each field is the payload's text as received; absent or null members are empty strings.
struct UnitRow {
  std::string state, operation, progress, result, message, ok, ng;
};
// state reads "?" until a state message arrives; units_ is keyed by unit number, so the table
// lists units in ascending order, and lastSeq is the highest record number seen.
struct StationRow {
  std::string state = "?";
  std::string units;
  std::string chip, project, checksum;
  std::optional<std::uint64_t> lastSeq;
  std::string lastRecord;
  std::map<int, UnitRow> units_;
};

// Absent and JSON null members both come out as the empty string, so callers cannot tell them
// apart.
std::string Get(const FlatJsonParse& p, std::string_view name) {
  const JsonMember* m = p.Find(name);
  return m && m->kind != JsonKind::Null ? m->text : std::string();
}

// The table of the line and its two ways of showing it.
class LineTable {
 public:
  explicit LineTable(bool terminal) : terminal_(terminal) {}

  void Take(const std::string& topic, const std::string& payload) {
    // ravel300rx/STATION/leaf[/N]
    const std::string root = std::string(kMqttTopicRoot) + "/";
    // A topic needs the root and a second slash; the leaf keeps any further slashes, so
    // root/S1/unit/3 gives name S1 and leaf unit/3.
    if (!topic.starts_with(root)) return;
    const std::string rest = topic.substr(root.size());
    const std::size_t slash = rest.find('/');
    if (slash == std::string::npos) return;
    const std::string name = rest.substr(0, slash);
    const std::string leaf = rest.substr(slash + 1);
    const FlatJsonParse p = ParseFlatJson(payload);
    // An unreadable payload is printed but adds no station, because it returns before stations_ is
    // touched.
    if (!p.ok()) {
      Line(Format("%s %s: unreadable message (%s)", name, leaf, p.error));
      return;
    }
    // operator[] adds a station on its first readable message of any leaf, even one none of the
    // branches below handles.
    StationRow& s = stations_[name];
    if (leaf == "state") {
      s.state = Get(p, "state");
      s.units = Get(p, "units");
      Line(Format("%s %s%s", name, s.state, s.units.empty() ? std::string() : ", " + s.units + " unit(s) found"));
    } else if (leaf == "job") {
      s.chip = Get(p, "chip");
      s.project = Get(p, "project");
      s.checksum = Get(p, "main_checksum");
      Line(Format("%s job: chip %s, project %s, checksum %s", name, Or(s.chip), Or(s.project), Or(s.checksum)));
    } else if (leaf.starts_with("unit/")) {
      // "unit/" is five characters; a number that is not numeric or is outside 1..kMaxUnits is
      // dropped without any output.
      const auto n = ParseEditInteger(leaf.substr(5));
      if (!n || *n < 1 || *n > kMaxUnits) return;
      UnitRow& u = s.units_[static_cast<int>(*n)];
      // The whole row is replaced, so a member missing from this message becomes empty rather than
      // keeping its older value.
      u = {Get(p, "state"), Get(p, "operation"), Get(p, "progress"), Get(p, "result"), Get(p, "message"), Get(p, "ok"),
           Get(p, "ng")};
      Line(Format("%s C%d %s", name, static_cast<int>(*n), UnitText(u)));
    } else if (leaf == "record") {
      Record(name, s, p);
    } else if (leaf == "reply") {
      // The reply counts as accepted only when ok is exactly the text "true".
      Line(Format("%s reply %s: %s", name, Or(Get(p, "id")),
                  Get(p, "ok") == "true" ? "ok " + Get(p, "units") : "refused, " + Get(p, "reason")));
    }
  }

  // On a terminal: the whole table again, when something changed and the last drawing is old enough.
  void Draw(bool force = false) {
    // Off a terminal Line has already printed each change, so only a terminal redraws.
    if (!terminal_ || !dirty_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - drawn_ < kRedrawGap) return;
    drawn_ = now;
    dirty_ = false;
    // ANSI cursor-home and clear-screen, so each drawing replaces the last one in place.
    std::string out = "\x1b[H\x1b[2J";
    out += "station          state     units  job\r\n";
    for (const auto& [name, s] : stations_) {
      out += Format("%-16s %-9s %-6s %s %s %s\r\n", name, s.state, s.units, Or(s.chip), Or(s.project), Or(s.checksum));
      for (const auto& [n, u] : s.units_) out += Format("    C%-2d %s\r\n", n, UnitText(u));
      if (!s.lastRecord.empty()) out += "    last record: " + s.lastRecord + "\r\n";
    }
    std::cout << out << std::flush;
  }

 private:
  static std::string Or(const std::string& s) { return s.empty() ? "-" : s; }

  static std::string UnitText(const UnitRow& u) {
    std::string t = u.state;
    // A busy unit with operation program and progress 40 reads "busy program 40%".
    if (u.state == "busy") t += " " + u.operation + " " + u.progress + "%";
    if (!u.result.empty()) t += ", last " + u.result + " \"" + u.message + "\"";
    // An absent count is "" and so differs from "0": a unit that reports no counts still gets "OK=
    // NG=".
    if (u.ok != "0" || u.ng != "0") t += ", OK=" + u.ok + " NG=" + u.ng;
    return t;
  }

  void Record(const std::string& name, StationRow& s, const FlatJsonParse& p) {
    const auto seq = ParseEditInteger(Get(p, "seq"));
    std::string note;
    // With lastSeq 5, a record numbered 5 or 3 is a repeat, 6 gets no note and 9 gets "3 record(s)
    // missing"; the first record, or one without a readable seq, gets no note.
    if (seq && s.lastSeq) {
      if (*seq <= *s.lastSeq) note = " (a repeat)";
      else if (*seq > *s.lastSeq + 1) note = Format(" (%d record(s) missing before it)", static_cast<int>(*seq - *s.lastSeq - 1));
    }
    // lastSeq only moves up, so a repeat never lowers the mark used for later gaps.
    if (seq && (!s.lastSeq || *seq > *s.lastSeq)) s.lastSeq = *seq;
    s.lastRecord = Format("#%s C%s %s %s \"%s\"", Get(p, "seq"), Get(p, "unit"), Get(p, "operation"), Get(p, "result"),
                          Get(p, "message"));
    Line(Format("%s record %s%s", name, s.lastRecord, note));
  }

  void Line(const std::string& text) {
    // Marks the table dirty even on a terminal, which is what makes Draw repaint there.
    dirty_ = true;
    if (!terminal_) std::cout << text << '\n';
  }

  bool terminal_;
  bool dirty_ = false;
  std::chrono::steady_clock::time_point drawn_{};
  std::map<std::string, StationRow> stations_;
};

}  // namespace

int RunWatch(const std::vector<std::string>& args) {
  std::optional<BrokerAddress> broker;
  std::optional<int> seconds;
  // An option given twice takes its last value; --broker or --seconds given last with no value
  // falls through to "unexpected".
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      std::cout << kUsage;
      return kExitOk;
    }
    if ((a == "--broker" || a == "--seconds") && i + 1 < args.size()) {
      const std::string& v = args[++i];
      if (a == "--broker" && !(broker = ParseBrokerAddress(v))) {
        std::cerr << "watch: --broker takes HOST:PORT\n" << kUsage;
        return kExitUsage;
      }
      const auto n = ParseEditInteger(v);
      if (a == "--seconds" && (!n || *n < 1 || *n > static_cast<std::uint32_t>(kSecondsMax))) {
        std::cerr << "watch: --seconds takes a number of seconds\n" << kUsage;
        return kExitUsage;
      }
      if (a == "--seconds") seconds = static_cast<int>(*n);
      continue;
    }
    std::cerr << "watch: unexpected " << a << '\n' << kUsage;
    return kExitUsage;
  }
  // The config is read even when --broker is given, because user, password file and TLS files come
  // only from it.
  const std::filesystem::path home = ChooseProgramFolder(ReadProgramFolderInputs()).folder;
  const LineConfig config = LoadLineConfig(home, HostName()).config;
  if (!broker) broker = config.mqtt.broker.value_or(BrokerAddress{"127.0.0.1", kDefaultMqttPort});

  // Line buffering makes each change line reach a pipe or file as soon as it is printed.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  std::signal(SIGINT, OnStop);
  std::signal(SIGTERM, OnStop);
  const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  LineTable table(terminal);
  EventLoop loop;
  bool reached = false;
  // The last refusal reason, so the same refusal repeated on each attempt is printed once.
  std::string told;
  MqttClient::Events events;
  // Set to &mqtt right after construction and before Start, since the connected callback reaches
  // the client through it.
  MqttClient* client = nullptr;
  events.connected = [&](int rc, std::string_view why) {
    if (rc != 0) {
      if (told != why) std::cerr << "watch: the broker refused: " << why << '\n';
      told = why;
      return;
    }
    reached = true;
    (void)client->Subscribe(std::string(kMqttTopicRoot) + "/#", 1);
  };
  events.message = [&](const std::string& topic, const std::string& payload, bool) { table.Take(topic, payload); };
  MqttClient mqtt(loop, std::move(events));
  client = &mqtt;
  MqttClient::Options o;
  // The process id keeps two watchers on one host from sharing a client id.
  o.clientId = Format("ravel300rx-watch-%d", static_cast<int>(::getpid()));
  o.host = broker->host;
  o.port = broker->port;
  o.user = config.mqtt.user;
  o.passwordFile = config.mqtt.passwordFile;
  o.tlsCa = config.mqtt.tlsCa;
  o.tlsCert = config.mqtt.tlsCert;
  o.tlsKey = config.mqtt.tlsKey;
  // Start gives a failure text only when it cannot start at all; the loop never runs then and the
  // exit status is 1.
  if (const auto failure = mqtt.Start(o)) {
    std::cerr << "watch: " << *failure << '\n';
    return kExitFailed;
  }
  if (!terminal) std::cout << "watching " << broker->host << ':' << broker->port << '\n';
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds.value_or(kSecondsMax));
  // Each pass waits up to 50 ms for events, then lets Draw decide whether a repaint is due.
  while (!stopped && std::chrono::steady_clock::now() < end) {
    (void)loop.RunOnce(std::chrono::milliseconds(50));
    table.Draw();
  }
  // Forced so changes inside the last redraw gap still reach the screen.
  table.Draw(true);
  mqtt.Stop();
  // reached stays true after one accepted connect, even if the connection is later lost.
  if (!reached) std::cerr << "watch: " << broker->host << ':' << broker->port << " was not reached\n";
  return reached ? kExitOk : kExitFailed;
}

}  // namespace ravel::cli

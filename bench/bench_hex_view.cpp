// The main flash view as the window shows it (offscreen): bound to an area, laid out, scrolled
// to its last row and drawn. The view reads the buffer only for the rows it draws, so opening a
// 10 MB area should cost what opening 1 KB costs. Areas: 1 KB, the whole main flash of the
// catalogue's largest part, and the whole 10 MB main buffer.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTableView>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/app_core.h"
#include "app/main_data.h"
#include "base/null_console.h"
#include "base/system_clock.h"
#include "gui/hex_view_model.h"
#include "job/chip_catalogue.h"
#include "job/chip_selection.h"

namespace ravel::gui {
namespace {

// The job with the part of the largest main flash chosen as the chip dialog chooses it.
struct LargestPart {
  NullConsole console;
  SystemClock clock{[](int, std::function<void()>) {}};
  std::unique_ptr<AppCore> app = std::make_unique<AppCore>(console, clock);
  std::string name;

  LargestPart() {
    std::uint32_t largest = 0;
    for (const ChipSeries& series : ChipSeriesList()) {
      for (std::string_view part : series.parts) {
        const auto choice = FindChipChoice(part, series.name);
        if (!choice) continue;
        BitBtnOKClick(app->job, *choice);
        ApplyChipSelection(app->job, app->Controls());
        const AddressRange& main = app->job.chip.MainRange;
        if (main.Exists() && main.end - main.start + 1 > largest) {
          largest = main.end - main.start + 1;
          name = std::string(part);
        }
      }
    }
    BitBtnOKClick(app->job, *FindChipChoice(name));
    ApplyChipSelection(app->job, app->Controls());
  }
};

LargestPart& Part() {
  static LargestPart part;
  return part;
}

enum class Area { OneKB, LargestMainFlash, WholeBuffer };

HexViewRange RangeOf(Area area) {
  AppCore& app = *Part().app;
  const AddressRange& main = app.job.chip.MainRange;
  switch (area) {
    case Area::OneKB:
      FillMainView(app, main.start, main.start + 1023);
      break;
    case Area::LargestMainFlash:
      FillMainView(app, main.start, main.end);
      break;
    case Area::WholeBuffer:
      FillMainView(app, main.start, main.start + static_cast<std::uint32_t>(kMainBufferSize / 16 * 16) - 1);
      break;
  }
  return app.mainView;
}

const char* Label(Area area) {
  static const std::string largest = Part().name + " main flash";
  return area == Area::OneKB ? "1 KB" : area == Area::LargestMainFlash ? largest.c_str() : "10 MB buffer";
}

// The page of the main flash view, shown (offscreen) at the window's size of it.
struct ViewPage {
  QWidget page;
  HexViewModel* model = new HexViewModel(&page);
  QTableView* view = MakeHexView(model, "HexViewer", &page);
  ViewPage() {
    page.resize(640, 480);
    (new QVBoxLayout(&page))->addWidget(view);
    page.show();
    QApplication::processEvents();
  }
};

// Each iteration opens the area afresh (the view was showing nothing) and lets the view lay
// itself out; with `scroll`, it then scrolls to the end and draws the rows in sight.
void OpenArea(benchmark::State& state, bool scroll) {
  const auto area = static_cast<Area>(state.range(0));
  const HexViewRange range = RangeOf(area);
  const auto buffer = Part().app->job.mainFlash.span();
  ViewPage p;
  for (auto _ : state) {
    p.model->Bind(buffer, {});
    p.model->Bind(buffer, range);
    QApplication::processEvents();  // the view's delayed layout after the reset
    if (scroll) {
      p.view->scrollToBottom();
      p.view->viewport()->repaint();
    }
  }
  const int rows = p.model->rowCount();
  if (scroll && !p.view->visualRect(p.model->index(rows - 1, 0)).intersects(p.view->viewport()->rect()))
    state.SkipWithError("the last row is not in sight");
  state.counters["rows"] = rows;
  state.SetLabel(Label(area));
}

void BM_Open(benchmark::State& state) { OpenArea(state, false); }
void BM_OpenAndScrollToEnd(benchmark::State& state) { OpenArea(state, true); }

void Areas(benchmark::internal::Benchmark* b) {
  for (Area a : {Area::OneKB, Area::LargestMainFlash, Area::WholeBuffer}) b->Arg(static_cast<int>(a));
  b->Unit(benchmark::kMicrosecond);
}
BENCHMARK(BM_Open)->Apply(Areas);
BENCHMARK(BM_OpenAndScrollToEnd)->Apply(Areas);

}  // namespace
}  // namespace ravel::gui

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

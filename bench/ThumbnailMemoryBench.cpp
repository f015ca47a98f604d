// The results window with 20,000 found photos: what its thumbnails cost in memory and in
// decoding. Run under a large enough screen:
//   xvfb-run -a -s "-screen 0 1600x1200x24" build/bench/bench_ThumbnailMemoryBench
//
//   BM_ListView        the 20,000 rows listed in the list view and the flow's final thumbnail
//                      request, then the list scrolled from end to end; counters "decodes"
//                      (thumbnails decoded) must be 0, "rss_MiB" the resident memory after it
//   BM_ThumbnailScroll the thumbnail view scrolled page by page from the first row to the last,
//                      each page waited for until its rows show their thumbnails; counters:
//                      "rows_seen" (rows that were in view), "decodes" (target: rows_seen plus
//                      the margin beyond the last page, each row once), "decoded_twice" (rows
//                      decoded more than once; target 0), "shown" (thumbnails put on rows),
//                      "rss_before_MiB" (rows listed, no thumbnail yet), "rss_peak_MiB",
//                      "rss_growth_MiB" (peak - before), and "limit_MiB": the thumbnail
//                      cache's budget for decoded pictures plus 100 MiB, the target for the
//                      growth.
//
// The photos are hard links to one 640x480 JPEG, so each thumbnail fills the whole 160x120
// box and weighs what the cache's budget counts.

#include "ResultsBenchSupport.h"

#include "Image/ImageCache.h"
#include "Log/ELogLevel.h"
#include "Log/GlobalDispatcher.h"
#include "Log/LogDispatcher.h"
#include "Log/LogDispatcherMultiplex.h"
#include "Log/Loggable.h"
#include "UI/WindowScanResult.h"

#include <benchmark/benchmark.h>

#include <wx/listctrl.h>

#include <map>
#include <mutex>

namespace
{

constexpr int kRows = 20000;

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t size = 0;
    uint64_t resident = 0;
    statm >> size >> resident;
    return double(resident) * double(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

/// Idle events too: they place the sash and send the requests of the rows in view.
void pump(int milliseconds) { KxBench::pump(milliseconds, true); }

/// Pumps until the condition holds or the time is up; answers whether it held.
template <class Condition>
bool pumpUntil(Condition condition, int milliseconds)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= limit)
            return false;
        pump(10);
    }
    return true;
}

/// Counts the decoded thumbnails: every answer of the thumbnail cache's producer, by name
/// (answers the cache gives again from what it holds are not decodes and are not counted).
class DecodeCounter : public Log::LogDispatcher
{
public:
    DecodeCounter() : Log::LogDispatcher(Log::llDebug) {}
    void dispatch(const Log::Loggable& line) override
    {
        static const std::string function = "Image::ImageCache::handleItemImageDataResponse";
        if (!line.function() || line.function() != function)
            return;
        const std::string message = line.message();
        const std::string prefix = "handleItemImageDataResponse ";
        const size_t result = message.rfind(" Result ");
        if (message.rfind(prefix, 0) != 0 || result == std::string::npos || message.ends_with("Canceled"))
            return;
        std::lock_guard lock(FMutex);
        ++FDecoded[message.substr(prefix.size(), result - prefix.size())];
    }
    void flush() override {}

    [[nodiscard]] std::pair<int, int> decodesAndTwice()
    {
        std::lock_guard lock(FMutex);
        int decodes = 0;
        int twice = 0;
        for (const auto& [name, count] : FDecoded) {
            decodes += count;
            twice += count > 1 ? 1 : 0;
        }
        return {decodes, twice};
    }

private:
    std::mutex FMutex;
    std::map<std::string, int> FDecoded;
};

/// The results window, counting the thumbnails each item was shown with.
struct CountingWindow : WindowScanResult
{
    CountingWindow()
        : WindowScanResult(nullptr, kWindowId, "WindowScanResult", wxDefaultPosition, wxSize(800, 600))
    {
    }
    void onThumbnailStateChanged(QMApp::ScanResultItem& item) override
    {
        if (item.FThumbnailState == QMApp::iisLoaded)
            ++FMade[&item];
        WindowScanResult::onThumbnailStateChanged(item);
    }
    [[nodiscard]] int decodes() const
    {
        int made = 0;
        for (const auto& [item, count] : FMade)
            made += count;
        return made;
    }
    std::map<const QMApp::ScanResultItem*, int> FMade;
};

/// A controller on the default data, in a home of its own, with 20,000 recovered photos in its
/// scan result, listed in a results window of 1600 x 1000 in the list view.
struct Rig
{
    Rig() : FHome("kx-thumbnail-bench")
    {
        if (auto multiplex = std::dynamic_pointer_cast<Log::LogDispatcherMultiplex>(Log::globalDispatcher()))
            multiplex->add(FDecodes);
        FHome.addPhotos(kRows, KxBench::photoJpeg(640, 480));
        QMApp::ScanResult& result = *FHome.FController->getScanResult();
        FWindow = new CountingWindow;
        FWindow->SetSize(1600, 1000);
        FWindow->Show();
        result.setEventHandler(FWindow);
        for (const auto& item : result.items())
            FWindow->addItem(item.get());
        pump(500);
    }
    ~Rig() { KxBench::closeResultsWindow(FWindow); }

    [[nodiscard]] bool anyGenerating() const
    {
        for (const auto& item : FHome.FController->getScanResult()->items())
            if (item->FThumbnailState == QMApp::iisGenerating)
                return true;
        return false;
    }

    /// Scrolls the list sideways by a view's width; false at the end.
    bool nextPage() const
    {
        wxListCtrl* list = FWindow->FList;
        int x = 0, y = 0, unitX = 1, unitY = 1;
        list->GetViewStart(&x, &y);
        list->GetScrollPixelsPerUnit(&unitX, &unitY);
        list->Scroll(x + list->GetClientSize().GetWidth() / std::max(unitX, 1), -1);
        int after = 0;
        list->GetViewStart(&after, &y);
        return after != x;
    }

    /// The rows whose cells lie in the list's client area now, from the first row that may
    /// (rows are placed in order: the run in view starts at or after it).
    std::pair<long, long> rowsInView(long from) const
    {
        wxListCtrl* list = FWindow->FList;
        const long count = list->GetItemCount();
        const int width = list->GetClientSize().GetWidth();
        wxRect rect;
        long first = from;
        while (first < count && list->GetItemRect(first, rect) && rect.GetRight() < 0)
            ++first;
        long last = first;
        while (last < count && list->GetItemRect(last, rect) && rect.GetLeft() < width)
            ++last;
        return {first, last - 1};
    }

    std::shared_ptr<DecodeCounter> FDecodes = std::make_shared<DecodeCounter>();
    KxBench::ControllerHome FHome;
    CountingWindow* FWindow = nullptr;
};

std::unique_ptr<Rig> theRig;

Rig& rig()
{
    if (!theRig)
        theRig = std::make_unique<Rig>();
    return *theRig;
}

void BM_ListView(benchmark::State& state)
{
    Rig& r = rig();
    for (auto _ : state) {
        r.FWindow->requestThumbnails();
        // Whatever was asked for is made before the list is scrolled (at most two minutes).
        (void)pumpUntil([&] { return !r.anyGenerating(); }, 120000);
        while (r.nextPage())
            pump(5);
        pump(500);
    }
    state.counters["rows"] = double(r.FWindow->FList->GetItemCount());
    state.counters["decodes"] = double(r.FDecodes->decodesAndTwice().first);
    state.counters["shown"] = double(r.FWindow->decodes());
    state.counters["rss_MiB"] = residentMiB();
}
BENCHMARK(BM_ListView)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ThumbnailScroll(benchmark::State& state)
{
    Rig& r = rig();
    const Image::ImageCache& cache = r.FHome.FController->getScanResult()->thumbnailCache();
    int rowsSeen = 0;
    double before = 0;
    double peak = 0;
    int stuck = 0;
    for (auto _ : state) {
        r.FWindow->FList->Scroll(0, -1);
        pump(200);
        before = residentMiB();
        peak = before;
        r.FWindow->setThumbnailView(true);
        long from = 0;
        long seenUpTo = -1;
        do {
            pump(5);
            const auto [first, last] = r.rowsInView(from);
            from = first;
            const bool shown = pumpUntil(
                [&] {
                    for (long row = first; row <= last; ++row)
                        if (r.FWindow->itemOfRow(row)->FThumbnailState != QMApp::iisLoaded)
                            return false;
                    return true;
                },
                10000);
            if (!shown)
                ++stuck;
            if (last > seenUpTo) {
                rowsSeen += int(last - std::max(first, seenUpTo + 1) + 1);
                seenUpTo = last;
            }
            peak = std::max(peak, residentMiB());
        } while (r.nextPage());
    }
    const auto [decodes, twice] = r.FDecodes->decodesAndTwice();
    state.counters["rows_seen"] = double(rowsSeen);
    state.counters["decodes"] = double(decodes);
    state.counters["decoded_twice"] = double(twice);
    state.counters["shown"] = double(r.FWindow->decodes());
    state.counters["pages_not_shown"] = double(stuck);
    state.counters["rss_before_MiB"] = before;
    state.counters["rss_peak_MiB"] = peak;
    state.counters["rss_growth_MiB"] = peak - before;
    state.counters["limit_MiB"] = double(cache.getMaxSize()) + 100.0;
}
BENCHMARK(BM_ThumbnailScroll)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    return KxBench::runWithWx(argc, argv, [] { theRig.reset(); });
}

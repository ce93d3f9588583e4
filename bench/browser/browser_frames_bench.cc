// The embedded browser's frame path against the real headless shell. Run with --help for usage.
// Pages come from a loopback server; the browser gets a temporary HOME and profile.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "base/files/file_io.h"
#include "base/framework_thread.h"
#include "base/strings/string_util.h"
#include "base/thread_ids.h"
#include "base/thread_registry.h"
#include "bench/common/machine_load.h"
#include "bench/common/process_tree.h"
#include "browser/cef_control.h"
#include "browser/cef_manager.h"
#include "browser/client_app.h"
#include "browser/runtime/cef_app.h"
#include "browser/runtime/cef_browser.h"
#include "browser/runtime/cef_handlers.h"
#include "browser/runtime/paint_frame.h"
#include "browser/runtime/runtime_context.h"
#include "browser/runtime/tests/tiny_http_server.h"
#include "browser/testing/web_view_window.h"
#include "platform/ui_message_loop.h"
#include "platform/window_constants.h"
#include "platform/window_system.h"
#include "testing/bench_help.h"
#include "testing/temp_dir.h"
#include "ui/controls/builtin_controls.h"
#include "ui/core/global_manager.h"
#include "ui/core/window_impl_base.h"

namespace {

using Clock = std::chrono::steady_clock;

// The launcher's web view, as the window of browser_testing lays it out.
constexpr int kViewWidth = 800;
constexpr int kViewHeight = 600;
// The window's room around the view (the skin's margins and its button above the view).
constexpr int kWindowMargin = 100;

struct ViewSize {
  int width = kViewWidth;
  int height = kViewHeight;
};

// The box covers rows 100 to 300 and travels from x = 0 to x = 580, so its right edge stops at
// 780, inside the 800-pixel view. The white background starts at x = 100, which leaves the columns
// to its left transparent wherever the box is not.
const char kAnimatedPage[] = R"HTML(<html><head><style>
html,body{margin:0;background:transparent}
#box{position:absolute;left:0;top:100px;width:200px;height:200px;background:#3a6;
     animation:move 2s linear infinite}
#bg{position:absolute;left:100px;top:0;right:0;bottom:0;background:#fff}
@keyframes move{from{transform:translateX(0)}to{transform:translateX(580px)}}
</style></head><body><div id=bg></div><div id=box></div></body></html>)HTML";

// A page whose every pixel changes with every frame (a translucent gradient sliding sideways):
// the view paints the whole frame each time, where the animated page changes a strip of it.
const char kSlidingPage[] = R"HTML(<html><head><style>
html,body{margin:0;background:transparent}
#g{position:absolute;inset:0;opacity:.9;background:linear-gradient(90deg,#c33,#36c,#c33);
   background-size:200% 100%;animation:slide 1s linear infinite}
@keyframes slide{from{background-position:0 0}to{background-position:200% 0}}
</style></head><body><div id=g></div></body></html>)HTML";

// A page that compresses as badly as a launcher's news page might: gradients, a translucent
// panel and text (frames of the animated page are mostly flat colour).
const char kBusyPage[] = R"HTML(<html><head><style>
html,body{margin:0;background:transparent;font:14px sans-serif}
#bg{position:absolute;inset:0;background:radial-gradient(circle at 30% 40%,#fc6,#36c 60%,#102)}
#panel{position:absolute;left:40px;top:40px;width:720px;height:520px;overflow:hidden;
       background:linear-gradient(160deg,rgba(255,255,255,.85),rgba(200,220,255,.4));color:#123}
</style></head><body><div id=bg></div><div id=panel></div><script>
var words = 'patch notes server maintenance new season event rewards balance changes fixed'.split(' ');
var text = '';
for (var i = 0; i < 900; ++i) text += words[(i * 7 + (i >> 3)) % words.length] + ' ';
document.getElementById('panel').textContent = text;
</script></body></html>)HTML";

// The client of the windowless measurement. The browser's callbacks store what they report here
// while the measuring thread polls it, so the mutex guards the frame count, the last frame and the
// browser pointer. The promise for the first frame can be fulfilled once, so each measurement
// needs a client of its own.
class BenchClient : public CefClient, public CefLifeSpanHandler, public CefRenderHandler {
 public:
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override {
    std::lock_guard<std::mutex> lock(mutex_);
    browser_ = browser;
  }
  void OnBeforeClose(CefRefPtr<CefBrowser>) override {
    std::lock_guard<std::mutex> lock(mutex_);
    browser_ = nullptr;
    closed_.set_value();
  }
  bool GetViewRect(CefRefPtr<CefBrowser>, CefRect& rect) override {
    // The same size as kViewWidth by kViewHeight and as the window of ChromiumPng, so the figures
    // of the separate measurements are about frames of equal size.
    rect = CefRect(0, 0, 800, 600);
    return true;
  }
  // Frames are counted in OnPaintFrame, so the raw-buffer form has nothing to do.
  void OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t, const std::vector<CefRect>&,
               const void*, int, int) override {}
  void OnPaintFrame(CefRefPtr<CefBrowser>, cef_paint_element_type_t, const std::vector<CefRect>&,
                    const cef_runtime::PaintFramePtr& frame) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The old count is compared, so only the very first frame sets the promise; a second set_value
    // would throw. The time is taken here, on arrival, and not when the measuring thread wakes up.
    if (frames_++ == 0) first_frame_.set_value(Clock::now());
    last_ = frame;
  }
  // A promise gives out its future once; a second call would throw.
  std::future<Clock::time_point> FirstFrame() { return first_frame_.get_future(); }
  std::future<void> Closed() { return closed_.get_future(); }
  int frames() {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
  }
  cef_runtime::PaintFramePtr last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }
  CefRefPtr<CefBrowser> browser() {
    std::lock_guard<std::mutex> lock(mutex_);
    return browser_;
  }

 private:
  std::mutex mutex_;
  std::promise<Clock::time_point> first_frame_;
  std::promise<void> closed_;
  int frames_ = 0;
  cef_runtime::PaintFramePtr last_;
  CefRefPtr<CefBrowser> browser_;
  IMPLEMENT_REFCOUNTING(BenchClient);
};

// The browser's processes (the runtime's child and everything it started: renderer, GPU,
// network, zygote), their PSS summed in kB; 0 when no browser runs.
long BrowserTreePssKb() {
  const int browser = cef_runtime::BrowserProcessId();
  return browser > 0 ? bench_common::TreePssKb(browser) : 0;
}

// This process alone, without the browser it started.
long OwnPss() { return bench_common::PssKb(getpid()); }

// "kind PSS, kind PSS, ..." in MiB for each of `pids`: the kind is the browser's --type= switch
// ("browser" without one, "this program" for the bench itself).
std::string Breakdown(const std::vector<pid_t>& pids) {
  std::string out;
  for (pid_t pid : pids) {
    std::string cmdline;
    // A process may end between the listing and this read; one whose command line cannot be read
    // is left out of the text.
    if (!base::ReadFileToString("/proc/" + std::to_string(pid) + "/cmdline", cmdline)) continue;
    std::string kind = pid == getpid() ? "this program" : "browser";
    const size_t type = cmdline.find("--type=");
    // The browser writes its children's switches into one argument, spaces between them.
    if (type != std::string::npos) {
      // The arguments in /proc are separated by NUL bytes, so both a space and a NUL end the
      // value. The length 2 is given explicitly because a plain C string would stop at the NUL and
      // search for the space alone.
      const size_t end = cmdline.find_first_of(std::string(" \0", 2), type);
      // The 7 is the length of "--type=". For "--type=renderer --lang=en" the result is
      // "renderer"; when nothing follows the value, npos makes substr take the rest of the string.
      kind = cmdline.substr(type + 7, end == std::string::npos ? end : end - type - 7);
    }
    char figure[128];
    // The separator is written only when something is already in the text. PSS comes in kB, so
    // dividing by 1024 gives MiB: 51200 kB prints as 50.0.
    std::snprintf(figure, sizeof(figure), "%s%s %.1f", out.empty() ? "" : ", ", kind.c_str(),
                  bench_common::PssKb(pid) / 1024.0);
    out += figure;
  }
  return out;
}

// This program's tree without the peer it started (`other`, -1 for none): the peer's tree and its
// process group, whose orphans come to this program as their subreaper.
std::vector<pid_t> TreeWithout(pid_t other) {
  std::vector<pid_t> pids = bench_common::ProcessTree(getpid());
  if (other > 0) {
    const std::vector<pid_t> peer = bench_common::ProcessTree(other);
    pids.erase(std::remove_if(pids.begin(), pids.end(),
                              [&](pid_t pid) {
                                // The group test finds processes of the peer whose parent has
                                // ended and which therefore no longer hang below it. It needs the
                                // peer to lead its own process group. For a process that is gone
                                // getpgid returns -1, which never equals a positive `other`.
                                return getpgid(pid) == other ||
                                       std::find(peer.begin(), peer.end(), pid) != peer.end();
                              }),
               pids.end());
  }
  return pids;
}

// PSS splits a shared page among the processes that map it, so adding up a process tree does not
// count the tree's shared pages several times, as adding resident sizes would.
long PssKbOf(const std::vector<pid_t>& pids) {
  long total = 0;
  for (pid_t pid : pids) total += bench_common::PssKb(pid);
  return total;
}

constexpr char kUsage[] =
    "Usage: qm_browser_bench [SECONDS]\n"
    "       qm_browser_bench --every-pixel [SECONDS]\n"
    "Measures the embedded browser's frame path with chromium-headless-shell on an animated\n"
    "800x600 page: start-up to the first decoded frame (cold and warm profile), screencast\n"
    "frames per second and how many of the frames received were presented, the screenshot loop\n"
    "for comparison, PNG decode time per frame (in the decoder thread, and our decoder against\n"
    "the previous path, libpng, on the same frames Chromium encoded, in the same run: the\n"
    "animated page and a busier one with gradients and text), and memory. With a display\n"
    "(DISPLAY), the same page in the launcher's web view in a window of the UI framework: LoadURL\n"
    "to the page's first pixels presented in the window, frames presented per second against the\n"
    "frames received, the UI thread's time per frame (the frame handed over, the window's paint\n"
    "and present; how much of it on the CPU), and the PSS of this program and the browser\n"
    "together; then the frames and the UI thread's time of a page whose every pixel changes\n"
    "every frame. Beside the UI thread's time, each window case prints the decoder thread's time\n"
    "per frame.\n"
    "--every-pixel: only the window case of the page whose every pixel changes every frame (a\n"
    "translucent gradient sliding sideways), where no repaint can be saved; needs DISPLAY.\n"
    "SECONDS: length of each measurement (default 3).\n"
    "The memory of the launcher with its browser against the headless shell alone is measured by\n"
    "qm_launcher_memory_bench, on the real launcher.\n";

// The figures of one windowless session. The -1 defaults mark times that were not measured: they
// stay when the browser does not start, and first_frame_ms also stays when no frame arrives in
// time.
struct Run {
  double first_frame_ms = -1;
  cef_runtime::FrameDecoder::Counts screencast;  // during the screencast measurement
  double created_ms = -1;
  double screencast_fps = 0;
  double screenshot_fps = 0;
  long browser_pss_kb = 0;
  long own_pss_kb = 0;
};

// One complete windowless session: start the browser, time the page's creation and first frame,
// count screencast frames for `seconds`, read the memory, then count screenshots for as long again
// and shut down. The profile stays in `home`, so a second call with the same directory measures a
// warm start. File names are appended directly to `home`, which therefore has to end in a slash.
Run Measure(const std::string& home, const std::string& url, int seconds) {
  Run run;
  CefSettings settings;
  settings.cache_path = home + "profile";
  settings.log_file = home + "cef.log";
  settings.extra_environment = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "config",
                                "XDG_CACHE_HOME=" + home + "cache"};
  settings.extra_arguments = {"--disable-gpu", "--disable-quic"};
  // The clock starts before CefInitialize, so both start-up times include launching the browser
  // and not just loading the page.
  Clock::time_point start = Clock::now();
  if (!CefInitialize(CefMainArgs(), settings, nullptr, nullptr)) return run;
  CefRefPtr<BenchClient> client = new BenchClient();
  CefWindowInfo info;
  info.SetAsWindowless(nullptr, true);
  CefBrowserHost::CreateBrowser(info, client.get(), url, CefBrowserSettings());
  // A frame that arrived before this line is not lost: the promise keeps its value until the
  // future is asked for it.
  auto first = client->FirstFrame();
  // Up to 30000 sleeps of at least a millisecond, so the wait is bounded at a little over 30
  // seconds and created_ms is no finer than one such step.
  for (int i = 0; i < 30000 && !client->browser(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run.created_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (first.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
    run.first_frame_ms = std::chrono::duration<double, std::milli>(first.get() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the page settle
    cef_runtime::FrameDecoder& decoder = cef_runtime::RuntimeContext::Current()->decoder();
    // The decoder counts from its start, so the figures of the measured span are differences
    // between two readings. Start-up and the settling time stay out of them.
    cef_runtime::FrameDecoder::Counts counts_before = decoder.counts();
    int before = client->frames();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    decoder.Flush();
    cef_runtime::FrameDecoder::Counts counts_after = decoder.counts();
    // 180 new frames in 3 seconds give 60.0.
    run.screencast_fps = (client->frames() - before) / static_cast<double>(seconds);
    run.screencast.submitted = counts_after.submitted - counts_before.submitted;
    run.screencast.replaced = counts_after.replaced - counts_before.replaced;
    run.screencast.delivered = counts_after.delivered - counts_before.delivered;
    run.screencast.failed = counts_after.failed - counts_before.failed;
    run.screencast.decode_microseconds =
        counts_after.decode_microseconds - counts_before.decode_microseconds;
    run.screencast.decode_cpu_microseconds =
        counts_after.decode_cpu_microseconds - counts_before.decode_cpu_microseconds;
    // Read before the screenshot loop, so the memory figures belong to a browser that has been
    // running the screencast.
    run.browser_pss_kb = BrowserTreePssKb();
    run.own_pss_kb = OwnPss();
    // Screenshots one after another instead of the screencast.
    CefRefPtr<CefBrowser> browser = client->browser();
    browser->GetHost()->WasHidden(true);  // stops the screencast; screenshots still paint
    browser->GetHost()->WasHidden(false);
    int shots = 0;
    Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
      // The count is read before the request. Read afterwards, it could already include the
      // requested frame, and the loop below would wait for another one.
      int seen = client->frames();
      browser->GetHost()->Invalidate(PET_VIEW);
      // Polls every 200 microseconds, which limits how precisely one shot is timed, and gives up
      // at the deadline so that a missing frame cannot hang the measurement.
      while (client->frames() == seen && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ++shots;
    }
    run.screenshot_fps = shots / static_cast<double>(seconds);
    browser->GetHost()->CloseBrowser(true);
  }
  // Reached with or without a first frame, so every successful CefInitialize in this function is
  // matched by a shutdown before the next session starts.
  CefShutdown();
  return run;
}

// --- the page in a window of the UI framework ---------------------------------------------

using Micros = std::chrono::duration<double, std::micro>;

// This thread's CPU time: beside the wall clock it tells the UI thread's own work from its waits
// (on the X server, or for a core on a busy machine).
double ThreadCpuMicros() {
  // The clock counts the calling thread alone, so the two readings of a difference must be taken
  // on the same thread. 2 s and 500000 ns become 2000500 microseconds.
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) / 1e3;
}

// The launcher's view with the UI thread's share of each frame counted: the hand-over of a frame
// (OnPaintFrame) here, the window's paint and present in WindowUnderTest.
class TimedView : public web_comp::CefControl {
 public:
  void OnPaintFrame(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
                    const std::vector<CefRect>& dirty,
                    const cef_runtime::PaintFramePtr& frame) override {
    const Clock::time_point start = Clock::now();
    const double cpu_start = ThreadCpuMicros();
    // The base class does the real work between the two pairs of readings, so the view behaves as
    // in the launcher and the clocks cover exactly this call.
    web_comp::CefControl::OnPaintFrame(browser, type, dirty, frame);
    copy_us += Micros(Clock::now() - start).count();
    cpu_us += ThreadCpuMicros() - cpu_start;
    ++frames;
    // Tells WindowUnderTest that the next paint has something new to show. The window clears it;
    // several frames handed over before one paint therefore count as one presented frame.
    new_frame = true;
  }
  void PaintComposited(ui::IRenderContext* rc, const ui::UiRect& paint_rect) override {
    const Clock::time_point start = Clock::now();
    web_comp::CefControl::PaintComposited(rc, paint_rect);
    // A part of the window's paint, which paint_us already covers. It is reported as a share of
    // that time and never added to it.
    composite_us += Micros(Clock::now() - start).count();
  }
  // Running totals in microseconds since the view was made. They have no lock: MeasureWindow reads
  // them through UiThread::RunOn, on the UI thread, and takes differences between two readings.
  double copy_us = 0;
  double cpu_us = 0;
  double composite_us = 0;
  int64_t frames = 0;
  bool new_frame = false;
};

// The window that holds the page. It puts a TimedView where the skin asks for a CefControl, times
// every WM_PAINT as a whole, and decides which paints count as presenting a new frame. Its
// counters, like the view's, are running totals read on the UI thread.
class WindowUnderTest : public ui::WindowImplBase {
 public:
  TimedView* view = nullptr;
  Clock::time_point first_pixels{};
  double paint_us = 0;
  double cpu_us = 0;      // of the paints
  int64_t presented = 0;  // paints that put a new frame of the page on screen

 protected:
  std::wstring GetSkinDirectory() override { return L"web/"; }
  std::wstring GetSkinFileName() override { return L"web_view.xml"; }
  ui::Control* CreateCustomControl(const std::wstring& class_name) override {
    if (class_name != L"CefControl") return nullptr;
    // Set while the skin is being built, so it stays null when the skin names no CefControl.
    // MeasureWindow checks it for that reason after Create.
    view = new TimedView();
    browser_testing::WebViewWindow::ConfigureView(view);
    return view;
  }
  platform::LResult HandleMessage(platform::MessageId message, platform::WParam wparam,
                                  platform::LParam lparam) override {
    // Other messages pass through untimed, so input and layout messages do not enter the UI
    // thread's cost per frame.
    if (message != platform::WM_PAINT)
      return ui::WindowImplBase::HandleMessage(message, wparam, lparam);
    const Clock::time_point start = Clock::now();
    const double cpu_start = ThreadCpuMicros();
    const platform::LResult result = ui::WindowImplBase::HandleMessage(message, wparam, lparam);
    paint_us += Micros(Clock::now() - start).count();
    cpu_us += ThreadCpuMicros() - cpu_start;
    // Looked at after the base class has handled the paint, so first_pixels is the time at which
    // the paint was finished. A paint while the view is hidden or has no bitmap leaves new_frame
    // set, and a later paint can still count the frame.
    if (view && view->new_frame && view->IsVisible() && view->view_bitmap().IsValid()) {
      view->new_frame = false;
      // Only the paint that raises the count from 0 stamps the time.
      if (presented++ == 0) first_pixels = Clock::now();
    }
    return result;
  }
};

// The UI thread of the window cases. It registers as kMainThreadId, the id the framework's main
// thread has in the launcher, and RunOn lets the measuring thread run code on it and wait for the
// result.
class UiThread : public base::FrameworkThread {
 public:
  UiThread() : FrameworkThread("ui") {}
  // Stops the thread here, while this class's part of the object, with its Cleanup override, still
  // exists.
  ~UiThread() override { Stop(); }
  // Runs `fn` on the UI thread and returns its result; an exception from `fn` comes out of get().
  // The caller blocks until then, so lambdas may capture its locals by reference. Call it from
  // another thread while the UI loop runs: on the UI thread itself it would wait for a task that
  // cannot start.
  template <typename F>
  auto RunOn(F fn) -> decltype(fn()) {
    // A packaged_task can only be moved. Holding it through a shared_ptr keeps the posted lambda
    // copyable.
    auto task = std::make_shared<std::packaged_task<decltype(fn())()>>(std::move(fn));
    auto result = task->get_future();
    base::ThreadRegistry::PostTask(kMainThreadId, [task] { (*task)(); });
    return result.get();
  }

 protected:
  // The registry refuses an id that another thread holds, so Cleanup must give it back before the
  // next MeasureWindow starts its own UI thread.
  void Init() override { base::ThreadRegistry::RegisterCurrentThread(kMainThreadId); }
  void Cleanup() override { base::ThreadRegistry::UnregisterCurrentThread(); }
};

// The figures of one window session. `ran` turns true only after both readings were taken; until
// then the other fields mean nothing. The per-frame figures stay 0 when no frame was presented or
// decoded in the measured span.
struct WindowRun {
  bool ran = false;
  double first_pixels_ms = -1;
  double presented_fps = 0;
  int64_t received = 0;   // frames Chromium sent (decoder input)
  int64_t replaced = 0;   // replaced by a newer one before their turn
  int64_t delivered = 0;  // frames that reached the view
  int64_t presented = 0;  // of those, put on screen
  // The hand-over and the paints together, divided by the frames presented.
  double ui_us_per_frame = 0;
  double cpu_us_per_frame = 0;  // of the UI thread's time, on the CPU
  double copy_us_per_frame = 0;
  double composite_us_per_frame = 0;
  // The decoder thread's time per frame it took (base64, PNG, the changed area): off the UI
  // thread, but a core's work for every frame all the same.
  double decode_us_per_frame = 0;
  double decode_cpu_us_per_frame = 0;
  long pss_kb = 0;          // this program and its browser
  long browser_pss_kb = 0;  // the browser's processes alone
  std::string processes;    // each process's kind and PSS
};

// The skin of browser_testing's window with its view at `view`'s size and the window around it.
bool ResizeSkinView(const std::string& folder, ViewSize view) {
  const std::string file = folder + "resources/themes/default/web/web_view.xml";
  std::string xml;
  if (!base::ReadFileToString(file, xml)) return false;
  // Replaces the first match and reports a missing one. A skin whose attributes are written
  // differently thus ends the measurement instead of running it at the wrong size.
  const auto replace = [&xml](const std::string& from, const std::string& to) {
    const std::size_t at = xml.find(from);
    if (at == std::string::npos) return false;
    xml.replace(at, from.size(), to);
    return true;
  };
  const std::string window_size = std::to_string(view.width + kWindowMargin) + "," +
                                  std::to_string(view.height + kWindowMargin);
  // For the default view the text sought is size="900,700", which is 800 and 600 plus the margin
  // of 100 each. A view of 1000x700 turns it into size="1100,800" and the view's own attributes
  // into 1000 and 700.
  if (!replace("size=\"" + std::to_string(kViewWidth + kWindowMargin) + "," +
                   std::to_string(kViewHeight + kWindowMargin) + "\"",
               "size=\"" + window_size + "\"") ||
      !replace("width=\"" + std::to_string(kViewWidth) + "\" height=\"" +
                   std::to_string(kViewHeight) + "\"",
               "width=\"" + std::to_string(view.width) + "\" height=\"" +
                   std::to_string(view.height) + "\"")) {
    return false;
  }
  return base::WriteFileAtomically(file, xml);
}

// With `launcher_setup` the browser starts the way the launcher starts it (its settings and
// command-line switches) and, after `seconds` of frames, the page stays idle for `idle_seconds`
// before the memory is read: this program's tree without the tree from `peer` (-1: none), then at
// once `read_peer`.
WindowRun MeasureWindow(const std::string& home, const std::string& url, int seconds,
                        bool launcher_setup = false, int idle_seconds = 0, pid_t peer = -1,
                        const std::function<void()>& read_peer = {}, ViewSize view = {}) {
  WindowRun run;
  // Without a display the result goes back with `ran` false, before any browser is started.
  if (!std::getenv("DISPLAY")) return run;
  const std::string folder = home + "window/";
  // The resources must be written first: ResizeSkinView edits the skin file among them.
  if (!browser_testing::WriteWebViewResources(folder) || !ResizeSkinView(folder, view)) return run;
  CefSettings settings;
  settings.extra_environment = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "config",
                                "XDG_CACHE_HOME=" + home + "cache"};
  if (launcher_setup) {
    if (!web_comp::CefManager::GetInstance()->Initialize(Utf8ToWide(home + "launcher/"),
                                                         settings)) {
      return run;
    }
  } else {
    // The same profile directory as in Measure, so after the windowless sessions of a full run
    // this browser starts on a used profile.
    settings.cache_path = home + "profile";
    settings.log_file = home + "cef.log";
    settings.extra_arguments = {"--disable-gpu", "--disable-quic"};
    if (!CefInitialize(CefMainArgs(), settings, nullptr, nullptr)) return run;
  }
  platform::InstallUiMessageLoop();
  UiThread ui;
  if (!ui.Start(base::MessageLoopType::kUI)) return run;
  WindowUnderTest* window = nullptr;
  // The window and its controls are created on the UI thread, where they are later painted and
  // destroyed.
  const bool made = ui.RunOn([&] {
    ui::RegisterBuiltinControls();
    ui::GlobalManager::Startup(Utf8ToWide(folder + "resources/"), nullptr, L"themes/default",
                               L"en");
    window = new WindowUnderTest();
    // The window is larger than the view by kWindowMargin in both directions, matching the size
    // ResizeSkinView wrote into the skin.
    if (!window->Create(0, L"web view bench", 0, 0, false,
                        {0, 0, view.width + kWindowMargin, view.height + kWindowMargin}) ||
        !window->view) {
      return false;
    }
    window->ShowWindow(true, false);
    return true;
  });
  // When the window could not be made, the measurement is skipped but the shutdown below still
  // runs.
  if (made) {
    // The browser exists once the handler reported it; the load starts the clock.
    for (int i = 0; i < 30000 && !ui.RunOn([&] { return window->view->GetBrowser() != nullptr; });
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The browser already exists here, so this figure covers loading, decoding and painting the
    // page. It leaves out the browser's start, which first_frame_ms of the windowless run
    // includes.
    const Clock::time_point start = Clock::now();
    ui.RunOn([&] { window->view->LoadURL(url); });
    // Every check is a short task on the UI thread, at most about one per millisecond, and the
    // loop gives up after 30000 of them.
    for (int i = 0; i < 30000 && ui.RunOn([&] { return window->presented == 0; }); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The time was stamped on the UI thread at the paint itself, so the delay of the polling loop
    // does not enter the figure.
    run.first_pixels_ms = std::chrono::duration<double, std::milli>(
                              ui.RunOn([&] { return window->first_pixels; }) - start)
                              .count();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the page settle
    cef_runtime::FrameDecoder& decoder = cef_runtime::RuntimeContext::Current()->decoder();
    // One reading of all running totals; the results below are differences between two of them.
    struct Mark {
      cef_runtime::FrameDecoder::Counts counts;
      int64_t frames, presented;
      double copy_us, paint_us, composite_us, cpu_us;
    };
    // The view's and the window's totals are read in a single UI task, so no hand-over or paint
    // can fall between them. The decoder works on a thread of its own, and its counts may be a
    // frame ahead.
    auto mark = [&] {
      return ui.RunOn([&] {
        // The values are assigned by position. Their order must follow the fields of Mark: four of
        // them are doubles, and swapping two would compile without complaint.
        return Mark{decoder.counts(),
                    window->view->frames,
                    window->presented,
                    window->view->copy_us,
                    window->paint_us,
                    window->view->composite_us,
                    window->view->cpu_us + window->cpu_us};
      });
    };
    const Mark before = mark();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const Mark after = mark();
    run.ran = true;
    run.received = after.counts.submitted - before.counts.submitted;
    run.replaced = after.counts.replaced - before.counts.replaced;
    // Counted by the view and not by the decoder, so it covers the whole way to the UI thread.
    run.delivered = after.frames - before.frames;
    run.presented = after.presented - before.presented;
    run.presented_fps = run.presented / static_cast<double>(seconds);
    // Failed frames cost the decoder time too, so they belong in the divisor. Replaced ones were
    // dropped before their turn and do not.
    const int64_t decoded = after.counts.delivered + after.counts.failed - before.counts.delivered -
                            before.counts.failed;
    if (decoded > 0) {
      run.decode_us_per_frame = static_cast<double>(after.counts.decode_microseconds -
                                                    before.counts.decode_microseconds) /
                                static_cast<double>(decoded);
      run.decode_cpu_us_per_frame = static_cast<double>(after.counts.decode_cpu_microseconds -
                                                        before.counts.decode_cpu_microseconds) /
                                    static_cast<double>(decoded);
    }
    if (run.presented > 0) {
      // All hand-overs and paints of the span are charged to the frames presented, including
      // hand-overs of frames that a newer one overtook before a paint. With 180 hand-overs of 200
      // microseconds and 90 paints of 600, the result is (36000 + 54000) / 90 = 1000 microseconds.
      run.ui_us_per_frame = (after.copy_us - before.copy_us + after.paint_us - before.paint_us) /
                            static_cast<double>(run.presented);
      run.cpu_us_per_frame = (after.cpu_us - before.cpu_us) / static_cast<double>(run.presented);
      run.copy_us_per_frame = (after.copy_us - before.copy_us) / static_cast<double>(run.presented);
      run.composite_us_per_frame =
          (after.composite_us - before.composite_us) / static_cast<double>(run.presented);
    }
    std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
    // The list is made once, so the sum and the breakdown describe the same processes.
    const std::vector<pid_t> ours = TreeWithout(peer);
    run.pss_kb = PssKbOf(ours);
    run.browser_pss_kb = BrowserTreePssKb();
    run.processes = Breakdown(ours);
    if (read_peer) read_peer();
  }
  ui.RunOn([&] {
    // Runs also after a failed creation, when the window may have no handle. The window is
    // destroyed on the thread that made it.
    if (window && window->GetHWND()) platform::DestroyWindow(window->GetHWND());
  });
  // The view's browser closes on the runtime thread; the runtime then ends.
  for (int i = 0; i < 5000 && web_comp::CefManager::GetInstance()->browser_count() > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Has to come before ui.Stop, because RunOn needs a running loop to carry out its task.
  ui.RunOn([] { ui::GlobalManager::Shutdown(); });
  ui.Stop();
  // Ends the runtime through the same interface that started it above.
  if (launcher_setup)
    web_comp::CefManager::GetInstance()->Shutdown();
  else
    CefShutdown();
  return run;
}

// A frame of the page as Chromium encodes it: the shell's own screenshot (the same PNG encoder
// as its screencast). Empty when the shell cannot be run.
std::string ChromiumPng(const std::string& home, const std::string& url) {
  std::string file = home + "frame.png";
  // The window size matches the measured view, and the transparent default background keeps an
  // alpha channel in play, as the pages leave their own background transparent. The shell gets a
  // profile directory separate from the one the measured sessions use.
  std::string command = "HOME=" + home +
                        " /usr/lib/chromium/chromium-headless-shell --no-sandbox " +
                        "--disable-gpu --headless --hide-scrollbars --window-size=800,600 " +
                        "--default-background-color=00000000 --user-data-dir=" + home +
                        "shot-profile --screenshot=" + file + " '" + url + "' >/dev/null 2>&1";
  // A failed command gives no frame, and main then prints that instead of a decode time.
  if (std::system(command.c_str()) != 0) return std::string();
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

using Decoder = bool (*)(std::string_view, bool, cef_runtime::PaintFrame&);

// Median milliseconds per decode of `png` by each decoder, the two taking turns so a busy
// machine slows both alike.
std::pair<double, double> DecodeMs(const std::string& png, Decoder first, Decoder second) {
  const int rounds = 60;
  std::vector<double> times[2];
  cef_runtime::PaintFrame out;
  // One untimed decode by each. It rejects a PNG that either decoder cannot read, reported as -1
  // for both, and keeps first-use costs out of the timed rounds.
  if (!first(png, true, out) || !second(png, true, out)) return {-1, -1};
  for (int i = 0; i < rounds; ++i) {
    for (int which = 0; which < 2; ++which) {
      Clock::time_point start = Clock::now();
      (which == 0 ? first : second)(png, true, out);
      times[which].push_back(
          std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  for (auto& t : times) std::sort(t.begin(), t.end());
  // With 60 sorted times this takes index 30, the upper of the two middle values. A median is
  // hardly moved by a few rounds that the machine interrupted.
  return {times[0][rounds / 2], times[1][rounds / 2]};
}

}  // namespace

// Frames and the UI thread's time per frame of one page in the window.
void PrintWindowFrames(const char* what, const WindowRun& run) {
  // With 180 received and 5 replaced, 175 presented gives "yes" and 174 gives "no". The test is >=
  // because a frame received just before the first reading can be presented after it, which puts
  // the presented count above the difference.
  std::printf(
      "%s, frames received / replaced by a newer one / reaching the view / presented: %lld / "
      "%lld / %lld / %lld (presented = received - replaced: %s)\n",
      what, static_cast<long long>(run.received), static_cast<long long>(run.replaced),
      static_cast<long long>(run.delivered), static_cast<long long>(run.presented),
      run.presented >= run.received - run.replaced ? "yes" : "no");
  std::printf("%s, frames presented per second: %.1f\n", what, run.presented_fps);
  // The totals are kept in microseconds and printed in milliseconds: 850 becomes 0.85. The
  // hand-over and the compositing are shares of the first figure, not additions to it.
  std::printf(
      "%s, UI thread per presented frame (hand-over, paint and present): %.2f ms, of which the "
      "hand-over %.2f ms and the view's compositing %.2f ms; on the CPU %.2f ms, the rest "
      "waiting (goal <= 1 ms)\n",
      what, run.ui_us_per_frame / 1000.0, run.copy_us_per_frame / 1000.0,
      run.composite_us_per_frame / 1000.0, run.cpu_us_per_frame / 1000.0);
  std::printf(
      "%s, beside it the decoder thread per frame decoded (base64, PNG, changed area): %.2f ms, "
      "on the CPU %.2f ms\n",
      what, run.decode_us_per_frame / 1000.0, run.decode_cpu_us_per_frame / 1000.0);
}

// Runs the measurements one after another, each with its own browser session, and prints the
// results. With --every-pixel it measures just the sliding page in a window. The order matters in
// the full run: the first windowless session creates the profile that the second one then finds.
int main(int argc, char** argv) {
  const bool every_pixel = argc > 1 && std::string(argv[1]) == "--every-pixel";
  // --every-pixel is this program's own option: the shared command line refuses any other.
  const int own_options = every_pixel ? 1 : 0;
  // Moving both by one puts the switch where the program name was: "bench --every-pixel 5" becomes
  // two arguments, the switch and "5". A result of 0 or more is the exit code; a negative one
  // means that the run goes on.
  if (const int done = testing_support::HandleHelp(argc - own_options, argv + own_options, kUsage);
      done >= 0) {
    return done;
  }
  std::map<std::string, std::string> pages{{"/animated.html", kAnimatedPage},
                                           {"/busy.html", kBusyPage},
                                           {"/sliding.html", kSlidingPage}};
  // Done before any browser starts, so that browser processes whose parent ends come back to this
  // program and stay in the tree whose memory is summed.
  bench_common::AdoptOrphanedDescendants();
  bench_common::PrintLoadAverage("before");
  cef_runtime_testing::TinyHttpServer server(std::move(pages));
  testing_support::ScopedTempDir home;
  if (every_pixel) {
    // atoi gives 0 for text that is not a number, and max raises that to 1. The frame rates divide
    // by this value, so it must not be 0.
    const int seconds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const WindowRun sliding = MeasureWindow(home.dir(), server.Url("/sliding.html"), seconds);
    if (!sliding.ran) {
      std::printf(
          "web view in a window: not measured (no DISPLAY, or the browser did not start)\n");
    } else {
      PrintWindowFrames("web view in a window, a page changing every pixel every frame", sliding);
    }
    bench_common::PrintLoadAverage("after");
    // Here the exit code tells whether the window case ran. The full run below returns 0 even when
    // its window case could not be measured.
    return sliding.ran ? 0 : 1;
  }
  int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  std::string url = server.Url("/animated.html");
  Run cold = Measure(home.dir(), url, seconds);
  // Same directory as the cold run, so this start finds its profile. The screencast, screenshot
  // and memory figures printed below come from this run; the cold one contributes its start-up
  // times.
  Run warm = Measure(home.dir(), url, seconds);
  std::string png = ChromiumPng(home.dir(), url);
  std::string busy_png = ChromiumPng(home.dir(), server.Url("/busy.html"));
  std::printf("initialize to first decoded frame, cold: %.0f ms\n", cold.first_frame_ms);
  std::printf("initialize to first decoded frame, warm: %.0f ms\n", warm.first_frame_ms);
  std::printf("initialize to page set up (OnAfterCreated), cold/warm: %.0f / %.0f ms\n",
              cold.created_ms, warm.created_ms);
  std::printf("screencast frames per second (animated 800x600): %.1f\n", warm.screencast_fps);
  const cef_runtime::FrameDecoder::Counts& c = warm.screencast;
  std::printf(
      "screencast frames received / presented / replaced by a newer one / failed: "
      "%lld / %lld / %lld / %lld\n",
      static_cast<long long>(c.submitted), static_cast<long long>(c.delivered),
      static_cast<long long>(c.replaced), static_cast<long long>(c.failed));
  // The frames the decoder actually worked on. When there were none, -1 is printed instead of
  // dividing by zero; 900000 microseconds over 180 frames print as 5.00 ms.
  int64_t taken = c.delivered + c.failed;
  std::printf(
      "decoder thread time per screencast frame (base64, PNG, changed area): %.2f ms, on the CPU "
      "%.2f ms\n",
      taken ? c.decode_microseconds / 1000.0 / static_cast<double>(taken) : -1.0,
      taken ? c.decode_cpu_microseconds / 1000.0 / static_cast<double>(taken) : -1.0);
  std::printf("screenshot loop frames per second: %.1f\n", warm.screenshot_fps);
  // The second element is a reference, so the PNG data is not copied for the loop.
  for (const auto& [what, frame] :
       {std::pair<const char*, const std::string&>{"animated", png}, {"busy", busy_png}}) {
    if (frame.empty()) {
      std::printf("PNG decode of an 800x600 %s frame: no frame (the shell did not run)\n", what);
      continue;
    }
    // The ratio printed is the other decoder's median divided by ours: 6 ms against 2 ms reads as
    // 3.0x.
    auto [ours, previous] =
        DecodeMs(frame, cef_runtime::DecodePngFrame, cef_runtime::DecodePngFrameWithLibpng);
    std::printf(
        "PNG decode of an 800x600 %s frame as Chromium encodes it (%zu bytes), median: ours "
        "%.2f ms, previous path (libpng) %.2f ms, %.1fx faster\n",
        what, frame.size(), ours, previous, previous / ours);
  }
  const WindowRun window = MeasureWindow(home.dir(), url, seconds);
  if (!window.ran) {
    std::printf(
        "web view in a window: not measured (no DISPLAY, or the window or the browser did not "
        "start)\n");
  } else {
    std::printf("web view in a window, LoadURL to the page's first pixels presented: %.0f ms\n",
                window.first_pixels_ms);
    PrintWindowFrames("web view in a window", window);
    std::printf("web view in a window, PSS of this program and the browser together: %ld MB\n",
                window.pss_kb / 1024);
    // Tried only after the first window case worked. It starts a new browser and a new window, so
    // no counter carries over from the animated page.
    const WindowRun sliding = MeasureWindow(home.dir(), server.Url("/sliding.html"), seconds);
    if (sliding.ran) {
      PrintWindowFrames("web view in a window, a page changing every pixel every frame", sliding);
    }
  }
  // These two belong to the warm windowless run, so they need not add up to the window's combined
  // figure above.
  std::printf("browser processes PSS: %ld MB\n", warm.browser_pss_kb / 1024);
  std::printf("this program PSS: %ld MB\n", warm.own_pss_kb / 1024);
  bench_common::PrintLoadAverage("after");
  return 0;
}

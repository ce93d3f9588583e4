// Usage: qm_browser_bench [seconds per measurement, default 3]
// Prints one line per figure. Pages come from a loopback server; the browser gets a temporary
// HOME and profile.

#include <dirent.h>
#include <png.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "browser/runtime/cef_app.h"
#include "browser/runtime/cef_browser.h"
#include "browser/runtime/cef_handlers.h"
#include "browser/runtime/paint_frame.h"
#include "browser/runtime/tests/tiny_http_server.h"
#include "testing/bench_help.h"
#include "testing/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kAnimatedPage[] = R"HTML(<html><head><style>
html,body{margin:0;background:transparent}
#box{position:absolute;left:0;top:100px;width:200px;height:200px;background:#3a6;
     animation:move 2s linear infinite}
#bg{position:absolute;left:100px;top:0;right:0;bottom:0;background:#fff}
@keyframes move{from{transform:translateX(0)}to{transform:translateX(580px)}}
</style></head><body><div id=bg></div><div id=box></div></body></html>)HTML";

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
    rect = CefRect(0, 0, 800, 600);
    return true;
  }
  void OnPaint(CefRefPtr<CefBrowser>, cef_paint_element_type_t, const std::vector<CefRect>&,
               const void*, int, int) override {}
  void OnPaintFrame(CefRefPtr<CefBrowser>, cef_paint_element_type_t, const std::vector<CefRect>&,
                    const cef_runtime::PaintFramePtr& frame) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (frames_++ == 0) first_frame_.set_value(Clock::now());
    last_ = frame;
  }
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

// The "Pss:" line of one smaps_rollup file, in kB.
long PssOf(const std::string& path) {
  std::ifstream smaps(path);
  std::string line;
  while (std::getline(smaps, line)) {
    if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
  }
  return 0;
}

// Sum of the proportional set sizes (kB) of processes whose command line contains `needle`.
long PssOfProcessesNaming(const std::string& needle) {
  long total = 0;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::string base = std::string("/proc/") + entry->d_name;
    std::ifstream cmd(base + "/cmdline", std::ios::binary);
    std::string cmdline((std::istreambuf_iterator<char>(cmd)), std::istreambuf_iterator<char>());
    if (cmdline.find(needle) == std::string::npos) continue;
    total += PssOf(base + "/smaps_rollup");
  }
  if (proc) closedir(proc);
  return total;
}

long OwnPss() { return PssOf("/proc/self/smaps_rollup"); }

struct Run {
  double first_frame_ms = -1;
  double created_ms = -1;
  double screencast_fps = 0;
  double screenshot_fps = 0;
  long browser_pss_kb = 0;
  long own_pss_kb = 0;
  cef_runtime::PaintFramePtr sample;
};

Run Measure(const std::string& home, const std::string& url, int seconds) {
  Run run;
  CefSettings settings;
  settings.cache_path = home + "profile";
  settings.log_file = home + "cef.log";
  settings.extra_environment = {"HOME=" + home, "XDG_CONFIG_HOME=" + home + "config",
                                "XDG_CACHE_HOME=" + home + "cache"};
  settings.extra_arguments = {"--disable-gpu", "--disable-quic"};
  Clock::time_point start = Clock::now();
  if (!CefInitialize(CefMainArgs(), settings, nullptr, nullptr)) return run;
  CefRefPtr<BenchClient> client = new BenchClient();
  CefWindowInfo info;
  info.SetAsWindowless(nullptr, true);
  CefBrowserHost::CreateBrowser(info, client.get(), url, CefBrowserSettings());
  auto first = client->FirstFrame();
  for (int i = 0; i < 30000 && !client->browser(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  run.created_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  if (first.wait_for(std::chrono::seconds(30)) == std::future_status::ready) {
    run.first_frame_ms = std::chrono::duration<double, std::milli>(first.get() - start).count();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // let the page settle
    int before = client->frames();
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    run.screencast_fps = (client->frames() - before) / static_cast<double>(seconds);
    run.browser_pss_kb = PssOfProcessesNaming(home + "profile");
    run.own_pss_kb = OwnPss();
    run.sample = client->last();
    // Screenshots one after another instead of the screencast.
    CefRefPtr<CefBrowser> browser = client->browser();
    browser->GetHost()->WasHidden(true);  // stops the screencast; screenshots still paint
    browser->GetHost()->WasHidden(false);
    int shots = 0;
    Clock::time_point until = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < until) {
      int seen = client->frames();
      browser->GetHost()->Invalidate(PET_VIEW);
      while (client->frames() == seen && Clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ++shots;
    }
    run.screenshot_fps = shots / static_cast<double>(seconds);
    browser->GetHost()->CloseBrowser(true);
  }
  CefShutdown();
  return run;
}

double DecodeMsPerFrame(const cef_runtime::PaintFramePtr& frame) {
  if (!frame) return -1;
  png_image image;
  std::memset(&image, 0, sizeof(image));
  image.version = PNG_IMAGE_VERSION;
  image.width = frame->width;
  image.height = frame->height;
  image.format = PNG_FORMAT_BGRA;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, frame->pixels.data(), 0, nullptr);
  std::string png(size, '\0');
  png_image_write_to_memory(&image, png.data(), &size, 0, frame->pixels.data(), 0, nullptr);
  png.resize(size);
  const int rounds = 30;
  cef_runtime::PaintFrame out;
  Clock::time_point start = Clock::now();
  for (int i = 0; i < rounds; ++i) cef_runtime::DecodePngFrame(png, true, out);
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / rounds;
}

}  // namespace

const char kUsage[] =
    "Usage: qm_browser_bench [SECONDS]\n"
    "Starts the headless browser twice (cold and warm profile) on an animated local page and\n"
    "prints start-up times, screencast and screenshot frames per second, PNG decode time and\n"
    "memory; SECONDS (default 3) is the length of each frame-rate measurement.\n";

int main(int argc, char** argv) {
  if (const int done = testing_support::HandleHelp(argc, argv, kUsage); done >= 0) return done;
  int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  cef_runtime_testing::TinyHttpServer server(
      std::map<std::string, std::string>{{"/animated.html", kAnimatedPage}});
  testing_support::ScopedTempDir home;
  std::string url = server.Url("/animated.html");
  Run cold = Measure(home.dir(), url, seconds);
  Run warm = Measure(home.dir(), url, seconds);
  std::printf("initialize to first decoded frame, cold: %.0f ms\n", cold.first_frame_ms);
  std::printf("initialize to first decoded frame, warm: %.0f ms\n", warm.first_frame_ms);
  std::printf("initialize to page set up (OnAfterCreated), cold/warm: %.0f / %.0f ms\n",
              cold.created_ms, warm.created_ms);
  std::printf("screencast frames per second (animated 800x600): %.1f\n", warm.screencast_fps);
  std::printf("screenshot loop frames per second: %.1f\n", warm.screenshot_fps);
  std::printf("decode time per 800x600 frame: %.2f ms\n", DecodeMsPerFrame(warm.sample));
  std::printf("browser processes PSS: %ld MB\n", warm.browser_pss_kb / 1024);
  std::printf("this program PSS: %ld MB\n", warm.own_pss_kb / 1024);
  return 0;
}

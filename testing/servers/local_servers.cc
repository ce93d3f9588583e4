/*
 * Runs a script as a child process that hosts the test servers, and reads back what those servers
 * logged. Start forks the script and waits for one JSON line on its stdout; the ports, CA file,
 * fault file and log files named there are what the other methods work from. Requests parses the
 * log files anew at each call, the waiting methods repeat that reading when inotify reports a
 * change, and SetFaults hands rules over through a file. The write end of the child's stdin stays
 * open while the servers run, and Stop closes it to end them.
 */
#include "testing/servers/local_servers.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

#include <json/json.h>

#ifndef QM_SERVERS_SCRIPT
#error "QM_SERVERS_SCRIPT must name testing/servers/qm_servers.py"
#endif

namespace testing_support {
namespace {

// The parser's messages are dropped, so callers learn only whether the text parsed. newCharReader
// hands over ownership, hence the unique_ptr.
bool ParseJson(const std::string& text, Json::Value* out) {
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  std::string errors;
  return reader->parse(text.data(), text.data() + text.size(), out, &errors);
}

// Members that are absent become 0 or empty text, and a null list gives an empty vector.
std::vector<LocalServer> ReadServers(const Json::Value& list) {
  std::vector<LocalServer> out;
  for (const Json::Value& v : list) {
    LocalServer s;
    s.port = v.get("port", 0).asInt();
    s.url = v.get("url", "").asString();
    s.root = v.get("root", "").asString();
    out.push_back(s);
  }
  return out;
}

// Reads one line from `fd`, waiting at most `timeout`; false on end of file or time-out.
bool ReadLine(int fd, std::string* line, std::chrono::milliseconds timeout) {
  // The deadline is fixed once, so interrupted polls and bytes that trickle in cannot stretch the
  // total wait.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  line->clear();
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) return false;
    char c;
    // Reading a single byte stops exactly at the newline, so no leftover text has to be kept. The
    // poll above keeps this read from blocking past the deadline.
    ssize_t n = read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (c == '\n') return true;
    line->push_back(c);
  }
}

// The requests of `all` for which `wanted` holds, in their order.
std::vector<ServedRequest> Where(std::vector<ServedRequest> all,
                                 const std::function<bool(const ServedRequest&)>& wanted) {
  // remove_if moves the kept requests forward in their order and erase cuts the tail. The list was
  // taken by value, so the caller's own is untouched.
  all.erase(
      std::remove_if(all.begin(), all.end(), [&](const ServedRequest& r) { return !wanted(r); }),
      all.end());
  return all;
}

}  // namespace

LocalServers::~LocalServers() { Stop(); }

bool LocalServers::Start(const Options& options) {
  // A second Start on the same object must end the earlier child and remove its folder before the
  // fields that name them are overwritten.
  Stop();
  error_.clear();
  workDir_ = options.workDir;
  if (workDir_.empty()) {
    const char* root = getenv("QM_TEST_TMP");
    std::filesystem::path base =
        root && *root ? std::filesystem::path(root) : std::filesystem::temp_directory_path();
    std::error_code ec;
    std::filesystem::create_directories(base, ec);
    std::string pattern = (base / "qmservers-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so the pattern holds the real path afterwards.
    // ownedDir_ is set only on this branch, which keeps Stop from deleting a folder the caller
    // supplied.
    if (!mkdtemp(pattern.data())) {
      error_ = "cannot create a working folder";
      return false;
    }
    ownedDir_ = workDir_ = pattern;
  }

  std::vector<std::string> args = {"/usr/bin/python3", QM_SERVERS_SCRIPT, "--stdin-lifeline",
                                   "--dir", workDir_.string()};
  // Each root gets its own flag, so the same folder given twice is passed twice.
  for (const auto& r : options.nginxRoots) args.insert(args.end(), {"--nginx", r.string()});
  for (const auto& r : options.pythonRoots) args.insert(args.end(), {"--python", r.string()});
  for (const auto& r : options.untrustedRoots) args.insert(args.end(), {"--untrusted", r.string()});
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // The pointers lead into the strings of args, which must not change from here until execv.
  // Building the array before fork also spares the child any allocation.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int in[2], out[2];
  // Close-on-exec drops the original pipe ends in the child, while the dup2 copies on 0 and 1
  // survive. Without it the child would hold the write end of its own stdin and would not see end
  // of file when Stop closes the parent's end.
  if (pipe2(in, O_CLOEXEC) != 0) return error_ = "pipe failed", false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    close(in[0]);
    close(in[1]);
    return error_ = "pipe failed", false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // The servers end with this process even when it is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    dup2(in[0], 0);
    dup2(out[1], 1);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which then sees end of file instead of a JSON line.
    _exit(127);
  }
  close(in[0]);
  // While the parent held this write end, a child that died early would give no end of file, and
  // ReadLine would wait its full 60 seconds.
  close(out[1]);
  if (pid < 0) {
    close(in[1]);
    close(out[0]);
    return error_ = "fork failed", false;
  }
  // Both fields are set before the wait so that Stop can end the child if the start fails.
  pid_ = pid;
  stdinFd_ = in[1];

  std::string line;
  bool got = ReadLine(out[0], &line, std::chrono::seconds(60));
  close(out[0]);
  Json::Value info;
  if (!got || !ParseJson(line, &info) || !info.isObject()) {
    // Whatever text arrived goes into the message. Stop leaves error_ alone, so the caller can
    // still read it.
    error_ = "the servers did not start (" + line + ")";
    Stop();
    return false;
  }
  caFile_ = info.get("ca", "").asString();
  faultsFile_ = info.get("faults", "").asString();
  for (const Json::Value& v : info["logs"]) logFiles_.push_back(v.asString());
  nginx_ = ReadServers(info["nginx"]);
  python_ = ReadServers(info["python"]);
  untrusted_ = ReadServers(info["untrusted"]);
  return true;
}

// Each step tests its own field and resets it, so a repeated call, or one before Start, finds
// nothing to do.
void LocalServers::Stop() {
  if (stdinFd_ >= 0) {
    close(stdinFd_);
    stdinFd_ = -1;
  }
  if (pid_ > 0) {
    // Closing stdin asks the script to stop nginx and end; SIGTERM if it does not within 10 s.
    int status = 0;
    bool done = false;
    for (int i = 0; i < 1000 && !done; ++i) {
      // With WNOHANG the call returns 0 while the child runs, and its pid once it has ended and
      // been reaped. 1000 rounds of 10 ms make up the 10 seconds.
      if (waitpid(pid_, &status, WNOHANG) == pid_)
        done = true;
      else
        usleep(10000);
    }
    if (!done) {
      kill(pid_, SIGTERM);
      waitpid(pid_, &status, 0);
    }
    pid_ = -1;
  }
  // The folder was handed to the child as its working folder, so it goes only after the child has
  // been reaped.
  if (!ownedDir_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(ownedDir_, ec);
    ownedDir_.clear();
  }
  logFiles_.clear();
  nginx_.clear();
  python_.clear();
  untrusted_.clear();
}

std::vector<ServedRequest> LocalServers::Requests() const {
  std::vector<ServedRequest> out;
  for (const std::string& file : logFiles_) {
    // Marks where this file's requests begin, so the sort below reorders them alone and the files
    // keep the order of logFiles_. Requests without a seq all count as 0 and, the sort being
    // stable, stay in line order.
    size_t first = out.size();
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      Json::Value v;
      // A line caught half written does not parse and is skipped; a later reading picks it up
      // whole.
      if (!ParseJson(line, &v) || !v.isObject()) continue;
      ServedRequest r;
      r.server = v.get("server", "").asString();
      r.port = v.get("port", 0).asInt();
      r.method = v.get("method", "").asString();
      r.path = v.get("path", "").asString();
      r.query = v.get("query", "").asString();
      r.range = v.get("range", "").asString();
      r.protocol = v.get("protocol", "").asString();
      r.conn = v.get("conn", 0).asInt64();
      r.status = v.get("status", 0).asInt();
      r.bytes = v.get("bytes", 0).asInt64();
      r.contentType = v.get("content_type", "").asString();
      r.userAgent = v.get("user_agent", "").asString();
      r.body = v.get("body", "").asString();
      r.seq = v.get("seq", 0).asInt64();
      out.push_back(std::move(r));
    }
    // Python servers log a request when it ends; put them back in arrival order.
    std::stable_sort(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                     [](const ServedRequest& a, const ServedRequest& b) { return a.seq < b.seq; });
  }
  return out;
}

std::vector<ServedRequest> LocalServers::WaitForRequests(size_t count,
                                                         std::chrono::milliseconds timeout) const {
  return WaitUntil([&](const std::vector<ServedRequest>& seen) { return seen.size() >= count; },
                   timeout);
}

std::vector<ServedRequest> LocalServers::WaitForRequestsFor(
    const std::string& path, size_t count, std::chrono::milliseconds timeout) const {
  return WaitForRequestsWhere([&](const ServedRequest& r) { return r.path == path; }, count,
                              timeout);
}

std::vector<ServedRequest> LocalServers::WaitForRequestsWhere(
    const std::function<bool(const ServedRequest&)>& wanted, size_t count,
    std::chrono::milliseconds timeout) const {
  // Only matching requests count towards the total. The last reading is filtered once more for the
  // result, which can hold fewer than count after a time-out.
  return Where(WaitUntil(
                   [&](const std::vector<ServedRequest>& seen) {
                     return Where(seen, wanted).size() >= count;
                   },
                   timeout),
               wanted);
}

std::vector<ServedRequest> LocalServers::WaitUntil(
    const std::function<bool(const std::vector<ServedRequest>&)>& done,
    std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Watch before the first read so a line written in between still wakes the wait.
  const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  for (const std::string& file : logFiles_) {
    if (watch >= 0) inotify_add_watch(watch, file.c_str(), IN_MODIFY);
  }
  std::vector<ServedRequest> seen = Requests();
  while (!done(seen) && watch >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{watch, POLLIN, 0};
    // A return of 0 means the time ran out; the logs are then read one last time before the loop
    // ends.
    const int r = poll(&p, 1, static_cast<int>(left.count()));
    if (r < 0 && errno != EINTR) break;
    char events[4096];
    // The events' content does not matter, but they must be drained or the next poll would return
    // at once. The descriptor is non-blocking, so read fails when none are left. Draining before
    // Requests means a line written during that reading raises a new event.
    while (read(watch, events, sizeof events) > 0) {
    }
    seen = Requests();
  }
  if (watch >= 0) close(watch);
  return seen;
}

std::vector<ServedRequest> LocalServers::RequestsFor(const std::string& path) const {
  return Where(Requests(), [&](const ServedRequest& r) { return r.path == path; });
}

void LocalServers::ClearRequests() {
  for (const std::string& file : logFiles_) {
    // Truncate in place: the servers keep appending to the same open file.
    std::ofstream(file, std::ios::trunc);
  }
}

bool LocalServers::SetFaults(const std::string& rulesJson) {
  // The path is known only after a successful Start.
  if (faultsFile_.empty()) return false;
  // The rules go to a neighbouring file that is then renamed over the real one, so a reader sees
  // either the old rules or the new, not a part. Staying in the same folder keeps the rename
  // within one file system.
  std::string tmp = faultsFile_ + ".tmp";
  {
    std::ofstream out(tmp, std::ios::trunc);
    out << rulesJson;
    // A failed write shows here, before the old rules are replaced. The stream closes at the end
    // of this block, ahead of the rename.
    if (!out.flush()) return false;
  }
  return std::rename(tmp.c_str(), faultsFile_.c_str()) == 0;
}

}  // namespace testing_support

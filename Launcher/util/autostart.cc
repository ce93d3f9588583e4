#include "Launcher/util/autostart.h"

#include <cstdlib>

#include "Launcher/util/file_util.h"

namespace {

// One Exec argument: quoted when it holds a reserved character, with the characters that stay
// special inside quotes escaped by a backslash.
std::string QuoteExecArgument(const std::string& arg) {
  static const std::string kReserved = " \t\"'\\><~|&;$*?#()`";
  std::string out;
  if (arg.find_first_of(kReserved) == std::string::npos) {
    out = arg;
  } else {
    out.push_back('"');
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
      out.push_back(c);
    }
    out.push_back('"');
  }
  // Then the rules of the value itself: a literal '%' is doubled, a backslash escaped again.
  std::string value;
  for (char c : out) {
    if (c == '%')
      value += "%%";
    else if (c == '\\')
      value += "\\\\";
    else
      value.push_back(c);
  }
  return value;
}

// A plain string value (TryExec): only the value's own escapes apply.
std::string EscapeValue(const std::string& text) {
  std::string value;
  for (char c : text) {
    if (c == '\\')
      value += "\\\\";
    else if (c == '\t')
      value += "\\t";
    else
      value.push_back(c);
  }
  return value;
}

}  // namespace

std::string GetAutostartFilePath() {
  std::string base;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::string();
    base = NormalizePath(home, true) + ".config";
  }
  return NormalizePath(base, true) + "autostart/QLMLauncher.desktop";
}

std::string LauncherStartCommand(const std::string& executablePath) {
  const char* command = std::getenv("QLM_LAUNCHER_COMMAND");
  return command && command[0] == '/' ? std::string(command) : executablePath;
}

std::string AutostartDesktopEntry(const std::string& executablePath) {
  if (executablePath.empty() || executablePath.find_first_of("\r\n") != std::string::npos) {
    return std::string();
  }
  // The session lists the entry by its Name and Icon (the menu entry's), and skips it once the
  // program is gone (TryExec): a removed package must not leave a start at every login.
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Quellmarch Launcher\n"
         "Comment=Starts the Quellmarch launcher when you log in\n"
         "Icon=quellmarch-launcher\n"
         "TryExec=" +
         EscapeValue(executablePath) +
         "\n"
         "Exec=" +
         QuoteExecArgument(executablePath) +
         "\n"
         "Terminal=false\n"
         "X-GNOME-Autostart-enabled=true\n";
}

int SetAutostartIfChanged(const std::string& filePath, const std::string& executablePath) {
  std::string entry = AutostartDesktopEntry(executablePath);
  if (filePath.empty() || entry.empty()) return -1;
  std::string current;
  if (ReadFileToString(filePath, current) && current == entry) return 0;
  std::string folder, name;
  if (SplitPath(filePath, folder, name)) MakeDirs(folder);
  return WriteStringToFile(filePath, entry) ? 1 : -1;
}

int RefreshOwnAutostart(const std::string& filePath, const std::string& executablePath) {
  std::string current;
  if (filePath.empty() || executablePath.empty() || !ReadFileToString(filePath, current)) return 0;
  const std::string exec = "\nExec=" + QuoteExecArgument(executablePath) + "\n";
  if (current.find(exec) == std::string::npos) return 0;
  return SetAutostartIfChanged(filePath, executablePath);
}

bool RemoveAutostart(const std::string& filePath) {
  return filePath.empty() || DeleteFileIfExists(filePath);
}

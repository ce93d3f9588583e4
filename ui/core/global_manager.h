#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/thread_checker.h"
#include "ui/render/image_cache.h"
#include "ui/render/image_info.h"
#include "ui/render/render_factory.h"
#include "ui/render/render_resources.h"
#include "ui/resource/zip_archive.h"

namespace ui {

class Box;
class Control;
class SkinBuilder;
class Window;

// Makes a control for a skin class name the built-in table does not know; null when it cannot.
// The control is new: the builder that asked owns it from the call on (windows and panels hand
// these out across the whole launcher, so the raw pointer stays at this one seam).
using CreateControlCallback = std::function<Control*(const std::wstring& className)>;

// A registered font: the render layer's description of it (family, pixel size after DPI
// scaling, style).
struct FontInfo {
  std::wstring face;  // the face actually used
  RenderFont font;
};

// The process-wide state of the UI framework: the render factory, the resource root and open
// package, fonts, colours, classes, the image cache, the cache of parsed skins, the live windows
// and the language. Everything here belongs to the UI thread (thread 0), except the language,
// which the worker reads for its reports and therefore sits behind a lock. Debug and sanitizer
// builds check the thread: the one that started the framework or made the first window, until
// Shutdown (or, before any Startup, the last window's end).
class GlobalManager {
 public:
  // --- start-up and shutdown ---
  // Starts the framework for the calling thread: render factory, resource root = base + theme,
  // DPI, the face probe, "global.xml", the language and its strings. Once, before any window.
  static void Startup(const std::wstring& resourceBase, CreateControlCallback callback,
                      const std::wstring& themeFolder, const std::wstring& language);
  // A language switch or a reopened package: fonts, colours, classes and images are dropped and
  // read again, windows stay and repaint. An empty root keeps the current one. |callback| runs
  // after the new strings are loaded, before the windows repaint.
  static void ReloadResources(const std::wstring& newRoot, const std::function<void()>& callback);
  // After the UI loop ended: the package closed first, so nothing torn down later reads from
  // it; then the factory, the window list (the windows are not touched) and the fonts.
  static void Shutdown();
  static void SetResourceRoot(const std::wstring& path);
  static const std::wstring& GetResourceRoot() { return resourceRoot; }
  static void LoadGlobalXml();
  static std::wstring MakeLanguagePath(const std::wstring& prefix) {
    return prefix + GetLanguage();
  }
  static IRenderFactory* GetRenderFactory() { return renderFactory_.get(); }
  // Fonts and colours as the render layer asks for them.
  static IRenderResources* GetRenderResources();

  // --- fonts ---
  // Registers a font; an empty id becomes the count of fonts so far. A second font of an id is
  // dropped (false). "system" and "button" name the two configured families.
  static bool AddFont(const std::wstring& id, const std::wstring& face, int size, bool bold,
                      bool underline, bool italic, bool isDefault);
  // Empty id: the default font. Null when not registered.
  static const FontInfo* GetFont(const std::wstring& id);
  static void ClearFonts();
  static const std::wstring& GetDefaultFontId() { return defaultFontId_; }

  // --- colours and classes ---
  // The colour of a name; an unknown name is entered as 0 (paints nothing).
  static UiColor GetTextColor(const std::wstring& name) { return colors[name]; }
  static inline std::map<std::wstring, UiColor> colors;
  static inline std::map<std::wstring, std::wstring> classes;
  static inline std::wstring textColorName = L"textdefaultcolor";
  static inline std::wstring disabledTextColorName = L"textdefaultdisablecolor";

  // --- images ---
  // Decoded once per path while anyone holds it (the path becomes the package's entry name when
  // a package is open).
  static std::shared_ptr<ImageInfo> GetImage(const std::wstring& path);
  // The image of |path| when still held; never decodes. Same key as GetImage.
  static std::shared_ptr<ImageInfo> FindImage(const std::wstring& path);
  // Starts decoding |path| off this thread for a GetImage soon after. Same key as GetImage.
  static void PrefetchImage(const std::wstring& path);
  static ImageCache& imageCache();

  // --- skins ---
  // A new detached tree from the skin file, its parsed document cached by path.
  static std::unique_ptr<Control> BuildBoxCached(const std::wstring& skinPath,
                                                 CreateControlCallback callback);
  // Builds the skin file into |box| (its attributes and children); nothing cached.
  static void FillBoxFromXml(Box* box, const std::wstring& skinPath,
                             CreateControlCallback callback);
  static void FillBoxFromXmlCached(Box* box, const std::wstring& skinPath,
                                   CreateControlCallback callback);
  static const CreateControlCallback& GetCreateControlCallback() { return createControlCallback_; }
  static void ClearSkinCache();

  // --- resources ---
  static void CloseResourceZip();
  // Makes |archive| the open package (the previous one is closed first).
  static void SetResourceZip(std::unique_ptr<ZipArchive> archive);
  static ZipArchive* resourceZip() { return resourceZip_.get(); }
  // The entry ToZipEntryPath(path) of the open package; false without package, entry, or when
  // the extraction failed (ZipArchive::lastResult tells why).
  static bool ReadZipEntry(const std::wstring& path, std::string& bytes);
  // A file below the resource root (or an absolute path): from the package, else from disk.
  static bool ReadResourceFile(const std::wstring& path, std::string& bytes);
  // The same below the resource base ("resources/"), for the language files beside the themes.
  static bool ReadBaseResourceFile(const std::wstring& path, std::string& bytes);
  // "\" becomes "/", "//" one "/"; leading and repeated slashes, "./" and "<segment>/../" go.
  static std::wstring ToZipEntryPath(const std::wstring& path);

  // --- language (any thread) ---
  static std::wstring GetLanguage();
  static void SetLanguage(const std::wstring& language);

  // --- windows ---
  static void AddWindow(Window* window);
  static void RemoveWindow(Window* window);
  static const std::vector<Window*>& windows();
  // The window whose native handle is |handle|, or null.
  static Window* FindWindow(unsigned long handle);

  // "AppStore" until the model names the channel; controls of other channels stay hidden.
  static inline std::wstring channel = L"AppStore";
  // Suffix of language-adapted images; empty means the current language.
  static inline std::wstring imageLanguage;
  static inline std::wstring resourceBase = L"resources/";
  static inline std::wstring resourceRoot;
  // Regular, bold, italic face of a first and a second family (set before Startup); the probe
  // fills the availability flags.
  static inline std::array<std::wstring, 6> defaultFontFaces;
  static inline std::array<bool, 6> defaultFontFaceAvailable{};
  // The face "system" and "button" fall back to: a CJK sans installed by setup.
  static inline std::wstring defaultFace = L"Noto Sans CJK JP";

 private:
  static void ProbeFontFaces();
  static void LoadLanguageFile();
  static void CheckThread();
  static void Skin(Box* box, const std::wstring& skinPath, CreateControlCallback callback,
                   bool cached);

  static inline std::unique_ptr<IRenderFactory> renderFactory_;
  static inline std::unique_ptr<ZipArchive> resourceZip_;
  static inline CreateControlCallback createControlCallback_;
  static inline std::map<std::wstring, FontInfo> fonts_;
  static inline std::wstring defaultFontId_;
  static inline std::vector<Window*> windows_;
  static inline std::mutex languageLock_;
  static inline std::wstring language_ = L"zh_CN";  // guarded by languageLock_
};

}  // namespace ui

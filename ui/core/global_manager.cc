/*
 * Keeps the framework's shared tables as static state and fixes the order in which they are
 * filled, refreshed and dropped. Start-up settles the resource root, the display scale and the
 * available font faces before it reads "global.xml", because registering a font uses the scale and
 * the faces. Resource reads try the open package first and then the disk, and the image cache
 * loads its bytes the same way. Skins are built by a SkinBuilder, which is kept by path when the
 * caller wants the parsed document reused. Swapping the package clears only the images, so a
 * reload has to follow to refresh the other tables.
 */
#include "ui/core/global_manager.h"

#include <algorithm>

#include "base/files/file_io.h"
#include "base/logging.h"
#include "base/strings/dpi_manager.h"
#include "base/strings/string_util.h"
#include "platform/display_dpi.h"
#include "ui/core/box.h"
#include "ui/core/control.h"
#include "ui/core/skin_builder.h"
#include "ui/core/window.h"
#include "ui/render/font_registry.h"
#include "ui/resource/language_table.h"

namespace ui {

namespace {

constexpr int kFaceCount = 6;
constexpr int kFamilyFaces = 3;  // regular, bold, italic

// The thread the framework belongs to: the one that started it or made the first window. It
// lets go at Shutdown and when the last window is gone, so a program (a test suite) may run one
// UI thread after another.
base::ThreadChecker& UiThread() {
  static base::ThreadChecker checker;
  return checker;
}

// The map is allocated once and never freed, so no cached builder is destroyed during process
// exit; Shutdown and ClearSkinCache empty it instead.
std::map<std::wstring, std::unique_ptr<SkinBuilder>>& SkinCache() {
  static auto* cache = new std::map<std::wstring, std::unique_ptr<SkinBuilder>>;
  return *cache;
}

// A file of the resource folder is bounded like an entry of the package, and only a regular file
// is read: a device, or a link to one, never ends.
bool ReadWholeFile(const std::wstring& path, std::string& bytes) {
  // Read into a local first, so the caller's string is unchanged when the read fails.
  std::string data;
  if (base::ReadRegularFile(ToFsPath(path), static_cast<size_t>(ZipArchive::kMaxEntrySize), data) !=
      base::ReadFileResult::kOk) {
    return false;
  }
  bytes = std::move(data);
  return true;
}

// Only a leading slash of either kind makes a path absolute. An empty path counts as relative and
// so resolves to the folder it is joined to.
bool IsRelative(const std::wstring& path) {
  return path.empty() || (path[0] != L'/' && path[0] != L'\\');
}

// The render layer asks for fonts and colours through this.
class Resources : public IRenderResources {
 public:
  const RenderFont* GetFont(const std::wstring& id) override {
    const FontInfo* info = GlobalManager::GetFont(id);
    return info ? &info->font : nullptr;
  }
  UiColor GetNamedColor(const std::wstring& name) override {
    return GlobalManager::GetTextColor(name);
  }
};

Resources& TheResources() {
  static Resources resources;
  return resources;
}

}  // namespace

void GlobalManager::CheckThread() {
#if defined(QM_DCHECK_IS_ON)
  base::CheckCalledOnValidThread(UiThread(), "GlobalManager", __FILE__, __LINE__);
#endif
}

IRenderResources* GlobalManager::GetRenderResources() { return &TheResources(); }

// --- start-up, reload, shutdown ---------------------------------------------------------------

void GlobalManager::Startup(const std::wstring& base, CreateControlCallback callback,
                            const std::wstring& themeFolder, const std::wstring& language) {
  // Lets go of whatever thread was bound before, so that the check on the next line takes the
  // calling thread as the owner.
  UiThread().DetachFromThread();
  CheckThread();
  renderFactory_ = CreateRenderFactory(&TheResources());
  resourceBase = base;
  // Relative names are appended to the base without a separator, so it has to end in one:
  // "resources" becomes "resources/".
  if (!resourceBase.empty() && resourceBase.back() != L'/' && resourceBase.back() != L'\\') {
    resourceBase += L'/';
  }
  SetResourceRoot(resourceBase + themeFolder);
  createControlCallback_ = std::move(callback);
  DpiManager& dpi = DpiManager::Instance();
  dpi.SetAdaptDpi(true);
  // The scale is a percentage: a display at one and a half times the default DPI gives 150. It has
  // to be set before "global.xml" is read, since AddFont scales sizes as it registers them and
  // does not revisit them.
  dpi.SetScale(MulDiv(platform::ReadDisplayDpi(), 100, platform::kDefaultDpi));
  ProbeFontFaces();
  LoadGlobalXml();
  // Has to come before the language file is loaded, which asks GetLanguage for the language to
  // read.
  SetLanguage(language);
  LoadLanguageFile();
}

void GlobalManager::ReloadResources(const std::wstring& newRoot,
                                    const std::function<void()>& callback) {
  CheckThread();
  // The old fonts must go before "global.xml" is read again: AddFont keeps the first font of an
  // id, so the new ones would be dropped as duplicates.
  ClearFonts();
  colors.clear();
  classes.clear();
  // The controls let go of their images before the cache is cleared, so that the old pictures are
  // not kept in use by the trees that stay alive.
  for (Window* window : windows_) {
    if (Control* root = window->GetRoot()) root->ClearImages();
  }
  imageCache().Clear();
  if (!newRoot.empty()) SetResourceRoot(newRoot);
  // The face names may have changed with the language's fonts.
  ProbeFontFaces();
  LoadGlobalXml();
  LoadLanguageFile();
  if (callback) callback();
  for (Window* window : windows_) {
    if (Control* root = window->GetRoot()) root->Invalidate();
  }
}

void GlobalManager::Shutdown() {
  CheckThread();
  CloseResourceZip();
  // Windows still alive keep their render contexts; new ones cannot be made.
  renderFactory_.reset();
  // A window that outlives this call can still call RemoveWindow: it finds nothing to erase, and
  // the thread is released again there.
  windows_.clear();
  ClearFonts();
  SkinCache().clear();
  imageCache().Clear();
  createControlCallback_ = nullptr;
  // Stays last, because the steps above check the thread and could bind it again after an earlier
  // release.
  UiThread().DetachFromThread();
}

// Names are appended directly to the root, so a missing separator is added:
// "resources/themes/default" is stored with a trailing backslash. The mix of slashes is evened out
// when a path is looked up. An empty root stays empty.
void GlobalManager::SetResourceRoot(const std::wstring& path) {
  resourceRoot = path;
  if (!resourceRoot.empty() && resourceRoot.back() != L'\\' && resourceRoot.back() != L'/') {
    resourceRoot += L'\\';
  }
}

void GlobalManager::LoadGlobalXml() {
  // Declared before the builder, so it outlives both the builder and the tree that Create returns,
  // which is dropped at the end of that statement.
  Window scratch;
  SkinBuilder builder;
  // Its root reads the global tables; a control element in it would belong to nothing.
  builder.Create(L"global.xml", nullptr, &scratch);
}

void GlobalManager::LoadLanguageFile() {
  // The language files sit beside the themes, below the resource base (not the new root), in
  // the package or not; a missing file leaves the table as it is.
  ui::LoadLanguageFile(LanguageTable::Instance(), resourceZip_.get(), resourceBase, GetLanguage());
}

// --- fonts ------------------------------------------------------------------------------------

void GlobalManager::ProbeFontFaces() {
  // Slots 0 to 2 are the first family and 3 to 5 the second, so slot 4 has style 1, the bold face
  // of the second family. A slot without a face name is marked unavailable without being probed.
  for (int i = 0; i < kFaceCount; ++i) {
    const int style = i % kFamilyFaces;
    defaultFontFaceAvailable[i] =
        !defaultFontFaces[i].empty() &&
        IsFontFaceAvailable(WideToUtf8(defaultFontFaces[i]), style >= 1, style == 2);
  }
}

bool GlobalManager::AddFont(const std::wstring& requestedId, const std::wstring& face, int size,
                            bool bold, bool underline, bool italic, bool isDefault) {
  CheckThread();
  // With two fonts registered, a font without an id becomes "2". If that id is already taken, the
  // font is dropped like any other duplicate.
  const std::wstring id = requestedId.empty() ? std::to_wstring(fonts_.size()) : requestedId;
  std::wstring used = face;
  if (face == L"system" || face == L"button") {
    const int family = face == L"system" ? 0 : kFamilyFaces;
    // Bold wins over italic, as a family has no slot for both: a bold italic "button" font takes
    // slot 3 + 1 = 4. When the probe did not find that face, the common fallback face is used.
    const int slot = family + (bold ? 1 : italic ? 2 : 0);
    used = defaultFontFaceAvailable[slot] ? defaultFontFaces[slot] : defaultFace;
  }
  FontInfo info;
  info.face = used;
  info.font.family = WideToUtf8(used);
  info.font.size_px = DpiManager::Instance().ScaleValue(size);
  info.font.bold = bold;
  info.font.underline = underline;
  info.font.italic = italic;
  // A repeated id leaves the first font in place. The default id is set either way, so a dropped
  // duplicate can still make its id the default.
  const bool added = fonts_.emplace(id, std::move(info)).second;
  if (isDefault) defaultFontId_ = id;
  return added;
}

// The pointer leads into the map and stays valid while further fonts are added, but not past
// ClearFonts, so it must not be kept across a reload.
const FontInfo* GlobalManager::GetFont(const std::wstring& id) {
  auto it = fonts_.find(id.empty() ? defaultFontId_ : id);
  return it == fonts_.end() ? nullptr : &it->second;
}

// The default id survives this. GetFont with an empty id therefore returns null until a font of
// that id is registered again or another becomes the default.
void GlobalManager::ClearFonts() { fonts_.clear(); }

// --- images -----------------------------------------------------------------------------------

ImageCache& GlobalManager::imageCache() {
  // The second function turns a path into the key, and the first reads the bytes for that key.
  // With a package open, different spellings of one path, such as "a/b/../c.png" and "a\c.png",
  // share the key "a/c.png" and so one image.
  static ImageCache* cache = new ImageCache(
      [](const std::wstring& key, std::string* bytes) {
        // The key is an entry name when a package is open; a miss there reads the disk.
        if (resourceZip_ && ReadZipEntry(key, *bytes)) return true;
        return ReadWholeFile(key, *bytes);
      },
      [](const std::wstring& path) {
        const std::wstring normal = NormalizeSlashes(path);
        return resourceZip_ ? ToZipEntryPath(normal) : normal;
      });
  return *cache;
}

std::shared_ptr<ImageInfo> GlobalManager::GetImage(const std::wstring& path) {
  CheckThread();
  return imageCache().GetImage(path);
}

std::shared_ptr<ImageInfo> GlobalManager::FindImage(const std::wstring& path) {
  CheckThread();
  return imageCache().FindImage(path);
}

void GlobalManager::PrefetchImage(const std::wstring& path) {
  CheckThread();
  imageCache().Prefetch(path);
}

// --- skins ------------------------------------------------------------------------------------

std::unique_ptr<Control> GlobalManager::BuildBoxCached(const std::wstring& skinPath,
                                                       CreateControlCallback callback) {
  CheckThread();
  auto& cache = SkinCache();
  auto it = cache.find(skinPath);
  // A hit builds a new tree from the parsed document, without reading the file again. Callers
  // never share controls.
  if (it != cache.end()) return it->second->CreateFromDocument(std::move(callback), nullptr);
  auto builder = std::make_unique<SkinBuilder>();
  std::unique_ptr<Control> root = builder->Create(skinPath, std::move(callback), nullptr);
  // Only a builder that produced a tree is kept, so a skin that failed is read afresh at the next
  // call.
  if (root) cache[skinPath] = std::move(builder);
  return root;
}

void GlobalManager::Skin(Box* box, const std::wstring& skinPath, CreateControlCallback callback,
                         bool cached) {
  if (!box) return;
  auto& cache = SkinCache();
  // An uncached call passes over a document that is already cached and reads the skin file again.
  auto it = cached ? cache.find(skinPath) : cache.end();
  if (it != cache.end()) {
    it->second->FillFromDocument(std::move(callback), box);
    return;
  }
  auto builder = std::make_unique<SkinBuilder>();
  const bool filled = builder->Fill(skinPath, std::move(callback), box);
  if (cached && filled) cache[skinPath] = std::move(builder);
}

void GlobalManager::FillBoxFromXml(Box* box, const std::wstring& skinPath,
                                   CreateControlCallback callback) {
  CheckThread();
  Skin(box, skinPath, std::move(callback), false);
}

void GlobalManager::FillBoxFromXmlCached(Box* box, const std::wstring& skinPath,
                                         CreateControlCallback callback) {
  CheckThread();
  Skin(box, skinPath, std::move(callback), true);
}

void GlobalManager::ClearSkinCache() { SkinCache().clear(); }

// --- resources --------------------------------------------------------------------------------

void GlobalManager::CloseResourceZip() {
  CheckThread();
  ZipArchive::Close(resourceZip_);
}

void GlobalManager::SetResourceZip(std::unique_ptr<ZipArchive> archive) {
  CheckThread();
  // A null archive simply leaves no package open. Fonts, colours and classes from the former
  // package stay until ReloadResources, and parsed skins until ClearSkinCache.
  CloseResourceZip();
  resourceZip_ = std::move(archive);
  // Keys of cached images depend on whether a package is open.
  imageCache().Clear();
}

std::wstring GlobalManager::ToZipEntryPath(const std::wstring& path) {
  std::wstring text = path;
  std::replace(text.begin(), text.end(), L'\\', L'/');
  // Erasing one slash at a time also reduces longer runs: "a///b" becomes "a//b" and then "a/b".
  // One slash may remain at the front, which the loop below removes.
  for (size_t at; (at = text.find(L"//")) != std::wstring::npos;) text.erase(at, 1);
  size_t i = 0;
  // Each removal leaves i at the start of a segment and does not advance it, so whatever moved up
  // is examined as well: "././a" loses both prefixes.
  while (i < text.size()) {
    const bool segmentStart = i == 0 || text[i - 1] == L'/';
    if (segmentStart) {
      if (text[i] == L'/') {
        text.erase(i, 1);
        continue;
      }
      if (text.compare(i, 2, L"./") == 0) {
        text.erase(i, 2);
        continue;
      }
      if (text.compare(i, 3, L"../") == 0) {
        // With the segment before it; at the very start there is none and it is dropped.
        size_t start = 0;
        // Here text[i - 1] is the slash that ends the previous segment, so the search for its
        // beginning starts at i - 2. In "a/b/../c", i is 4, the slash is found at 1 and start is
        // 2; five characters go, leaving "a/c", and the scan resumes at 2.
        if (i >= 2) {
          const size_t slash = text.rfind(L'/', i - 2);
          start = slash == std::wstring::npos ? 0 : slash + 1;
        }
        text.erase(start, i + 3 - start);
        i = start;
        continue;
      }
    }
    ++i;
  }
  return text;
}

bool GlobalManager::ReadZipEntry(const std::wstring& path, std::string& bytes) {
  const std::wstring entry = ToZipEntryPath(path);
  if (!resourceZip_ || entry.empty()) return false;
  // Extracted into a local, so a failed extraction leaves the caller's string alone and the disk
  // can be tried next.
  std::string data;
  if (resourceZip_->ReadEntry(entry, data) != kZipOk) return false;
  bytes = std::move(data);
  return true;
}

bool GlobalManager::ReadResourceFile(const std::wstring& path, std::string& bytes) {
  const std::wstring full = NormalizeSlashes(IsRelative(path) ? resourceRoot + path : path);
  // An entry that is missing and one that cannot be extracted are treated alike: both fall through
  // to the file on disk.
  if (resourceZip_ && ReadZipEntry(full, bytes)) return true;
  return ReadWholeFile(full, bytes);
}

bool GlobalManager::ReadBaseResourceFile(const std::wstring& path, std::string& bytes) {
  const std::wstring full = NormalizeSlashes(IsRelative(path) ? resourceBase + path : path);
  if (resourceZip_ && ReadZipEntry(full, bytes)) return true;
  return ReadWholeFile(full, bytes);
}

// --- language and windows ---------------------------------------------------------------------

std::wstring GlobalManager::GetLanguage() {
  // The copy is made while the lock is held, which is why a value and not a reference is returned.
  std::lock_guard<std::mutex> hold(languageLock_);
  return language_;
}

void GlobalManager::SetLanguage(const std::wstring& language) {
  std::lock_guard<std::mutex> hold(languageLock_);
  language_ = language;
}

void GlobalManager::AddWindow(Window* window) {
  CheckThread();
  windows_.push_back(window);
}

void GlobalManager::RemoveWindow(Window* window) {
  CheckThread();
  // Removing a window that is not in the list does nothing.
  windows_.erase(std::remove(windows_.begin(), windows_.end(), window), windows_.end());
  // Without a render factory only the windows held the thread, so the last one releases it. Once
  // started, the framework keeps its thread until Shutdown.
  if (windows_.empty() && !renderFactory_) UiThread().DetachFromThread();
}

// This is the live list: adding or removing a window while iterating over it invalidates the
// iteration.
const std::vector<Window*>& GlobalManager::windows() {
  CheckThread();
  return windows_;
}

Window* GlobalManager::FindWindow(unsigned long handle) {
  CheckThread();
  // Zero is refused before the search, so a window whose own handle is 0 is never returned.
  if (!handle) return nullptr;
  for (Window* window : windows_) {
    if (window->GetHWND() == handle) return window;
  }
  return nullptr;
}

}  // namespace ui

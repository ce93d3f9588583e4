#pragma once

// Builds control trees from skin files: XML documents whose root is "Global" (fonts, classes,
// colours of the whole UI), "Window" (settings of the window being built) or anything else, and
// whose other elements are controls by class name, with "Include", "Event" and "BubbledEvent".
// A builder keeps its parsed document, so the global manager caches builders per skin path.
// UI thread only.
//
// One build (a skin with everything it includes) has a budget, so that no package can make the UI
// thread build for ever or nest controls deeper than recursion over the tree can go. Past any of
// the limits below the whole build is refused: one log line names the skin and the limit, what
// was built is deleted again, and Create returns null. The launcher's windows stay far below
// them (the largest makes under a hundred controls from a handful of files, six levels deep).

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/core/event_args.h"
#include "ui/core/global_manager.h"
#include "ui/resource/xml_document.h"

namespace ui {

class Box;
class Control;
class Window;

// The built-in classes: the control layer registers the templates it provides, so this layer
// never depends on it. A factory returns a new control (with its layout) or null.
using BuiltinControlFactory = std::function<std::unique_ptr<Control>()>;
void RegisterBuiltinControl(const std::wstring& className, BuiltinControlFactory factory);

class SkinBuilder {
 public:
  // Includes nest at most this deep; deeper ones are refused with a log line.
  static constexpr int kMaxIncludeDepth = 8;
  // At most this many copies of one "Include".
  static constexpr int kMaxIncludeCount = 1000;
  // Controls nest at most this deep, counted across includes.
  static constexpr int kMaxControlDepth = 100;
  // Controls one build makes.
  static constexpr int kMaxBuildControls = 10000;
  // Include copies one build expands (a single Include may still make its kMaxIncludeCount).
  static constexpr int kMaxBuildIncludes = 2000;
  // Elements one build visits and event handlers it attaches: bounds the work that makes no
  // control (resources, events, unknown classes).
  static constexpr int kMaxBuildSteps = 100000;
  // Files one build parses; each included file is parsed once, whatever its count.
  static constexpr int kMaxBuildFiles = 64;

  SkinBuilder() = default;
  SkinBuilder(const SkinBuilder&) = delete;
  SkinBuilder& operator=(const SkinBuilder&) = delete;

  // |skin| is XML text (starting with "<"), a path below the resource root, or empty (the
  // document already held). A skin that cannot be read or parsed logs one line naming the file
  // and the parser's location.
  //
  // A detached tree: the first control at the top of the skin, which the caller owns, or null.
  // Further controls at the top have no place to go and are dropped with a log line.
  std::unique_ptr<Control> Create(const std::wstring& skin, CreateControlCallback callback,
                                  Window* window);
  std::unique_ptr<Control> CreateFromDocument(CreateControlCallback callback, Window* window);
  // Builds into |box|, which keeps what it is given: the skin's first control element gives it
  // its attributes and children. False when the skin gave nothing (unreadable, refused, or
  // without a control element); a refused build leaves the box as it was.
  bool Fill(const std::wstring& skin, CreateControlCallback callback, Box* box);
  bool FillFromDocument(CreateControlCallback callback, Box* box);
  bool HasDocument() const { return loaded_; }

  static std::unique_ptr<Control> CreateBuiltinControl(const std::wstring& className);
  static EventType EventTypeFromName(const std::wstring& name);

 private:
  struct Build;

  bool Load(const std::wstring& skin);
  // Counts one unit of `used`; past `limit` the build is refused. False once it is refused.
  bool Spend(int& used, int limit, const char* what);
  void Refuse(const std::string& why);
  // True the first time this build meets `key`: what is refused is logged once, not per copy.
  bool FirstTimeInBuild(const std::wstring& key);
  // One build of the document: the outermost call owns the budget, an include's shares it.
  // Without |parent| and |userBox| the controls at the top are kept by the build (`detached`).
  bool BuildDocument(CreateControlCallback callback, Window* window, Control* parent, Box* userBox,
                     std::unique_ptr<Control>* detached);
  // The first control at the top (none: null); without parent it stays in the build's list.
  Control* BuildTree(const XmlNode& root, Window* window, Control* parent, Box* userBox);
  Control* ParseChildren(const XmlNode& node, Control* parent, Window* window);
  std::unique_ptr<Control> MakeControl(const std::wstring& className);
  void ReadGlobalRoot(const XmlNode& root);
  void ReadWindowRoot(const XmlNode& root, Window* window);
  void ReadClass(const XmlNode& node, std::map<std::wstring, std::wstring>& classes);
  void Include(const XmlNode& node, Control* parent, Window* window);
  void BindXmlEvent(bool bubbled, const XmlNode& node, Control* parent);

  XmlDocument document_;
  bool loaded_ = false;
  std::wstring source_;  // the file (or "<text>") for log lines
  CreateControlCallback callback_;
  // Files being built by the enclosing builders (the include chain), to refuse cycles.
  std::vector<std::wstring> chain_;
  // The budget of the build under way: owned by the outermost BuildDocument, shared with
  // the builders of its includes; null between builds.
  Build* build_ = nullptr;
};

}  // namespace ui

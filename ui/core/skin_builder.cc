/*
 * Loads a skin's XML and turns it into a tree of controls, either as a new root that the caller
 * owns or as the content of an existing box. Load fills the document; BuildDocument then runs
 * BuildTree, which reads the root's resources before ParseChildren makes the controls and
 * recurses. Include hands another file to a second builder that shares the same Build, so the
 * counters, the depth and the refusal cover the outermost skin together with its includes. Once
 * Refuse has set its flag, Spend fails, the recursion unwinds and the outermost BuildDocument
 * takes the added controls out again.
 */
#include "ui/core/skin_builder.h"

#include <algorithm>
#include <map>
#include <set>

#include "base/logging.h"
#include "base/strings/string_util.h"
#include "ui/core/box.h"
#include "ui/core/child_box.h"
#include "ui/core/control.h"
#include "ui/core/hbox.h"
#include "ui/core/layout.h"
#include "ui/core/tile_box.h"
#include "ui/core/vbox.h"
#include "ui/core/window.h"

namespace ui {

namespace {

// At most this many characters of an Include's "source" and "count" are used.
constexpr size_t kMaxIncludeText = 499;

std::map<std::wstring, BuiltinControlFactory>& BuiltinTable() {
  // Made on the first call, so a registration from another file's static initialiser finds a ready
  // table; it is not deleted, so it also outlasts static destruction.
  static auto* table = [] {
    auto* t = new std::map<std::wstring, BuiltinControlFactory>;
    (*t)[L"Box"] = [] { return std::make_unique<Box>(); };
    (*t)[L"HBox"] = [] { return std::make_unique<HBox>(); };
    (*t)[L"VBox"] = [] { return std::make_unique<VBox>(); };
    (*t)[L"TileBox"] = [] { return std::make_unique<TileBox>(); };
    (*t)[L"ChildBox"] = [] { return std::make_unique<ChildBox>(); };
    (*t)[L"Control"] = [] { return std::make_unique<Control>(); };
    return t;
  }();
  return *table;
}

bool IsResourceElement(const std::wstring& name) {
  return name == L"Image" || name == L"Font" || name == L"Class" || name == L"TextColor";
}

std::wstring Attribute(const XmlNode& node, const wchar_t* name) {
  std::wstring value;
  node.GetAttributeValue(name, value);
  return value;
}

// A box owns the children it accepts; one it refuses stays with |control| and goes with it.
bool AddToBox(Box* box, std::unique_ptr<Control> control) {
  // Ownership moves only after Add has succeeded. Releasing the pointer earlier would leak a
  // control that the box turns down.
  if (!box->Add(control.get())) return false;
  static_cast<void>(control.release());
  return true;
}

// The canonical name of a skin file, to recognise it again in an include chain.
std::wstring SkinKey(const std::wstring& skin) {
  return GlobalManager::ToZipEntryPath(NormalizeSlashes(GlobalManager::resourceRoot + skin));
}

}  // namespace

// State of one outermost build. It lives on the stack frame of the BuildDocument call that made
// it, and the builders of included files only point to it.
struct SkinBuilder::Build {
  std::wstring top;  // the skin being built, for the log line of a refusal
  int depth = 0;     // nesting of the controls being made, below the build's parent
  int controls = 0;
  int includes = 0;
  int steps = 0;
  int files = 0;
  bool refused = false;
  std::set<std::wstring> logged;
  // Included files, parsed once per build; their builders are reused for every copy.
  std::map<std::wstring, std::unique_ptr<SkinBuilder>> documents;
  // Controls made at the top of a detached build (the outermost skin's and those of its
  // includes): the caller takes the first, the others have no place to go.
  std::vector<std::unique_ptr<Control>> detached;
};

void RegisterBuiltinControl(const std::wstring& className, BuiltinControlFactory factory) {
  // A class name that is already present gets the new factory. An empty factory is dropped here
  // because calling it in CreateBuiltinControl would throw.
  if (factory) BuiltinTable()[className] = std::move(factory);
}

std::unique_ptr<Control> SkinBuilder::CreateBuiltinControl(const std::wstring& className) {
  auto& table = BuiltinTable();
  auto it = table.find(className);
  return it == table.end() ? nullptr : it->second();
}

EventType SkinBuilder::EventTypeFromName(const std::wstring& name) {
  static const std::map<std::wstring, EventType> kNames = {
      {L"all", EventType::All},
      {L"keydown", EventType::KeyDown},
      {L"keyup", EventType::KeyUp},
      {L"char", EventType::Char},
      {L"syskey", EventType::SysKey},
      {L"setfocus", EventType::SetFocus},
      {L"killfocus", EventType::KillFocus},
      {L"setcursor", EventType::SetCursor},
      {L"select", EventType::Select},
      {L"mousehover", EventType::MouseHover},
      {L"buttondown", EventType::ButtonDown},
      {L"buttonup", EventType::ButtonUp},
      {L"rbuttondown", EventType::RButtonDown},
      {L"doubleclick", EventType::DoubleClick},
      {L"mousemove", EventType::MouseMove},
      {L"mouseenter", EventType::MouseEnter},
      {L"mouseleave", EventType::MouseLeave},
      {L"unselect", EventType::Unselect},
      {L"menu", EventType::Menu},
      {L"scrollwheel", EventType::ScrollWheel},
      {L"scrollchange", EventType::ScrollChange},
      {L"valuechange", EventType::ValueChange},
      {L"return", EventType::Return},
      {L"tab", EventType::Tab},
      {L"windowclose", EventType::WindowClose},
  };
  // The lookup is exact and case-sensitive: "select" is found, "Select" gives None.
  auto it = kNames.find(name);
  return it == kNames.end() ? EventType::None : it->second;
}

bool SkinBuilder::Load(const std::wstring& skin) {
  // Cleared first, so that a failed load leaves nothing to build from, even if an earlier skin had
  // loaded.
  loaded_ = false;
  // A leading '<' marks the string itself as the XML. Such a skin has no path, which is why
  // Include later leaves its source out of the chain of files.
  if (!skin.empty() && skin[0] == L'<') {
    source_ = L"<skin text>";
    loaded_ = document_.LoadFromString(skin);
  } else {
    source_ = skin;
    std::string bytes;
    // The archive is asked first; a skin it does not hold, or a run without an archive, falls
    // through to the file on disk.
    if (GlobalManager::resourceZip() &&
        GlobalManager::ReadZipEntry(GlobalManager::resourceRoot + skin, bytes)) {
      // The same bound as a file on disk.
      if (bytes.size() > XmlDocument::kMaxFileSize) {
        QM_LOG(kWarning, "skin %s cannot be loaded: larger than %zu bytes",
               WideToUtf8(source_).c_str(), XmlDocument::kMaxFileSize);
        return false;
      }
      loaded_ = document_.LoadFromString(Utf8ToWide(bytes));
    } else {
      loaded_ = document_.LoadFromFile(NormalizeSlashes(skin),
                                       NormalizeSlashes(GlobalManager::resourceRoot));
    }
  }
  if (!loaded_) {
    QM_LOG(kWarning, "skin %s cannot be loaded: %s at %s", WideToUtf8(source_).c_str(),
           WideToUtf8(document_.GetLastErrorMessage()).c_str(),
           WideToUtf8(document_.GetLastErrorLocation()).c_str());
  }
  return loaded_;
}

std::unique_ptr<Control> SkinBuilder::Create(const std::wstring& skin,
                                             CreateControlCallback callback, Window* window) {
  // An empty name skips loading and builds again from the document already held, so one parsed
  // skin can yield several trees. If none is loaded, BuildDocument fails and the result is null.
  if (!skin.empty() && !Load(skin)) return nullptr;
  return CreateFromDocument(std::move(callback), window);
}

std::unique_ptr<Control> SkinBuilder::CreateFromDocument(CreateControlCallback callback,
                                                         Window* window) {
  std::unique_ptr<Control> result;
  BuildDocument(std::move(callback), window, nullptr, nullptr, &result);
  return result;
}

bool SkinBuilder::Fill(const std::wstring& skin, CreateControlCallback callback, Box* box) {
  if (!skin.empty() && !Load(skin)) return false;
  return FillFromDocument(std::move(callback), box);
}

bool SkinBuilder::FillFromDocument(CreateControlCallback callback, Box* box) {
  if (!box) return false;
  return BuildDocument(std::move(callback), box->GetWindow(), nullptr, box, nullptr);
}

// Has three uses: a detached root (|detached| set), filling a given box (|userBox| set), and an
// included copy, where |parent| may be null and the controls belong to the shared build. The
// result is false when no control came out of it, even if resources were read.
bool SkinBuilder::BuildDocument(CreateControlCallback callback, Window* window, Control* parent,
                                Box* userBox, std::unique_ptr<Control>* detached) {
  callback_ = std::move(callback);
  if (!loaded_) return false;
  const XmlNode root = document_.GetRoot();
  if (!root.IsValid()) return false;
  // The outermost call owns the build; the builders of its includes share it.
  std::unique_ptr<Build> own;
  // A null build_ marks the outermost call. Include sets the pointer in the builders it creates,
  // so they skip this and leave the clean-up to the owner.
  if (!build_) {
    own = std::make_unique<Build>();
    own->top = source_;
    build_ = own.get();
  }
  Box* into = userBox ? userBox : dynamic_cast<Box*>(parent);
  // Remembered so that a refusal takes away only what this build added: a box that held 3 children
  // and now has 5 loses indices 4 and 3 and keeps its first three.
  const int countBefore = into ? into->GetCount() : 0;
  Control* result = BuildTree(root, window, parent, userBox);
  if (!own) return result != nullptr;
  // The Build dies with this call, so the pointer is cleared before any return; the next call on
  // this builder then starts with fresh counters.
  build_ = nullptr;
  if (own->refused) {
    // Nothing of a refused build stays: the caller gets nothing and decides what to show. The
    // detached controls go with `own`.
    while (into && into->GetCount() > countBefore) into->RemoveAt(into->GetCount() - 1);
    return false;
  }
  size_t dropped = 0;
  for (std::unique_ptr<Control>& control : own->detached) {
    // Compared by address, because the result need not be the first entry: controls from an
    // Include at the top may stand before it in the list.
    if (control.get() == result && detached) {
      *detached = std::move(control);
    } else {
      ++dropped;
    }
  }
  if (dropped > 0) {
    QM_LOG(kWarning, "skin %s: %zu controls beside the first at its top are ignored",
           WideToUtf8(source_).c_str(), dropped);
  }
  return result != nullptr;
}

Control* SkinBuilder::BuildTree(const XmlNode& root, Window* window, Control* parent,
                                Box* userBox) {
  const std::wstring rootName = root.GetName();
  // Without a window, the attributes and resources of a Global or Window root are passed over and
  // only the controls are built.
  if (window) {
    if (rootName == L"Global") {
      ReadGlobalRoot(root);
    } else if (rootName == L"Window") {
      ReadWindowRoot(root, window);
    }
  }
  // Looks for the first element that is not a resource. A skin made up of resources alone has none
  // and ends with null, after its resources were read.
  XmlNode first;
  for (XmlNode child = root.GetChild(); child.IsValid(); child = child.GetSibling()) {
    if (!IsResourceElement(child.GetName())) {
      first = child;
      break;
    }
  }
  if (!first.IsValid()) return nullptr;
  // The given box takes the place of the skin's first element: that element is not created, but
  // its attributes and children go to the box. Its later siblings are not built.
  if (userBox) {
    for (size_t i = 0; i < first.GetAttributeCount(); ++i) {
      userBox->SetAttribute(first.GetAttributeName(i), first.GetAttributeValue(i));
    }
    ParseChildren(first, userBox, window);
    return userBox;
  }
  return ParseChildren(root, parent, window);
}

bool SkinBuilder::Spend(int& used, int limit, const char* what) {
  if (build_->refused) return false;
  // Counts before comparing, so exactly |limit| uses pass: with a limit of 3 the fourth call
  // refuses the build. Callers just return on false, since the reason is already logged.
  if (++used <= limit) return true;
  Refuse(FormatNarrow("more than %d %s in one build", limit, what));
  return false;
}

void SkinBuilder::Refuse(const std::string& why) {
  // Only the first reason is kept and logged; the calls that fail while the recursion unwinds stay
  // silent.
  if (build_->refused) return;
  build_->refused = true;
  QM_LOG(kWarning, "skin %s refused: %s (reached in %s)", WideToUtf8(build_->top).c_str(),
         why.c_str(), WideToUtf8(source_).c_str());
}

bool SkinBuilder::FirstTimeInBuild(const std::wstring& key) {
  // True only when the set did not hold the key yet, which limits a repeated warning to one line
  // per build.
  return build_->logged.insert(key).second;
}

void SkinBuilder::ReadGlobalRoot(const XmlNode& root) {
  for (size_t i = 0; i < root.GetAttributeCount(); ++i) {
    const std::wstring name = root.GetAttributeName(i);
    const std::wstring value = root.GetAttributeValue(i);
    if (name == L"disabledfontcolor") {
      GlobalManager::disabledTextColorName = value;
    } else if (name == L"defaultfontcolor") {
      GlobalManager::textColorName = value;
    } else if (name == L"linkfontcolor" || name == L"linkhoverfontcolor" ||
               name == L"selectedcolor") {
      GlobalManager::GetTextColor(value);
    }
  }
  for (XmlNode node = root.GetChild(); node.IsValid(); node = node.GetSibling()) {
    if (!Spend(build_->steps, kMaxBuildSteps, "elements and event handlers")) return;
    const std::wstring name = node.GetName();
    if (name == L"Font") {
      const std::wstring face = Attribute(node, L"name");
      if (face.empty()) continue;
      const std::wstring size = Attribute(node, L"size");
      // A missing size means 12; a size that is present but holds no number gives 0 from
      // ReadNumberList.
      const int px = size.empty() ? 12 : ReadNumberList(size, 1)[0];
      GlobalManager::AddFont(Attribute(node, L"id"), face, px, Attribute(node, L"bold") == L"true",
                             Attribute(node, L"underline") == L"true",
                             Attribute(node, L"italic") == L"true",
                             Attribute(node, L"default") == L"true");
    } else if (name == L"Class") {
      ReadClass(node, GlobalManager::classes);
    } else if (name == L"TextColor") {
      const std::wstring colorName = Attribute(node, L"name");
      const std::wstring value = Attribute(node, L"value");
      if (colorName.empty()) continue;
      // "#AARRGGBB"; a value that is not one defines nothing.
      if (value.size() < 2) {
        QM_LOG(kWarning, "skin %s: TextColor %s has no value", WideToUtf8(source_).c_str(),
               WideToUtf8(colorName).c_str());
        continue;
      }
      // Skips the first character and reads the rest as hexadecimal: "#FF102030" is stored as
      // 0xFF102030. A colour defined again under the same name replaces the earlier one.
      GlobalManager::colors[colorName] =
          static_cast<UiColor>(std::wcstoul(value.c_str() + 1, nullptr, 16));
    }
  }
}

void SkinBuilder::ReadWindowRoot(const XmlNode& root, Window* window) {
  // Only the root's attributes depend on native(); the classes below are read in either case,
  // because the controls built next may name them.
  if (window->native()) {
    for (size_t i = 0; i < root.GetAttributeCount(); ++i) {
      window->SetWindowAttribute(root.GetAttributeName(i), root.GetAttributeValue(i));
    }
  }
  for (XmlNode node = root.GetChild(); node.IsValid(); node = node.GetSibling()) {
    if (!Spend(build_->steps, kMaxBuildSteps, "elements and event handlers")) return;
    if (std::wstring(node.GetName()) == L"Class") ReadClass(node, window->classMap());
  }
}

// Flattens a class element into attribute text: name="a" height="20" _value="5" is stored under
// "a" as height="20" value="5". A plain "value" is appended as it stands, while "_value" is the
// way to give the class an attribute called value.
void SkinBuilder::ReadClass(const XmlNode& node, std::map<std::wstring, std::wstring>& classes) {
  std::wstring className;
  std::wstring text;
  for (size_t i = 0; i < node.GetAttributeCount(); ++i) {
    const std::wstring name = node.GetAttributeName(i);
    const std::wstring value = node.GetAttributeValue(i);
    if (name == L"name") {
      className = value;
    } else if (name == L"value") {
      text += value;
    } else if (name == L"_value") {
      text += L" value=\"" + value + L"\"";
    } else {
      text.append(L" ").append(name).append(L"=\"").append(value).append(L"\"");
    }
  }
  // The pieces above begin with a space, so the leading blanks and control characters are cut off
  // before the text is stored.
  size_t start = 0;
  while (start < text.size() && (text[start] == L' ' || text[start] <= 0x1D)) ++start;
  if (!className.empty()) classes[className] = text.substr(start);
}

// Makes the controls for the children of |node| and returns the first one that found a place. Null
// can mean that there was none, that this level was broken off or that the build is refused, so
// callers check the refused flag to tell.
Control* SkinBuilder::ParseChildren(const XmlNode& node, Control* parent, Window* window) {
  Control* first = nullptr;
  for (XmlNode child = node.GetChild(); child.IsValid(); child = child.GetSibling()) {
    if (!Spend(build_->steps, kMaxBuildSteps, "elements and event handlers")) return nullptr;
    const std::wstring name = child.GetName();
    if (IsResourceElement(name)) continue;
    if (name == L"Include") {
      // Included controls do not set |first|; only a control made directly by this loop can be
      // returned.
      Include(child, parent, window);
      if (build_->refused) return nullptr;
      continue;
    }
    std::unique_ptr<Control> control = MakeControl(name);
    // A name that yields no control is skipped with everything below it, unless it is an event
    // element, which is bound to |parent|.
    if (!control) {
      if (name == L"Event" || name == L"BubbledEvent") {
        BindXmlEvent(name == L"BubbledEvent", child, parent);
      }
      continue;
    }
    if (!Spend(build_->controls, kMaxBuildControls, "controls")) return nullptr;
    // The window is set before the attributes are applied, so that SetAttribute can already reach
    // it through GetWindow.
    control->SetWindow(window);
    for (size_t i = 0; i < child.GetAttributeCount(); ++i) {
      control->SetAttribute(child.GetAttributeName(i), child.GetAttributeValue(i));
    }
    // Children are built before the control joins its own parent, so a subtree is complete when
    // Add receives it.
    if (child.GetChild().IsValid()) {
      // The control just made sits one level below this call's controls.
      if (build_->depth + 1 >= kMaxControlDepth) {
        Refuse(FormatNarrow("controls nested deeper than %d", kMaxControlDepth));
      } else {
        // The depth lives in the shared build, so levels inside an included file add to those
        // around the Include. With a limit of 3, controls at depths 0, 1 and 2 are made, and one
        // at depth 2 that has a child element refuses the build.
        ++build_->depth;
        ParseChildren(child, control.get(), window);
        --build_->depth;
      }
      if (build_->refused) return nullptr;
    }
    // Taken before the move, which leaves |control| empty.
    Control* made = control.get();
    if (parent) {
      Box* box = dynamic_cast<Box*>(parent);
      if (!box) {
        QM_LOG(kWarning, "skin %s: %s inside a control that holds no children",
               WideToUtf8(source_).c_str(), WideToUtf8(name).c_str());
        // Breaks off this level without refusing the build: the control just made is destroyed and
        // later siblings are not read, but |parent| itself stays in the tree.
        return nullptr;
      }
      // A control the box did not accept is destroyed here with its children, and the loop goes on
      // with the next element.
      if (!AddToBox(box, std::move(control))) continue;
    } else {
      build_->detached.push_back(std::move(control));
    }
    if (!first) first = made;
  }
  return first;
}

// Built-in classes first, then the one the whole UI was given, then this build's.
std::unique_ptr<Control> SkinBuilder::MakeControl(const std::wstring& className) {
  if (std::unique_ptr<Control> control = CreateBuiltinControl(className)) return control;
  // "Event" and "BubbledEvent" are no classes, whatever a callback would make of them.
  if (className == L"Event" || className == L"BubbledEvent") return nullptr;
  std::unique_ptr<Control> control;
  if (const CreateControlCallback& global = GlobalManager::GetCreateControlCallback()) {
    // The callback hands over a raw pointer that is owned from here on; null lets this build's own
    // callback try.
    control.reset(global(className));
  }
  if (!control && callback_) control.reset(callback_(className));
  return control;
}

void SkinBuilder::Include(const XmlNode& node, Control* parent, Window* window) {
  std::wstring source = Attribute(node, L"source").substr(0, kMaxIncludeText);
  const std::wstring countText = Attribute(node, L"count").substr(0, kMaxIncludeText);
  if (source.empty()) return;
  // No count means one copy. A count that reads as zero or less, including text without a number,
  // includes nothing.
  int count = countText.empty() ? 1 : ReadNumberList(countText, 1)[0];
  if (count <= 0) return;
  const std::wstring key = SkinKey(source);
  // Each is logged once per including file and included file, however many copies meet it.
  const std::wstring logKey = source_ + L'\n' + key;
  if (count > kMaxIncludeCount) {
    if (FirstTimeInBuild(L"count\n" + logKey)) {
      QM_LOG(kWarning, "skin %s: Include %s count %d cut to %d", WideToUtf8(source_).c_str(),
             WideToUtf8(source).c_str(), count, kMaxIncludeCount);
    }
    count = kMaxIncludeCount;
  }
  // An include of a file already being built would never end; so would one nested too deep.
  std::vector<std::wstring> chain = chain_;
  // Adds the current file to those that led here. If A includes B and B includes A, B's builder
  // holds chain {A}, extends it to {A, B}, finds A's key in it and refuses the include.
  if (!source_.empty() && source_[0] != L'<') chain.push_back(SkinKey(source_));
  if (std::find(chain.begin(), chain.end(), key) != chain.end() ||
      static_cast<int>(chain.size()) >= kMaxIncludeDepth) {
    if (FirstTimeInBuild(L"refused\n" + logKey)) {
      QM_LOG(kWarning, "skin %s: Include %s refused (cycle or deeper than %d)",
             WideToUtf8(source_).c_str(), WideToUtf8(source).c_str(), kMaxIncludeDepth);
    }
    return;
  }
  // Not in the chain, so no builder of this file is at work further up: its copy can be reused.
  std::unique_ptr<SkinBuilder>& builder = build_->documents[key];
  if (!builder) {
    if (!Spend(build_->files, kMaxBuildFiles, "files")) return;
    builder = std::make_unique<SkinBuilder>();
    // Sharing the build has to come before the first BuildDocument call; otherwise the included
    // file would open a build of its own with fresh limits.
    builder->build_ = build_;
    builder->Load(source);  // logs once when the file cannot be loaded
  }
  // A builder whose load failed stays in the table, so further includes of that file end here
  // without reading it again.
  if (!builder->HasDocument()) return;
  Box* box = dynamic_cast<Box*>(parent);
  if (parent && !box) {
    if (FirstTimeInBuild(L"no children\n" + logKey)) {
      QM_LOG(kWarning, "skin %s: Include %s inside a control that holds no children is ignored",
             WideToUtf8(source_).c_str(), WideToUtf8(source).c_str());
    }
    return;
  }
  for (int i = 0; i < count; ++i) {
    if (!Spend(build_->includes, kMaxBuildIncludes, "included copies")) return;
    // The builder is reused from different places, so it needs the chain of this include and not
    // that of the previous one.
    builder->chain_ = chain;
    // The result is not needed: the controls already belong to the box or to the detached list,
    // and a refusal shows in the shared flag.
    builder->BuildDocument(callback_, window, box, nullptr, nullptr);
  }
}

void SkinBuilder::BindXmlEvent(bool bubbled, const XmlNode& node, Control* parent) {
  if (!parent) return;
  std::wstring types;
  std::wstring receivers;
  std::wstring attributes;
  for (size_t i = 0; i < node.GetAttributeCount(); ++i) {
    const std::wstring name = node.GetAttributeName(i);
    if (name == L"type") types = node.GetAttributeValue(i);
    if (name == L"receiver") receivers = node.GetAttributeValue(i);
    if (name == L"applyattribute") attributes = node.GetAttributeValue(i);
  }
  Box* box = dynamic_cast<Box*>(parent);
  // Bubbled handlers are attached through Box, so on any other control the element has no effect.
  if (bubbled && !box) return;
  std::vector<std::wstring> typeWords;
  for (std::wstring& word : SplitWide(types, L" ")) {
    // Repeated spaces give empty words, which are dropped.
    if (!word.empty()) typeWords.push_back(word);
  }
  std::vector<std::wstring> receiverWords;
  for (std::wstring& word : SplitWide(receivers, L" ")) {
    if (!word.empty()) receiverWords.push_back(word);
  }
  // Binds every pairing of type and receiver: "select unselect" with receivers "a b c" makes 6
  // handlers. Each costs a step, so long lists in one element count against the build's limit too.
  for (const std::wstring& typeName : typeWords) {
    const EventType type = EventTypeFromName(typeName);
    for (const std::wstring& receiver : receiverWords) {
      if (!Spend(build_->steps, kMaxBuildSteps, "elements and event handlers")) return;
      // The receiver and attribute text are captured by copy, because the strings here are gone by
      // the time an event arrives.
      EventHandler handler = parent->BindWeak([parent, receiver, attributes](EventArgs*) {
        return Control::ApplyAttributesOnEvent(parent, receiver, attributes);
      });
      if (bubbled) {
        box->AttachXmlBubbledEventHandler(type, std::move(handler));
      } else {
        parent->AttachXmlEventHandler(type, std::move(handler));
      }
    }
  }
}

}  // namespace ui

/*
 * Turns markup into a tree of elements that point into one writable text buffer. Loading drops the
 * old document, fills the buffer and runs XmlParser, which moves a single position through the
 * text, overwrites delimiters with NULs and appends elements and attributes to flat arrays.
 * Elements refer to each other by array index, where 0 means none because slot 0 is the document
 * itself. After a failed parse the text and arrays are dropped, while the error message and
 * location stay for the caller. XmlNode answers its queries by following the stored indices and
 * positions.
 */
#include "ui/resource/xml_document.h"

#include <cwchar>
#include <limits>

#include "base/files/file_io.h"
#include "base/strings/string_util.h"

namespace ui {

namespace {

const wchar_t kErrorOpening[] = L"Error opening file";
const wchar_t kErrorEmpty[] = L"File is empty";
const wchar_t kErrorTooLarge[] = L"File too large";
const wchar_t kErrorReading[] = L"Could not read file";
const wchar_t kErrorStartTag[] = L"Expected start tag";
const wchar_t kErrorElementName[] = L"Error parsing element name";
const wchar_t kErrorStartTagClosing[] = L"Expected start-tag closing";
const wchar_t kErrorEndTagStart[] = L"Expected end-tag start";
const wchar_t kErrorUnmatchedClose[] = L"Unmatched closing tag";
const wchar_t kErrorAttributes[] = L"Error while parsing attributes";
const wchar_t kErrorAttributeValue[] = L"Expected attribute value";
const wchar_t kErrorAttributeString[] = L"Error while parsing attribute string";
const wchar_t kErrorTooDeep[] = L"Elements nested deeper than 256";
static_assert(XmlDocument::kMaxDepth == 256, "kErrorTooDeep names the limit");

// NUL is deliberately not a space, so loops that skip whitespace stop at the end of the text
// without a length check.
bool IsSpace(wchar_t c) { return c >= 0x01 && c <= 0x20; }

// Letters and digits by a fixed rule rather than the locale's iswalnum: ASCII letters and digits,
// "_", ":" and every character beyond ASCII. "-" and "." do not occur in skin names.
bool IsNameChar(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         c == L'_' || c == L':' || c > 0x7F;
}

}  // namespace

// Walks the text once, keeping the open elements on an explicit stack so that deeply nested
// input cannot exhaust the call stack.
class XmlParser {
 public:
  explicit XmlParser(XmlDocument& document)
      : doc_(document), t_(document.text_.data()), size_(document.text_.size()) {}

  bool Run();

 private:
  // An element whose closing tag is still to come. last_child lets a new child be linked without
  // walking the sibling chain; it is 0 until the first child arrives.
  struct Open {
    std::uint32_t index;
    std::uint32_t name_length;
    std::uint32_t last_child;
  };

  void SkipSpace(std::size_t& p) const {
    while (IsSpace(t_[p])) ++p;
  }
  // The result counts from the start of the text, not from `from`; npos when there is no match.
  std::size_t Find(std::size_t from, std::wstring_view what) const {
    return std::wstring_view(t_, size_).find(what, from);
  }
  bool Fail(const wchar_t* message, std::size_t position);
  std::size_t DecodeText(std::size_t& read, wchar_t terminator);
  void SkipMarkup(std::size_t& p) const;
  bool ParseStartTag(std::size_t& p, std::vector<Open>& open, std::uint32_t& top_last, bool& done);
  bool ParseAttributes(std::size_t& p, XmlDocument::Element& element);
  bool CloseElement(std::size_t& p, std::vector<Open>& open);

  XmlDocument& doc_;
  // Points into the document's own string, which must not be resized during a parse. Reading
  // t_[size_] gives the string's terminating NUL, which serves as the end mark.
  wchar_t* t_;
  std::size_t size_;
};

// Returns false in every case so that callers can fail in one statement. The location is copied
// because the text is cleared after a failed parse; it stops at the first NUL, including one the
// parser wrote itself.
bool XmlParser::Fail(const wchar_t* message, std::size_t position) {
  doc_.error_message_ = message;
  doc_.error_location_.clear();
  for (std::size_t i = position; i < size_ && t_[i] != 0; ++i) {
    if (doc_.error_location_.size() == XmlDocument::kMaxLocationLength) break;
    doc_.error_location_.push_back(t_[i]);
  }
  return false;
}

// Decodes a value or text in place from `read` up to the terminator or the end of the text;
// leaves `read` on the terminator (or the end) and returns the end of the decoded text, which is
// never beyond `read`.
std::size_t XmlParser::DecodeText(std::size_t& read, wchar_t terminator) {
  struct Entity {
    const wchar_t* text;
    std::size_t length;
    wchar_t character;
  };
  static const Entity kEntities[] = {{L"&amp;", 5, L'&'},
                                     {L"&apos;", 6, L'\''},
                                     {L"&lt;", 4, L'<'},
                                     {L"&gt;", 4, L'>'},
                                     {L"&quot;", 6, L'"'}};
  // Every entity is longer than its character, so writing never overtakes reading: "a&lt;b"
  // shrinks from six characters to "a<b", leaving `write` three behind `read`.
  std::size_t write = read;
  while (t_[read] != 0 && t_[read] != terminator) {
    const wchar_t c = t_[read];
    if (c == L'&') {
      bool decoded = false;
      for (const Entity& e : kEntities) {
        if (std::wcsncmp(t_ + read, e.text, e.length) == 0) {
          t_[write++] = e.character;
          read += e.length;
          decoded = true;
          break;
        }
      }
      // The decoded character is not looked at again, so "&amp;lt;" yields "&lt;" and not "<". An
      // unknown entity falls through and is copied literally from its "&".
      if (decoded) continue;
    }
    t_[write++] = c;
    ++read;
    // Only a plain blank starts the collapsing: "a", blank, newline, blank, "b" becomes "a b",
    // while a tab or newline that comes first is copied.
    if (c == L' ' && !doc_.preserve_whitespace_) {
      while (IsSpace(t_[read]) && t_[read] != terminator) ++read;
    }
  }
  return write;
}

// Comments run from "<!--" to "-->" (a "->" inside one does not end it); other "<!" markup up to
// the next ">", "<?" up to "?>". Unterminated markup ends the text.
void XmlParser::SkipMarkup(std::size_t& p) const {
  std::size_t end = std::wstring_view::npos;
  std::size_t skip = 0;
  if (std::wcsncmp(t_ + p, L"!--", 3) == 0) {
    // The search starts after the opening dashes, so they cannot also count as the closing ones:
    // "<!-->" is still open.
    end = Find(p + 3, L"-->");
    skip = 3;
  } else if (t_[p] == L'!') {
    end = Find(p + 1, L">");
    skip = 1;
  } else {
    end = Find(p + 1, L"?>");
    skip = 2;
  }
  // At size_ the text reads as NUL, so Run sees the end of the input next.
  p = end == std::wstring_view::npos ? size_ : end + skip;
}

bool XmlParser::ParseAttributes(std::size_t& p, XmlDocument::Element& element) {
  element.first_attribute = static_cast<std::uint32_t>(doc_.attributes_.size());
  for (;;) {
    // Only stops here; whether "/" or ">" is valid at this point, or the text ended too early, is
    // for ParseStartTag to decide.
    if (t_[p] == 0 || t_[p] == L'/' || t_[p] == L'>') break;
    std::size_t name_end = p;
    while (IsNameChar(t_[name_end])) ++name_end;
    std::size_t q = name_end;
    SkipSpace(q);
    if (t_[q] != L'=') return Fail(kErrorAttributes, q);
    // The blank must be written before the NUL. In a="1" the name ends exactly at the "=", and the
    // other order would erase the name's terminator.
    t_[q] = L' ';
    t_[name_end] = 0;
    ++q;
    SkipSpace(q);
    if (t_[q] != L'"') return Fail(kErrorAttributeValue, q);
    const std::size_t value = q + 1;
    std::size_t read = value;
    const std::size_t value_end = DecodeText(read, L'"');
    if (t_[read] != L'"') return Fail(kErrorAttributeString, read);
    // Same order as for the name: without entities the value ends exactly at the closing quote,
    // and the NUL has to win there.
    t_[read] = L' ';
    t_[value_end] = 0;
    // An element's attributes lie next to each other, because its tag is finished before any
    // child's begins. A first index and a count are therefore enough to find them.
    doc_.attributes_.push_back({static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(value)});
    ++element.attribute_count;
    p = read + 1;
    SkipSpace(p);
  }
  return true;
}

bool XmlParser::ParseStartTag(std::size_t& p, std::vector<Open>& open, std::uint32_t& top_last,
                              bool& done) {
  SkipSpace(p);
  // Counts the elements still open, so with 256 of them open even an empty element is refused.
  if (open.size() >= XmlDocument::kMaxDepth) return Fail(kErrorTooDeep, p);
  const std::uint32_t parent = open.empty() ? 0 : open.back().index;
  const auto index = static_cast<std::uint32_t>(doc_.elements_.size());
  doc_.elements_.push_back({});
  // This reference holds only while elements_ does not grow; ParseAttributes appends to
  // attributes_ alone.
  XmlDocument::Element& element = doc_.elements_.back();
  element.start = static_cast<std::uint32_t>(p);
  element.parent = parent;
  // For <a><b/><c/></a> the indices are 1, 2 and 3. Element b finds no previous sibling and
  // becomes the child of 1, then c is linked as `next` of 2. Top-level elements chain through
  // top_last instead.
  std::uint32_t& previous = open.empty() ? top_last : open.back().last_child;
  if (previous != 0) {
    doc_.elements_[previous].next = index;
  } else if (parent != 0) {
    doc_.elements_[parent].child = index;
  }
  previous = index;

  std::size_t name_end = p;
  while (IsNameChar(t_[name_end])) ++name_end;
  if (t_[name_end] == 0) return Fail(kErrorElementName, name_end);

  std::size_t q = name_end;
  // Tested before anything is cut: in "<a>" and "<a/>" the character right after the name is the
  // delimiter needed below, and a NUL there would destroy it.
  const bool empty_right_after_name = t_[q] == L'/' && t_[q + 1] == L'>';
  if (t_[q] != L'>' && !empty_right_after_name) {
    t_[q] = 0;
    ++q;
    SkipSpace(q);
    if (!ParseAttributes(q, element)) return false;
    SkipSpace(q);
  }

  if (t_[q] == L'/' && t_[q + 1] == L'>') {
    // The NUL that replaces the "/" doubles as the element's empty text.
    element.data = static_cast<std::uint32_t>(q);
    t_[q] = 0;
    t_[name_end] = 0;
    p = q + 2;
    return true;
  }
  if (t_[q] != L'>') return Fail(kErrorStartTagClosing, q);

  element.data = static_cast<std::uint32_t>(q + 1);
  std::size_t read = q + 1;
  const std::size_t text_end = DecodeText(read, L'<');
  const bool at_end = t_[read] == 0;
  // If decoding shortened nothing, the text ends right at the "<", which Run still has to see. Run
  // or CloseElement puts the NUL there later.
  if (text_end < read) t_[text_end] = 0;
  // Cut only now, because in "<a>" this position held the ">" tested above.
  t_[name_end] = 0;
  if (at_end) {
    // An element left open at the first two levels is accepted: the document simply ends there.
    if (parent <= 1) {
      done = true;
      return true;
    }
    return Fail(kErrorEndTagStart, read);
  }
  // Only elements that await a closing tag are pushed; empty ones returned earlier.
  open.push_back({index, static_cast<std::uint32_t>(name_end - element.start), 0});
  p = read;
  return true;
}

bool XmlParser::CloseElement(std::size_t& p, std::vector<Open>& open) {
  const Open& current = open.back();
  const XmlDocument::Element& element = doc_.elements_[current.index];
  // Overwriting the "<" ends the text of the element being closed, or has no effect on it if a
  // child came before.
  t_[p] = 0;
  std::size_t q = p + 2;
  SkipSpace(q);
  // This compares only as many characters as the open name has. The check for ">" below rejects
  // longer names: "</ab>" matches "a" here but then stops at "b".
  if (std::wcsncmp(t_ + q, t_ + element.start, current.name_length) != 0) {
    return Fail(kErrorUnmatchedClose, q);
  }
  q += current.name_length;
  SkipSpace(q);
  if (t_[q] != L'>') return Fail(kErrorUnmatchedClose, q);
  p = q + 1;
  open.pop_back();
  return true;
}

bool XmlParser::Run() {
  std::vector<Open> open;
  std::uint32_t top_last = 0;
  std::size_t p = 0;
  for (;;) {
    SkipSpace(p);
    const std::uint32_t parent = open.empty() ? 0 : open.back().index;
    if (t_[p] == 0) {
      // Index 0 means nothing is open and 1 is the first element. "<a><b></b>" may therefore end
      // with a open, but "<a><b><c></c>" fails because b, index 2, is still open.
      if (parent <= 1) return true;
      return Fail(kErrorStartTag, p);
    }
    // Text directly after a start tag was already consumed there, so anything else here, such as
    // words after a child element, is an error.
    if (t_[p] != L'<') return Fail(kErrorStartTag, p);
    if (t_[p + 1] == L'/') {
      // A closing tag outside every element ends the document.
      if (open.empty()) return true;
      if (!CloseElement(p, open)) return false;
      continue;
    }
    // Ends the enclosing element's text when this is its first child: in "<a>hi<b/>" the value of
    // a becomes "hi".
    t_[p] = 0;
    ++p;
    SkipSpace(p);
    if (t_[p] == L'!' || t_[p] == L'?') {
      SkipMarkup(p);
      continue;
    }
    bool done = false;
    if (!ParseStartTag(p, open, top_last, done)) return false;
    if (done) return true;
  }
}

// Leaves the error strings alone, so that a load can clear after a failed parse and still report
// why. Existing nodes are invalid from here on.
void XmlDocument::Clear() {
  text_.clear();
  text_.shrink_to_fit();
  elements_.clear();
  attributes_.clear();
}

bool XmlDocument::Parse() {
  elements_.clear();
  attributes_.clear();
  elements_.push_back({});  // element 0 stands for the document
  error_message_.clear();
  error_location_.clear();
  return XmlParser(*this).Run();
}

bool XmlDocument::LoadFromString(std::wstring_view text) {
  // The old text is released before the new one is copied, so `text` must not point into this
  // document.
  Clear();
  // Positions are stored as 32-bit numbers, so longer texts could not be addressed.
  if (text.size() >= std::numeric_limits<std::uint32_t>::max()) {
    error_message_ = kErrorTooLarge;
    error_location_.clear();
    return false;
  }
  text_.assign(text);
  if (Parse()) return true;
  Clear();
  return false;
}

bool XmlDocument::LoadFromFile(const std::wstring& path, const std::wstring& resource_root) {
  Clear();
  error_message_.clear();
  error_location_.clear();
  const bool absolute = !path.empty() && (path[0] == L'/' || path[0] == L'\\');
  std::string bytes;
  switch (base::ReadRegularFile(ToFsPath(absolute ? path : resource_root + path), kMaxFileSize,
                                bytes)) {
    case base::ReadFileResult::kOk:
      break;
    case base::ReadFileResult::kCannotOpen:
      error_message_ = kErrorOpening;
      return false;
    case base::ReadFileResult::kTooLarge:
      error_message_ = kErrorTooLarge;
      return false;
    case base::ReadFileResult::kReadFailed:
      error_message_ = kErrorReading;
      return false;
  }
  if (bytes.empty()) {
    error_message_ = kErrorEmpty;
    return false;
  }
  std::string_view content(bytes);
  if (content.size() > 2 && content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  Utf8ToWide(content, text_);
  if (Parse()) return true;
  Clear();
  return false;
}

// Text without elements parses successfully but leaves only slot 0, which gives an invalid node
// here.
XmlNode XmlDocument::GetRoot() const { return elements_.size() > 1 ? XmlNode(this, 1) : XmlNode(); }

// Nodes.

const wchar_t* XmlNode::GetName() const {
  return document_ ? document_->At(document_->elements_[index_].start) : L"";
}

const wchar_t* XmlNode::GetValue() const {
  return document_ ? document_->At(document_->elements_[index_].data) : L"";
}

XmlNode XmlNode::GetChild() const {
  if (!document_) return {};
  const std::uint32_t child = document_->elements_[index_].child;
  return child ? XmlNode(document_, child) : XmlNode();
}

XmlNode XmlNode::GetSibling() const {
  if (!document_) return {};
  const std::uint32_t next = document_->elements_[index_].next;
  return next ? XmlNode(document_, next) : XmlNode();
}

XmlNode XmlNode::GetParent() const {
  if (!document_) return {};
  const std::uint32_t parent = document_->elements_[index_].parent;
  return parent ? XmlNode(document_, parent) : XmlNode();
}

std::size_t XmlNode::GetAttributeCount() const {
  if (!document_) return 0;
  const std::size_t count = document_->elements_[index_].attribute_count;
  // Attributes past the limit are parsed and must be well formed, but no accessor shows them.
  return count < kMaxAttributes ? count : kMaxAttributes;
}

const wchar_t* XmlNode::GetAttributeName(std::size_t index) const {
  if (index >= GetAttributeCount()) return L"";
  const auto& e = document_->elements_[index_];
  return document_->At(document_->attributes_[e.first_attribute + index].name);
}

const wchar_t* XmlNode::GetAttributeValue(std::size_t index) const {
  if (index >= GetAttributeCount()) return L"";
  const auto& e = document_->elements_[index_];
  return document_->At(document_->attributes_[e.first_attribute + index].value);
}

bool XmlNode::GetAttributeValue(std::wstring_view name, std::wstring& value) const {
  const std::size_t count = GetAttributeCount();
  for (std::size_t i = 0; i < count; ++i) {
    if (name == GetAttributeName(i)) {
      value = GetAttributeValue(i);
      return true;
    }
  }
  // `value` is left untouched when the name is not found.
  return false;
}

}  // namespace ui

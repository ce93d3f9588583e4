#pragma once

// The skin XML reader. A document keeps one wide copy of the file and cuts names, attribute
// values and texts out of it in place (terminated with NULs, entities decoded where they lie), so
// parsing allocates only that copy and the flat element array. Nodes are light handles into a
// document and stay valid as long as the document is neither reloaded nor destroyed.
//
// Accepted syntax (enough for skin files): elements, attributes in double quotes, the entities
// &amp; &apos; &lt; &gt; &quot;, comments and processing instructions (skipped), and element
// text before the first child element.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

class XmlDocument;

// One element of a document, or an invalid node (no document) for "none".
class XmlNode {
 public:
  // An element shows at most this many attributes, the first ones in source order.
  static constexpr std::size_t kMaxAttributes = 64;

  XmlNode() = default;
  XmlNode(const XmlDocument* document, std::uint32_t index) : document_(document), index_(index) {}

  bool IsValid() const { return document_ != nullptr; }

  // Texts point into the document; an invalid node answers "".
  const wchar_t* GetName() const;
  // The element's decoded text before its first child; "" for an empty element.
  const wchar_t* GetValue() const;

  XmlNode GetChild() const;
  XmlNode GetSibling() const;
  XmlNode GetParent() const;

  std::size_t GetAttributeCount() const;
  // By index in source order; "" outside the count.
  const wchar_t* GetAttributeName(std::size_t index) const;
  const wchar_t* GetAttributeValue(std::size_t index) const;
  // The value of the first attribute named exactly `name` (case-sensitive), whole.
  bool GetAttributeValue(std::wstring_view name, std::wstring& value) const;

 private:
  const XmlDocument* document_ = nullptr;
  std::uint32_t index_ = 0;
};

class XmlDocument {
 public:
  // Files larger than this are refused.
  static constexpr std::size_t kMaxFileSize = 4 * 1024 * 1024;
  // The error location holds at most this many characters of the text where parsing stopped.
  static constexpr std::size_t kMaxLocationLength = 49;
  // Elements nest at most this deep; a deeper document is refused. Skins nest a handful of
  // levels, and whoever walks a tree by recursion (the skin builder, layout, painting) must be
  // able to rely on a bound.
  static constexpr std::size_t kMaxDepth = 256;

  XmlDocument() = default;
  XmlDocument(const XmlDocument&) = delete;
  XmlDocument& operator=(const XmlDocument&) = delete;

  // When off, a blank followed by more whitespace in a value or text keeps only the blank. The
  // launcher's skins always keep whitespace, hence the default.
  void SetPreserveWhitespace(bool preserve) { preserve_whitespace_ = preserve; }

  bool LoadFromString(std::wstring_view text);
  // A relative path is taken below `resource_root` (which ends with a separator, or is empty);
  // an absolute one is used as it is. The file is UTF-8; a leading byte-order mark is skipped.
  bool LoadFromFile(const std::wstring& path, const std::wstring& resource_root = L"");

  // The first element of the text; invalid when the document holds none.
  XmlNode GetRoot() const;

  const std::wstring& GetLastErrorMessage() const { return error_message_; }
  const std::wstring& GetLastErrorLocation() const { return error_location_; }

 private:
  friend class XmlNode;
  friend class XmlParser;

  struct Element {
    std::uint32_t start = 0;   // position of the name
    std::uint32_t child = 0;   // first child, 0 when none
    std::uint32_t next = 0;    // next sibling, 0 when none
    std::uint32_t parent = 0;  // 0 for a top-level element
    std::uint32_t data = 0;    // position of the element's text
    std::uint32_t first_attribute = 0;
    std::uint32_t attribute_count = 0;
  };
  struct Attribute {
    std::uint32_t name = 0;
    std::uint32_t value = 0;
  };

  void Clear();
  bool Parse();
  const wchar_t* At(std::uint32_t position) const { return text_.c_str() + position; }

  std::wstring text_;
  std::vector<Element> elements_;
  std::vector<Attribute> attributes_;
  std::wstring error_message_;
  std::wstring error_location_;
  bool preserve_whitespace_ = true;
};

}  // namespace ui

/*
 * Parses literal texts and temporary files, then walks the resulting tree through root, child,
 * sibling and parent handles and compares names, values and attributes. In the table of syntax
 * errors a failed load is judged by its message, its location (the rest of the text from where
 * parsing stopped) and an invalid root. Messages are compared literally, so rewording one in the
 * parser breaks these tests. Further tests pin the limits on nesting, attribute count and file
 * size, and one feeds randomly damaged skins to the parser. Node handles are used only while their
 * document is alive.
 */
#include "ui/resource/xml_document.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>

#include "testing/temp_dir.h"

namespace {

using ui::XmlDocument;
using ui::XmlNode;

std::wstring Attr(const XmlNode& node, const wchar_t* name) {
  std::wstring value = L"<none>";
  node.GetAttributeValue(name, value);
  return value;
}

TEST(XmlDocumentTest, RealisticSkinBuildsTreeAttributesAndTexts) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(
      L"<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
      L"<!-- main window -> built from this file -->\n"
      L"<Window size=\"960,600\" caption=\"0,0,0,36\" title=\"Q &amp; M &lt;b&gt; &copy; &#65;\">\n"
      L"  <VBox bkcolor=\"bk_main\">\n"
      L"    <Label name=\"title\" text=\"&quot;Quell&apos;\"/>\n"
      L"    <Button name=\"btn_close\" />\n"
      L"    <Text>Hello &amp; welcome  <Br/></Text>\n"
      L"  </VBox>\n"
      L"  <Box/>\n"
      L"</Window>\n"))
      << doc.GetLastErrorMessage().c_str();
  EXPECT_TRUE(doc.GetLastErrorMessage().empty());

  const XmlNode window = doc.GetRoot();
  ASSERT_TRUE(window.IsValid());
  EXPECT_STREQ(window.GetName(), L"Window");
  ASSERT_EQ(window.GetAttributeCount(), 3u);
  EXPECT_STREQ(window.GetAttributeName(0), L"size");
  EXPECT_STREQ(window.GetAttributeValue(1), L"0,0,0,36");
  // Only the five predefined entities are decoded, here and in the label below. "&copy;" and the
  // numeric "&#65;" come back exactly as written.
  EXPECT_EQ(Attr(window, L"title"), L"Q & M <b> &copy; &#65;");
  EXPECT_EQ(Attr(window, L"Title"), L"<none>");  // names are case-sensitive
  // Index 7 is past the three attributes. EXPECT_STREQ tells a null pointer from an empty string,
  // so this demands a readable empty name for an index out of range.
  EXPECT_STREQ(window.GetAttributeName(7), L"");
  EXPECT_FALSE(window.GetParent().IsValid());
  EXPECT_FALSE(window.GetSibling().IsValid());

  const XmlNode vbox = window.GetChild();
  EXPECT_STREQ(vbox.GetName(), L"VBox");
  EXPECT_STREQ(vbox.GetValue(), L"\n    ");  // whitespace before the first child is kept
  const XmlNode label = vbox.GetChild();
  EXPECT_EQ(Attr(label, L"text"), L"\"Quell'");
  EXPECT_STREQ(label.GetValue(), L"");
  const XmlNode button = label.GetSibling();
  EXPECT_EQ(Attr(button, L"name"), L"btn_close");
  const XmlNode text = button.GetSibling();
  // Both blanks before <Br/> belong to the value, which ends where the first child begins.
  EXPECT_STREQ(text.GetValue(), L"Hello & welcome  ");
  EXPECT_STREQ(text.GetChild().GetName(), L"Br");
  EXPECT_STREQ(text.GetParent().GetName(), L"VBox");
  EXPECT_FALSE(text.GetSibling().IsValid());
  // "<Box/>" right after the name is an empty element like "<Box />".
  const XmlNode box = vbox.GetSibling();
  EXPECT_STREQ(box.GetName(), L"Box");
  EXPECT_FALSE(box.GetChild().IsValid());
  EXPECT_STREQ(box.GetParent().GetName(), L"Window");
}

// The nine characters "&amp;&lt;" shrink to two when decoded. The value has to end after those
// two, otherwise leftovers of the longer source text would show up behind "&<".
TEST(XmlDocumentTest, EntityShortenedTextBeforeChildEndsWhereDecodingEnded) {
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(L"<A>&amp;&lt;<B /></A>"));
  EXPECT_STREQ(doc.GetRoot().GetValue(), L"&<");
}

// The location is the unparsed rest of the text. It is empty when the text ran out, and a long
// rest is cut: the last case keeps 49 characters.
struct ErrorCase {
  const wchar_t* text;
  const wchar_t* message;
  const wchar_t* location;
};

// Text is accepted only in front of an element's first child, so "tail" after <B/> is an error.
// LoadFromString does not skip a byte order mark, whereas the file tests below load one without
// complaint. For a wrong closing tag the location starts at the first character that differs: both
// </B> and </AB> closing <A> give "B>".
TEST(XmlDocumentTest, EachSyntaxErrorWithItsLocation) {
  const ErrorCase cases[] = {
      {L"<A>text<B/>tail</A>", L"Expected start tag", L"tail</A>"},
      {L"\uFEFF<A/>", L"Expected start tag", L"\uFEFF<A/>"},
      {L"<A><B><C></C>", L"Expected start tag", L""},
      {L"<Window", L"Error parsing element name", L""},
      {L"<A b=\"1\"/ >", L"Expected start-tag closing", L"/ >"},
      {L"<A><B><C>text", L"Expected end-tag start", L""},
      {L"<A></B>", L"Unmatched closing tag", L"B>"},
      {L"<A></AB>", L"Unmatched closing tag", L"B>"},
      {L"<A b>", L"Error while parsing attributes", L">"},
      {L"<A b='1'/>", L"Expected attribute value", L"'1'/>"},
      {L"<A b=\"1", L"Error while parsing attribute string", L""},
      {L"<A b=\"x&amp", L"Error while parsing attribute string", L""},
      {L"<A>0123456789012345678901234567890123456789012345678901234567890<B/></A>x",
       L"Expected start tag", L"x"},
      {L"<A/>0123456789012345678901234567890123456789012345678901234567890", L"Expected start tag",
       L"0123456789012345678901234567890123456789012345678"},
  };
  for (const ErrorCase& c : cases) {
    XmlDocument doc;
    EXPECT_FALSE(doc.LoadFromString(c.text)) << c.text;
    EXPECT_EQ(doc.GetLastErrorMessage(), c.message) << c.text;
    EXPECT_EQ(doc.GetLastErrorLocation(), c.location) << c.text;
    EXPECT_FALSE(doc.GetRoot().IsValid()) << c.text;
  }
}

// A successful load does not promise a root: blank input is accepted too, so callers have to check
// GetRoot().IsValid() before using the tree.
TEST(XmlDocumentTest, AcceptedOddInputs) {
  const wchar_t* accepted[] = {
      L"",
      L"   \n",
      L"<Window><Box>",          // unclosed at the first two levels
      L"<A/><!-- unterminated",  // markup that never ends ends the text
      L"<A>&amp",                // an entity cut by the end of the text
      L"<!DOCTYPE x><A></A>",
      L"<A/></stray><B>",  // a closing tag outside every element ends the document
  };
  for (const wchar_t* text : accepted) {
    XmlDocument doc;
    EXPECT_TRUE(doc.LoadFromString(text)) << text << " " << doc.GetLastErrorMessage().size();
  }
  // Without its semicolon "&amp" is no entity and stays in the value as four plain characters.
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(L"<A>&amp"));
  EXPECT_STREQ(doc.GetRoot().GetValue(), L"&amp");
}

// Both spellings must give a child named exactly "Box" with no sibling, so the slash neither joins
// the name nor leaves a second node behind.
TEST(XmlDocumentTest, EmptyElementWithoutBlankBeforeSlash) {
  for (const wchar_t* box : {L"<Box/>", L"<Box />"}) {
    XmlDocument doc;
    const std::wstring text =
        std::wstring(L"<?xml version=\"1.0\"?><Window a=\"1\" b=\"x&amp;y\">") + box + L"</Window>";
    ASSERT_TRUE(doc.LoadFromString(text)) << box;
    const XmlNode window = doc.GetRoot();
    EXPECT_EQ(Attr(window, L"a"), L"1");
    EXPECT_EQ(Attr(window, L"b"), L"x&y");
    EXPECT_STREQ(window.GetChild().GetName(), L"Box");
    EXPECT_FALSE(window.GetChild().GetSibling().IsValid());
  }
}

TEST(XmlDocumentTest, MutatedSkinsNeverCrash) {
  // Random damage to a valid skin: every outcome is allowed except a crash or a read outside
  // the text (the suite runs under AddressSanitizer).
  const std::wstring skin =
      L"<?xml version=\"1.0\"?><!-- c --><Window size=\"1,2\" t=\"&lt;&amp;&quot;\">"
      L"<VBox><Label text=\"a\"/><Box /><Text>x &gt; y</Text></VBox></Window>";
  // Mostly characters that mean something in markup, so that a replacement often changes the
  // structure and not just a text. The "- 1" in the index below leaves out the terminating null.
  const wchar_t alphabet[] = L"<>/=\"&;!?- ax\x01";
  // A fixed seed gives the same sequence of edits on each run, so a failing round can be repeated.
  std::mt19937 random(12345);
  for (int round = 0; round < 3000; ++round) {
    std::wstring text = skin;
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text[at] = alphabet[random() % (sizeof alphabet / sizeof alphabet[0] - 1)];
          break;
        case 1:
          // Removes one to five characters; erase() stops at the end of the text if fewer are
          // left.
          text.erase(at, 1 + random() % 5);
          break;
        default:
          text.resize(at);
          break;
      }
      // An erase or a cut at position 0 can empty the text, and the next edit would then compute
      // random() % 0.
      if (text.empty()) break;
    }
    XmlDocument doc;
    if (doc.LoadFromString(text)) {
      // Follows first children only, so siblings are not visited. A document that loaded without a
      // root simply skips the loop.
      for (XmlNode n = doc.GetRoot(); n.IsValid(); n = n.GetChild()) {
        for (std::size_t i = 0; i < n.GetAttributeCount(); ++i) {
          EXPECT_NE(n.GetAttributeValue(i), nullptr);
        }
        EXPECT_NE(n.GetValue(), nullptr);
      }
    } else {
      EXPECT_FALSE(doc.GetLastErrorMessage().empty());
    }
  }
}

// All 70 attributes are parsed and the load succeeds, but a node exposes just a0 to a63. The 65th,
// a64, can't be found by name either.
TEST(XmlDocumentTest, AttributeMapShowsTheFirst64) {
  std::wstring text = L"<A";
  for (int i = 0; i < 70; ++i)
    text += L" a" + std::to_wstring(i) + L"=\"" + std::to_wstring(i) + L"\"";
  text += L"/>";
  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromString(text));
  const XmlNode node = doc.GetRoot();
  EXPECT_EQ(node.GetAttributeCount(), 64u);
  EXPECT_STREQ(node.GetAttributeValue(63), L"63");
  EXPECT_EQ(Attr(node, L"a63"), L"63");
  EXPECT_EQ(Attr(node, L"a64"), L"<none>");
}

// Whitespace is kept by default, so the switch has to be set before loading. The run of blank,
// newline, tab and blank after "a" becomes one blank, while the single tab between "b" and "c"
// stays a tab.
TEST(XmlDocumentTest, WhitespaceFoldingWhenNotPreserved) {
  XmlDocument doc;
  doc.SetPreserveWhitespace(false);
  ASSERT_TRUE(doc.LoadFromString(L"<A v=\"a \n\t b\tc\">x \n y</A>"));
  EXPECT_EQ(Attr(doc.GetRoot(), L"v"), L"a b\tc");
  EXPECT_STREQ(doc.GetRoot().GetValue(), L"x y");
}

TEST(XmlDocumentTest, NestingPastTheLimitIsRefusedWithoutExhaustingTheStack) {
  // With closed set to false the text ends after the last start tag, which shows that the depth is
  // checked on the way down and not when elements are closed.
  const auto nested = [](std::size_t depth, bool closed) {
    std::wstring text;
    for (std::size_t i = 0; i < depth; ++i) text += L"<A>";
    if (closed) {
      for (std::size_t i = 0; i < depth; ++i) text += L"</A>";
    }
    return text;
  };
  struct Case {
    std::size_t depth;
    bool closed;
    bool accepted;
  };
  const Case cases[] = {
      {XmlDocument::kMaxDepth, true, true},
      {XmlDocument::kMaxDepth + 1, true, false},
      {100000, true, false},
      {100000, false, false},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    const bool loaded = doc.LoadFromString(nested(c.depth, c.closed));
    EXPECT_EQ(loaded, c.accepted) << c.depth;
    if (!c.accepted) {
      // The limit is spelled out in the message, so a change of kMaxDepth has to be carried over
      // to this text.
      EXPECT_EQ(doc.GetLastErrorMessage(), L"Elements nested deeper than 256") << c.depth;
      EXPECT_EQ(doc.GetLastErrorLocation().substr(0, 2), L"A>") << c.depth;
      continue;
    }
    // Each element holds one child at most, so the length of the first-child chain is the nesting
    // depth.
    std::size_t depth = 0;
    for (XmlNode node = doc.GetRoot(); node.IsValid(); node = node.GetChild()) ++depth;
    EXPECT_EQ(depth, c.depth);
  }
  // A deep leaf that closes itself counts as a level too.
  XmlDocument doc;
  EXPECT_FALSE(doc.LoadFromString(nested(XmlDocument::kMaxDepth, false) + L"<B/>"));
  EXPECT_EQ(doc.GetLastErrorMessage(), L"Elements nested deeper than 256");
}

class XmlFileTest : public testing::Test {
 protected:
  // Binary mode keeps signature bytes and sizes exact. The temporary stream is closed at the end
  // of its statement, so the file is complete before the name is returned. Widening byte by byte
  // is right only for ASCII names.
  std::wstring Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_.path() / name, std::ios::binary) << bytes;
    return std::wstring(name.begin(), name.end());
  }
  // The tests append a file name directly to this, so it has to end with a separator.
  std::wstring Root() const {
    const std::string d = dir_.dir();
    return std::wstring(d.begin(), d.end());
  }
  testing_support::ScopedTempDir dir_;
};

TEST_F(XmlFileTest, SizeLimitsSignatureAndPaths) {
  const std::string skin = "<Window title=\"\xE6\x97\xA5\"/>";
  std::string exact = skin;
  // Blanks after the root element are legal, so "exact.xml" and "over.xml" differ only in size:
  // the limit itself passes and one byte more is refused.
  exact.resize(XmlDocument::kMaxFileSize, ' ');
  struct Case {
    std::string name;
    std::string bytes;
    bool ok;
    const wchar_t* message;
    const wchar_t* location;
  };
  const Case cases[] = {
      {"empty.xml", "", false, L"File is empty", L""},
      {"exact.xml", exact, true, L"", L""},
      {"over.xml", exact + " ", false, L"File too large", L""},
      {"bom_only.xml", "\xEF\xBB\xBF", true, L"", L""},
      {"bom.xml", "\xEF\xBB\xBF" + skin, true, L"", L""},
      {"bad.xml", "<A></B>", false, L"Unmatched closing tag", L"B>"},
  };
  for (const Case& c : cases) {
    XmlDocument doc;
    // The files stay on disk after the loop; the checks below load bom.xml and bom_only.xml again.
    const std::wstring name = Write(c.name, c.bytes);
    EXPECT_EQ(doc.LoadFromFile(name, Root()), c.ok) << c.name;
    EXPECT_EQ(doc.GetLastErrorMessage(), c.message) << c.name;
    EXPECT_EQ(doc.GetLastErrorLocation(), c.location) << c.name;
  }

  XmlDocument doc;
  ASSERT_TRUE(doc.LoadFromFile(Root() + L"bom.xml"));  // absolute: the root is not applied
  std::wstring title;
  ASSERT_TRUE(doc.GetRoot().GetAttributeValue(L"title", title));
  // The three UTF-8 bytes E6 97 A5 decode to the single character U+65E5.
  EXPECT_EQ(title, L"\u65E5");
  // The document still holds the tree of bom.xml at this point. A load that can't even open its
  // file must drop that tree too, hence the root check that follows.
  EXPECT_FALSE(doc.LoadFromFile(L"bom_only.xml", L"/nonexistent/"));
  EXPECT_EQ(doc.GetLastErrorMessage(), L"Error opening file");
  EXPECT_FALSE(doc.GetRoot().IsValid());
  EXPECT_FALSE(doc.LoadFromFile(Root()));  // a folder is no file
  EXPECT_EQ(doc.GetLastErrorMessage(), L"Error opening file");
  ASSERT_TRUE(doc.LoadFromFile(L"bom_only.xml", Root()));
  EXPECT_FALSE(doc.GetRoot().IsValid());
}

}  // namespace

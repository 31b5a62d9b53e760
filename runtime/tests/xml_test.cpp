// The XML document: parsing into a tree, the refusals that keep a hostile
// text harmless, and writing that always reads back.
#include "runtime/xml.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Builds depth nested e elements, all opened before any is closed; Nested(3) gives
// <e><e><e></e></e></e>.
std::string Nested(unsigned depth) {
  std::string text;
  for (unsigned i = 0; i < depth; ++i)
    text += "<e>";
  for (unsigned i = 0; i < depth; ++i)
    text += "</e>";
  return text;
}

// Returns the written text and records a test failure if Write refuses, so callers can compare
// strings directly.
std::string Written(const rt::XmlDocument& doc) {
  std::string out;
  EXPECT_TRUE(doc.Write(out));
  return out;
}

} // namespace

TEST(XmlDocument, ParsesElementsAttributesAndText) {
  rt::XmlDocument doc;
  ASSERT_TRUE(doc.Load("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<reply code='1' name=\"坐席 &amp; 组\">\n"
                       "  <url kind=\"home\">http://h/?a=1&amp;b=2</url>\n"
                       "  <!-- a comment -->\n"
                       "  <group id=\"7\">售后<![CDATA[<组>]]>&#x4E00;</group>\n"
                       "  <empty/>\n"
                       "</reply>"));
  const rt::XmlElement* root = doc.GetRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), "reply");
  EXPECT_EQ(root->GetAttribute("code"), "1");
  // Entity references in attribute values are expanded, so &amp; reads back as '&'.
  EXPECT_EQ(root->GetAttribute("name"), "坐席 & 组");
  EXPECT_FALSE(root->HasAttribute("missing"));
  EXPECT_EQ(root->GetAttribute("missing"), "");
  // Indentation is not kept: three elements and nothing else.
  ASSERT_EQ(root->GetSize(), 3u);
  // GetData returns the element's text with entities already expanded.
  EXPECT_EQ(root->GetElement("url")->GetData(), "http://h/?a=1&b=2");
  const rt::XmlElement* group = root->GetElement("group");
  ASSERT_NE(group, nullptr);
  // Text split by Expat across entities and CDATA comes back as one node.
  ASSERT_EQ(group->GetSize(), 1u);
  EXPECT_FALSE(group->GetChild(0)->IsElement());
  // GetData joins the plain text, the CDATA content and the character reference into one string.
  EXPECT_EQ(group->GetData(), "售后<组>一");
  EXPECT_EQ(group->GetParent(), root);
  EXPECT_EQ(root->GetElement("empty")->GetSize(), 0u);
  // The second argument indexes among elements of the same name. Lookup is case-sensitive, and an
  // index past the last child gives nullptr.
  EXPECT_EQ(root->GetElement("group", 1), nullptr);
  EXPECT_EQ(root->GetElement("Group"), nullptr);
  EXPECT_EQ(root->GetChild(3), nullptr);
}

TEST(XmlDocument, RefusesMalformedTextWithAReason) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"no element", "just text"},
      {"unclosed", "<a><b></b>"},
      {"mismatched", "<a></b>"},
      {"two roots", "<a/><b/>"},
      {"repeated attribute", "<a x='1' x='2'/>"},
      {"bad utf-8", "<a>\xC3\x28</a>"},
      {"control character", "<a>&#1;</a>"},
      {"undefined entity", "<a>&nope;</a>"},
      {"external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>"},
      {"external parameter entity", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]><a/>"},
      {"too deep", Nested(rt::XmlDocument::kMaxDepth + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt::XmlDocument doc;
    // Loading a valid document first proves that a failed Load clears the earlier root instead of
    // keeping it.
    ASSERT_TRUE(doc.Load("<old/>"));
    EXPECT_FALSE(doc.Load(c.text));
    EXPECT_EQ(doc.GetRoot(), nullptr);
    EXPECT_FALSE(doc.GetErrorString().empty());
  }
}

TEST(XmlDocument, NamesTheRefusedEntityAndTheNestingLimit) {
  rt::XmlDocument doc;
  // The entity declaration is on the second line of the text, so the error line is 2.
  EXPECT_FALSE(doc.Load("<!DOCTYPE a [\n<!ENTITY secret SYSTEM \"/etc/passwd\">]>\n<a>&secret;</a>"));
  EXPECT_EQ(doc.GetErrorString(), "external entity \"secret\" refused");
  EXPECT_EQ(doc.GetErrorLine(), 2u);
  // A document one level deeper than allowed fails. One exactly at kMaxDepth loads, and that
  // success clears the error left by the failure before it.
  EXPECT_FALSE(doc.Load(Nested(300)));
  EXPECT_EQ(doc.GetErrorString(), "elements nested deeper than 256");
  ASSERT_TRUE(doc.Load(Nested(rt::XmlDocument::kMaxDepth)));
  EXPECT_TRUE(doc.GetErrorString().empty());
}

TEST(XmlDocument, InternalEntitiesExpand) {
  rt::XmlDocument doc;
  // The internal entity expands both in the attribute value and in element text.
  ASSERT_TRUE(doc.Load("<!DOCTYPE a [<!ENTITY co \"呼叫中心\">]><a t=\"&co;\">&co;!</a>"));
  EXPECT_EQ(doc.GetRoot()->GetAttribute("t"), "呼叫中心");
  EXPECT_EQ(doc.GetRoot()->GetData(), "呼叫中心!");
}

TEST(XmlDocument, WritesWithoutDeclarationEscapedAndReadsBack) {
  rt::XmlDocument doc;
  rt::XmlElement* root = doc.SetRoot("tagConfig");
  root->SetAttribute("version", "65536");
  root->SetAttribute("note", "a<b & \"c\"\tline1\nline2\r");
  root->SetAttribute("version", "1"); // replaced in place
  rt::XmlElement* voice = root->AddElement("configVoice");
  voice->AddElement("inputDevice")->AddData("默认设备 <1> & 'x'\r\n");
  voice->AddElement("useAEC");
  root->AddData(" tail ");

  const std::string text = Written(doc);
  // Write emits no XML declaration. In attributes it escapes '<', '&' and '"', and writes tab,
  // newline and carriage return as character references so that attribute-value normalization
  // cannot turn them into spaces on reading. In text it escapes '<', '>', '&' and '\r' but keeps
  // '\n' and the apostrophe. An element with no children is written as <useAEC/>.
  EXPECT_EQ(text, "<tagConfig version=\"1\" note=\"a&lt;b &amp; &quot;c&quot;&#9;line1&#10;line2&#13;\">"
                  "<configVoice><inputDevice>默认设备 &lt;1&gt; &amp; 'x'&#13;\n</inputDevice><useAEC/>"
                  "</configVoice> tail </tagConfig>");

  rt::XmlDocument again;
  ASSERT_TRUE(again.Load(text)) << again.GetErrorString();
  const rt::XmlElement* back = again.GetRoot();
  // Reading back must reproduce the attributes exactly, tab and line breaks included, and writing
  // the result again must give the identical text.
  EXPECT_EQ(back->GetAttributes(), root->GetAttributes());
  EXPECT_EQ(back->GetElement("configVoice")->GetElement("inputDevice")->GetData(), "默认设备 <1> & 'x'\r\n");
  EXPECT_EQ(back->GetData(), " tail ");
  EXPECT_EQ(Written(again), text);
}

TEST(XmlDocument, RefusesToWriteWhatCouldNotBeReadBack) {
  const struct {
    const char* name;
    std::string element;
    std::string attribute;
    std::string text;
  } cases[] = {
      {"control character in text", "a", "v", std::string("x\x01y")},
      {"NUL in text", "a", "v", std::string("x\0y", 3)},
      {"invalid UTF-8 in text", "a", "v", "\xFF"},
      {"truncated UTF-8 in text", "a", "v", "\xE5\x9D"},
      {"empty element name", "", "v", "x"},
      {"name with a space", "a b", "v", "x"},
      {"name starting with a digit", "1a", "v", "x"},
      {"attribute name with a quote", "a", "v\"", "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rt::XmlDocument doc;
    // Each row sets one bad piece. Write must fail and leave the output string exactly as it was,
    // not partly written.
    rt::XmlElement* root = doc.SetRoot(c.element);
    root->SetAttribute(c.attribute, "1");
    root->AddData(c.text);
    std::string out = "untouched";
    EXPECT_FALSE(doc.Write(out));
    EXPECT_EQ(out, "untouched");
  }
  // A document that has no root cannot be written either.
  rt::XmlDocument empty;
  std::string out;
  EXPECT_FALSE(empty.Write(out));
}

// Documents: the outcomes of loading with their trace lines, files that are
// refused before parsing, dialogs by name and the split of targets.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "fixtures.h"
#include "runtime/trace.h"
#include "vxml_document.h"

namespace {

using namespace pelta::vxml::impl;

// Folder of the test documents, from the VXML_TEST_DOCS macro given at compile time; Doc joins a
// file name to it, so expected paths and trace lines carry the same full path the loader was
// given.
const std::string kDocs = VXML_TEST_DOCS;
// The class tag that each expected trace line carries between its level field and its message, all
// three separated by tabs.
constexpr const char* kClass = "class pelta::vxml::impl::VXML";

std::string Doc(const char* name) { return kDocs + "/" + name; }

// Each case is a load that succeeds silently, succeeds with a WARN line for a 2.1 version, or
// fails with one ERR line; a malformed file and a missing one give the same "failed to load" line.
TEST(VXMLLoad, FourOutcomesWithTheirLines) {
  struct Case {
    const char* file;
    bool loads;
    std::string line; // "" for none
  };
  const Case cases[] = {
      {"dialogs.vxml", true, ""},
      {"version_21.vxml", true, std::string("WARN\t") + kClass + "\t" + Doc("version_21.vxml") + " is not a vxml 2.0 doc"},
      {"not_vxml.xml", false, std::string("ERR \t") + kClass + "\t" + Doc("not_vxml.xml") + " is not a vxml doc"},
      {"malformed.vxml", false, std::string("ERR \t") + kClass + "\tfailed to load vxml from " + Doc("malformed.vxml")},
      {"missing.vxml", false, std::string("ERR \t") + kClass + "\tfailed to load vxml from " + Doc("missing.vxml")},
  };
  for (const Case& c : cases) {
    // Made anew for each case, so Lines() holds only what this one load traced.
    PTrace::Capture capture(1);
    VXML doc;
    EXPECT_EQ(doc.Load(Doc(c.file)), c.loads) << c.file;
    // A failed load must leave the path empty and the root null, not half-filled.
    EXPECT_EQ(doc.GetPath(), c.loads ? Doc(c.file) : "") << c.file;
    EXPECT_EQ(doc.GetRoot() != nullptr, c.loads) << c.file;
    const auto lines = capture.Lines();
    if (c.line.empty()) {
      EXPECT_TRUE(lines.empty()) << c.file;
    } else {
      ASSERT_EQ(lines.size(), 1u) << c.file;
      EXPECT_EQ(lines[0], c.line);
    }
  }
}

// A failure after a success must drop the earlier root, so FindDialog("") then finds nothing, just
// as on an unloaded VXML.
TEST(VXMLLoad, ReloadingAFailedFileClearsTheOldDocument) {
  VXML doc;
  ASSERT_TRUE(doc.Load(Doc("dialogs.vxml")));
  EXPECT_FALSE(doc.Load(Doc("not_vxml.xml")));
  EXPECT_EQ(doc.GetRoot(), nullptr);
  EXPECT_EQ(doc.FindDialog(""), nullptr);
}

// Five files that must all fail: a FIFO, whose open for reading would block without a writer; a
// directory; a file over kMaxDocumentBytes; elements nested 1000 deep; and nested entities.
TEST(VXMLLoad, RefusesWhatIsNotASmallRegularWellFormedFile) {
  filetest::TempDir dir;
  const std::string fifo = dir.Path("pipe.vxml");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directory(dir.Path("folder.vxml"));
  std::string big = "<vxml version=\"2.0\"><!--";
  // The comment alone is kMaxDocumentBytes long, so the whole file is over the limit by the length
  // of its markup.
  big.append(VXML::kMaxDocumentBytes, 'x');
  big += "--></vxml>";
  filetest::WriteBytes(dir.Path("big.vxml"), filetest::Bytes(big.begin(), big.end()));
  std::string deep = "<vxml version=\"2.0\">";
  for (int i = 0; i < 1000; ++i)
    deep += "<a>";
  for (int i = 0; i < 1000; ++i)
    deep += "</a>";
  deep += "</vxml>";
  filetest::WriteBytes(dir.Path("deep.vxml"), filetest::Bytes(deep.begin(), deep.end()));
  // Entity a is 20 characters and each of b to g repeats the one before sixteen times, so &g;
  // would expand to 20 × 16^6 = 335,544,320 characters from a file under a kilobyte.
  const std::string bomb =
      "<?xml version=\"1.0\"?><!DOCTYPE vxml [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaa\">"
      "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
      "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
      "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
      "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">"
      "<!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">]>"
      "<vxml version=\"2.0\"><form>&g;</form></vxml>";
  filetest::WriteBytes(dir.Path("bomb.vxml"), filetest::Bytes(bomb.begin(), bomb.end()));

  for (const char* name : {"pipe.vxml", "folder.vxml", "big.vxml", "deep.vxml", "bomb.vxml"}) {
    PTrace::Capture capture(1);
    VXML doc;
    EXPECT_FALSE(doc.Load(dir.Path(name))) << name;
    // Only checks that the failure line is among the captured lines, not that it is the only one.
    EXPECT_TRUE(capture.Contains("failed to load vxml from " + dir.Path(name))) << name;
  }
}

// The namespaced xml:base attribute must be read under its full name, so GetBase returns its value
// unchanged.
TEST(VXMLLoad, KeepsXmlBaseAsOneAttribute) {
  filetest::TempDir dir;
  const std::string text = "<vxml version=\"2.0\" xml:base=\"/prompts/x/\"><form/></vxml>";
  filetest::WriteBytes(dir.Path("b.vxml"), filetest::Bytes(text.begin(), text.end()));
  VXML doc;
  ASSERT_TRUE(doc.Load(dir.Path("b.vxml")));
  EXPECT_EQ(doc.GetBase(), "/prompts/x/");
  EXPECT_EQ(doc.GetVersion(), "2.0");
}

// An empty name gives the first form or menu, here tagged "Form"; ids match with case, so "FIRST"
// finds nothing, and "author" and "greeting" find no dialog either.
TEST(VXMLFindDialog, ByIdOrTheFirstFormOrMenu) {
  VXML doc;
  ASSERT_TRUE(doc.Load(Doc("dialogs.vxml")));
  struct Case {
    const char* name;
    const char* tag; // nullptr: none
    const char* id;
  };
  const Case cases[] = {
      {"", "Form", "first"},   {"second", "menu", "second"}, {"third", "form", "third"},
      {"FIRST", nullptr, ""},  {"author", nullptr, ""},      {"greeting", nullptr, ""},
  };
  for (const Case& c : cases) {
    const rt::XmlElement* dialog = doc.FindDialog(c.name);
    if (!c.tag) {
      EXPECT_EQ(dialog, nullptr) << c.name;
      continue;
    }
    ASSERT_NE(dialog, nullptr) << c.name;
    EXPECT_EQ(dialog->GetName(), c.tag);
    EXPECT_EQ(dialog->GetAttribute("id"), c.id);
  }
  // A VXML with nothing loaded has no root and so no dialog.
  EXPECT_EQ(VXML().FindDialog(""), nullptr);
}

// Relative files are joined to the base "/docs/", absolute and drive-letter paths are kept,
// "#main" alone leaves the file empty, and the split is at the last '#': "a#b#c" gives "/docs/a#b"
// and "c".
TEST(SplitTarget, FileAndDialog) {
  struct Case {
    const char* target;
    const char* file;
    const char* dialog;
  };
  const Case cases[] = {
      {"next.vxml#main", "/docs/next.vxml", "main"},
      {"#main", "", "main"},
      {"next.vxml", "/docs/next.vxml", ""},
      {"sub/next.vxml#", "/docs/sub/next.vxml", ""},
      {"/abs/next.vxml#d", "/abs/next.vxml", "d"},
      {"C:\\prompts\\next.vxml#d", "C:\\prompts\\next.vxml", "d"},
      {"a#b#c", "/docs/a#b", "c"},
      {"", "", ""},
  };
  // Only carried through into GotoNext::element, which each case checks.
  const rt::XmlElement element("goto");
  for (const Case& c : cases) {
    const GotoNext next = SplitTarget("/docs/", c.target, &element);
    EXPECT_EQ(next.file, c.file) << c.target;
    EXPECT_EQ(next.dialog, c.dialog) << c.target;
    EXPECT_EQ(next.element, &element);
  }
}

} // namespace

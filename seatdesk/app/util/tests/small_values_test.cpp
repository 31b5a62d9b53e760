// Time stamp, version and the compound data record with its XML form.
#include <gtest/gtest.h>

#include "runtime/tick.h"
#include "util/cds.h"
#include "util/serializable.h"
#include "util/time_stamp.h"
#include "util/version.h"

namespace {

// ICDS itself does not derive from func::ISerializable, so the serialisable side is reached by a
// reference dynamic_cast. That cast throws std::bad_cast if the object lacks it.
func::ISerializable& Serializable(const std::shared_ptr<qel::util::ICDS>& cds) {
  return dynamic_cast<func::ISerializable&>(*cds);
}

} // namespace

TEST(TimeStamp, UpdateTakesTheWallTime) {
  // The expectations show Update returning the clock's second argument, 1700000123, while this
  // object lives.
  rt::TestClock clock(1000, 1700000123);
  auto stamp = qel::util::ITimeStamp::New();
  EXPECT_EQ(stamp->Get(), 0);
  // A negative value is stored exactly as given.
  EXPECT_EQ(qel::util::ITimeStamp::New(-5)->Get(), -5);
  EXPECT_EQ(stamp->Update(), 1700000123);
  EXPECT_EQ(stamp->Get(), 1700000123);
}

TEST(Version, PacksMajorAndMinor) {
  EXPECT_EQ(qel::util::IVersion::New(1, 2)->GetValue(), 0x00010002u);
  // Minor -1 becomes 0xFFFF in the low half and does not touch the major.
  EXPECT_EQ(qel::util::IVersion::New(1, -1)->GetValue(), 0x0001FFFFu);
  // 0.0 packs to 0, the same value that marks the cache as empty, so it is packed again on every
  // call.
  EXPECT_EQ(qel::util::IVersion::New()->GetValue(), 0u);
  auto unpacked = qel::util::IVersion::New(uint32_t(0x00030004));
  EXPECT_EQ(unpacked->GetMajor(), 3);
  EXPECT_EQ(unpacked->GetMinor(), 4);
  // A change is seen even after the value was cached.
  auto version = qel::util::IVersion::New(1, 0);
  EXPECT_EQ(version->GetValue(), 0x00010000u);
  // SetMinor clears the cached 0x00010000, so the new minor shows up.
  version->SetMinor(5);
  EXPECT_EQ(version->GetValue(), 0x00010005u);
  version->SetMajor(2);
  EXPECT_EQ(version->GetValue(), 0x00020005u);
}

// The expected text starts directly at <CDS>, with no XML declaration.
TEST(CompoundData, SerializesAsOneElementWithoutDeclaration) {
  rt::TestClock clock(1000, 1700000000);
  auto cds = qel::util::ICDS::New();
  cds->SetVersion(qel::util::IVersion::New(1, 0));
  cds->SetType(2);
  // In the expected text, < and & are escaped but the quotes stay as they are.
  cds->SetData("a<b & \"c\"");
  EXPECT_EQ(cds->UpdateTimeStamp(), 1700000000);
  std::string text;
  ASSERT_TRUE(Serializable(cds).Serialize(text));
  // Version 1.0 is written as 65536 and read back as 0x00010000.
  EXPECT_EQ(text, "<CDS version=\"65536\" type=\"2\"><data timeStamp=\"1700000000\">a&lt;b &amp; \"c\"</data></CDS>");

  auto back = qel::util::ICDS::New();
  ASSERT_TRUE(Serializable(back).Deserialize(text));
  EXPECT_EQ(back->GetVersion()->GetValue(), 0x00010000u);
  EXPECT_EQ(back->GetType(), 2);
  EXPECT_EQ(back->GetTimeStamp(), 1700000000);
  EXPECT_EQ(back->GetData(), "a<b & \"c\"");
}

TEST(CompoundData, DeserializeReadsARootInAnyCase) {
  auto cds = qel::util::ICDS::New();
  // The lowercase root is accepted because the root name is compared with strcasecmp.
  ASSERT_TRUE(Serializable(cds).Deserialize("<cds version=\"65536\" type=\"2\"><data timeStamp=\"5\">x</data></cds>"));
  EXPECT_EQ(cds->GetVersion()->GetMajor(), 1);
  EXPECT_EQ(cds->GetVersion()->GetMinor(), 0);
  EXPECT_EQ(cds->GetType(), 2);
  EXPECT_EQ(cds->GetData(), "x");
  EXPECT_EQ(cds->GetTimeStamp(), 5);
}

// The read fails, yet version, type and time stamp were already stored. The earlier "old" data is
// cleared.
TEST(CompoundData, AnEmptyDataElementFailsButKeepsWhatWasRead) {
  auto cds = qel::util::ICDS::New();
  cds->SetData("old");
  EXPECT_FALSE(Serializable(cds).Deserialize("<cds version=\"65536\" type=\"2\"><data timeStamp=\"5\"/></cds>"));
  EXPECT_EQ(cds->GetVersion()->GetValue(), 65536u);
  EXPECT_EQ(cds->GetType(), 2);
  EXPECT_EQ(cds->GetTimeStamp(), 5);
  EXPECT_EQ(cds->GetData(), "");
}

// "truncated" lacks the closing root and fails at Load. "no data element" fails after version and
// type are already set.
TEST(CompoundData, DeserializeRefusesWhatIsNotARecord) {
  const struct {
    const char* name;
    const char* text;
  } cases[] = {
      {"empty", ""},
      {"not XML", "CDS"},
      {"another root", "<CDX version=\"1\"><data timeStamp=\"1\">x</data></CDX>"},
      {"no data element", "<CDS version=\"1\" type=\"3\"/>"},
      {"truncated", "<CDS version=\"1\"><data timeStamp=\"1\">x</data>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cds = qel::util::ICDS::New();
    EXPECT_FALSE(Serializable(cds).Deserialize(c.text));
  }
  // Numbers that are not numbers read as 0.
  auto cds = qel::util::ICDS::New();
  // "v" and "-" are not numbers. The 20-digit stamp is out of int64 range. All three read as 0,
  // yet the read succeeds because the data is "y".
  ASSERT_TRUE(Serializable(cds).Deserialize("<CDS version=\"v\" type=\"-\"><data timeStamp=\"99999999999999999999\">y</data></CDS>"));
  EXPECT_EQ(cds->GetVersion()->GetValue(), 0u);
  EXPECT_EQ(cds->GetType(), 0);
  EXPECT_EQ(cds->GetTimeStamp(), 0);
}

// The data holds \x01 and Serialize fails. Since the output is assigned only after a successful
// write, "kept" survives.
TEST(CompoundData, SerializeFailsOnAnUnwritableText) {
  auto cds = qel::util::ICDS::New();
  cds->SetData(std::string("bad\x01"));
  std::string text = "kept";
  EXPECT_FALSE(Serializable(cds).Serialize(text));
  EXPECT_EQ(text, "kept");
}

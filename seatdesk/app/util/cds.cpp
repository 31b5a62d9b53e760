// qel::util::impl::CompoundDataStructure: the record and its XML form.
#include "util/cds.h"

#include <charconv>
#include <strings.h>

#include "runtime/xml.h"
#include "util/serializable.h"
#include "util/time_stamp.h"

namespace qel::util::impl {
namespace {

// On reading, the root name is compared without regard to case. The other names must match as
// written.
constexpr const char* kRoot = "CDS";
constexpr const char* kData = "data";
constexpr const char* kVersion = "version";
constexpr const char* kType = "type";
constexpr const char* kTimeStamp = "timeStamp";

// A decimal attribute; 0 when it is not a number.
template <class T> T Decimal(const std::string& text) {
  T value = 0;
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
    return 0;
  return value;
}

} // namespace

class CompoundDataStructure : public ICDS, public func::ISerializable {
public:
  std::shared_ptr<IVersion> GetVersion() const override { return m_version; }
  void SetVersion(const std::shared_ptr<IVersion>& version) override {
    // A null argument becomes a fresh 0.0, so m_version is never null when Serialize and
    // GetVersion use it.
    m_version = version ? version : IVersion::New();
  }
  int64_t GetTimeStamp() const override { return m_timeStamp->Get(); }
  int64_t UpdateTimeStamp() override { return m_timeStamp->Update(); }
  int GetType() const override { return m_type; }
  void SetType(int type) override { m_type = type; }
  std::string GetData() const override { return m_data; }
  void SetData(const std::string& data) override { m_data = data; }

  bool Serialize(std::string& text) const override {
    rt::XmlDocument doc;
    rt::XmlElement* root = doc.SetRoot(kRoot);
    // The version is written as its packed decimal: 1.0 becomes 65536.
    root->SetAttribute(kVersion, std::to_string(m_version->GetValue()));
    root->SetAttribute(kType, std::to_string(m_type));
    rt::XmlElement* data = root->AddElement(kData);
    data->SetAttribute(kTimeStamp, std::to_string(m_timeStamp->Get()));
    // Empty data writes a bare <data/>. Deserialize refuses such a record.
    if (!m_data.empty())
      data->AddData(m_data);
    std::string written;
    // The caller's string is assigned only after a successful non-empty write, so on failure it
    // keeps its old content.
    if (!doc.Write(written) || written.empty())
      return false;
    text = std::move(written);
    return true;
  }

  // What was read before a failure is kept.
  bool Deserialize(const std::string& text) override {
    if (text.empty())
      return false;
    rt::XmlDocument doc;
    if (!doc.Load(text))
      return false;
    const rt::XmlElement* root = doc.GetRoot();
    if (strcasecmp(root->GetName().c_str(), kRoot) != 0)
      return false;
    // Version and type are replaced before the data element is checked. A record that fails later
    // still leaves them changed.
    m_version = IVersion::New(Decimal<uint32_t>(root->GetAttribute(kVersion)));
    m_type = Decimal<int>(root->GetAttribute(kType));
    const rt::XmlElement* data = root->GetElement(kData);
    // Old data is cleared before the check, so a failed read never keeps the previous text.
    m_data.clear();
    if (!data)
      return false;
    // Only a first child that is text counts. A leading element leaves the data empty.
    if (const rt::XmlNode* first = data->GetChild(0); first && !first->IsElement())
      m_data = static_cast<const rt::XmlData*>(first)->GetText();
    m_timeStamp = ITimeStamp::New(Decimal<int64_t>(data->GetAttribute(kTimeStamp)));
    // Success means non-empty text. An empty <data/> still stores its time stamp but returns
    // false.
    return !m_data.empty();
  }

private:
  std::shared_ptr<IVersion> m_version = IVersion::New();
  std::shared_ptr<ITimeStamp> m_timeStamp = ITimeStamp::New();
  int m_type = 0;
  std::string m_data;
};

} // namespace qel::util::impl

namespace qel::util {

std::shared_ptr<ICDS> ICDS::New() { return std::make_shared<impl::CompoundDataStructure>(); }

} // namespace qel::util

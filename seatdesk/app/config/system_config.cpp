// config::impl::SystemConfig: the settings in memory and their file
// "syscfg.ucf", one XML element tree without a declaration.
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "config/config.h"
#include "config/config_run_time.h"
#include "config/config_user.h"
#include "config/config_voice.h"
#include "config/device_name.h"
#include "observer/observer_list.h"
#include "runtime/files.h"
#include "runtime/trace.h"
#include "runtime/xml.h"
#include "util/cds.h"
#include "util/serializable.h"

namespace config {
namespace {

// The module name passed to each PTRACE call in this file.
constexpr const char* kModule = "system_config";

// Written as the root name only. Deserialize never checks the root's name, so a file with any root
// element loads.
constexpr const char* kRoot = "tagConfig";
// Deserialize looks up each section and leaf by these exact strings. A file that uses other names
// has those parts skipped and loads without a warning.
constexpr const char* kVoice = "configVoice";
constexpr const char* kInputDevice = "inputDevice";
constexpr const char* kOutputDevice = "outputDevice";
constexpr const char* kUseAEC = "useAEC";
constexpr const char* kUseAGC = "userAGC";
constexpr const char* kUseDenoise = "userDenoise";
constexpr const char* kRunTime = "configRunTime";
constexpr const char* kCallOutList = "callOutList";
constexpr const char* kUser = "configUser";
constexpr const char* kMainAccount = "mainAccount";
constexpr const char* kSubAccount = "subAccount";
constexpr const char* kLoginState = "loginState";
// Serialize writes every number followed by this bar, and Deserialize splits on it.
constexpr char kListSeparator = '|';

// Leading decimal digits as a number; 0 when there are none.
int Decimal(const std::string& text) { return int(std::strtol(text.c_str(), nullptr, 10)); }

// An empty value leaves the element without data, so the file shows it as <name/>. This happens
// with the default input device, for example.
void AddLeaf(rt::XmlElement* parent, const char* name, const std::string& value) {
  rt::XmlElement* leaf = parent->AddElement(name);
  if (!value.empty())
    leaf->AddData(value);
}

} // namespace

namespace impl {

// What every configuration file has: a path and whether it was read.
class config : public IConfig {
public:
  // This is 1 only after Load has read a file or Save has written one, and nothing sets it back to
  // 0.
  int IsLoaded() const override { return m_loaded; }
  std::string GetPath() const override { return m_path; }
  void SetPath(const std::string& path) override { m_path = path; }

protected:
  int m_loaded = 0;
  std::string m_path;
};

// One object backs every settings interface. Callers reach each interface by dynamic_cast on the
// IConfig pointer, and all of them share the fields below.
class SystemConfig : public config,
                     public IConfigVoice,
                     public IConfigRunTime,
                     public IConfigUser,
                     public func::ISerializable,
                     public corvane::IObservable {
public:
  SystemConfig() { m_record->SetVersion(qel::util::IVersion::New(1, 0)); }

  // Any outcome other than kRead returns 0 and leaves every value unchanged. A missing file logs
  // nothing, because a first start has no file.
  int Load() override {
    if (m_path.empty())
      return 0;
    std::string text;
    // The size limit is applied while reading, so an oversized file is rejected before any
    // parsing.
    switch (rt::ReadRegularFile(m_path, rt::kSettingsFileMaxBytes, text)) {
    case rt::ReadStatus::kRead:
      break;
    case rt::ReadStatus::kMissing:
      return 0;
    case rt::ReadStatus::kNotRegular:
      PTRACE(1, kModule, "WARN\tSystemConfig " << m_path << " is not a regular file, defaults kept");
      return 0;
    case rt::ReadStatus::kTooLarge:
      PTRACE(1, kModule, "WARN\tSystemConfig " << m_path << " is over " << rt::kSettingsFileMaxBytes
                                                << " bytes, defaults kept");
      return 0;
    case rt::ReadStatus::kFailed:
      PTRACE(1, kModule, "WARN\tSystemConfig cannot read " << m_path << ": " << std::strerror(errno));
      return 0;
    }
    // An empty file skips Deserialize and loads as defaults. Unparsable text logs one warning but
    // still counts as read.
    if (!text.empty() && !Deserialize(text))
      PTRACE(1, kModule, "WARN\tSystemConfig " << m_path << " is not well-formed, defaults kept");
    // This is set whenever the file was read, including when its text did not parse.
    m_loaded = 1;
    // The device names are checked after parsing. A saved device that is no longer present turns
    // into "", the system default, unless the devices cannot be listed.
    ValidateDeviceName(true, m_inputDevice);
    ValidateDeviceName(false, m_outputDevice);
    return 1;
  }

  // Serialize runs before anything touches the file, so a value that XML cannot carry fails with
  // the old file unchanged.
  bool Save() override {
    std::string text;
    if (!Serialize(text)) {
      PTRACE(1, kModule, "WARN\tSystemConfig a value cannot be written as XML, " << m_path << " kept");
      return false;
    }
    // An empty path fails here, after serialization. WriteFileAtomic creates the file with private
    // mode whatever the process umask is.
    if (m_path.empty() || !rt::WriteFileAtomic(m_path, text, rt::kPrivateFileMode)) {
      PTRACE(1, kModule, "WARN\tSystemConfig cannot write " << m_path << ": " << std::strerror(errno));
      return false;
    }
    // A successful Save also sets IsLoaded to 1 for a configuration that was never read.
    m_loaded = 1;
    return true;
  }

  std::string GetInputDevice() const override { return m_inputDevice; }
  void SetInputDevice(const std::string& name) override { m_inputDevice = name; }
  std::string GetOutputDevice() const override { return m_outputDevice; }
  void SetOutputDevice(const std::string& name) override { m_outputDevice = name; }
  int GetUseAEC() const override { return m_useAEC; }
  void SetUseAEC(int on) override { m_useAEC = on; }
  int GetUseAGC() const override { return m_useAGC; }
  void SetUseAGC(int on) override { m_useAGC = on; }
  int GetUseDenoise() const override { return m_useDenoise; }
  void SetUseDenoise(int on) override { m_useDenoise = on; }

  // Assignment replaces whatever list held before, so the caller's old entries are gone.
  int GetCallOutList(std::vector<std::string>& list) const override {
    list = m_callOutList;
    return int(list.size());
  }
  void SetCallOutList(const std::vector<std::string>& list) override { m_callOutList = list; }

  std::string GetMainAccount() const override { return m_mainAccount; }
  void SetMainAccount(const std::string& account) override { m_mainAccount = account; }
  std::string GetSubAccount() const override { return m_subAccount; }
  void SetSubAccount(const std::string& account) override { m_subAccount = account; }
  int GetLoginState() const override { return m_loginState; }
  void SetLoginState(int state) override { m_loginState = state; }

  // The sections are written in the fixed order voice, run time, user. doc.Write returns false
  // when a value cannot be written as XML.
  bool Serialize(std::string& text) const override {
    rt::XmlDocument doc;
    rt::XmlElement* root = doc.SetRoot(kRoot);
    rt::XmlElement* voice = root->AddElement(kVoice);
    AddLeaf(voice, kInputDevice, m_inputDevice);
    AddLeaf(voice, kOutputDevice, m_outputDevice);
    // The switches are written as decimal text, so any stored int round-trips, not only 0 and 1.
    AddLeaf(voice, kUseAEC, std::to_string(m_useAEC));
    AddLeaf(voice, kUseAGC, std::to_string(m_useAGC));
    AddLeaf(voice, kUseDenoise, std::to_string(m_useDenoise));
    // For example, {"013800", "8001"} becomes "013800|8001|". An empty list gives an empty
    // element.
    std::string numbers;
    for (const auto& number : m_callOutList)
      numbers += number + kListSeparator;
    AddLeaf(root->AddElement(kRunTime), kCallOutList, numbers);
    rt::XmlElement* user = root->AddElement(kUser);
    AddLeaf(user, kMainAccount, m_mainAccount);
    AddLeaf(user, kSubAccount, m_subAccount);
    AddLeaf(user, kLoginState, std::to_string(m_loginState));
    return doc.Write(text);
  }

  // false for an empty text and for one that does not parse, which changes
  // nothing.
  bool Deserialize(const std::string& text) override {
    if (text.empty())
      return false;
    rt::XmlDocument doc;
    // A text that parses but has no root element is treated as not parsing.
    if (!doc.Load(text) || !doc.GetRoot())
      return false;
    const rt::XmlElement* root = doc.GetRoot();
    // Every section and leaf is optional. A missing one keeps its current value, apart from the
    // switches and loginState.
    if (const rt::XmlElement* voice = root->GetElement(kVoice)) {
      if (const rt::XmlElement* e = voice->GetElement(kInputDevice))
        m_inputDevice = e->GetData();
      if (const rt::XmlElement* e = voice->GetElement(kOutputDevice))
        m_outputDevice = e->GetData();
      // A missing switch takes the text read before it (a missing useAEC
      // reads 0): files written that way have always loaded like this.
      std::string carried;
      // Worked example: with only useAEC "0", the carried text stays "0" and all three switches
      // read 0. With only userAGC "1", useAEC reads Decimal("") = 0, and AGC and Denoise read 1.
      for (auto [name, field] : {std::pair{kUseAEC, &m_useAEC}, {kUseAGC, &m_useAGC}, {kUseDenoise, &m_useDenoise}}) {
        if (const rt::XmlElement* e = voice->GetElement(name))
          carried = e->GetData();
        *field = Decimal(carried);
      }
    }
    if (const rt::XmlElement* runTime = root->GetElement(kRunTime)) {
      // A run-time section without the list element gives empty text and adds no numbers.
      const rt::XmlElement* list = runTime->GetElement(kCallOutList);
      const std::string numbers = list ? list->GetData() : std::string();
      // Splits on '|' and skips empty pieces, so "a||b|" and "|a|b" both give a and b. The last
      // piece needs no bar after it, and the pieces are appended to the list already held.
      for (size_t start = 0; start < numbers.size();) {
        size_t end = numbers.find(kListSeparator, start);
        if (end == std::string::npos)
          end = numbers.size();
        if (end > start)
          m_callOutList.push_back(numbers.substr(start, end - start));
        // Steps past the separator. After the last piece, start reaches or passes the size and the
        // loop ends.
        start = end + 1;
      }
    }
    if (const rt::XmlElement* user = root->GetElement(kUser)) {
      if (const rt::XmlElement* e = user->GetElement(kMainAccount))
        m_mainAccount = e->GetData();
      if (const rt::XmlElement* e = user->GetElement(kSubAccount))
        m_subAccount = e->GetData();
      const rt::XmlElement* state = user->GetElement(kLoginState);
      // A user section without loginState sets the state to 0, not to the busy default. A file
      // with no user section keeps the current state.
      m_loginState = state ? Decimal(state->GetData()) : 0;
    }
    return true;
  }

  // None of the setters calls Notify, so a change reaches observers only when some caller
  // notifies.
  void Attach(const std::weak_ptr<corvane::IObserver>& observer) override { m_observers.Attach(observer); }
  void Detach(const std::weak_ptr<corvane::IObserver>& observer) override { m_observers.Detach(observer); }
  // Passes this object as the update source, so observers receive this object's IObservable view.
  void Notify() override { m_observers.Notify(this); }

private:
  std::string m_inputDevice;
  std::string m_outputDevice;
  // The defaults: every switch is on, the login state is busy, and both devices are "", the system
  // default.
  int m_useAEC = 1;
  int m_useAGC = 1;
  int m_useDenoise = 1;
  std::vector<std::string> m_callOutList;
  std::string m_mainAccount;
  std::string m_subAccount;
  int m_loginState = kLoginStateBusy;
  // Kept for the record's sake; nothing reads or writes it.
  std::shared_ptr<qel::util::ICDS> m_record = qel::util::ICDS::New();
  corvane::tools::ObserverList m_observers;
};

} // namespace impl

// A new configuration has an empty path, so Load returns 0 and Save fails until SetPath is called.
std::shared_ptr<IConfig> IConfig::New() { return std::make_shared<impl::SystemConfig>(); }

} // namespace config

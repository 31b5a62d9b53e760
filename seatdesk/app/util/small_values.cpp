// qel::util::impl::timeStamp and Version: two small values.
#include "runtime/tick.h"
#include "util/time_stamp.h"
#include "util/version.h"

namespace qel::util::impl {

// Holds seconds. Update overwrites the value with rt::WallTime truncated to int64.
class timeStamp : public ITimeStamp {
public:
  explicit timeStamp(int64_t value) : m_value(value) {}
  int64_t Get() const override { return m_value; }
  int64_t Update() override {
    m_value = int64_t(rt::WallTime());
    return m_value;
  }

private:
  int64_t m_value;
};

class Version : public IVersion {
public:
  Version(int16_t major, int16_t minor) : m_major(major), m_minor(minor) {}
  int16_t GetMajor() const override { return m_major; }
  void SetMajor(int16_t major) override {
    m_major = major;
    // Clearing the cache makes the next GetValue pack the new major.
    m_value = 0;
  }
  int16_t GetMinor() const override { return m_minor; }
  void SetMinor(int16_t minor) override {
    m_minor = minor;
    m_value = 0;
  }
  // Cached; 0 means not computed yet (0.0 is simply computed again).
  uint32_t GetValue() override {
    if (m_value == 0)
      m_value = uint32_t(uint16_t(m_major)) << 16 | uint16_t(m_minor);
    return m_value;
  }

private:
  int16_t m_major;
  int16_t m_minor;
  uint32_t m_value = 0;
};

} // namespace qel::util::impl

namespace qel::util {

std::shared_ptr<ITimeStamp> ITimeStamp::New(int64_t value) { return std::make_shared<impl::timeStamp>(value); }

std::shared_ptr<IVersion> IVersion::New() { return New(0, 0); }
std::shared_ptr<IVersion> IVersion::New(int16_t major, int16_t minor) {
  return std::make_shared<impl::Version>(major, minor);
}
std::shared_ptr<IVersion> IVersion::New(uint32_t packed) {
  // Each half is reinterpreted as signed, so a low half of 0xFFFF gives minor -1.
  return New(int16_t(uint16_t(packed >> 16)), int16_t(uint16_t(packed & 0xFFFF)));
}

} // namespace qel::util

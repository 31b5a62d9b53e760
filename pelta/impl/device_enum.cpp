// The exported device list: a device table read once at creation.
#include "pelta/io/device_enum.h"
#include "pelta/string.h"
#include "tools/internal_device_enum.h"

namespace pelta::io {

IDeviceEnum::~IDeviceEnum() = default;

namespace impl {

class DeviceEnum : public IDeviceEnum {
public:
  // The device table is read here only; devices that come or go later are not seen.
  explicit DeviceEnum(bool capture) : m_table(capture) {}

  // A fresh array of new string copies in table order, each call.
  std::shared_ptr<IArray> List() const override {
    auto list = IArray::New();
    for (const auto& name : m_table.Names())
      list->Append(IString::New(name));
    return list;
  }
  // The index comes from the same table.
  int Find(std::string_view name) const override { return m_table.Find(name); }
  const char* GetDefault() const override { return m_table.Preferred().c_str(); }

private:
  tools::InternalDeviceEnum m_table;
};

} // namespace impl

std::shared_ptr<IDeviceEnum> IDeviceEnum::New(bool capture) {
  return std::make_shared<impl::DeviceEnum>(capture);
}

} // namespace pelta::io

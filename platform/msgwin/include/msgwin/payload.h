// The owned payload of a posted record: whatever the poster allocated for the
// receiver. The record frees it when it is destroyed, handled or dropped
// (window gone, barrier passed, thread ended), so no path leaks it.
#pragma once

#include <memory>
#include <tuple>
#include <utility>

namespace msgwin {

class Payload {
public:
  Payload() = default;

  // Takes one object.
  template <class T>
  explicit Payload(std::unique_ptr<T> object)
      : m_object(object.release()), m_delete(&DeleteAs<T>) {
    if (!m_object)
      m_delete = nullptr;
  }

  // Takes several objects, freed in the order given.
  template <class A, class B, class... More>
  static Payload Of(std::unique_ptr<A> a, std::unique_ptr<B> b, std::unique_ptr<More>... more) {
    return Payload(std::make_unique<Bundle<A, B, More...>>(std::move(a), std::move(b), std::move(more)...));
  }

  Payload(Payload&& other) noexcept
      : m_object(std::exchange(other.m_object, nullptr)), m_delete(std::exchange(other.m_delete, nullptr)) {}
  Payload& operator=(Payload&& other) noexcept {
    if (this != &other) {
      Reset();
      m_object = std::exchange(other.m_object, nullptr);
      m_delete = std::exchange(other.m_delete, nullptr);
    }
    return *this;
  }
  Payload(const Payload&) = delete;
  Payload& operator=(const Payload&) = delete;
  ~Payload() { Reset(); }

  void Reset() {
    void* object = std::exchange(m_object, nullptr);
    auto del = std::exchange(m_delete, nullptr);
    if (object && del)
      del(object);
  }
  explicit operator bool() const { return m_object != nullptr; }

private:
  template <class T> static void DeleteAs(void* p) { delete static_cast<T*>(p); }

  template <class... T> struct Bundle {
    explicit Bundle(std::unique_ptr<T>... p) : parts(std::move(p)...) {}
    ~Bundle() {
      std::apply([](auto&... p) { (p.reset(), ...); }, parts);
    }
    std::tuple<std::unique_ptr<T>...> parts;
  };

  void* m_object = nullptr;
  void (*m_delete)(void*) = nullptr;
};

} // namespace msgwin

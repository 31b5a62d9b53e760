// Process-wide singletons that log their creation and deletion; survivors
// are deleted when the program ends (before the job pool goes down). The
// registry is locked; Singleton<T> allows one live instance of T.
#pragma once

#include <atomic>
#include <string>

class SingletonBase {
public:
  explicit SingletonBase(std::string name);
  virtual ~SingletonBase();
  SingletonBase(const SingletonBase&) = delete;
  SingletonBase& operator=(const SingletonBase&) = delete;

  const std::string& GetInstanceName() const { return m_name; }
  static int GetLiveCount();
  // Deletes every registered instance (program end; tests).
  static void DeleteAll();

private:
  std::string m_name;
};

// Writes the "Duplicate singleton instance" assertion line.
void SingletonReportDuplicate();

template <class T> class Singleton : public SingletonBase {
public:
  explicit Singleton(std::string name) : SingletonBase(std::move(name)) {
    SingletonBase* expected = nullptr;
    if (!s_instance.compare_exchange_strong(expected, this))
      SingletonReportDuplicate();
  }
  ~Singleton() override {
    SingletonBase* self = this;
    s_instance.compare_exchange_strong(self, nullptr);
  }
  // Null when there is none; only valid once T's constructor has finished.
  static T* GetInstancePtr() { return static_cast<T*>(s_instance.load()); }

private:
  // Kept as the base: T is not yet built while this constructor runs.
  static inline std::atomic<SingletonBase*> s_instance{nullptr};
};

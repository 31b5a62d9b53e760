// The process object: arguments, environment, start-up workers and the
// ordered shutdown that waits for the process's own threads.
//
// A program builds one PProcess from main; a library loaded by a program that
// never does gets a default one on first use of Current(), with the program's
// own command line. Call Shutdown() before main returns: waiting for threads
// from static destructors is fragile, so the destructor only falls back to it.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

class PThread;

class PProcess {
public:
  enum CodeStatus { AlphaCode = 0, BetaCode = 1, ReleaseCode = 2 };

  PProcess(std::string manufacturer = {}, std::string productName = {},
           unsigned majorVersion = 1, unsigned minorVersion = 0,
           CodeStatus status = ReleaseCode, unsigned buildNumber = 1);
  virtual ~PProcess();
  PProcess(const PProcess&) = delete;
  PProcess& operator=(const PProcess&) = delete;

  // Stores the program's arguments and environment; all zero reads them from
  // the operating system instead.
  static void InitialiseArguments(int argc, char** argv, char** envp);
  // The current process object, building the default one when there is none.
  static PProcess& Current();
  static bool HasCurrent();

  const std::vector<std::string>& GetArguments() const;
  const std::vector<std::string>& GetEnvironment() const;
  const std::string& GetManufacturer() const { return m_manufacturer; }
  const std::string& GetName() const { return m_productName; }
  std::string GetVersion() const;

  // Start-up workers' shutdown, then the pool, then the wait for threads.
  // Idempotent.
  void Shutdown();

  // Auto-deleting threads are handed here when they start and deleted by the
  // housekeeper once ended.
  void AppendAutoDelete(PThread* thread);

protected:
  virtual void Main() {}

private:
  class Housekeeper;
  std::string m_manufacturer;
  std::string m_productName;
  unsigned m_major, m_minor, m_build;
  CodeStatus m_status;
  std::mutex m_shutdownMutex;
  bool m_shutdownDone = false;
  std::unique_ptr<Housekeeper> m_housekeeper;
};

// The program's window hooks, as installed; read under a lock and copied, so
// a caller never holds the lock while it calls out.
#include "window_hooks_store.h"

#include <mutex>

namespace pelta::util {

namespace {
std::mutex g_lock;
WindowHooks g_hooks{};
bool g_installed = false;
} // namespace

bool SetWindowHooks(const WindowHooks* hooks) {
  std::lock_guard<std::mutex> lock(g_lock);
  if (!hooks) {
    g_installed = false;
    g_hooks = WindowHooks{};
    return true;
  }
  if (!hooks->isClassRegistered || !hooks->registerClass || !hooks->createWindow || !hooks->destroyWindow ||
      !hooks->postMessage)
    return false;
  g_hooks = *hooks;
  g_installed = true;
  return true;
}

bool CurrentWindowHooks(WindowHooks& hooks) {
  std::lock_guard<std::mutex> lock(g_lock);
  hooks = g_hooks;
  return g_installed;
}

} // namespace pelta::util

// Hidden message windows: objects bound to the thread that created them (the
// GUI thread), each with a class name and a handler. Any thread posts or sends
// to a window by its handle; the handler always runs on the owner thread.
// Create, destroy and timer calls belong to the owner thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "msgwin/payload.h"

namespace msgwin {

using WParam = std::intptr_t;
using LParam = std::intptr_t;
using LResult = std::intptr_t;
// Handles are never reused, so a stale handle simply names no window.
using WindowHandle = std::uint64_t;
using Handler = std::function<LResult(unsigned message, WParam wparam, LParam lparam)>;

constexpr unsigned kTimerMessage = 0x0113; // wparam: the timer id
constexpr unsigned kUserMessage = 0x0400;  // first private message of a window
constexpr unsigned kAppMessage = 0x8000;   // first application-wide message

// Window classes are registered once per process. false when the name is
// empty or already registered.
bool RegisterWindowClass(const std::string& className);
bool IsWindowClassRegistered(const std::string& className);

// Creates a window owned by the calling thread; 0 when the class is not
// registered or the handler is empty.
WindowHandle CreateWindow(const std::string& className, Handler handler);
// Owner thread only: forgets the window, its timers and every record still
// queued for it (their payloads are freed). false for no window or another thread.
bool DestroyWindow(WindowHandle window);
bool IsWindow(WindowHandle window);
// True when the calling thread owns the window.
bool IsOwnerThread(WindowHandle window);
std::string GetWindowClass(WindowHandle window);

// Queues a record behind everything already posted to the owner thread and
// returns at once. false (payload freed) when the window does not exist.
bool Post(WindowHandle window, unsigned message, WParam wparam, LParam lparam, Payload payload = {});

// Runs the handler on the owner thread and returns its result: inline when
// called there, otherwise blocking until the owner thread serves it (ahead of
// posted records). A blocked sender that owns windows itself keeps serving
// sends made to its own thread. 0 when the window does not exist or goes away
// (or its thread ends) before the request is served.
LResult Send(WindowHandle window, unsigned message, WParam wparam, LParam lparam);

// Owner thread only. The window's handler receives kTimerMessage with the id
// about every `periodMs` of rt::Tick, when no posted record is waiting; a late
// timer fires once, not once per missed period. Setting an id again restarts it.
bool SetTimer(WindowHandle window, std::uintptr_t id, std::uint32_t periodMs);
bool KillTimer(WindowHandle window, std::uintptr_t id);

} // namespace msgwin

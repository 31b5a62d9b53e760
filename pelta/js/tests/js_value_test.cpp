#include <gtest/gtest.h>
#include <iostream>
#include <chrono>
#include "pelta/js/context.h"
#include "pelta/js/runtime.h"
#include "recording_handler.h"
using namespace pelta::js;
TEST(P, P) {
  auto rt = IRuntime::New(0); auto cx = rt->NewContext(0);
  auto h = std::make_shared<jstest::RecordingHandler>(); cx->SetErrorHandler(h);
  for (const char* s : {"function f() { return f() + 1 } f()", "1", "var hog = []; while (true) hog.push({a: hog.length})", "hog=null; 2"}) {
    auto t0 = std::chrono::steady_clock::now();
    auto r = cx->Evaluate(s);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    std::cerr << s << " -> " << (r ? r->c_str() : "<none>") << " " << ms << "ms\n";
    for (auto& rep : h->Take()) std::cerr << "  report " << rep.kind << " " << rep.message << "\n";
  }
}

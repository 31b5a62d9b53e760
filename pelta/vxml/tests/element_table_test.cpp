// Every row of the element table is bound: each (context, element) pair the
// table registers creates an executor of its class. Linked with the whole
// interpreter, as libpelta.so is.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <memory>
#include <string>

#include "exec_elem.h"
#include "exec_elem_factory.h"
#include "runtime/xml.h"
#include "vxml_test_support.h"

namespace {

using namespace pelta;
using namespace pelta::vxml::impl;

std::vector<std::string> Words(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* c = text;; ++c) {
    if (*c == ' ' || *c == 0) {
      if (!word.empty())
        words.push_back(word);
      word.clear();
      if (*c == 0)
        return words;
    } else {
      word += *c;
    }
  }
}

// "pelta::vxml::impl::ExecVar" → "ExecVar".
std::string ClassName(const ExecElem& exec) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(typeid(exec).name(), nullptr, nullptr, &status);
  std::string name = demangled ? demangled : typeid(exec).name();
  std::free(demangled);
  return name.substr(name.rfind(':') + 1);
}

TEST(ElementTable, EveryRowCreatesItsClass) {
  auto session = vxmltest::MakeSession(codec::e_g711u, 0);
  auto context = session->CreateExecuteContext();
  ASSERT_TRUE(context);
  size_t pairs = 0;
  for (const ExecElemRegistration& row : kExecElemRegistrations) {
    for (const std::string& where : Words(row.contexts)) {
      for (const std::string& name : Words(row.elements)) {
        SCOPED_TRACE(where + " / " + name);
        rt::XmlElement parent(where);
        rt::XmlElement* element = parent.AddElement(name);
        // The table's later rows may rebind a pair; the table says which.
        const auto bound = ExecElemFactory::Instance().Find(where, name);
        ASSERT_TRUE(bound);
        auto exec = ExecElemFactory::Instance().Create(where, element, context);
        ASSERT_TRUE(exec);
        EXPECT_EQ(ClassName(*exec), ExecElemName(*bound));
        ++pairs;
      }
    }
  }
  EXPECT_GT(pairs, kExecElemRegistrationCount);
}

} // namespace

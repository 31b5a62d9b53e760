// One named scope of a context: its script object, kept alive by an engine
// root for as long as the node lives, its place in the chain root -> current,
// and the side scopes made under it. Made, used and destroyed on the engine
// thread only.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>

struct JSContext;
class JSObject;

namespace pelta::js::impl {

class ScopeChainNode {
public:
  ScopeChainNode(std::string name, const std::shared_ptr<ScopeChainNode>& parent, JSContext* cx,
                 JSObject* value);
  ~ScopeChainNode();
  ScopeChainNode(const ScopeChainNode&) = delete;
  ScopeChainNode& operator=(const ScopeChainNode&) = delete;

  const std::string& Name() const { return m_name; }
  // Where the collector has moved it to by now.
  JSObject* Value() const;
  // Empty for the root. Weak, so the chain holds no cycle: the root holds
  // the path down, each node its side scopes.
  std::shared_ptr<ScopeChainNode> Parent() const { return m_parent.lock(); }

  // The next node towards the current scope; empty at the current scope.
  std::shared_ptr<ScopeChainNode> child;
  std::map<std::string, std::shared_ptr<ScopeChainNode>> namedChildren;

  // Engine roots held by all nodes of the process (a leak shows here).
  static size_t LiveRoots();

private:
  struct Root;
  std::string m_name;
  std::weak_ptr<ScopeChainNode> m_parent;
  std::unique_ptr<Root> m_root;
};

} // namespace pelta::js::impl

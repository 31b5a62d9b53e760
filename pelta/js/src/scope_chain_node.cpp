// Scope nodes and their engine roots.
#include "scope_chain_node.h"

#include <jsapi.h>

#include <atomic>

namespace pelta::js::impl {

namespace {
// Counts the Root objects alive in the process; atomic because engines run on threads of their
// own.
std::atomic<size_t> g_liveRoots{0};
} // namespace

// The persistent root keeps the object alive and is updated when the collector moves it;
// construction and destruction keep the count.
struct ScopeChainNode::Root {
  Root(JSContext* cx, JSObject* value) : object(cx, value) { ++g_liveRoots; }
  ~Root() { --g_liveRoots; }
  JS::PersistentRooted<JSObject*> object;
};

ScopeChainNode::ScopeChainNode(std::string name, const std::shared_ptr<ScopeChainNode>& parent,
                               JSContext* cx, JSObject* value)
    : m_name(std::move(name)), m_parent(parent), m_root(std::make_unique<Root>(cx, value)) {}

ScopeChainNode::~ScopeChainNode() = default;

JSObject* ScopeChainNode::Value() const { return m_root->object.get(); }

size_t ScopeChainNode::LiveRoots() { return g_liveRoots.load(); }

} // namespace pelta::js::impl

// The interpreter's fixed names: script scopes, events and attributes.
#pragma once

namespace pelta::vxml::impl {

// Scope names, outermost first; the interpreter's scope path joins them with dots, as in
// session.application.document.dialog.anonymous.
inline constexpr const char* kScopeSession = "session";
inline constexpr const char* kScopeApplication = "application";
inline constexpr const char* kScopeDocument = "document";
inline constexpr const char* kScopeDialog = "dialog";
inline constexpr const char* kScopeAnonymous = "anonymous";

// Event names; handlers match them by whole dotted parts, so a handler for error also catches
// error.semantic and error.badfetch.
inline constexpr const char* kEventErrorSemantic = "error.semantic";
inline constexpr const char* kEventErrorBadfetch = "error.badfetch";
inline constexpr const char* kEventNoinput = "noinput";
inline constexpr const char* kEventNomatch = "nomatch";
inline constexpr const char* kEventHelp = "help";
inline constexpr const char* kEventError = "error";

inline constexpr const char* kAttrName = "name";
inline constexpr const char* kAttrCond = "cond";
inline constexpr const char* kAttrCount = "count";
inline constexpr const char* kAttrEvent = "event";

// Property names; with no level setting them, bargein reads false and timeout 10000, looked up
// without regard to case.
inline constexpr const char* kPropBargein = "bargein";
inline constexpr const char* kPropTimeout = "timeout";

} // namespace pelta::vxml::impl

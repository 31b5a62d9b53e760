// The identity and presence records and the packed contact list.
#include "protocol/ymp_records.h"

#include "protocol/ymp_enums.h"
#include "protocol/ymp_signal.h"
#include "protocol/ymp_text.h"

namespace {

// Decimal prefix of a text (a sign, digits); garbage reads as 0, like the
// wire's other numbers.
int64_t ToInt64(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  // An optional single sign is accepted. Leading blanks are not skipped here, so " 5" reads as 0.
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint64_t v = 0;
  // Digits are read up to the first non-digit. For example, "12ab" reads as 12 and "ab" reads as
  // 0.
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) v = v * 10 + uint64_t(text[i] - '0');
  // The negation is done on unsigned values. For example, "-9223372036854775808" gives v = 2^63, 0
  // - v is again 2^63, and the cast turns that into the smallest int64_t with no signed overflow.
  return negative ? int64_t(uint64_t(0) - v) : int64_t(v);
}

} // namespace

// ---- BaseUserInfo ----

BaseUserInfo::BaseUserInfo(int64_t userID, std::string_view userName, std::string_view userNumber)
    : m_userID(userID) {
  // Going through the setters applies the kMaxNameChars cut in the constructor, just as it is
  // applied in Read.
  SetUserName(userName);
  SetUserNumber(userNumber);
}

BaseUserInfo::BaseUserInfo(const YMPSignal& signal) { Read(signal); }

void BaseUserInfo::SetUserName(std::string_view name) { m_userName = YMPText::CutChars(name, kMaxNameChars); }

void BaseUserInfo::SetUserNumber(std::string_view number) {
  m_userNumber = YMPText::CutChars(number, kMaxNameChars);
}

// Returns true when at least one of the three elements is present. A field whose element is absent
// keeps its previous value, which differs from UserSubState::Read, which resets first.
bool BaseUserInfo::Read(const YMPSignal& signal) {
  bool any = signal.GetInt64(e_ele_userID, m_userID);
  std::string text;
  // The same string is reused for the number; the function only reads it after a successful
  // GetString.
  if (signal.GetString(e_ele_userName, text)) {
    SetUserName(text);
    any = true;
  }
  if (signal.GetString(e_ele_userNumber, text)) {
    SetUserNumber(text);
    any = true;
  }
  return any;
}

void BaseUserInfo::Write(YMPSignal& signal) const {
  // Zero IDs and empty strings are not written. A reader therefore cannot tell them apart from
  // missing elements, and its own Read leaves those fields unchanged.
  if (m_userID != 0) signal.SetInt64(e_ele_userID, m_userID);
  if (!m_userName.empty()) signal.SetString(e_ele_userName, m_userName);
  if (!m_userNumber.empty()) signal.SetString(e_ele_userNumber, m_userNumber);
}

// ---- BaseGroupInfo ----

BaseGroupInfo::BaseGroupInfo(int64_t groupID, std::string_view groupName) : m_groupID(groupID) {
  SetGroupName(groupName);
}

void BaseGroupInfo::SetGroupName(std::string_view name) { m_groupName = YMPText::CutChars(name, kMaxNameChars); }

bool BaseGroupInfo::Read(const YMPSignal& signal) {
  bool any = signal.GetInt64(e_ele_groupID, m_groupID);
  std::string text;
  if (signal.GetString(e_ele_groupName, text)) {
    SetGroupName(text);
    any = true;
  }
  return any;
}

void BaseGroupInfo::Write(YMPSignal& signal) const {
  if (m_groupID != 0) signal.SetInt64(e_ele_groupID, m_groupID);
  if (!m_groupName.empty()) signal.SetString(e_ele_groupName, m_groupName);
}

// ---- UserSubState ----

UserSubState::UserSubState(int subState, int clientType, std::string_view description)
    : m_subState(subState), m_clientType(clientType), m_description(description) {}

// Everything is reset first, so elements missing from this signal read as 0 or empty instead of
// keeping values from an earlier Read.
bool UserSubState::Read(const YMPSignal& signal) {
  m_subState = 0;
  m_clientType = 0;
  m_description.clear();
  unsigned value = 0;
  bool any = false;
  if (signal.GetUnsigned(e_ele_userSubState, value)) {
    m_subState = int(value);
    any = true;
  }
  if (signal.GetUnsigned(e_ele_clientType, value)) {
    m_clientType = int(value);
    any = true;
  }
  if (signal.GetString(e_ele_description, m_description)) any = true;
  return any;
}

void UserSubState::Write(YMPSignal& signal) const {
  // Sub-state and client type are always written, even when they are 0; only the description is
  // left out when empty.
  signal.SetUnsigned(e_ele_userSubState, unsigned(m_subState));
  signal.SetUnsigned(e_ele_clientType, unsigned(m_clientType));
  if (!m_description.empty()) signal.SetString(e_ele_description, m_description);
}

// ---- RelatedUserMap ----

void RelatedUserMap::Decode(std::string_view text) {
  // The format is groups split by '|', each "groupID:member,member", where a member is "userID" or
  // "userID_flag". For example, "5:10_1,11|6:12" maps 10 to {5,true}, 11 to {5,false} and 12 to
  // {6,false}. A group with no ':' is skipped, and a repeated user ID keeps its last entry.
  clear();
  while (!text.empty()) {
    size_t bar = text.find('|');
    std::string_view group = text.substr(0, bar);
    text = bar == std::string_view::npos ? std::string_view() : text.substr(bar + 1);

    size_t colon = group.find(':');
    if (colon != std::string_view::npos) {
      int64_t groupID = ToInt64(group.substr(0, colon));
      std::string_view members = group.substr(colon + 1);
      while (!members.empty()) {
        size_t comma = members.find(',');
        std::string_view member = members.substr(0, comma);
        members = comma == std::string_view::npos ? std::string_view() : members.substr(comma + 1);
        // Empty members, as left by ",," or a trailing comma, are skipped and never create an
        // entry for user 0.
        if (member.empty()) continue;
        size_t underscore = member.find('_');
        int64_t userID = ToInt64(member.substr(0, underscore));
        // The flag is set only when an underscore is present and the text after it parses to a
        // nonzero number, so "10_" and "10_x" both give false.
        bool flag = underscore != std::string_view::npos && ToInt64(member.substr(underscore + 1)) != 0;
        (*this)[userID] = RelatedUser{groupID, flag};
      }
    }
  }
}

// ---- Dial strings ----

bool IsDialString(std::string_view text) {
  // Only digits, '*' and '#' are allowed. Empty text also returns true, because nothing in it
  // falls outside that set.
  return text.find_first_not_of("1234567890*#") == std::string_view::npos;
}

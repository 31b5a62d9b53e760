// The identity and presence records the signalling session hands upwards,
// each reading and writing itself from and to fixed tags of a YMPSignal.
// Value types without locks. Texts are UTF-8; character limits count
// characters as the wire's double-byte code page does (see YMPText::CutChars).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

class YMPSignal;

// A user: id (e_ele_userID, decimal), name and number (at most 30 characters).
class BaseUserInfo {
public:
  static constexpr size_t kMaxNameChars = 30;

  BaseUserInfo() = default;
  BaseUserInfo(int64_t userID, std::string_view userName, std::string_view userNumber);
  explicit BaseUserInfo(const YMPSignal& signal);

  int64_t GetUserID() const { return m_userID; }
  void SetUserID(int64_t userID) { m_userID = userID; }
  const std::string& GetUserName() const { return m_userName; }
  void SetUserName(std::string_view name);
  const std::string& GetUserNumber() const { return m_userNumber; }
  void SetUserNumber(std::string_view number);

  // Takes the elements present (tags 3, 4, 5); whether any was.
  bool Read(const YMPSignal& signal);
  // Writes only what is set: id when not 0, name and number when not empty.
  void Write(YMPSignal& signal) const;

  bool operator==(const BaseUserInfo& other) const = default;

private:
  int64_t m_userID = 0;
  std::string m_userName;
  std::string m_userNumber;
};

// A group: id (e_ele_groupID, decimal) and name (at most 20 characters).
class BaseGroupInfo {
public:
  static constexpr size_t kMaxNameChars = 20;

  BaseGroupInfo() = default;
  BaseGroupInfo(int64_t groupID, std::string_view groupName);

  int64_t GetGroupID() const { return m_groupID; }
  void SetGroupID(int64_t groupID) { m_groupID = groupID; }
  const std::string& GetGroupName() const { return m_groupName; }
  void SetGroupName(std::string_view name);

  // Takes the elements present (tags 9, 10); whether either was.
  bool Read(const YMPSignal& signal);
  // Writes id when not 0, name when not empty.
  void Write(YMPSignal& signal) const;

  bool operator==(const BaseGroupInfo& other) const = default;

private:
  int64_t m_groupID = 0;
  std::string m_groupName;
};

// Presence: sub-state (E_SubState) and client type, both unsigned hex, and a
// free description.
class UserSubState {
public:
  UserSubState() = default;
  UserSubState(int subState, int clientType, std::string_view description);

  int GetSubState() const { return m_subState; }
  void SetSubState(int subState) { m_subState = subState; }
  int GetClientType() const { return m_clientType; }
  void SetClientType(int clientType) { m_clientType = clientType; }
  const std::string& GetDescription() const { return m_description; }
  void SetDescription(std::string_view description) { m_description = description; }

  // Clears all three, then takes tags 13, 68 and 48; whether any was present.
  bool Read(const YMPSignal& signal);
  // Always tags 13 and 68; 48 only when the description is not empty.
  void Write(YMPSignal& signal) const;

  bool operator==(const UserSubState& other) const = default;

private:
  int m_subState = 0;
  int m_clientType = 0;
  std::string m_description;
};

// The contact list of e_sig_relatedUsers: userID -> {groupID, flag}.
struct RelatedUser {
  int64_t groupID = 0;
  bool flag = false;
  bool operator==(const RelatedUser& other) const = default;
};

class RelatedUserMap : public std::map<int64_t, RelatedUser> {
public:
  // Replaces the map by the packed text "group:member_flag,member_flag|...";
  // malformed entries are skipped, a later entry for a user wins.
  void Decode(std::string_view text);
};

// True when every character is a dial key "1234567890*#" (also when empty).
bool IsDialString(std::string_view text);

// The protocol's name tables and the lookup behind TagName.
#include "protocol/ymp_enums.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace {

// Pairs an enumerator's number with its spelling. Lookup binary-searches arrays of these by value,
// so every table below must stay in ascending value order. An entry placed out of order is not
// reported anywhere: it, or a neighbour, is simply missed and printed as unknown.
struct NamePair {
  // The key that Lookup compares. Entries are found only by an exact match on this number.
  int value;
  // A string literal made by the stringizing macro. It has static storage, so the pointer stays
  // valid for the whole run and can be copied into a std::string at any time.
  const char* name;
};

// Expands to {x, "x"}, so the printed name is always the identifier exactly as it is spelled here.
// Renaming an enumerator therefore changes its dump text too. A new entry must be inserted at its
// value's place in the order, not appended at the end.
#define NAME(x) {x, #x}

// Ascending by value.
const NamePair kTagsAndSignals[] = {
    NAME(e_ele_null),
    NAME(e_ele_version),
    NAME(e_ele_guid),
    NAME(e_ele_userID),
    NAME(e_ele_userName),
    NAME(e_ele_userNumber),
    NAME(e_ele_userPasswd),
    NAME(e_ele_userBalance),
    NAME(e_ele_userFlag),
    NAME(e_ele_groupID),
    NAME(e_ele_groupName),
    NAME(e_ele_resultIndicator),
    NAME(e_ele_userMainState),
    NAME(e_ele_userSubState),
    NAME(e_ele_osInfo),
    NAME(e_ele_lastLoginTime),
    NAME(e_ele_currentLoginTime),
    NAME(e_ele_lastLoginIP),
    NAME(e_ele_currentLoginIP),
    NAME(e_ele_forwardTo),
    NAME(e_ele_to),
    NAME(e_ele_from),
    NAME(e_ele_forwarder),
    NAME(e_ele_body),
    NAME(e_ele_content),
    NAME(e_ele_value),
    NAME(e_ele_adminCode),
    NAME(e_ele_time),
    NAME(e_ele_seqNumber),
    NAME(e_ele_key),
    NAME(e_ele_token),
    NAME(e_ele_name),
    NAME(e_ele_size),
    NAME(e_ele_checkSum),
    NAME(e_ele_identifier),
    NAME(e_ele_port),
    NAME(e_ele_ip),
    NAME(e_ele_forceFlag),
    NAME(e_ele_endFlag),
    NAME(e_ele_temporaryFlag),
    NAME(e_ele_encryptFlag),
    NAME(e_ele_masterFlag),
    NAME(e_ele_pseudoFlag),
    NAME(e_ele_serviceFlag),
    NAME(e_ele_noAckFlag),
    NAME(e_ele_shareFlag),
    NAME(e_ele_direction),
    NAME(e_ele_description),
    NAME(e_ele_type),
    NAME(e_ele_cmdNumber),
    NAME(e_ele_comment),
    NAME(e_ele_dataBlock),
    NAME(e_ele_nation),
    NAME(e_ele_interfaces),
    NAME(e_ele_bridgeListeners),
    NAME(e_ele_ympListeners),
    NAME(e_ele_neighborListeners),
    NAME(e_ele_reflectorListener),
    NAME(e_ele_capabilities),
    NAME(e_ele_url),
    NAME(e_ele_wanAddress),
    NAME(e_ele_onlineCount),
    NAME(e_ele_totalCount),
    NAME(e_ele_connectedCount),
    NAME(e_ele_load),
    NAME(e_ele_oldBaseGroupInfo),
    NAME(e_ele_newBaseGroupInfo),
    NAME(e_ele_clientType),
    NAME(e_ele_loginCount),
    NAME(e_ele_onlineTime),
    NAME(e_ele_title),
    NAME(e_ele_priority),
    NAME(e_ele_forwardFlag),
    NAME(e_ele_hyperLink),
    NAME(e_ele_var),
    NAME(e_ele_amount),
    NAME(e_ele_commonAmount),
    NAME(e_ele_lastGUID),
    NAME(e_ele_expireTime),
    NAME(e_ele_point),
    NAME(e_ele_timestamp),
    NAME(e_ele_relatedUserID),
    NAME(e_ele_replyFlag),
    NAME(e_ele_locationID),
    NAME(e_ele_udpForwarder1),
    NAME(e_ele_peerListener),
    NAME(e_ele_noUDPForwarderFlag1),
    NAME(e_ele_udpForwarderFlag),
    NAME(e_ele_udpForwarder),
    NAME(e_ele_proxyTo),
    NAME(e_ele_charset),
    NAME(e_ele_rtfText),
    NAME(e_ele_hash),
    NAME(e_ele_store),
    NAME(e_ele_fxListener),
    NAME(e_ele_roomId),
    NAME(e_ele_lanAddress),
    NAME(e_ele_peerAddress),
    NAME(e_ele_selfAddress),
    NAME(e_ele_ownerId),
    NAME(e_ele_fullRelated),
    NAME(e_ele_typing),
    NAME(e_ele_autoReplyFlag),
    NAME(e_ele_consume),
    NAME(e_ele_frameRecvd),
    NAME(e_ele_frameLost),
    NAME(e_ele_frameLostFraction),
    NAME(e_ele_acceptInbandDTMF),
    NAME(e_ele_yrtpViaTCP),
    NAME(e_ele_supportRAC),
    NAME(e_ele_udpProxy),
    NAME(e_ele_callExtraInfo),
    NAME(e_ele_calledNumber),
    NAME(e_ele_calledName),
    NAME(e_ele_callerNumber),
    NAME(e_ele_callerName),
    NAME(e_ele_rtpAddress),
    NAME(e_ele_rtcpAddress),
    NAME(e_ele_rtpType),
    NAME(e_ele_calledAddress),
    NAME(e_ele_callerAddress),
    NAME(e_ele_vendor),
    NAME(e_ele_operator),
    NAME(e_ele_command),
    NAME(e_sig_login),
    NAME(e_sig_loginAck),
    NAME(e_sig_forceOffline),
    NAME(e_sig_pologin),
    NAME(e_sig_pologinAck),
    NAME(e_sig_keepAlive),
    NAME(e_sig_keepAliveAck),
    NAME(e_sig_getTempInteract),
    NAME(e_sig_interact),
    NAME(e_sig_interactAck),
    NAME(e_sig_getBaseUserInfo),
    NAME(e_sig_baseUserInfo),
    NAME(e_sig_getSessionInfo),
    NAME(e_sig_sessionInfo),
    NAME(e_sig_getRelatedUsers),
    NAME(e_sig_relatedUsers),
    NAME(e_sig_getBaseGroupInfo),
    NAME(e_sig_baseGroupInfo),
    NAME(e_sig_addRelatedUser),
    NAME(e_sig_delRelatedUser),
    NAME(e_sig_modRelatedUser),
    NAME(e_sig_userSubState),
    NAME(e_sig_setUserSubState),
    NAME(e_sig_relatedUserInfo),
    NAME(e_sig_serverInfo),
    NAME(e_sig_clientInfo),
    NAME(e_sig_userInfo),
    NAME(e_sig_getUserData),
    NAME(e_sig_setUserData),
    NAME(e_sig_userData),
    NAME(e_sig_notify),
    NAME(e_sig_getTempNotify),
    NAME(e_sig_logout),
    NAME(e_sig_roundTrip),
    NAME(e_sig_roundTripAck),
    NAME(e_sig_interInit),
    NAME(e_sig_bridgeInit),
    NAME(e_sig_ympInit),
    NAME(e_sig_neighborInit),
    NAME(e_sig_getUserPassword),
    NAME(e_sig_storeInteract),
    NAME(e_sig_getUserLocation),
    NAME(e_sig_result),
    NAME(e_sig_setUserMainState),
    NAME(e_sig_updateServerListeners),
    NAME(e_sig_serverListeners),
    NAME(e_sig_updateServiceProvider),
    NAME(e_sig_updateRouteTable),
    NAME(e_sig_bridgeSetup),
    NAME(e_sig_bridgeReady),
    NAME(e_sig_bridge),
    NAME(e_sig_release),
    NAME(e_sig_storeNotify),
    NAME(e_sig_setNotify),
    NAME(e_sig_statusReport),
    NAME(e_sig_callSetup),
    NAME(e_sig_callAlert),
    NAME(e_sig_callConnect),
    NAME(e_sig_openChannel),
    NAME(e_sig_closeChannel),
    NAME(e_sig_yrtpReport),
    NAME(e_sig_durationLimit),
    NAME(e_sig_dtmf),
    NAME(e_sig_forward),
    NAME(e_sig_yrtpTransport),
    NAME(e_sig_callIndicator),
    NAME(e_sig_registerService),
    NAME(e_sig_registerServiceAck),
    NAME(e_sig_unregisterService),
    NAME(e_sig_monitorSubState),
    NAME(e_sig_fileGet),
    NAME(e_sig_fileAck),
    NAME(e_sig_fileDone),
    NAME(e_sig_filePut),
    NAME(e_sig_cbsSub),
    NAME(e_sig_cbsRequest),
    NAME(e_sig_cbsResponse),
};

// Ascending by value.
const NamePair kResults[] = {
    NAME(e_r_ok),
    NAME(e_r_connectFail),
    NAME(e_r_transportError),
    NAME(e_r_serverDown),
    NAME(e_r_serverBusy),
    NAME(e_r_invalidAddress),
    NAME(e_r_authFail),
    NAME(e_r_versionFail),
    NAME(e_r_notFound),
    NAME(e_r_duplicateLogin),
    NAME(e_r_refuse),
    NAME(e_r_serverInternalError),
    NAME(e_r_filtered),
    NAME(e_r_capabilityUnsupport),
    NAME(e_r_offline),
    NAME(e_r_protocolError),
    NAME(e_r_cypherUnsupport),
    NAME(e_r_codecError),
    NAME(e_r_ignored),
    NAME(e_r_serviceNotAvailable),
    NAME(e_r_infoMissing),
    NAME(e_r_durationLimit),
    NAME(e_r_invalidNumber),
    NAME(e_r_serverFull),
    NAME(e_r_busy),
    NAME(e_r_tooFrequent),
    NAME(e_r_kicked),
    NAME(e_r_locked),
    NAME(e_r_unknownError),
    NAME(e_r_timeout),
    NAME(e_r_forward),
    NAME(e_r_outOfBalance),
    NAME(e_r_interrupted),
    NAME(e_r_deviceError),
    NAME(e_r_balanceExpire),
    NAME(e_r_noAnswer),
    NAME(e_r_notChanged),
    NAME(e_r_userClientMismatch),
    NAME(e_r_tooManyClientPerComputer),
    NAME(e_r_fileError),
};

// Ascending by value.
const NamePair kInteractTypes[] = {
    NAME(e_interactType_null),
    NAME(e_interactType_start),
    NAME(e_interactType_stop),
    NAME(e_interactType_message),
    NAME(e_interactType_shake),
    NAME(e_interactType_roomCtrl),
    NAME(e_interactType_fileTransport),
    NAME(e_interactType_inputIndication),
    NAME(e_interactType_phone),
};

// Ascending by value.
const NamePair kNotiTypes[] = {
    NAME(e_notiType_null),
    NAME(e_notiType_addedAsRUser),
    NAME(e_notiType_ruserSubState),
    NAME(e_notiType_acctInfo),
    NAME(e_notiType_sys),
};

// Ascending by value.
const NamePair kPriorities[] = {
    NAME(e_prio_normal),
    NAME(e_prio_discardable),
    NAME(e_prio_urgent),
};

// Ascending by value.
const NamePair kMainStates[] = {
    NAME(e_mainState_online),
    NAME(e_mainState_offline),
};

// Ascending by value.
const NamePair kSubStates[] = {
    NAME(e_subState_hide),
    NAME(e_subState_normal),
    NAME(e_subState_busy),
    NAME(e_subState_away),
    NAME(e_subState_phone),
    NAME(e_subState_fileTrans),
    NAME(e_subState_game),
    NAME(e_subState_music),
};

// Ascending by value.
const NamePair kClientTypes[] = {
    NAME(e_clt_t_unknown),
    NAME(e_clt_t_normal),
    NAME(e_clt_t_mini),
    NAME(e_clt_t_mobile),
    NAME(e_clt_t_service),
};

// Ascending by value.
const NamePair kPeerTypes[] = {
    NAME(e_pt_unknown),
    NAME(e_pt_ympPhone),
    NAME(e_pt_h323EP),
};

// Ascending by value.
const NamePair kChannelCodecs[] = {
    NAME(e_chc_null),
    NAME(e_chc_g711u),
    NAME(e_chc_g711a),
    NAME(e_chc_g729),
    NAME(e_chc_g7231),
    NAME(e_chc_gsm610),
    NAME(e_chc_amr_nb),
    NAME(e_chc_amr_wb),
    NAME(e_chc_speex_nb),
    NAME(e_chc_speex_wb),
    NAME(e_chc_g7221_16k),
    NAME(e_chc_g7221_32k),
    NAME(e_chc_h261),
    NAME(e_chc_h263),
};

// Ascending by value.
const NamePair kChannelTypes[] = {
    NAME(e_ct_unknown),
    NAME(e_ct_audio),
    NAME(e_ct_video),
    NAME(e_ct_data),
};

// Ascending by value.
const NamePair kTransports[] = {
    NAME(e_t_udp),
    NAME(e_t_ymp),
};

// Ascending by value.
const NamePair kActors[] = {
    NAME(e_actor_self),
    NAME(e_actor_peer),
};

// Ascending by value.
const NamePair kChannelDirections[] = {
    NAME(e_cd_transmit),
    NAME(e_cd_receive),
    NAME(e_cd_both),
};

// Ascending by value.
const NamePair kStorageTypes[] = {
    NAME(e_st_notExist),
    NAME(e_st_removable),
    NAME(e_st_permanent),
};

#undef NAME

// Taking the table by array reference lets N be deduced, so only real arrays fit here and never a
// decayed pointer. The end of the search range comes from the array itself, with no count for a
// caller to pass in and get wrong.
template <size_t N>
std::string Lookup(const NamePair (&table)[N], int value) {
  // The comparator puts the entry on the left and the int on the right. With it, lower_bound
  // returns the first entry whose value is not below the one sought. If two entries share a value,
  // the first of them is the one whose name is returned.
  auto it = std::lower_bound(std::begin(table), std::end(table), value,
                             [](const NamePair& p, int v) { return p.value < v; });
  // lower_bound gives an insertion point, not a hit, so the value still has to be compared. For
  // example, looking up 7 in a table holding 5 and 9 stops at the 9 entry, and 7 then falls
  // through to the unknown text.
  if (it != std::end(table) && it->value == value) return it->name;
  // The longest possible text is "Unknown Tag(0x", one to eight hex digits, ")" and a terminator,
  // which is 24 bytes at most. The 32-byte buffer therefore cannot truncate it.
  char text[32];
  // The cast makes negative numbers print as their unsigned bit pattern. Where unsigned is 32
  // bits, -1 prints as "Unknown Tag(0xFFFFFFFF)". Every table uses this same "Unknown Tag" wording
  // on a miss, including results and codecs.
  std::snprintf(text, sizeof(text), "Unknown Tag(0x%X)", unsigned(value));
  // The char array converts into a new std::string, so nothing returned points into this stack
  // buffer.
  return text;
}

} // namespace

// A plain int is looked up in the table shared by elements and signals. This is the path the
// signal dump takes for both the message type and each element tag. An int that holds a result or
// any other kind of value is still searched there, not in its own table.
TagName::TagName(int tagOrSignal) : std::string(Lookup(kTagsAndSignals, tagOrSignal)) {}
// The element enumerator converts implicitly to int. It therefore searches the same combined table
// as signals, so element and signal values have to fit together in that table's single ascending
// order.
TagName::TagName(E_Element tag) : std::string(Lookup(kTagsAndSignals, tag)) {}
// Signal types share the element table, so a signal is named through the same binary search over
// both kinds of value.
TagName::TagName(E_Signal type) : std::string(Lookup(kTagsAndSignals, type)) {}
// Results have a table of their own. The same number may therefore name a result here but a tag or
// signal when it is passed as a plain int.
TagName::TagName(E_Result result) : std::string(Lookup(kResults, result)) {}
// Each remaining overload picks its table from the argument's enum type. Calling with the right
// enum type is what decides which set of names is searched.
TagName::TagName(E_InteractType value) : std::string(Lookup(kInteractTypes, value)) {}
TagName::TagName(E_NotiType value) : std::string(Lookup(kNotiTypes, value)) {}
TagName::TagName(E_Priority value) : std::string(Lookup(kPriorities, value)) {}
TagName::TagName(E_MainState value) : std::string(Lookup(kMainStates, value)) {}
// Sub-states are searched only among the sub-state names, so any number that table lacks prints as
// an unknown tag.
TagName::TagName(E_SubState value) : std::string(Lookup(kSubStates, value)) {}
TagName::TagName(E_ClientType value) : std::string(Lookup(kClientTypes, value)) {}
TagName::TagName(E_PeerType value) : std::string(Lookup(kPeerTypes, value)) {}
// Codec numbers resolve only against the codec table. An unlisted codec value gets the hexadecimal
// fallback text, not an error.
TagName::TagName(E_ChannelCodec codec) : std::string(Lookup(kChannelCodecs, codec)) {}
TagName::TagName(E_ChannelType value) : std::string(Lookup(kChannelTypes, value)) {}
TagName::TagName(E_Transport value) : std::string(Lookup(kTransports, value)) {}
TagName::TagName(E_Actor actor) : std::string(Lookup(kActors, actor)) {}
// Channel directions are searched in their own three-entry table, with the same exact-match rule
// as every other table.
TagName::TagName(E_ChannelDirection value) : std::string(Lookup(kChannelDirections, value)) {}
// Storage types use their own table too. As with the others, it must be kept ascending for the
// binary search to find its entries.
TagName::TagName(E_StorageType value) : std::string(Lookup(kStorageTypes, value)) {}

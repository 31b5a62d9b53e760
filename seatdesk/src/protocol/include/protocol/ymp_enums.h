// The signalling protocol's numbers: signal types, element tags, results and
// the small enumerations, and TagName, which prints any of them by name.
// The name tables are constant data: safe to read from any thread.
#pragma once

#include <string>

// Signal types (from 0x800; 0x81B and 0xA0A have no name).
enum E_Signal : int {
  // Signals come in blocks by their high bits: 0x800 to 0x823, 0xA00 to 0xA14, 0xC00 to 0xC0A,
  // then short runs at 0xD00, 0xE00 and 0xF00. Values inside a block are consecutive except for
  // the gaps noted.
  e_sig_login = 0x800,
  // A reply here takes the value right after its request, as login 0x800 and loginAck 0x801,
  // keepAlive 0x805 and 0x806, roundTrip 0x822 and 0x823.
  e_sig_loginAck = 0x801,
  e_sig_forceOffline = 0x802,
  e_sig_pologin = 0x803,
  e_sig_pologinAck = 0x804,
  e_sig_keepAlive = 0x805,
  e_sig_keepAliveAck = 0x806,
  e_sig_getTempInteract = 0x807,
  e_sig_interact = 0x808,
  e_sig_interactAck = 0x809,
  e_sig_getBaseUserInfo = 0x80A,
  e_sig_baseUserInfo = 0x80B,
  e_sig_getSessionInfo = 0x80C,
  e_sig_sessionInfo = 0x80D,
  e_sig_getRelatedUsers = 0x80E,
  e_sig_relatedUsers = 0x80F,
  e_sig_getBaseGroupInfo = 0x810,
  e_sig_baseGroupInfo = 0x811,
  e_sig_addRelatedUser = 0x812,
  e_sig_delRelatedUser = 0x813,
  e_sig_modRelatedUser = 0x814,
  e_sig_userSubState = 0x815,
  e_sig_setUserSubState = 0x816,
  e_sig_relatedUserInfo = 0x817,
  e_sig_serverInfo = 0x818,
  e_sig_clientInfo = 0x819,
  e_sig_userInfo = 0x81A,
  // 0x81B is skipped between userInfo and getUserData, so TagName(0x81B) prints "Unknown
  // Tag(0x81B)".
  e_sig_getUserData = 0x81C,
  e_sig_setUserData = 0x81D,
  e_sig_userData = 0x81E,
  e_sig_notify = 0x81F,
  e_sig_getTempNotify = 0x820,
  e_sig_logout = 0x821,
  e_sig_roundTrip = 0x822,
  e_sig_roundTripAck = 0x823,
  e_sig_interInit = 0xA00,
  e_sig_bridgeInit = 0xA01,
  e_sig_ympInit = 0xA02,
  e_sig_neighborInit = 0xA03,
  e_sig_getUserPassword = 0xA04,
  e_sig_storeInteract = 0xA05,
  e_sig_getUserLocation = 0xA06,
  e_sig_result = 0xA07,
  e_sig_setUserMainState = 0xA08,
  e_sig_updateServerListeners = 0xA09,
  // 0xA0A is skipped after updateServerListeners; its printed name is "Unknown Tag(0xA0A)".
  e_sig_serverListeners = 0xA0B,
  e_sig_updateServiceProvider = 0xA0C,
  e_sig_updateRouteTable = 0xA0D,
  e_sig_bridgeSetup = 0xA0E,
  e_sig_bridgeReady = 0xA0F,
  e_sig_bridge = 0xA10,
  e_sig_release = 0xA11,
  e_sig_storeNotify = 0xA12,
  e_sig_setNotify = 0xA13,
  e_sig_statusReport = 0xA14,
  e_sig_callSetup = 0xC00,
  e_sig_callAlert = 0xC01,
  e_sig_callConnect = 0xC02,
  e_sig_openChannel = 0xC03,
  e_sig_closeChannel = 0xC04,
  e_sig_yrtpReport = 0xC05,
  e_sig_durationLimit = 0xC06,
  e_sig_dtmf = 0xC07,
  e_sig_forward = 0xC08,
  e_sig_yrtpTransport = 0xC09,
  e_sig_callIndicator = 0xC0A,
  e_sig_registerService = 0xD00,
  // registerServiceAck follows registerService by one, in the same way as the acknowledgements of
  // the 0x800 block.
  e_sig_registerServiceAck = 0xD01,
  e_sig_unregisterService = 0xD02,
  e_sig_monitorSubState = 0xD03,
  e_sig_fileGet = 0xE00,
  e_sig_fileAck = 0xE01,
  e_sig_fileDone = 0xE02,
  e_sig_filePut = 0xE03,
  e_sig_cbsSub = 0xF00,
  e_sig_cbsRequest = 0xF01,
  e_sig_cbsResponse = 0xF02,
};

// Element tags (below 0x800; 20, the bridge listener, has no name).
enum E_Element : int {
  // Every element tag, up to 1291 (0x50B), stays below the first signal type 0x800. A plain int
  // passed to TagName can therefore match at most one of the two tables, and a new tag must stay
  // below 0x800 for that to hold.
  e_ele_null = 0,
  e_ele_version = 1,
  e_ele_guid = 2,
  e_ele_userID = 3,
  e_ele_userName = 4,
  e_ele_userNumber = 5,
  e_ele_userPasswd = 6,
  e_ele_userBalance = 7,
  e_ele_userFlag = 8,
  e_ele_groupID = 9,
  e_ele_groupName = 10,
  e_ele_resultIndicator = 11,
  e_ele_userMainState = 12,
  e_ele_userSubState = 13,
  e_ele_osInfo = 14,
  e_ele_lastLoginTime = 15,
  e_ele_currentLoginTime = 16,
  e_ele_lastLoginIP = 17,
  e_ele_currentLoginIP = 18,
  e_ele_forwardTo = 19,
  // Tag 20 is skipped, so it prints as "Unknown Tag(0x14)".
  e_ele_to = 21,
  e_ele_from = 22,
  e_ele_forwarder = 23,
  e_ele_body = 24,
  e_ele_content = 25,
  e_ele_value = 26,
  e_ele_adminCode = 27,
  e_ele_time = 28,
  e_ele_seqNumber = 29,
  e_ele_key = 30,
  e_ele_token = 31,
  e_ele_name = 32,
  e_ele_size = 33,
  e_ele_checkSum = 34,
  e_ele_identifier = 35,
  e_ele_port = 36,
  e_ele_ip = 37,
  e_ele_forceFlag = 38,
  e_ele_endFlag = 39,
  e_ele_temporaryFlag = 40,
  e_ele_encryptFlag = 41,
  e_ele_masterFlag = 42,
  e_ele_pseudoFlag = 43,
  e_ele_serviceFlag = 44,
  e_ele_noAckFlag = 45,
  e_ele_shareFlag = 46,
  e_ele_direction = 47,
  e_ele_description = 48,
  e_ele_type = 49,
  e_ele_cmdNumber = 50,
  e_ele_comment = 51,
  e_ele_dataBlock = 52,
  e_ele_nation = 53,
  e_ele_interfaces = 54,
  e_ele_bridgeListeners = 55,
  e_ele_ympListeners = 56,
  e_ele_neighborListeners = 57,
  e_ele_reflectorListener = 58,
  e_ele_capabilities = 59,
  e_ele_url = 60,
  e_ele_wanAddress = 61,
  e_ele_onlineCount = 62,
  e_ele_totalCount = 63,
  e_ele_connectedCount = 64,
  e_ele_load = 65,
  e_ele_oldBaseGroupInfo = 66,
  e_ele_newBaseGroupInfo = 67,
  e_ele_clientType = 68,
  e_ele_loginCount = 69,
  e_ele_onlineTime = 70,
  e_ele_title = 71,
  e_ele_priority = 72,
  e_ele_forwardFlag = 73,
  e_ele_hyperLink = 74,
  e_ele_var = 75,
  e_ele_amount = 76,
  e_ele_commonAmount = 77,
  e_ele_lastGUID = 78,
  e_ele_expireTime = 79,
  e_ele_point = 80,
  e_ele_timestamp = 81,
  e_ele_relatedUserID = 82,
  e_ele_replyFlag = 83,
  e_ele_locationID = 84,
  e_ele_udpForwarder1 = 85,
  e_ele_peerListener = 86,
  e_ele_noUDPForwarderFlag1 = 87,
  e_ele_udpForwarderFlag = 88,
  e_ele_udpForwarder = 89,
  e_ele_proxyTo = 90,
  e_ele_charset = 91,
  e_ele_rtfText = 92,
  e_ele_hash = 93,
  e_ele_store = 94,
  e_ele_fxListener = 95,
  e_ele_roomId = 96,
  e_ele_lanAddress = 97,
  e_ele_peerAddress = 98,
  e_ele_selfAddress = 99,
  e_ele_ownerId = 100,
  e_ele_fullRelated = 101,
  e_ele_typing = 102,
  e_ele_autoReplyFlag = 103,
  e_ele_consume = 104,
  // A second run of tags starts at 1024 (0x400) and a third at 1280 (0x500), well apart from the
  // run that ends at 104. Tags between the runs have no name.
  e_ele_frameRecvd = 1024,
  e_ele_frameLost = 1025,
  e_ele_frameLostFraction = 1026,
  e_ele_acceptInbandDTMF = 1027,
  e_ele_yrtpViaTCP = 1028,
  e_ele_supportRAC = 1029,
  e_ele_udpProxy = 1030,
  e_ele_callExtraInfo = 1031,
  e_ele_calledNumber = 1280,
  e_ele_calledName = 1281,
  e_ele_callerNumber = 1282,
  e_ele_callerName = 1283,
  e_ele_rtpAddress = 1284,
  e_ele_rtcpAddress = 1285,
  e_ele_rtpType = 1286,
  e_ele_calledAddress = 1287,
  e_ele_callerAddress = 1288,
  e_ele_vendor = 1289,
  e_ele_operator = 1290,
  e_ele_command = 1291,
};

// Result codes: 1 ok, 0x100 transport, 0x200 refusals, 0x300 client side, 0x400 files.
enum E_Result : int {
  // Zero is not a result, so TagName(E_Result(0)) prints "Unknown Tag(0x0)". The high byte gives
  // the group: 0x20A is a refusal and 0x305 a client-side result.
  e_r_ok = 0x001,
  e_r_connectFail = 0x100,
  e_r_transportError = 0x101,
  e_r_serverDown = 0x102,
  e_r_serverBusy = 0x103,
  e_r_invalidAddress = 0x104,
  e_r_authFail = 0x200,
  e_r_versionFail = 0x201,
  e_r_notFound = 0x202,
  e_r_duplicateLogin = 0x203,
  e_r_refuse = 0x204,
  e_r_serverInternalError = 0x205,
  e_r_filtered = 0x206,
  e_r_capabilityUnsupport = 0x207,
  e_r_offline = 0x208,
  e_r_protocolError = 0x209,
  e_r_cypherUnsupport = 0x20A,
  e_r_codecError = 0x20B,
  e_r_ignored = 0x20C,
  e_r_serviceNotAvailable = 0x20D,
  e_r_infoMissing = 0x20E,
  e_r_durationLimit = 0x20F,
  e_r_invalidNumber = 0x210,
  e_r_serverFull = 0x211,
  e_r_busy = 0x212,
  e_r_tooFrequent = 0x213,
  e_r_kicked = 0x214,
  e_r_locked = 0x215,
  e_r_unknownError = 0x300,
  e_r_timeout = 0x301,
  e_r_forward = 0x302,
  e_r_outOfBalance = 0x303,
  e_r_interrupted = 0x304,
  e_r_deviceError = 0x305,
  e_r_balanceExpire = 0x306,
  e_r_noAnswer = 0x307,
  e_r_notChanged = 0x308,
  e_r_userClientMismatch = 0x309,
  e_r_tooManyClientPerComputer = 0x30A,
  e_r_fileError = 0x400,
};

// Interaction types.
enum E_InteractType : int {
  e_interactType_null = 0,
  // The values 1, 3, 7, 9 and 11 have no name. Phone stands apart at 257, which is 0x101.
  e_interactType_start = 2,
  e_interactType_stop = 4,
  e_interactType_message = 5,
  e_interactType_shake = 6,
  e_interactType_roomCtrl = 8,
  e_interactType_fileTransport = 10,
  e_interactType_inputIndication = 12,
  e_interactType_phone = 257,
};

// Notification types.
enum E_NotiType : int {
  e_notiType_null = 0,
  e_notiType_addedAsRUser = 1,
  e_notiType_ruserSubState = 2,
  e_notiType_acctInfo = 3,
  e_notiType_sys = 4,
};

// Priorities of an interaction or notification.
enum E_Priority : int {
  e_prio_normal = 1,
  e_prio_discardable = 2,
  e_prio_urgent = 3,
};

// Main presence states.
enum E_MainState : int {
  e_mainState_online = 1,
  e_mainState_offline = 2,
};

// Presence sub-states.
enum E_SubState : int {
  // Hide is 0, the same value a default-built UserSubState holds, so an unset sub-state prints as
  // hide's name.
  e_subState_hide = 0,
  e_subState_normal = 1,
  e_subState_busy = 2,
  e_subState_away = 3,
  e_subState_phone = 4,
  e_subState_fileTrans = 5,
  e_subState_game = 6,
  e_subState_music = 7,
};

// Client types (the desktop logs in as 5, which has no name).
enum E_ClientType : int {
  // The desktop's own type 5 is not in this list, so TagName(E_ClientType(5)) prints "Unknown
  // Tag(0x5)".
  e_clt_t_unknown = 0,
  e_clt_t_normal = 1,
  e_clt_t_mini = 2,
  e_clt_t_mobile = 3,
  e_clt_t_service = 4,
};

// Peer types.
enum E_PeerType : int {
  e_pt_unknown = 0,
  e_pt_ympPhone = 1,
  e_pt_h323EP = 2,
};

// Channel codecs (1, 2, 20, 80 and 81 are also the audio library's codec ids).
enum E_ChannelCodec : int {
  e_chc_null = 0,
  // g711u 1, g711a 2, g7231 20 and the two g7221 rates 80 and 81 must keep these numbers to stay
  // equal to the audio library's codec ids.
  e_chc_g711u = 1,
  e_chc_g711a = 2,
  e_chc_g729 = 10,
  e_chc_g7231 = 20,
  e_chc_gsm610 = 30,
  e_chc_amr_nb = 40,
  e_chc_amr_wb = 50,
  e_chc_speex_nb = 60,
  e_chc_speex_wb = 70,
  e_chc_g7221_16k = 80,
  e_chc_g7221_32k = 81,
  // Video codecs sit at 200 and above, apart from the audio codecs, which are all below 100.
  e_chc_h261 = 200,
  e_chc_h263 = 210,
};

// Channel types.
enum E_ChannelType : int {
  e_ct_unknown = 0,
  e_ct_audio = 1,
  e_ct_video = 2,
  e_ct_data = 3,
};

// Media transports.
enum E_Transport : int {
  e_t_udp = 1,
  e_t_ymp = 2,
};

// Actors.
enum E_Actor : int {
  e_actor_self = 1,
  e_actor_peer = 2,
};

// Channel directions.
enum E_ChannelDirection : int {
  e_cd_transmit = 1,
  e_cd_receive = 2,
  e_cd_both = 3,
};

// Storage types.
enum E_StorageType : int {
  e_st_notExist = 0,
  e_st_removable = 1,
  e_st_permanent = 2,
};

// The printable name of a value: its name in the table of its enumeration,
// else "Unknown Tag" directly followed by the value as "(0x%X)".
// A plain int is looked up among the element tags and signal types.
class TagName : public std::string {
public:
  // This constructor is explicit, so an int never becomes a TagName unnoticed. The value is looked
  // up among tags and signals: TagName(1) gives element tag 1's name, while TagName(e_r_ok), also
  // 1, gives the result's name.
  explicit TagName(int tagOrSignal);
  // The enumeration overloads are not explicit, so an enumerator converts to a TagName wherever
  // one is expected. An enumerator always picks its own overload, because an exact match beats the
  // promotion to int.
  TagName(E_Element tag);
  TagName(E_Signal type);
  // Results have their own table, so TagName(e_r_transportError) names it. The same number 0x101
  // as a plain int is neither a tag nor a signal and prints "Unknown Tag(0x101)".
  TagName(E_Result result);
  TagName(E_ChannelCodec codec);
  TagName(E_Actor actor);
  // e_interactType_phone is also 257, or 0x101, but its own overload names it, whatever the result
  // table or the int lookup would give for that number.
  TagName(E_InteractType value);
  TagName(E_NotiType value);
  TagName(E_Priority value);
  TagName(E_MainState value);
  // Sub-states and client types share the values 0 to 4, so the value must be cast to the right
  // enumeration before printing. TagName(E_SubState(4)) names phone, while
  // TagName(E_ClientType(4)) names service.
  TagName(E_SubState value);
  TagName(E_ClientType value);
  TagName(E_PeerType value);
  TagName(E_ChannelType value);
  TagName(E_Transport value);
  TagName(E_ChannelDirection value);
  // Storage types start with notExist at 0, so a zero storage value prints a name rather than
  // "Unknown Tag(0x0)".
  TagName(E_StorageType value);
};

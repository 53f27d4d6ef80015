#pragma once
// Numbers the player's parts share: private window messages, command ids (which are also the
// string ids of their texts), timers, icons and modal guard bits.
#include "plat/types.h"

namespace player {

using plat::UINT;

// Private messages of the main window.
inline constexpr UINT VLM_MSG_PLAYER_CLOSE = 0x8201;
inline constexpr UINT VLM_MSG_ALIAS_PROGRESS = 0x8206;
inline constexpr UINT VLM_MSG_TRAY_NOTIFY = 0x8208;
inline constexpr UINT VLM_MSG_NEW_DISC = 0x8209;
inline constexpr UINT VLM_MSG_LOOKUP_STATUS = 0x8211;
inline constexpr UINT VLM_MSG_PLAY_REQUEST = 0x8212;
inline constexpr UINT VLM_MSG_DISPLAY_CHANGED = 0x8213;
inline constexpr UINT VLM_MSG_RELEASE_DEVICE_CHANGED = 0x8215;
inline constexpr UINT VLM_MSG_EXIT_IF_NO_CD_CHANGED = 0x8216;
inline constexpr UINT VLM_MSG_CHOOSE_MATCH = 0x8219;

// Mouse messages of the tray icon (lParam of VLM_MSG_TRAY_NOTIFY; wParam is the icon's id).
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;

// Replies to VLM_MSG_PLAY_REQUEST.
inline constexpr int kPlayRequestDone = 0;
inline constexpr int kPlayRequestNoDisc = -1;
inline constexpr int kPlayRequestNoTrack = -3;
inline constexpr int kPlayRequestOtherDrive = -6;

// Commands (WM_COMMAND ids).
inline constexpr UINT ID_CLOSE_DOOR = 32004;
inline constexpr UINT ID_SKIP_FORWARD = 32005;
inline constexpr UINT ID_SKIP_BACK = 32006;
inline constexpr UINT ID_DRIVES_SUBMENU = 32008;  // the tray menu's submenu of CD drives
inline constexpr UINT ID_CONTINUOUS = 32012;
inline constexpr UINT ID_RANDOM = 32013;
inline constexpr UINT ID_VOLUME = 32017;  // the volume program; in the tray menu, the mixer pane
inline constexpr UINT ID_STOP = 32018;
inline constexpr UINT ID_TRACK_LIST = 32019;  // the tray menu's track list (header, arrows, tracks)
inline constexpr UINT ID_PLAY_PAUSE = 32020;
inline constexpr UINT ID_EXIT = 32022;
inline constexpr UINT ID_EJECT = 32023;
inline constexpr UINT ID_ABOUT = 32026;
inline constexpr UINT ID_DISC_PROPERTIES = 32029;
inline constexpr UINT ID_CATALOG_PROGRAM = 32031;
inline constexpr UINT ID_PREVIOUS = 32032;
inline constexpr UINT ID_NEXT = 32033;
inline constexpr UINT ID_OPEN_DRIVE = 32037;
inline constexpr UINT ID_EXPLORE_DRIVE = 32038;
inline constexpr UINT ID_CUSTOMIZE_MENU = 32039;
inline constexpr UINT ID_PROGRAM = 32042;
inline constexpr UINT ID_QUERY_CDDB = 32136;
inline constexpr UINT ID_SUBMIT_CDDB = 32137;
inline constexpr UINT ID_PREFERENCES = 32138;
inline constexpr UINT ID_TRACK_PROPERTIES = 32139;
inline constexpr UINT ID_SEEK_PANE = 32164;  // the tray menu's seek pane
inline constexpr UINT ID_PLAY_ENTRY_FIRST = 32570;  // + play-order index, up to 32669
inline constexpr UINT ID_PLAY_ENTRY_LAST = 32669;
inline constexpr UINT ID_DRIVE_FIRST = 32671;       // + drive index, up to 32702
inline constexpr UINT ID_DRIVE_LAST = 32702;
inline constexpr UINT ID_SERVICE_PAGE = 5088;

// Timers of the main window.
inline constexpr plat::UINT_PTR kPollTimer = 1234;
inline constexpr plat::UINT_PTR kSingleClickTimer = 1237;
inline constexpr plat::UINT_PTR kHoverTipTimer = 1239;

// Tray icons (program resources) and the icon's id.
inline constexpr UINT IDI_TRAY_DATA = 36;
inline constexpr UINT IDI_TRAY_NO_DISC = 37;
inline constexpr UINT IDI_TRAY_PAUSED_1 = 38;
inline constexpr UINT IDI_TRAY_PAUSED_2 = 39;
inline constexpr UINT IDI_TRAY_PLAYING_1 = 40;
inline constexpr UINT IDI_TRAY_PLAYING_2 = 41;
inline constexpr UINT IDI_TRAY_IDLE = 42;
inline constexpr UINT kTrayIconId = 1968;

// Modal guard bits (TryEnterModal / LeaveModal).
inline constexpr UINT kGuardAbout = 1;
inline constexpr UINT kGuardPreferences = 2;
inline constexpr UINT kGuardDiscProperties = 4;
inline constexpr UINT kGuardTrackProperties = 8;
inline constexpr UINT kGuardMenuLayout = 16;
inline constexpr UINT kGuardProgram = 32;
inline constexpr UINT kGuardServicePage = 64;

// Drive states.
enum PlayerState : int { kNoDisc = 0, kStopped = 1, kPlaying = 2, kPaused = 3 };

// Album-record fields the player reads or writes.
inline constexpr plat::DWORD kFieldArtist = 0x9FEFA437;
inline constexpr plat::DWORD kFieldTitle = 0x062B99E2;
inline constexpr plat::DWORD kFieldCategory = 0x1600323E;
inline constexpr plat::DWORD kFieldTrack = 0x06303755;
inline constexpr plat::DWORD kFieldVariousArtists = 0x36E74233;
inline constexpr plat::DWORD kFieldTrackCount = 0x7B2C5C9E;
inline constexpr plat::DWORD kFieldMciId = 0x05A970C6;
inline constexpr plat::DWORD kFieldFirstTrackOffset = 0x294D7234;
inline constexpr plat::DWORD kFieldTime = 0x002FDCEF;
inline constexpr plat::DWORD kFieldDateAdded = 0xC485DAE7;
inline constexpr plat::DWORD kFieldUpdate = 0xCE69B7C3;
inline constexpr plat::DWORD kFieldCddbId = 0xA393B51A;
inline constexpr plat::DWORD kFieldPosition = 0x49019495;
inline constexpr plat::DWORD kFieldStatus = 0xCA067464;
inline constexpr plat::DWORD kFieldTimeStamp = 0xD8198334;
inline constexpr plat::DWORD kFieldLastPlayed = 0x24E38E77;
inline constexpr plat::DWORD kFieldTotalPlayed = 0x55B66067;
inline constexpr plat::DWORD kFieldPlayCount = 0x5CB5A09F;
inline constexpr plat::DWORD kFieldRandomPlay = 0x0F614577;
inline constexpr plat::DWORD kFieldContinuousPlay = 0x8C3776ED;
inline constexpr char kFieldPlayList[] = "PlayList";

// Update bits of an album record.
inline constexpr int kUpdateDataFound = 1;
inline constexpr int kUpdateLookedUp = 2;
inline constexpr int kUpdateSubmitted = 4;
inline constexpr int kUpdateFactsStored = 0x10000;

}  // namespace player

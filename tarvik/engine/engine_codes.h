#pragma once
// Every failure-site code of the catalog engine (0x8111xxxx), each named once. A code names the
// place that failed, so two operations share a code only where they share the place.
#include "plat/com/vlm_codes.h"

namespace tarvik {

// A call of ICatalogDatabase or ICatalogDiscs from another thread than the creating one.
inline constexpr plat::HRESULT kWrongThreadCreate = plat::VlmSiteCode(0x0071);
inline constexpr plat::HRESULT kWrongThreadOpen = plat::VlmSiteCode(0x0072);
inline constexpr plat::HRESULT kWrongThreadClose = plat::VlmSiteCode(0x0073);
inline constexpr plat::HRESULT kWrongThreadGetRecord = plat::VlmSiteCode(0x0074);  // also GetDiscValues
inline constexpr plat::HRESULT kWrongThreadDeleteRecord = plat::VlmSiteCode(0x0075);
inline constexpr plat::HRESULT kWrongThreadCreateRecord = plat::VlmSiteCode(0x0076);
inline constexpr plat::HRESULT kWrongThreadBeginBatch = plat::VlmSiteCode(0x0077);
inline constexpr plat::HRESULT kBeginBatchClosed = plat::VlmSiteCode(0x0078);
inline constexpr plat::HRESULT kWrongThreadEndBatch = plat::VlmSiteCode(0x0079);
inline constexpr plat::HRESULT kEndBatchClosed = plat::VlmSiteCode(0x007A);
inline constexpr plat::HRESULT kWrongThreadListIds = plat::VlmSiteCode(0x007B);  // also ListDiscIds
inline constexpr plat::HRESULT kWrongThreadDistinctQuery = plat::VlmSiteCode(0x007C);
inline constexpr plat::HRESULT kWrongThreadGetInfo = plat::VlmSiteCode(0x007D);

// The catalog file and its lock.
inline constexpr plat::HRESULT kMutexWaitFailed = plat::VlmSiteCode(0x007E);  // no mutex, or its wait failed
inline constexpr plat::HRESULT kGetInfoClosed = plat::VlmSiteCode(0x0097);
// No usable catalog: the root header is not one (open), or no catalog is open (volume sets).
inline constexpr plat::HRESULT kCatalogUnusable = plat::VlmSiteCode(0x009B);
inline constexpr plat::HRESULT kAlreadyOpen = plat::VlmSiteCode(0x009C);
inline constexpr plat::HRESULT kCreateWhileOpen = plat::VlmSiteCode(0x009D);
inline constexpr plat::HRESULT kSettingsReadFailed = plat::VlmSiteCode(0x009E);
inline constexpr plat::HRESULT kSettingsWriteFailed = plat::VlmSiteCode(0x009F);

// Records in their buckets (and the settings record, which shares the closed-catalog save code).
inline constexpr plat::HRESULT kBucketReadFailed = plat::VlmSiteCode(0x007F);
inline constexpr plat::HRESULT kDeleteWhileClosed = plat::VlmSiteCode(0x0080);
inline constexpr plat::HRESULT kDeleteReadFailed = plat::VlmSiteCode(0x0081);
inline constexpr plat::HRESULT kDeleteWriteFailed = plat::VlmSiteCode(0x0082);
inline constexpr plat::HRESULT kSaveWhileClosed = plat::VlmSiteCode(0x0083);
inline constexpr plat::HRESULT kSaveReadFailed = plat::VlmSiteCode(0x0084);
inline constexpr plat::HRESULT kSaveWriteFailed = plat::VlmSiteCode(0x0085);

// Pictures.
inline constexpr plat::HRESULT kPictureEmpty = plat::VlmSiteCode(0x0086);
inline constexpr plat::HRESULT kPictureReadFailed = plat::VlmSiteCode(0x00A0);
inline constexpr plat::HRESULT kPictureFileFailed = plat::VlmSiteCode(0x00A1);
inline constexpr plat::HRESULT kPictureWriteFailed = plat::VlmSiteCode(0x00A2);
// SetPicture into the covers folder of a catalog whose covers folder cannot exist: the picture was
// stored in the record instead (a success).
inline constexpr plat::HRESULT kPictureKeptInRecord = plat::S_FALSE;

// The artist dictionary.
inline constexpr plat::HRESULT kFindArtistClosed = plat::VlmSiteCode(0x0098);
inline constexpr plat::HRESULT kGetArtistNamesClosed = plat::VlmSiteCode(0x0099);
inline constexpr plat::HRESULT kArtistOperationClosed = plat::VlmSiteCode(0x009A);  // set, remove, enumerate
inline constexpr plat::HRESULT kNoArtistDictionaryForNames = plat::VlmSiteCode(0x00A5);
inline constexpr plat::HRESULT kNoArtistDictionary = plat::VlmSiteCode(0x00A6);
inline constexpr plat::HRESULT kArtistRebuildWithoutDatabase = plat::VlmSiteCode(0x00AF);

// Field indexes and distinct-value queries.
inline constexpr plat::HRESULT kIndexUnreadable = plat::VlmSiteCode(0x00A4);
inline constexpr plat::HRESULT kQueryRunning = plat::VlmSiteCode(0x00B3);

// Field values of a record.
inline constexpr plat::HRESULT kErrNoTracks = plat::VlmSiteCode(0x00A7);
inline constexpr plat::HRESULT kErrStoredTypeUnknown = plat::VlmSiteCode(0x00AB);
inline constexpr plat::HRESULT kErrCategoryNotText = plat::VlmSiteCode(0x00AC);

}  // namespace tarvik
